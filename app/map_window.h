// The map window: what the model builder's map covers (as stored, the whole
// cell, or a box around a model or a centre), the border of the box and the
// column pair of map coefficients, with pictures of the chosen map at those
// settings: three sections through a centre, the histogram of its values
// with the cut-off marked, and the numbers that go with them. Its settings
// go into Prepare Files.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <FL/Fl_Window.H>

#include "app/map_reading.h"
#include "crystal/map_sections.h"
#include "crystal/region.h"

class Fl_Box;
class Fl_Button;
class Fl_Choice;
class Fl_Float_Input;
class Fl_Input;
class Fl_Spinner;
class Fl_Widget;
class PictureView;
class SectionView;

class MapWindow : public Fl_Window {
 public:
  // The choices of `kind_choice`, in their order.
  enum Choice { as_stored, whole_cell, around_model, around_centre };

  // Built hidden. `on_change` is called after each change of a setting;
  // `on_problem` with the sentence of a map that cannot be read.
  MapWindow(std::function<void()> on_change, std::function<void(const std::string&)> on_problem);
  ~MapWindow() override;

  // The settings as the window holds them now. A centre field that is not a
  // number leaves the centre unset, which the region check then reports.
  quorbit::crystal::RegionSettings settings() const;
  // The data's resolution the user gave, for the figures of the run's
  // models; unset when the field holds no number from 0.5 to 20.
  std::optional<double> resolution() const;

  // The map the pictures are of: read at once when the window is shown,
  // else when it is opened.
  void show_map(const std::string& path);
  // Shows the window and draws the pictures of the map once it has been
  // read; the reading goes on beside the windows, which stay live.
  void open();
  // Hiding the window stops a reading under way.
  void hide() override;
  // True while the chosen map is being read.
  bool reading() const { return reading_.reading(); }
  // Moves the hidden window beside `main` where the screen has room, else
  // where it covers the least of `main`.
  void place_beside(const Fl_Window& main);

  // A window's place on the screen: its inside, without the frame.
  struct Area {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // Where a window of `size` goes (its inside's top left corner) beside
  // `main` within the screen's `work` area, frames counted.
  static std::array<int, 2> place_beside(const Area& main, const Area& size, const Area& work);
  // The frame a window manager puts around a window: sides, caption, as
  // Windows 10 draws it, and most Linux desktops come close.
  static constexpr int kFrameSide = 8, kFrameCaption = 31;
  // The cut-off marked on the histogram, in sd from the mean.
  void cutoff(double sigma);

  // What the pictures show now; status holds the sentence of a map or a
  // region that failed.
  const quorbit::crystal::MapPicture& picture() const { return picture_; }

  static void cb_changed(Fl_Widget*, void* v);
  static void cb_border_step(Fl_Widget* w, void* v);
  static void cb_columns(Fl_Widget*, void* v);
  static void cb_choose_model(Fl_Widget*, void* v);
  static void cb_close(Fl_Widget*, void* v);

  // The widgets, in visual and Tab order; the window owns them.
  Fl_Choice* kind_choice = nullptr;
  Fl_Spinner* border_spinner = nullptr;
  Fl_Input* model_input = nullptr;
  Fl_Button* model_button = nullptr;
  Fl_Float_Input* centre_inputs[3] = {nullptr, nullptr, nullptr};
  // The amplitude and phase column pairs of map coefficients; active only
  // for an MTZ file.
  Fl_Choice* columns_choice = nullptr;
  Fl_Float_Input* resolution_input = nullptr;  // Angstrom
  Fl_Box* message_box = nullptr;  // the sentence of a map or region that failed
  // Across a (the b-c plane), across b (a-c) and across c (a-b).
  SectionView* section_views[3] = {nullptr, nullptr, nullptr};
  PictureView* histogram_view = nullptr;
  Fl_Box* numbers_box = nullptr;
  Fl_Button* close_button = nullptr;

  static constexpr const char* kTitle = " Map for ZARN";
  static constexpr const char* kChooserTitle = " Select coordinate file (PDB or mmCIF)";
  // Room for a frame and a taskbar on a 1024 x 768 screen.
  static constexpr int kWidth = 960, kHeight = 680;
  // The longest side of a section's image, in pixels.
  static constexpr int kSectionPixels = 250;

 private:
  void changed();
  void columns_changed();
  void choose_model();
  // Only the fields the chosen region uses take input.
  void activate_fields();
  void fill_columns();

  // Starts reading the map when it has not been read (or is not being
  // read), stopping the reading of another map.
  void load();
  static void cb_poll(void* v);
  // Shows how far the reading is, and its pictures once it is done.
  void poll();
  void stop_reading();
  // Cuts the pictures at the settings and draws them.
  void redraw_pictures();
  void show_pictures();
  void show_sections();
  void show_histogram();
  void show_numbers();
  void show_problem(const std::string& sentence);
  // A sentence of what Prepare Files would refuse: in the window and, once,
  // in the main window's log pane.
  void show_refusal(const std::string& sentence);
  // The border as typed: any number, so that one outside the range is
  // refused rather than clamped; the last number typed or stepped to while
  // the field holds none.
  double border() const;

  void section_clicked(int view, double across, double up);
  void section_wheeled(int view, int steps);
  void set_centre_fields(const std::array<double, 3>& centre);

  std::function<void()> on_change_;
  std::function<void(const std::string&)> on_problem_;

  quorbit::crystal::MapDensity density_;
  std::string map_path_;    // the chosen map
  // The map and columns last read, or found unreadable: read again only
  // when chosen again.
  std::string tried_key_, tried_path_;
  bool read_ = false;       // the density holds the map of tried_key_
  MapReading reading_;
  quorbit::crystal::MapPicture picture_;
  // The point the sections pass through, once a click or the wheel has
  // moved them; else the region's centre.
  std::optional<std::array<double, 3>> view_centre_;
  double cutoff_ = 1.4;
  double border_ = quorbit::crystal::kDefaultBorder;
  std::string refused_;  // the sentence last given to on_problem_
};
