// A plain window holding the help text as a wrapped, centred label in
// FLTK's normal size, which scrolls when the window is too short for it.
#include "app/help_window.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include "app/help_text.h"

namespace {

// A label is cut, not scrolled, and the text is taller than the window at
// any readable size; so the label's box is made as tall as the wrapped text
// (measured as FLTK will draw it, again at every resize) inside a scroll
// that always leaves room for its scroll bar, so the lines do not wrap anew
// when the bar comes and goes.
class HelpTextView : public Fl_Scroll {
 public:
  HelpTextView(int x, int y, int w, int h, const char* text) : Fl_Scroll(x, y, w, h) {
    box(FL_NO_BOX);
    type(Fl_Scroll::VERTICAL);
    text_ = new Fl_Box(FL_NO_BOX, x, y, w - Fl::scrollbar_size(), h, text);
    text_->align(FL_ALIGN_WRAP);
    end();
    lay_out();
  }
  void resize(int x, int y, int w, int h) override {
    Fl_Scroll::resize(x, y, w, h);
    lay_out();
  }

 private:
  void lay_out() {
    const int width = w() - Fl::scrollbar_size();
    int measured = width, height = 0;  // a width given: the text wraps at it
    text_->measure_label(measured, height);
    height = std::max(height, h());
    const int scrolled = yposition();
    text_->resize(x(), y() - scrolled, width, height);
    const int furthest = height - h();
    if (scrolled > furthest) scroll_to(0, furthest);
  }

  Fl_Box* text_ = nullptr;
};

}  // namespace

Fl_Window* open_help_window() {
  auto* window = new Fl_Window(640, 660, " Help on Quorbit");
  auto* view = new HelpTextView(10, 10, 620, 640, help_window_text());
  window->resizable(view);
  // Narrower than this the lines get short; lower, too little shows at once.
  window->size_range(480, 300);
  window->end();
  window->show();
  return window;
}
