// Drives FLTK widgets in-process with the events a person would cause:
// mouse presses at a widget, key presses to the focused widget, typed text.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Fl_Group;
class Fl_Widget;
class Fl_Window;

namespace quorbit::testing {

// Press and release `button` at the centre of `widget`.
void click(Fl_Widget* widget, int button = 1);
// The same at (x, y) inside `window`.
void click_at(Fl_Window* window, int x, int y, int button = 1);

// The mouse wheel turned over (x, y) inside `window`: `dy` clicks, positive
// towards the user as FLTK counts them.
void turn_wheel(Fl_Window* window, int x, int y, int dy);

// The RGB pixels of a rectangle of `window` as drawn on the screen now,
// three bytes a pixel, rows from the top.
std::vector<unsigned char> window_pixels(Fl_Window* window, int x, int y, int w, int h);

// True when the widget's label, wrapped at its width, fits inside it.
bool label_fits(Fl_Widget* widget);

// A key press and release, sent as the keyboard would, with `state` the
// modifier keys held (FL_CTRL, FL_SHIFT).
void press_key(int key, int state = 0);
// Types `text` one character at a time into the focused widget.
void type_text(const std::string& text);

// The shown top-level window whose label is `label`, or null.
Fl_Window* find_window(const std::string& label);
// The first widget under `group` (at any depth) whose label is `label`.
Fl_Widget* find_widget(Fl_Group* group, const std::string& label);

// Serves events until `done` holds or `timeout_seconds` pass; the result of
// `done` at the end.
bool wait_until(const std::function<bool()>& done, double timeout_seconds = 20);

// Every shown window hidden, so the next test starts on an empty display.
void hide_all_windows();

}  // namespace quorbit::testing
