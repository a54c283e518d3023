// A plain window holding the help text as a wrapped, centred label, in the
// largest font size at which the whole text fits, and no smaller than the
// size at which it still fits in a readable font.
#include "app/help_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include "app/help_text.h"

namespace {

// At FLTK's default size the text is taller than the window's 640 pixels
// (how much depends on the platform's fonts), and a label is cut, not
// scrolled. So the box measures the wrapped text as FLTK will draw it and
// steps the size down until it fits, again at every resize; the window
// cannot be made smaller than the text needs in the smallest readable size.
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

  // The box's height that the text needs at `width` in the smallest size.
  int smallest_height(int width) {
    labelsize(kSmallest);
    int height = 0;
    measure_label(width, height);
    fit_text();
    return height;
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
  static constexpr Fl_Fontsize kSmallest = kHelpSmallestFontSize;
};

}  // namespace

Fl_Window* open_help_window() {
  auto* window = new Fl_Window(640, 660, " Help on Quorbit");
  auto* text = new HelpTextBox(10, 10, 620, 640, kHelpText);
  window->resizable(text);
  // Narrower than this the lines get short and the text tall; at this
  // width and more, the text in the smallest size fits the height set.
  constexpr int kMinWidth = 480, kMargins = 20;
  window->size_range(kMinWidth, text->smallest_height(kMinWidth - kMargins) + kMargins);
  window->end();
  window->show();
  return window;
}
