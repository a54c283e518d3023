// A spinner whose value is always on the grid of its step, and shows it.
#pragma once

#include <functional>
#include <string>

#include <FL/Fl_Spinner.H>

// Fl_Spinner adds its step in binary floating point, so ten presses of 0.1
// drift off the decimal grid (1.9000000000000004 + 0.1 passes the maximum
// 2.0 and wraps); and it keeps a typed value as typed (1.45), or takes a
// text that is no number as 0 and clamps it. This spinner puts every value
// on the nearest grid point and shows that value as soon as the field is
// left, so what it shows is what it holds, and it keeps its value when the
// text typed is no number. The arrows reach both ends and wrap only beyond
// them. The widget's own callback does the snapping; set none.
class GridSpinner : public Fl_Spinner {
 public:
  GridSpinner(int x, int y, int w, int h, const char* label = nullptr);

  // The grid point nearest `value` for `step` when `value` is within
  // rounding error of it; otherwise `value` itself.
  static double snapped(double value, double step);
  // The grid point nearest `value`, halves rounded away from zero, as the
  // double nearest that decimal for a step such as 0.1.
  static double nearest_on_grid(double value, double step);

  // Told of a typed text that is no number: the text, and the value the
  // spinner kept and shows again.
  using NotANumber = std::function<void(const std::string& typed, double kept)>;
  void on_not_a_number(NotANumber told) { not_a_number_ = std::move(told); }
  // Told of every new value, from the arrows or typed, once it is on the
  // grid.
  using Changed = std::function<void(double value)>;
  void on_change(Changed told) { changed_ = std::move(told); }

 private:
  static void cb_snap(Fl_Widget* w, void*);
  static void cb_typed(Fl_Widget* input, void* spinner);

  NotANumber not_a_number_;
  Changed changed_;
};
