// What the window manager is told about a window's icon.
#pragma once

#include <vector>

class Fl_Window;

namespace quorbit::testing {

// The window's _NET_WM_ICON property: width, height, then one ARGB value per
// pixel. Empty when the property is not set.
std::vector<unsigned long> window_icon_property(Fl_Window* window);

}  // namespace quorbit::testing
