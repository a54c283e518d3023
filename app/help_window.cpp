// A plain window holding the help text as a wrapped, centred label, in the
// largest font size at which the whole text fits.
#include "app/help_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include "app/help_text.h"

namespace {

// At FLTK's default size the text is taller than the window's 640 pixels
// (how much depends on the platform's fonts), and a label is cut, not
// scrolled. So the box measures the wrapped text as FLTK will draw it and
// steps the size down until it fits, again at every resize.
class HelpTextBox : public Fl_Box {
 public:
  HelpTextBox(int x, int y, int w, int h, const char* text) : Fl_Box(FL_NO_BOX, x, y, w, h, text) {
    align(FL_ALIGN_WRAP);
    fit_text();
  }
  void resize(int x, int y, int w, int h) override {
    Fl_Box::resize(x, y, w, h);
    fit_text();
  }

 private:
  void fit_text() {
    for (Fl_Fontsize size = FL_NORMAL_SIZE; size >= kSmallest; --size) {
      labelsize(size);
      if (fits()) break;
    }
  }
  bool fits() const {
    int width = w(), height = 0;  // a width given: the text wraps at it
    measure_label(width, height);
    return width <= w() && height <= h();
  }
  static constexpr Fl_Fontsize kSmallest = 8;
};

}  // namespace

Fl_Window* open_help_window() {
  auto* window = new Fl_Window(640, 660, " Help on Quorbit");
  auto* text = new HelpTextBox(10, 10, 620, 640, kHelpText);
  window->resizable(text);
  window->end();
  window->show();
  return window;
}
