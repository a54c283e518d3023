// The region form, built like the help window: a plain window of its own,
// opened from the main window's "Region..." button and kept between uses.
#include "app/region_window.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>

namespace crystal = quorbit::crystal;

namespace {

// The number a field holds, when its whole text is one. Parsing has to stop exactly at the end of
// the text, so "12.5" gives 12.5, while an empty field, "12.5 " and "12,5" give nothing; a leading
// "+" is refused too, since std::from_chars takes none.
std::optional<double> number_in(const Fl_Input* input) {
  const char* text = input->value();
  const char* end = text + std::strlen(text);
  double value = 0;
  auto parsed = std::from_chars(text, end, value);
  // "inf" and "nan" parse without error, so the finite check is what keeps them out of a centre.
  if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

RegionWindow::RegionWindow(std::function<void()> on_change)
    : Fl_Window(440, 240, kTitle), on_change_(std::move(on_change)) {
  kind_choice = new Fl_Choice(170, 15, 250, 25, "Map for ZARN covers ");
  // FLTK splits the text at each "|" into an entry of its own. The entries count from 0 in the
  // order of Choice, which is why the enum's values serve as the widget's values here and in
  // settings().
  kind_choice->add("the map as stored|the whole unit cell|a box around a model|a box around a centre");
  kind_choice->value(as_stored);
  kind_choice->callback(cb_changed, this);

  border_spinner = new Fl_Spinner(170, 50, 70, 25, "Border (Angstrom) ");
  border_spinner->type(FL_FLOAT_INPUT);
  border_spinner->range(crystal::kLeastBorder, crystal::kGreatestBorder);
  border_spinner->step(1);
  border_spinner->value(crystal::kDefaultBorder);
  border_spinner->when(FL_WHEN_CHANGED);
  border_spinner->callback(cb_changed, this);

  model_input = new Fl_Input(170, 85, 170, 25, "Coordinate file ");
  // Calls back at each edit of the text, not only when the field is left, so the listener does not
  // lag behind what is typed.
  model_input->when(FL_WHEN_CHANGED);
  model_input->callback(cb_changed, this);
  // Active whatever the region: a chosen file means a box around it.
  model_button = new Fl_Button(345, 85, 75, 25, "Choose...");
  model_button->callback(cb_choose_model, this);

  static const char* const kAxes[] = {"Centre x ", "y ", "z "};
  for (int axis = 0; axis < 3; ++axis) {
    centre_inputs[axis] = new Fl_Float_Input(170 + axis * 90, 120, 70, 25, kAxes[axis]);
    centre_inputs[axis]->when(FL_WHEN_CHANGED);
    centre_inputs[axis]->callback(cb_changed, this);
  }

  columns_input = new Fl_Input(170, 155, 170, 25, "MTZ columns F,PHI ");
  columns_input->tooltip("The amplitude and phase columns of map coefficients, such as FWT,PHWT;"
                         " empty takes the first of the usual pairs in the file");
  columns_input->when(FL_WHEN_CHANGED);
  columns_input->callback(cb_changed, this);

  close_button = new Fl_Button(330, 200, 90, 25, "Close");
  close_button->callback(cb_close, this);
  // Widgets built after this no longer become children of this window.
  end();
  activate_fields();
}

// Both box choices become RegionKind::around; what tells them apart is whether the model path or
// the centre is filled in. Text left in a field of another choice is therefore not passed on.
crystal::RegionSettings RegionWindow::settings() const {
  crystal::RegionSettings region;
  const int choice = kind_choice->value();
  region.kind = choice == as_stored    ? crystal::RegionKind::stored
                : choice == whole_cell ? crystal::RegionKind::cell
                                       : crystal::RegionKind::around;
  region.border = border_spinner->value();
  if (choice == around_model) region.model_path = model_input->value();
  if (choice == around_centre) {
    const std::optional<double> x = number_in(centre_inputs[0]), y = number_in(centre_inputs[1]),
                                z = number_in(centre_inputs[2]);
    if (x && y && z) region.centre = std::array<double, 3>{*x, *y, *z};
  }
  region.columns = columns_input->value();
  return region;
}

void RegionWindow::cb_changed(Fl_Widget*, void* v) { static_cast<RegionWindow*>(v)->changed(); }

void RegionWindow::cb_choose_model(Fl_Widget*, void* v) {
  static_cast<RegionWindow*>(v)->choose_model();
}

void RegionWindow::cb_close(Fl_Widget*, void* v) { static_cast<RegionWindow*>(v)->hide(); }

void RegionWindow::changed() {
  activate_fields();
  if (on_change_) on_change_();
}

// Returns once the chooser is closed, running the event loop meanwhile so the other windows stay
// live. Closing it without a choice leaves the form as it was.
void RegionWindow::choose_model() {
  Fl_File_Chooser chooser(".", "Coordinates (*.{pdb,cif,ent})", Fl_File_Chooser::SINGLE,
                          kChooserTitle);
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* picked = chooser.value(1);
  if (!picked || !*picked) return;
  model_input->value(picked);
  kind_choice->value(around_model);
  // Setting a widget's value from code does not run its callback, so the fields and the listener
  // are brought up to date by hand.
  changed();
}

void RegionWindow::activate_fields() {
  const int choice = kind_choice->value();
  auto set = [](Fl_Widget* widget, bool on) { on ? widget->activate() : widget->deactivate(); };
  set(border_spinner, choice == around_model || choice == around_centre);
  set(model_input, choice == around_model);
  for (Fl_Float_Input* input : centre_inputs) set(input, choice == around_centre);
}
