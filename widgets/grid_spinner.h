// A spinner whose arrows keep the value on the grid of its step.
#pragma once

#include <FL/Fl_Spinner.H>

// Fl_Spinner adds its step in binary floating point, so ten presses of 0.1
// drift off the decimal grid (1.9000000000000004 + 0.1 passes the maximum
// 2.0 and wraps). This spinner puts a value that lies within rounding error
// of a grid point back onto it after every change, so the arrows reach both
// ends and wrap only beyond them. Values typed off the grid are left as FLTK
// clamped them. The widget's own callback does the snapping; set none.
class GridSpinner : public Fl_Spinner {
 public:
  GridSpinner(int x, int y, int w, int h, const char* label = nullptr);

  // The grid point nearest `value` for `step` when `value` is within
  // rounding error of it; otherwise `value` itself.
  static double snapped(double value, double step);

 private:
  static void cb_snap(Fl_Widget* w, void*);
};
