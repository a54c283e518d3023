// The region form: what the model builder's map covers (as stored, the
// whole cell, or a box around a model or a centre), the border of the box,
// and the columns of map coefficients. Its settings go into Prepare Files.
#pragma once

#include <functional>
#include <string>

#include <FL/Fl_Window.H>

#include "crystal/region.h"

class Fl_Button;
class Fl_Choice;
class Fl_Float_Input;
class Fl_Input;
class Fl_Spinner;
class Fl_Widget;

class RegionWindow : public Fl_Window {
 public:
  // The choices of `kind_choice`, in their order.
  enum Choice { as_stored, whole_cell, around_model, around_centre };

  // Built hidden; `on_change` is called after each change of a setting.
  explicit RegionWindow(std::function<void()> on_change);

  // The settings as the form holds them now. A centre field that is not a
  // number leaves the centre unset, which the region check then reports.
  quorbit::crystal::RegionSettings settings() const;

  static void cb_changed(Fl_Widget*, void* v);
  static void cb_choose_model(Fl_Widget*, void* v);
  static void cb_close(Fl_Widget*, void* v);

  // The widgets, in visual and Tab order; the window owns them.
  Fl_Choice* kind_choice = nullptr;
  Fl_Spinner* border_spinner = nullptr;
  Fl_Input* model_input = nullptr;
  Fl_Button* model_button = nullptr;
  Fl_Float_Input* centre_inputs[3] = {nullptr, nullptr, nullptr};
  Fl_Input* columns_input = nullptr;
  Fl_Button* close_button = nullptr;

  static constexpr const char* kTitle = " Region of the map for ZARN";
  static constexpr const char* kChooserTitle = " Select coordinate file (PDB or mmCIF)";

 private:
  void changed();
  void choose_model();
  // Only the fields the chosen region uses take input.
  void activate_fields();

  std::function<void()> on_change_;
};
