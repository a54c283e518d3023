// The help window: the steps of a run, in one wrapped text.
#pragma once

class Fl_Window;

// Opens a new help window each time. It is never deleted: closing it only
// hides it, and the program runs on until it is closed too.
Fl_Window* open_help_window();
