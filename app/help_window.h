// The help window: the steps of a run, in one wrapped text.
#pragma once

class Fl_Window;

// The smallest font size the help text is shown in; the window's minimum
// size is where the whole text still fits in it.
constexpr int kHelpSmallestFontSize = 10;

// Opens a new help window each time. It is never deleted: closing it only
// hides it, and the program runs on until it is closed too.
Fl_Window* open_help_window();
