// The window icon: Quorbit's picture, from the program itself.
#pragma once

class Fl_Window;

// Call before the window is shown.
void set_window_icon(Fl_Window& window);
