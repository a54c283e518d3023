// Fake input events through Fl::handle, the path real X events take.
#include "tests/widgets/fltk_events.h"

#include <chrono>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

namespace quorbit::testing {

namespace {

// The window that receives key events: the top-level one around the focused widget, or the first
// shown window when nothing has focus. Null when there is neither.
Fl_Window* keyboard_window() {
  Fl_Widget* focus = Fl::focus();
  if (focus) return focus->top_window();
  return Fl::first_window();
}

// Fl::handle reads the event from Fl's static fields, so these are filled first. The window is
// looked up again for the release, because the press may have moved the focus or hidden a window.
// The length goes back to 0 because the text is the caller's and in type_text lasts for one
// character only.
void send_key(int key, int state, const char* text, int length) {
  Fl::e_keysym = key;
  Fl::e_original_keysym = key;
  Fl::e_state = state;
  Fl::e_text = const_cast<char*>(text);
  Fl::e_length = length;
  Fl::handle(FL_KEYBOARD, keyboard_window());
  Fl::handle(FL_KEYUP, keyboard_window());
  Fl::e_state = 0;
  Fl::e_length = 0;
}

}  // namespace

// With e_clicks at 0, each press counts as a single click, however soon it follows the last one.
void click_at(Fl_Window* window, int x, int y, int button) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x_root() + x;
  Fl::e_y_root = window->y_root() + y;
  Fl::e_keysym = FL_Button + button;
  Fl::e_clicks = 0;
  Fl::e_is_click = 1;
  Fl::e_state = FL_BUTTON(button);
  Fl::handle(FL_PUSH, window);
  Fl::e_keysym = FL_Button + button;
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

void turn_wheel(Fl_Window* window, int x, int y, int dy) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x_root() + x;
  Fl::e_y_root = window->y_root() + y;
  Fl::e_dx = 0;
  Fl::e_dy = dy;
  Fl::e_state = 0;
  Fl::handle(FL_MOUSEWHEEL, window);
  Fl::e_dy = 0;
}

// fl_read_image reads from the current window, hence make_current first. Given a null buffer it
// allocates one with new[], which is freed here after the copy.
std::vector<unsigned char> window_pixels(Fl_Window* window, int x, int y, int w, int h) {
  window->make_current();
  uchar* rgb = fl_read_image(nullptr, x, y, w, h);
  std::vector<unsigned char> pixels(rgb, rgb + 3 * w * h);
  delete[] rgb;
  return pixels;
}

// fl_measure uses the current font, so that is set first. It takes w as the wrap width and
// overwrites it with the measured width, which is larger when a single word is too wide to wrap.
bool label_fits(Fl_Widget* widget) {
  int w = widget->w(), h = 0;
  fl_font(widget->labelfont(), widget->labelsize());
  fl_measure(widget->label(), w, h);
  return w <= widget->w() && h <= widget->h();
}

void click(Fl_Widget* widget, int button) {
  Fl_Window* window = widget->window() ? widget->window() : widget->as_window();
  int x = widget->x() + widget->w() / 2;
  int y = widget->y() + widget->h() / 2;
  // Widget coordinates are relative to the nearest enclosing window.
  for (Fl_Window* w = window; w && w->window(); w = w->window()) {
    // A top-level window's own position is a place on the screen and is left out. A widget at x
    // 10, 20 wide, in a subwindow at x 100 is clicked at 10 + 10 + 100 = 120.
    x += w->x();
    y += w->y();
  }
  click_at(widget->top_window(), x, y, button);
}

void press_key(int key, int state) { send_key(key, state, "", 0); }

void type_text(const std::string& text) {
  for (char c : text) {
    char one[2] = {c, '\0'};
    send_key(static_cast<unsigned char>(c), 0, one, 1);
  }
}

Fl_Window* find_window(const std::string& label) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && label == w->label()) return w;
  return nullptr;
}

// Depth first: a child's whole subtree is searched before its next sibling. Null when nothing
// matches; `group` itself is not compared.
Fl_Widget* find_widget(Fl_Group* group, const std::string& label) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (child->label() && label == child->label()) return child;
    if (Fl_Group* inner = child->as_group())
      if (Fl_Widget* found = find_widget(inner, label)) return found;
  }
  return nullptr;
}

bool wait_until(const std::function<bool()>& done, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(timeout_seconds);
  while (!done()) {
    // One last look, since the events served by the last wait may have made it true.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    Fl::wait(0.05);
  }
  return true;
}

void hide_all_windows() {
  while (Fl_Window* w = Fl::first_window()) w->hide();
  Fl::check();
}

}  // namespace quorbit::testing
