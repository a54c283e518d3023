// The map window driven through its real widgets: what it holds reaches the
// main window's settings for Prepare Files, only the fields of the chosen
// region take input, its own chooser, the line about the map that follows
// the path line in the log pane; and the pictures of the chosen map, drawn
// on the screen: a click on a section moves the centre, the wheel moves a
// section, the box follows the border, the histogram's cut-off mark follows
// the main window's spinner, and a map that cannot be read says so.
#include "app/map_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <gemmi/mtz.hpp>
#include <gtest/gtest.h>

#include "crystal/region.h"
#include "maps/ccp4_map.h"
#include "maps/map_handlers.h"
#include "picture/picture_colours.h"
#include "run/map_location.h"
#include "run/workflow.h"
#include "tests/support/ccp4_fixture.h"
#include "tests/app/window_fixture.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/log_pane.h"
#include "widgets/section_view.h"

namespace fs = std::filesystem;

namespace quorbit::testing {
namespace {

using crystal::RegionKind;

class MapWindowTest : public WindowTest {
 protected:
  MapWindow& open_form() {
    click(window_->map_button);
    // Drawn on the screen before the tests read its pixels.
    window_->map_window->wait_for_expose();
    Fl::check();
    EXPECT_NE(find_window(MapWindow::kTitle), nullptr);
    read_map(*window_->map_window);
    return *window_->map_window;
  }
  // Serves the windows, as the event loop does, until the map window's
  // reading has ended.
  static void read_map(MapWindow& form) {
    while (form.reading()) Fl::wait(0.01);
  }
  // As the main window's chooser gives it, read when the map window is shown.
  void choose_map(const std::string& path) {
    WindowTest::choose_map(path);
    if (window_->map_window) read_map(*window_->map_window);
  }
  // As a user picks an entry of the drop-down list.
  static void pick(Fl_Choice* choice, int entry) {
    choice->value(entry);
    choice->do_callback();
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    const std::string text = window_->log_output->text();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
  }
  // The example map: the whole of a 24 x 32 x 20 Angstrom cell in P 1, on
  // a 12 x 16 x 10 grid.
  std::string example_map() {
    const std::string map = folder_.file("example.map");
    if (!fs::exists(map)) fs::copy_file(fs::path(QUORBIT_EXAMPLES_FOLDER) / "example_ccp4.map", map);
    return map;
  }
  void centre_around(MapWindow& form, const char* x, const char* y, const char* z) {
    pick(form.kind_choice, MapWindow::around_centre);
    retype(form.centre_inputs[0], x);
    retype(form.centre_inputs[1], y);
    retype(form.centre_inputs[2], z);
  }
  void set_border(MapWindow& form, const std::string& border) {
    retype(form.border_spinner->child(0), border);
    press_key(FL_Tab);  // the spinner takes a typed value as the field is left
  }
  static std::array<double, 3> centre_fields(const MapWindow& form) {
    std::array<double, 3> centre{};
    for (int axis = 0; axis < 3; ++axis) centre[axis] = std::stod(form.centre_inputs[axis]->value());
    return centre;
  }
  // The section view's image as the screen shows it.
  static std::vector<unsigned char> shown_image(MapWindow& form, const PictureView& view) {
    form.redraw();
    Fl::check();
    return window_pixels(&form, view.image_x(), view.image_y(), view.image().width,
                         view.image().height);
  }

  TempFolder folder_;
};

struct FormCase {
  const char* name;
  std::optional<MapWindow::Choice> choice;
  std::string model, border;
  std::array<std::string, 3> centre;
  // What Prepare Files gets.
  RegionKind kind;
  std::string model_path;
  std::optional<std::array<double, 3>> centre_value;
  double border_value;
};

TEST_F(MapWindowTest, WhatTheWindowHoldsIsWhatPrepareFilesGets) {
  EXPECT_EQ(window_->region_settings().kind, RegionKind::stored) << "before the window is opened";
  const FormCase cases[] = {
      {"untouched", std::nullopt, "", "", {}, RegionKind::stored, "", std::nullopt, 38},
      {"cell", MapWindow::whole_cell, "", "", {}, RegionKind::cell, "", std::nullopt, 38},
      {"model", MapWindow::around_model, "water.pdb", "20", {}, RegionKind::around, "water.pdb",
       std::nullopt, 20},
      {"centre", MapWindow::around_centre, "", "", {"1.5", "-2", "30"}, RegionKind::around, "",
       std::array<double, 3>{1.5, -2, 30}, 38},
      {"centre not whole", MapWindow::around_centre, "", "", {"1.5", "", "30"},
       RegionKind::around, "", std::nullopt, 38},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    window_->map_window.reset();
    MapWindow& form = open_form();
    if (c.choice) pick(form.kind_choice, *c.choice);
    if (!c.model.empty()) retype(form.model_input, c.model);
    if (!c.border.empty()) set_border(form, c.border);
    for (int axis = 0; axis < 3; ++axis)
      if (!c.centre[axis].empty()) retype(form.centre_inputs[axis], c.centre[axis]);

    const crystal::RegionSettings settings = window_->region_settings();
    EXPECT_EQ(settings.kind, c.kind);
    EXPECT_EQ(settings.model_path, c.model_path);
    EXPECT_EQ(settings.centre, c.centre_value);
    EXPECT_EQ(settings.border, c.border_value);
    EXPECT_EQ(settings.columns, "") << "a map has no columns";
  }
}

// The resolution the run's models are judged at: a number of Angstrom from
// 0.5 to 20, anything else none; it takes input whatever the region.
TEST_F(MapWindowTest, TheResolutionFieldGivesANumberInItsRangeOrNone) {
  MapWindow& form = open_form();
  EXPECT_FALSE(form.resolution()) << "empty";
  const struct {
    const char* typed;
    std::optional<double> resolution;
  } rows[] = {{"2.1", 2.1}, {"0.5", 0.5}, {"20", 20.0}, {"0.4", std::nullopt}, {"25", std::nullopt},
              {"2.1.1", std::nullopt}, {"", std::nullopt}};
  for (const auto& row : rows) {
    retype(form.resolution_input, row.typed);
    EXPECT_EQ(form.resolution(), row.resolution) << row.typed;
  }
  for (MapWindow::Choice choice : {MapWindow::as_stored, MapWindow::around_centre}) {
    pick(form.kind_choice, choice);
    EXPECT_TRUE(form.resolution_input->active()) << choice;
  }
}

TEST_F(MapWindowTest, OnlyTheChosenRegionsFieldsTakeInput) {
  MapWindow& form = open_form();
  const struct {
    MapWindow::Choice choice;
    bool border, model, centre;
  } rows[] = {
      {MapWindow::as_stored, false, false, false},
      {MapWindow::whole_cell, false, false, false},
      {MapWindow::around_model, true, true, false},
      {MapWindow::around_centre, true, false, true},
  };
  for (const auto& row : rows) {
    pick(form.kind_choice, row.choice);
    EXPECT_EQ(form.border_spinner->active() != 0, row.border) << row.choice;
    EXPECT_EQ(form.model_input->active() != 0, row.model) << row.choice;
    for (Fl_Float_Input* input : form.centre_inputs)
      EXPECT_EQ(input->active() != 0, row.centre) << row.choice;
    EXPECT_TRUE(form.model_button->active()) << "a chosen file means a box around it";
    EXPECT_FALSE(form.columns_choice->active()) << "no map coefficients chosen";
  }
  // Settings a typed model left behind do not count once a centre is chosen.
  pick(form.kind_choice, MapWindow::around_model);
  retype(form.model_input, "model.cif");
  pick(form.kind_choice, MapWindow::around_centre);
  EXPECT_EQ(window_->region_settings().model_path, "");
  click(form.close_button);
  EXPECT_FALSE(form.shown());
  EXPECT_EQ(window_->region_settings().kind, RegionKind::around) << "closing keeps the settings";
}

TEST_F(MapWindowTest, FitsA1024By768ScreenWithItsFrameAndATaskbar) {
  MapWindow& form = open_form();
  // Windows 10 frames a window with 8 pixels a side and a 31-pixel caption;
  // its taskbar takes 40 pixels.
  EXPECT_LE(form.w() + 16, 1024);
  EXPECT_LE(form.h() + 31 + 8 + 40, 768);
  for (int i = 0; i < form.children(); ++i) {
    const Fl_Widget* child = form.child(i);
    EXPECT_LE(child->x() + child->w(), form.w()) << i;
    EXPECT_LE(child->y() + child->h(), form.h()) << i;
  }
}

TEST_F(MapWindowTest, GoesWithTheMainWindow) {
  MapWindow& form = open_form();
  ASSERT_TRUE(form.shown());
  click(window_->quit_button);
  EXPECT_FALSE(form.shown());
  EXPECT_FALSE(window_->shown());
}

void answer_model_chooser(void* data) {
  auto* path = static_cast<std::string*>(data);
  Fl_Window* shown = find_window(MapWindow::kChooserTitle);
  ASSERT_NE(shown, nullptr);
  auto& chooser = *static_cast<Fl_File_Chooser*>(shown->user_data());
  *path += std::string("|") + chooser.filter();
  chooser.value(path->substr(0, path->find('|')).c_str());
  find_widget(shown, "OK")->do_callback();
}

TEST_F(MapWindowTest, ChoosingACoordinateFileSetsABoxAroundIt) {
  const std::string model = folder_.file("water.pdb");
  write_file(model, "HETATM    1  O   HOH A   1      10.000  10.000  10.000  1.00 20.00           O\n");
  MapWindow& form = open_form();
  std::string answer = model;
  Fl::add_timeout(0.0, answer_model_chooser, &answer);
  click(form.model_button);
  Fl::remove_timeout(answer_model_chooser, &answer);
  EXPECT_EQ(answer, model + "|*.{pdb,cif,ent}");
  EXPECT_EQ(form.kind_choice->value(), MapWindow::around_model);
  EXPECT_EQ(window_->region_settings().model_path, model);
  EXPECT_EQ(window_->region_settings().kind, RegionKind::around);
}

TEST_F(MapWindowTest, LineAboutTheMapFollowsThePathLineAndTheRegion) {
  const std::string map = example_map();
  choose_map(map);
  const std::vector<std::string> as_stored = log_lines();
  ASSERT_FALSE(as_stored.empty());
  EXPECT_EQ(as_stored[0], map);
  EXPECT_LE(as_stored.size(), 2u);

  MapWindow& form = open_form();
  pick(form.kind_choice, MapWindow::whole_cell);
  const std::vector<std::string> cell = log_lines();
  ASSERT_EQ(cell.size(), 2u);
  EXPECT_EQ(cell[0], map);
  EXPECT_NE(cell, as_stored) << "the line says what will be written";

  // A log that has moved on keeps its text; the new line comes at its end.
  window_->show_log_text("The ZARN files have been prepared.\n");
  centre_around(form, "1", "2", "3");
  const std::vector<std::string> moved_on = log_lines();
  ASSERT_EQ(moved_on.size(), 2u) << window_->log_output->text();
  EXPECT_EQ(moved_on[0], "The ZARN files have been prepared.");
  EXPECT_NE(moved_on[1], cell[1]);
  EXPECT_EQ(window_->chosen_map_path, map);
}

// Pixels of more than one colour: a picture, not an empty area.
bool drawn(const std::vector<unsigned char>& rgb) {
  for (size_t i = 3; i < rgb.size(); ++i)
    if (rgb[i] != rgb[i % 3]) return true;
  return false;
}

TEST_F(MapWindowTest, ChoosingAMapFillsThePicturesOfAShownWindow) {
  MapWindow& form = open_form();
  for (SectionView* view : form.section_views) EXPECT_EQ(view->image().width, 0);
  EXPECT_STREQ(form.message_box->label(), "No map has been chosen yet.");

  choose_map(example_map());  // read at once: the window is shown
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  int longest = 0;
  for (SectionView* view : form.section_views) {
    longest = std::max({longest, view->image().width, view->image().height});
    EXPECT_TRUE(drawn(shown_image(form, *view))) << view->label();
  }
  EXPECT_GE(longest, 200) << "pictures big enough to judge the density by";
  EXPECT_TRUE(drawn(shown_image(form, *form.histogram_view)));
  const std::string numbers = form.numbers_box->label();
  for (const char* part : {"P 1, cell 24.00 32.00 20.00", "Mean ", "Grid spacing 2.00 x 2.00 x 2.00",
                           "12 x 16 x 10 grid points", "MB of X-PLOR text"})
    EXPECT_NE(numbers.find(part), std::string::npos) << part << " in " << numbers;
  EXPECT_STREQ(form.message_box->label(), "");
  // The view's label says where its section is.
  EXPECT_NE(std::string(form.section_views[2]->label()).find("a-b section at c = "),
            std::string::npos);
}

// What the map window's message said each time the event loop was served
// while the map was being read.
struct ServedEvents {
  MapWindow* form;
  std::vector<std::string> messages;
};

void note_message(void* data) {
  auto* served = static_cast<ServedEvents*>(data);
  if (served->form->reading()) served->messages.push_back(served->form->message_box->label());
}

// Holds every reading at its first report while it lives.
struct HeldReadings {
  HeldReadings() { MapReading::hold(true); }
  ~HeldReadings() { MapReading::hold(false); }
  void let_go() { MapReading::hold(false); }
};

TEST_F(MapWindowTest, TheWindowsAreServedWhileTheMapIsRead) {
  MapWindow& form = open_form();
  ServedEvents served{&form, {}};
  HeldReadings held;
  // Called each time the event loop is served, whatever the clock says.
  Fl::add_check(note_message, &served);
  form.show_map(example_map());
  while (served.messages.size() < 3) Fl::wait(0.01);
  EXPECT_TRUE(form.reading()) << "the reading goes on beside the window";
  held.let_go();
  read_map(form);
  Fl::remove_check(note_message, &served);
  ASSERT_TRUE(form.picture().status);
  ASSERT_FALSE(served.messages.empty());
  for (const std::string& message : served.messages)
    EXPECT_EQ(message.rfind("Reading the map", 0), 0u) << message;
}

// Once, from within the reading: what a user does while the map is read.
struct DuringTheReading {
  MapWindow* form;
  std::function<void()> act;
  bool done = false;
};

void act_while_reading(void* data) {
  auto* during = static_cast<DuringTheReading*>(data);
  const std::string message = during->form->message_box->label();
  if (during->done || !during->form->reading() || message.rfind("Reading the map", 0) != 0) return;
  during->done = true;
  during->act();
}

void write_two_pair_mtz(const std::string& path);

TEST_F(MapWindowTest, AnotherMapChosenDuringTheReadingIsReadInstead) {
  MapWindow& form = open_form();
  const std::string mtz = folder_.file("refined.mtz");
  write_two_pair_mtz(mtz);
  DuringTheReading during{&form, [&] { form.show_map(mtz); }};
  HeldReadings held;
  Fl::add_check(act_while_reading, &during);
  form.show_map(example_map());
  while (!during.done) Fl::wait(0.01);
  Fl::remove_check(act_while_reading, &during);
  held.let_go();
  read_map(form);
  ASSERT_TRUE(during.done);
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  EXPECT_EQ(form.picture().symmetry.cell[0], 30) << "the map chosen last";
  EXPECT_STREQ(form.message_box->label(), "") << "no sentence for the reading stopped";
}

TEST_F(MapWindowTest, ClosingTheWindowStopsTheReadingAndOpeningItReadsAgain) {
  MapWindow& form = open_form();
  const std::string log_before = window_->log_output->text();
  DuringTheReading during{&form, [&] { click(form.close_button); }};
  HeldReadings held;
  Fl::add_check(act_while_reading, &during);
  form.show_map(example_map());
  while (!during.done) Fl::wait(0.01);
  Fl::remove_check(act_while_reading, &during);
  EXPECT_FALSE(form.reading()) << "stopped, though held";
  held.let_go();
  ASSERT_TRUE(during.done);
  EXPECT_FALSE(form.shown());
  EXPECT_EQ(form.section_views[0]->image().width, 0);
  EXPECT_EQ(window_->log_output->text(), log_before) << "a stopped reading is no problem";
  open_form();
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  EXPECT_GT(form.section_views[0]->image().width, 0);
}

TEST_F(MapWindowTest, AMapChosenBeforeTheWindowOpensIsReadAsItOpens) {
  choose_map(example_map());
  MapWindow& form = open_form();
  EXPECT_TRUE(form.picture().status);
  EXPECT_GT(form.section_views[0]->image().width, 0);
}

TEST_F(MapWindowTest, AClickOnASectionMovesTheCentreFieldsByTheAngstromClicked) {
  choose_map(example_map());
  MapWindow& form = open_form();
  // The a-b section (across c): a click at pixel (i, j) is at a = 24 * its
  // fraction across and b = 32 * its fraction up; c stays.
  SectionView& ab = *form.section_views[2];
  const double c_before = form.picture().centre[2];
  const int i = ab.image().width / 4, j = ab.image().height / 3;
  const std::array<double, 2> at = ab.fractions_at(i, j);
  click_at(&form, ab.image_x() + i, ab.image_y() + j);
  std::array<double, 3> fields = centre_fields(form);
  EXPECT_NEAR(fields[0], 24 * at[0], 0.05 + 1e-9);
  EXPECT_NEAR(fields[1], 32 * at[1], 0.05 + 1e-9);
  EXPECT_NEAR(fields[2], c_before, 0.05 + 1e-9);
  // The other two sections pass through the new centre.
  EXPECT_NEAR(form.picture().centre[0], fields[0], 1e-9);
  EXPECT_NEAR(form.picture().centre[1], fields[1], 1e-9);

  // The b-c section (across a): b and c move, a stays.
  SectionView& bc = *form.section_views[0];
  const std::array<double, 2> at_bc = bc.fractions_at(bc.image().width - 5, 4);
  click_at(&form, bc.image_x() + bc.image().width - 5, bc.image_y() + 4);
  const std::array<double, 3> moved = centre_fields(form);
  EXPECT_EQ(moved[0], fields[0]);
  EXPECT_NEAR(moved[1], 32 * at_bc[0], 0.05 + 1e-9);
  EXPECT_NEAR(moved[2], 20 * at_bc[1], 0.05 + 1e-9);
  EXPECT_EQ(window_->region_settings().centre, std::nullopt) << "the map as stored has no centre";

  // Around a centre, the box moves with the click.
  pick(form.kind_choice, MapWindow::around_centre);
  click_at(&form, ab.image_x() + i, ab.image_y() + j);
  EXPECT_EQ(window_->region_settings().centre, centre_fields(form));
}

TEST_F(MapWindowTest, TheWheelMovesASectionOneGridStepAtATime) {
  choose_map(example_map());
  MapWindow& form = open_form();
  SectionView& ab = *form.section_views[2];
  const int before = form.picture().sections[2].index;
  const std::array<double, 3> centre = form.picture().centre;
  turn_wheel(&form, ab.image_x() + 5, ab.image_y() + 5, -1);
  EXPECT_EQ(form.picture().sections[2].index, (before + 1) % 10);
  EXPECT_NEAR(form.picture().centre[2], centre[2] + 2.0, 1e-9) << "one 2 Angstrom step up c";
  EXPECT_EQ(form.picture().centre[0], centre[0]);
  turn_wheel(&form, ab.image_x() + 5, ab.image_y() + 5, 2);
  EXPECT_EQ(form.picture().sections[2].index, (before + 9) % 10);
}

// The screen columns of the section's image, along its middle row, that
// show the box's colour.
std::vector<int> box_columns(const std::vector<unsigned char>& rgb, int width, int height) {
  std::vector<int> columns;
  const int row = height / 2;
  for (int i = 0; i < width; ++i) {
    const unsigned char* p = &rgb[3u * (row * width + i)];
    if (picture::Rgb{p[0], p[1], p[2]} == picture::kBoxColour) columns.push_back(i);
  }
  return columns;
}

TEST_F(MapWindowTest, TheBoxOutlineFollowsTheBorder) {
  choose_map(example_map());
  MapWindow& form = open_form();
  centre_around(form, "12", "16", "10");
  SectionView& ab = *form.section_views[2];
  std::vector<int> widths;
  double pixels_per_angstrom = 0;
  for (const char* border : {"3", "7"}) {
    SCOPED_TRACE(border);
    set_border(form, border);
    const crystal::DensitySection& section = form.picture().sections[2];
    // The box, in Angstrom along a, is the centre give or take the border,
    // out to the grid points (2 Angstrom apart) and the half step each of
    // them owns.
    EXPECT_NEAR(section.box_from[0] * 24, 12 - std::stod(border), 3.0);
    EXPECT_NEAR(section.box_to[0] * 24, 12 + std::stod(border), 3.0);
    // Its sides are drawn where its fractions fall.
    const std::vector<int> columns =
        box_columns(shown_image(form, ab), ab.image().width, ab.image().height);
    ASSERT_GE(columns.size(), 2u);
    const double per_pixel = (section.to[0] - section.from[0]) / ab.image().width;
    EXPECT_NEAR(columns.front(), (section.box_from[0] - section.from[0]) / per_pixel, 1.5);
    EXPECT_NEAR(columns.back(), (section.box_to[0] - section.from[0]) / per_pixel, 1.5);
    widths.push_back(columns.back() - columns.front());
    pixels_per_angstrom = 1 / (per_pixel * 24);
  }
  // 4 Angstrom more on each side: from 9 out to grid point 8, and from 5
  // out to 4 (and the same on the right).
  EXPECT_NEAR(widths[1] - widths[0], 8 * pixels_per_angstrom, 2);
}

// The column of the cut-off's red line in the histogram as drawn.
int cutoff_column(MapWindow& form) {
  PictureView& view = *form.histogram_view;
  const std::vector<unsigned char> rgb = window_pixels(&form, view.image_x(), view.image_y(),
                                                       view.image().width, view.image().height);
  const int row = view.image().height / 2;
  for (int i = 0; i < view.image().width; ++i) {
    const unsigned char* p = &rgb[3u * (row * view.image().width + i)];
    if (picture::Rgb{p[0], p[1], p[2]} == picture::kCutoffColour) return i;
  }
  return -1;
}

TEST_F(MapWindowTest, TheHistogramsCutOffMarkMovesWithTheSpinner) {
  choose_map(example_map());
  MapWindow& form = open_form();
  const int width = form.histogram_view->image().width;
  const auto expected = [&](double sigma) {
    return (sigma - crystal::DensityHistogram::kLow) /
           (crystal::DensityHistogram::kHigh - crystal::DensityHistogram::kLow) * width;
  };
  form.redraw();
  Fl::check();
  EXPECT_NEAR(cutoff_column(form), expected(1.4), 1.5);
  Fl_Widget* up = window_->cutoff_spinner->child(1);
  for (double sigma : {1.5, 1.6}) {
    click(up);
    Fl::check();
    EXPECT_NEAR(cutoff_column(form), expected(sigma), 1.5) << sigma;
  }
  retype(window_->cutoff_spinner->child(0), "1.1");
  press_key(FL_Tab);
  Fl::check();
  EXPECT_NEAR(cutoff_column(form), expected(1.1), 1.5) << "a typed cut-off";
}

TEST_F(MapWindowTest, AMapThatCannotBeReadSaysSoInTheWindowAndTheLogPane) {
  MapWindow& form = open_form();
  const std::string bad = folder_.file("broken.map");
  write_file(bad, std::string(300, 'x'));
  choose_map(bad);
  const std::string sentence = form.message_box->label();
  ASSERT_FALSE(sentence.empty());
  EXPECT_NE(sentence.find("broken.map"), std::string::npos) << sentence;
  EXPECT_NE(std::string(window_->log_output->text()).find(sentence), std::string::npos)
      << window_->log_output->text();
  for (SectionView* view : form.section_views) EXPECT_EQ(view->image().width, 0);
  EXPECT_TRUE(label_fits(form.message_box)) << "the whole sentence in sight";

  // Another map reads again, and the sentence goes.
  choose_map(example_map());
  EXPECT_STREQ(form.message_box->label(), "");
  EXPECT_GT(form.section_views[0]->image().width, 0);
}

TEST_F(MapWindowTest, ARegionThatCannotBeMadeSaysSoAndTheMapStillShows) {
  choose_map(example_map());
  MapWindow& form = open_form();
  pick(form.kind_choice, MapWindow::around_model);
  retype(form.model_input, folder_.file("missing.pdb"));
  const std::string sentence = form.message_box->label();
  EXPECT_NE(sentence.find("missing.pdb"), std::string::npos) << sentence;
  EXPECT_NE(std::string(window_->log_output->text()).find(sentence), std::string::npos)
      << window_->log_output->text();
  EXPECT_GT(form.section_views[0]->image().width, 0);
}

// Map coefficients in a 30 Angstrom P 1 cube, with two pairs of columns.
void write_two_pair_mtz(const std::string& path) {
  gemmi::Mtz mtz(true);
  mtz.spacegroup = gemmi::find_spacegroup_by_name("P 1");
  mtz.cell.set(30, 30, 30, 90, 90, 90);
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("coefficients").cell = mtz.cell;
  for (const char* label : {"FWT", "PHWT", "DELFWT", "PHDELWT"})
    mtz.add_column(label, label[0] == 'P' ? 'P' : 'F', -1, -1, false);
  const std::vector<float> rows = {1, 0, 0, 100, 0, 10, 90,  //
                                   0, 1, 0, 50, 90, 20, 0,   //
                                   0, 0, 2, 20, 180, 30, 45};
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  mtz.write_to_file(path);
}

TEST_F(MapWindowTest, MapCoefficientsOfferTheirColumnPairsWithThePickedOneSelected) {
  const std::string mtz = folder_.file("refined.mtz");
  write_two_pair_mtz(mtz);
  MapWindow& form = open_form();
  choose_map(mtz);
  ASSERT_TRUE(form.columns_choice->active());
  std::vector<std::string> listed;
  for (int i = 0; i < form.columns_choice->size() - 1; ++i)
    listed.push_back(form.columns_choice->menu()[i].label());
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0], "FWT,PHWT");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "DELFWT,PHDELWT"), listed.end());
  EXPECT_STREQ(form.columns_choice->text(), "FWT,PHWT") << "the usual pair";
  EXPECT_EQ(window_->region_settings().columns, "FWT,PHWT");
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  const double sd = form.picture().statistics.sd;

  const int other = static_cast<int>(
      std::find(listed.begin(), listed.end(), "DELFWT,PHDELWT") - listed.begin());
  pick(form.columns_choice, other);
  read_map(form);
  EXPECT_EQ(window_->region_settings().columns, "DELFWT,PHDELWT");
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  EXPECT_NE(form.picture().statistics.sd, sd) << "the other pair's density";

  // A map has no columns.
  choose_map(example_map());
  EXPECT_FALSE(form.columns_choice->active());
  EXPECT_EQ(window_->region_settings().columns, "");
}

// Experimental phases as Phaser writes them, in the same cube: FP SIGFP
// PHIB FOM, then FWT PHIFWT.
void write_phaser_mtz(const std::string& path) {
  gemmi::Mtz mtz(true);
  mtz.spacegroup = gemmi::find_spacegroup_by_name("P 1");
  mtz.cell.set(30, 30, 30, 90, 90, 90);
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("phaser").cell = mtz.cell;
  for (const auto& [label, type] : std::vector<std::pair<const char*, char>>{
           {"FP", 'F'}, {"SIGFP", 'Q'}, {"PHIB", 'P'}, {"FOM", 'W'}, {"FWT", 'F'}, {"PHIFWT", 'P'}})
    mtz.add_column(label, type, -1, -1, false);
  const std::vector<float> rows = {1, 0, 0, 100, 3, 0, 0.9, 100, 0,  //
                                   0, 1, 0, 50, 3, 90, 0.1, 50, 90,   //
                                   0, 0, 2, 20, 3, 180, 0.5, 20, 180};
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  mtz.write_to_file(path);
}

TEST_F(MapWindowTest, WeightedTriplesAreOfferedAfterThePairsAndTheirDensityIsWeighted) {
  const std::string mtz = folder_.file("phaser.mtz");
  write_phaser_mtz(mtz);
  MapWindow& form = open_form();
  choose_map(mtz);
  std::vector<std::string> listed;
  for (int i = 0; i < form.columns_choice->size() - 1; ++i)
    listed.push_back(form.columns_choice->menu()[i].label());
  EXPECT_EQ(listed, (std::vector<std::string>{"FWT,PHIFWT", "FP,PHIB,FOM"}));
  EXPECT_EQ(window_->region_settings().columns, "FWT,PHIFWT");
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  const double sd = form.picture().statistics.sd;
  pick(form.columns_choice, 1);
  read_map(form);
  EXPECT_EQ(window_->region_settings().columns, "FP,PHIB,FOM");
  ASSERT_TRUE(form.picture().status) << form.picture().status.problem();
  EXPECT_NE(form.picture().statistics.sd, sd) << "the weighted density";
}

// A CCP4 map of a 16 Angstrom cube on an 8 x 8 x 8 grid in space group
// `group`, storing `columns` columns from x = 0 (all rows and sections);
// the values are a smooth density that follows an inversion centre at the
// origin (so that P -1 holds), but `finite` of them at most, the rest `rest`
// (NaN unless given).
void write_cube_map(const std::string& path, int group, int columns, int finite = 1 << 30,
                    float rest = NAN) {
  Ccp4Fixture map(columns, 8, 8, {1, 2, 3});
  map.set(8, 8), map.set(9, 8), map.set(10, 8);
  for (int w = 11; w <= 13; ++w) map.set_float(w, 16.0f);
  map.set(23, group);  // ISPG
  const double turn = 2 * M_PI / 8;
  for (int i = 0; i < columns * 64; ++i) {
    const int x = i % columns, y = i / columns % 8, z = i / (columns * 8);
    const double even = std::cos(turn * (x + 2 * y + 3 * z)) + 0.5 * std::cos(turn * (3 * x + y + 5 * z));
    map.values.push_back(i < finite ? float(even) : rest);
  }
  map.write(path);
}

// Maps that Prepare Files refuses get its sentence, with "PROBLEM:", in the
// window and in the log pane; the sentence is the one Prepare Files' own
// step gives for the same map and region.
TEST_F(MapWindowTest, WhatPrepareFilesRefusesTheWindowRefusesInItsWords) {
  MapWindow& form = open_form();
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::optional<MapWindow::Choice> choice;
    // What Prepare Files' step says; empty: it takes the map.
    std::function<std::string(const std::string&)> prepare_says;
    bool pictures;
  };
  const auto kind_test = [](const std::string& path) { return run::test_map_kind(path).status.problem(); };
  const auto conversion = [this](const std::string& path) {
    return maps::convert_ccp4_to_xplor(path, folder_.file("converted.map")).status.problem();
  };
  const auto both_steps = [this](const std::string& path) {
    std::string map_path = path, map_file_name = "flat.map";
    return maps::ccp4_map_steps(map_path, folder_.str(), "flat", map_file_name).problem();
  };
  const auto whole_cell = [this](const std::string& path) {
    crystal::RegionSettings cell;
    cell.kind = RegionKind::cell;
    return crystal::write_region_map(path, cell, folder_.file("region.map")).problem();
  };
  const Case cases[] = {
      {"a PNG named .map",
       [](const std::string& path) { write_file(path, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'q')); },
       std::nullopt, kind_test, false},
      {"NaNs but 64 values", [](const std::string& path) { write_cube_map(path, 1, 8, 64); }, std::nullopt,
       conversion, false},
      {"every value the same", [](const std::string& path) { write_cube_map(path, 1, 8, 0, 2.5f); },
       std::nullopt, both_steps, false},
      {"one asymmetric unit, as stored", [](const std::string& path) { write_cube_map(path, 2, 5); },
       MapWindow::as_stored, nullptr, true},
      {"one asymmetric unit, the whole cell", [](const std::string& path) { write_cube_map(path, 2, 5); },
       MapWindow::whole_cell, nullptr, true},
      {"a grid step short of an asymmetric unit, as stored",
       [](const std::string& path) { write_cube_map(path, 2, 4); }, MapWindow::as_stored, nullptr, true},
      {"a grid step short of an asymmetric unit, the whole cell",
       [](const std::string& path) { write_cube_map(path, 2, 4); }, MapWindow::whole_cell, whole_cell, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string map = folder_.file("case" + std::to_string(n++) + ".map");
    c.make(map);
    pick(form.kind_choice, c.choice.value_or(MapWindow::as_stored));
    choose_map(map);
    const std::string sentence = c.prepare_says ? c.prepare_says(map) : "";
    if (c.prepare_says) {
      ASSERT_FALSE(sentence.empty()) << "Prepare Files refuses it";
    }
    const std::string log = window_->log_output->text();
    if (sentence.empty()) {
      EXPECT_STREQ(form.message_box->label(), "");
      EXPECT_EQ(log.find("PROBLEM:"), std::string::npos) << log;
    } else {
      EXPECT_EQ(form.message_box->label(), "PROBLEM: " + sentence);
      const std::vector<std::string> lines = log_lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "PROBLEM: " + sentence), lines.end()) << log;
      EXPECT_EQ(log.find(".."), std::string::npos) << log;
      EXPECT_EQ(log.find("has no grid line"), std::string::npos) << log;
      EXPECT_TRUE(label_fits(form.message_box)) << "the whole sentence in sight";
    }
    EXPECT_EQ(form.section_views[0]->image().width > 0, c.pictures);
  }
}

// Prepare Files' step for a PrepareRequest, without the window's view.
struct QuietView : run::PrepareView {
  void show_log(const std::string&) override {}
  void show_sequence(const std::string&) override {}
};

TEST_F(MapWindowTest, ABorderOutsideItsRangeIsRefusedAndNotClamped) {
  const std::string map = example_map();
  choose_map(map);
  MapWindow& form = open_form();
  centre_around(form, "12", "16", "10");
  auto* border = static_cast<Fl_Input*>(form.border_spinner->child(0));
  retype(border, "500");
  EXPECT_STREQ(border->value(), "500") << "kept as typed";
  EXPECT_EQ(window_->region_settings().border, 500);
  const std::string sentence = "The border of 500.0 Angstrom is outside the range 0 to 100 Angstrom.";
  EXPECT_EQ(form.message_box->label(), "PROBLEM: " + sentence);
  EXPECT_EQ(log_lines().back(), "PROBLEM: " + sentence);

  // Prepare Files refuses it with the same sentence and writes nothing.
  run::PrepareRequest request;
  request.chosen_map_path = map;
  request.run_id = "b1";
  request.sequence_text = "MKVLAAGIVG";
  request.program_folder = folder_.str();
  request.run_setup = false;
  request.region = window_->region_settings();
  QuietView view;
  EXPECT_EQ(run::prepare_files(request, view).problem, sentence);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"example.map"});

  // The arrows step back into the range from the number typed.
  click(form.border_spinner->child(2));
  EXPECT_STREQ(border->value(), "99");
  EXPECT_EQ(window_->region_settings().border, 99);
  EXPECT_STREQ(form.message_box->label(), "");
  click(form.border_spinner->child(1));
  EXPECT_EQ(window_->region_settings().border, 100);
}

// Each key in the border field moves the box, as in the centre fields, and
// the map's line in the log pane follows from the map as read at its choice.
TEST_F(MapWindowTest, TheBorderFollowsEachKeyAndTheMapIsReadOncePerChoice) {
  const std::string mtz = folder_.file("refined.mtz");
  write_two_pair_mtz(mtz);
  choose_map(mtz);
  MapWindow& form = open_form();
  centre_around(form, "15", "15", "15");
  const std::string line_before = log_lines().back();
  // Gone from its folder: what was read at the choice is all there is.
  fs::rename(mtz, folder_.file("elsewhere.mtz"));
  click(form.border_spinner->child(0));
  auto* border = static_cast<Fl_Input*>(form.border_spinner->child(0));
  border->position(0, border->size());
  std::vector<double> box_widths;
  for (const char* key : {"1", "2"}) {
    type_text(key);
    box_widths.push_back(form.picture().sections[2].box_to[0] - form.picture().sections[2].box_from[0]);
  }
  EXPECT_EQ(window_->region_settings().border, 12);
  EXPECT_LT(box_widths[0], box_widths[1]) << "a border of 1, then 12";
  EXPECT_STREQ(form.message_box->label(), "");
  const std::string line = log_lines().back();
  EXPECT_NE(line, line_before);
  EXPECT_NE(line.find("a border of 12.0 Angstrom"), std::string::npos) << line;
  EXPECT_EQ(line.find("PROBLEM"), std::string::npos) << line;
}

TEST_F(MapWindowTest, SizesAreSaidAsWritten) {
  choose_map(example_map());
  MapWindow& form = open_form();
  const auto zarn_line = [&] {
    const std::string numbers = form.numbers_box->label();
    const std::string line = numbers.substr(numbers.rfind('\n') + 1);
    return line.substr(0, line.rfind(", "));  // without the MB of text
  };
  // 12 x 16 x 10 points 2 Angstrom apart.
  EXPECT_EQ(zarn_line(), "Map for ZARN: 12 x 16 x 10 grid points, 22.0 x 30.0 x 18.0 Angstrom");
  centre_around(form, "12", "16", "10");
  set_border(form, "4");
  EXPECT_EQ(zarn_line(), "Map for ZARN: 5 x 5 x 5 grid points, 8.0 x 8.0 x 8.0 Angstrom");
}

// The window goes beside the main window where the screen has room, and
// otherwise where it covers the least of it (frames counted).
TEST_F(MapWindowTest, PlacedBesideTheMainWindowOrCoveringTheLeastOfIt) {
  using Area = MapWindow::Area;
  const Area size{0, 0, MapWindow::kWidth, MapWindow::kHeight};
  const auto framed = [](const Area& a) {
    return Area{a.x - MapWindow::kFrameSide, a.y - MapWindow::kFrameCaption, a.w + 2 * MapWindow::kFrameSide,
                a.h + MapWindow::kFrameCaption + MapWindow::kFrameSide};
  };
  const auto covered = [&](const Area& main, int x, int y) {
    const Area a = framed(main), b = framed(Area{x, y, size.w, size.h});
    const long long across = std::max(0, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
    const long long down = std::max(0, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
    return across * down;
  };
  // The least any place on the work area covers, found by trying them all.
  const auto least = [&](const Area& main, const Area& work) {
    long long fewest = -1;
    for (int x = work.x + MapWindow::kFrameSide; x + size.w + MapWindow::kFrameSide <= work.x + work.w; ++x)
      for (int y = work.y + MapWindow::kFrameCaption; y + size.h + MapWindow::kFrameSide <= work.y + work.h; ++y)
        if (fewest < 0 || covered(main, x, y) < fewest) fewest = covered(main, x, y);
    return fewest;
  };
  const struct {
    const char* name;
    Area main, work;
    std::array<int, 2> at;
  } rows[] = {
      {"room on the right", {100, 100, 600, 400}, {0, 0, 1920, 1040}, {716, 100}},
      {"room on the left only", {1250, 300, 600, 400}, {0, 0, 1920, 1040}, {274, 300}},
      {"no room, 1024 x 768", {8, 31, 600, 400}, {0, 0, 1024, 728}, {56, 40}},
      {"no room, 1280 x 1024", {8, 31, 600, 400}, {0, 0, 1280, 984}, {312, 296}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::array<int, 2> at = MapWindow::place_beside(row.main, size, row.work);
    EXPECT_EQ(at, row.at);
    EXPECT_EQ(covered(row.main, at[0], at[1]), least(row.main, row.work));
  }

  // The window itself, on this screen.
  window_->position(8, 31);
  Fl::check();
  MapWindow& form = open_form();
  int x, y, w, h;
  Fl::screen_work_area(x, y, w, h, window_->x(), window_->y());
  const Area main{window_->x(), window_->y(), window_->w(), window_->h()};
  EXPECT_EQ(covered(main, form.x(), form.y()), least(main, Area{x, y, w, h}));
  EXPECT_FALSE(form.x() == 0 && form.y() == 0) << "not at the screen's corner";
}

// Sections of an oblique cell are drawn on right-angled axes: the label of
// a section whose axes are not at right angles says they are fractional.
TEST_F(MapWindowTest, SectionsOfAnObliqueCellSayTheirAxesAreFractional) {
  const std::string map = folder_.file("hexagonal.map");
  Ccp4Fixture hexagonal(8, 8, 8, {1, 2, 3});
  hexagonal.set(8, 8), hexagonal.set(9, 8), hexagonal.set(10, 8);
  hexagonal.set_float(16, 120.0f);  // gamma
  hexagonal.set(23, 1);
  for (int i = 0; i < 512; ++i) hexagonal.values.push_back(float(std::cos(0.3 * i)));
  hexagonal.write(map);
  choose_map(map);
  MapWindow& form = open_form();
  const std::string ab = form.section_views[2]->label();
  EXPECT_EQ(ab.rfind("a-b at c = ", 0), 0u) << ab;
  EXPECT_EQ(ab.substr(ab.find(" Angstrom")), " Angstrom; fractional axes");
  EXPECT_TRUE(label_fits(form.section_views[2]));
  for (int view : {0, 1}) {
    const std::string label = form.section_views[view]->label();
    EXPECT_EQ(label.find("fractional"), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace quorbit::testing
