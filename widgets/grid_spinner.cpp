// GridSpinner: Fl_Spinner without the drift of repeated binary steps.
#include "widgets/grid_spinner.h"

#include <cmath>

GridSpinner::GridSpinner(int x, int y, int w, int h, const char* label)
    : Fl_Spinner(x, y, w, h, label) {
  callback(cb_snap);
}

double GridSpinner::snapped(double value, double step) {
  if (!(step > 0)) return value;
  const double steps = value / step;
  const double nearest = std::round(steps);
  if (std::fabs(steps - nearest) > 1e-6) return value;
  // Dividing by a whole number of steps per unit (10 for 0.1) gives the
  // double nearest the decimal, where multiplying by the step would not.
  const double per_unit = std::round(1.0 / step);
  if (per_unit >= 1 && std::fabs(per_unit * step - 1.0) < 1e-9) return nearest / per_unit;
  return nearest * step;
}

void GridSpinner::cb_snap(Fl_Widget* w, void*) {
  auto* spinner = static_cast<GridSpinner*>(w);
  const double value = spinner->value();
  const double on_grid = snapped(value, spinner->step());
  if (on_grid != value) spinner->value(on_grid);
}
