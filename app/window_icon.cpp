// On Windows the icon is resource 101 of the executable; elsewhere the same
// picture is built into the program as PNG bytes (resources/quorbit.png).
#include "app/window_icon.h"

#include <FL/Fl_Window.H>

#ifdef _WIN32
#include <FL/x.H>

void set_window_icon(Fl_Window& window) {
  window.icon(reinterpret_cast<const void*>(LoadIconA(fl_display, MAKEINTRESOURCE(101))));
}

#else
#include <FL/Fl_PNG_Image.H>

#include "app/icon_png.h"

void set_window_icon(Fl_Window& window) {
  static const Fl_PNG_Image picture("quorbit.png", kIconPng, static_cast<int>(kIconPngSize));
  if (picture.w() > 0 && picture.h() > 0) window.icon(&picture);
}
#endif
