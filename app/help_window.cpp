// A plain window holding the help text as a wrapped, centred label.
#include "app/help_window.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include "app/help_text.h"

Fl_Window* open_help_window() {
  auto* window = new Fl_Window(640, 660, " Help on Quorbit");
  auto* text = new Fl_Box(FL_NO_BOX, 10, 10, 620, 640, kHelpText);
  window->resizable(text);
  text->align(FL_ALIGN_WRAP);
  window->end();
  window->show();
  return window;
}
