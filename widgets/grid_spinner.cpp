// GridSpinner: Fl_Spinner without the drift of repeated binary steps, and
// with typed values shown as they will be used.
#include "widgets/grid_spinner.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <FL/Fl_Input.H>

namespace {

// Whole steps in one unit (10 for 0.1), when the step divides the unit.
double steps_per_unit(double step) {
  const double per_unit = std::round(1.0 / step);
  return per_unit >= 1 && std::fabs(per_unit * step - 1.0) < 1e-9 ? per_unit : 0;
}

// The typed text as a number, blanks around it allowed; false for anything
// else (an empty field, "-", "1e", "1.4x").
bool parse_number(const std::string& typed, double& number) {
  const size_t first = typed.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const size_t last = typed.find_last_not_of(" \t");
  const char* begin = typed.data() + first;
  const char* end = typed.data() + last + 1;
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  const auto [stop, error] = std::from_chars(begin, end, number);
  return error == std::errc() && stop == end && std::isfinite(number);
}

}  // namespace

GridSpinner::GridSpinner(int x, int y, int w, int h, const char* label)
    : Fl_Spinner(x, y, w, h, label) {
  callback(cb_snap);
  // The text field is the spinner's first child; its text is read here
  // rather than by Fl_Spinner, which takes any text as a number.
  child(0)->callback(cb_typed, this);
}

double GridSpinner::snapped(double value, double step) {
  if (!(step > 0)) return value;
  const double steps = value / step;
  const double nearest = std::round(steps);
  if (std::fabs(steps - nearest) > 1e-6) return value;
  // Dividing by a whole number of steps per unit (10 for 0.1) gives the
  // double nearest the decimal, where multiplying by the step would not.
  const double per_unit = steps_per_unit(step);
  if (per_unit > 0) return nearest / per_unit;
  return nearest * step;
}

double GridSpinner::nearest_on_grid(double value, double step) {
  if (!(step > 0)) return value;
  const double per_unit = steps_per_unit(step);
  // value * 10 keeps a typed 1.45 at 14.5, where value / 0.1 gives
  // 14.499999999999998 and would round the other way.
  if (per_unit > 0) return std::round(value * per_unit) / per_unit;
  return std::round(value / step) * step;
}

void GridSpinner::cb_snap(Fl_Widget* w, void*) {
  auto* spinner = static_cast<GridSpinner*>(w);
  const double value = spinner->value();
  const double on_grid = snapped(value, spinner->step());
  if (on_grid != value) spinner->value(on_grid);
  if (spinner->changed_) spinner->changed_(spinner->value());
}

void GridSpinner::cb_typed(Fl_Widget* input, void* data) {
  auto* spinner = static_cast<GridSpinner*>(data);
  const std::string typed = static_cast<Fl_Input*>(input)->value();
  double number = 0;
  if (!parse_number(typed, number)) {
    spinner->value(spinner->value());  // shows the kept value again
    if (spinner->not_a_number_) spinner->not_a_number_(typed, spinner->value());
    return;
  }
  const double clamped = std::clamp(number, spinner->minimum(), spinner->maximum());
  spinner->value(nearest_on_grid(clamped, spinner->step()));
  spinner->set_changed();
  spinner->do_callback();
}
