// Reads _NET_WM_ICON through Xlib, kept apart from the tests because Xlib's
// macros clash with GoogleTest's names.
#include "tests/app/window_icon_property.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

namespace quorbit::testing {

std::vector<unsigned long> window_icon_property(Fl_Window* window) {
  Atom net_wm_icon = XInternAtom(fl_display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, fl_xid(window), net_wm_icon, 0, 1 << 16, False, XA_CARDINAL,
                         &type, &format, &items, &remaining, &data) != Success ||
      !data)
    return {};
  // Format-32 properties come back as longs, whatever their size.
  const auto* longs = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> values(longs, longs + items);
  XFree(data);
  return values;
}

}  // namespace quorbit::testing
