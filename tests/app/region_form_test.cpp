// The region form driven through its real widgets: what it holds reaches the
// main window's settings for Prepare Files, only the fields of the chosen
// region take input, its own chooser, and the line about the map that
// follows the path line in the log pane.
#include "app/region_window.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <gtest/gtest.h>

#include "tests/app/window_fixture.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/log_pane.h"

namespace fs = std::filesystem;

namespace quorbit::testing {
namespace {

using crystal::RegionKind;

// Drives the region form from the main window: the form is opened with the window's own button,
// changed through its widgets, and judged by what window_->region_settings() or the log pane then
// holds.
class RegionFormTest : public WindowTest {
 protected:
  // Clicks the button, lets FLTK serve pending events, and looks the form up by its title. The
  // returned reference points into window_->region_window, so it is good only until that pointer
  // is reset.
  RegionWindow& open_form() {
    click(window_->region_button);
    Fl::check();
    EXPECT_NE(find_window(RegionWindow::kTitle), nullptr);
    return *window_->region_window;
  }
  // As a user picks an entry of the drop-down list.
  static void pick(RegionWindow& form, RegionWindow::Choice choice) {
    // In FLTK, value() changes the selection without running the callback, so the callback is run
    // by hand; without it the form would not hear of the pick.
    form.kind_choice->value(choice);
    form.kind_choice->do_callback();
  }
  // Splits the log at each newline and keeps what follows the last one as an entry of its own. So
  // "a\nb" gives two entries, "a\n" gives "a" and "", and an empty log gives one empty entry,
  // never none.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    const std::string text = window_->log_output->text();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
  }
};

struct FormCase {
  const char* name;
  // nullopt leaves the drop-down list alone, which tests the form's starting choice.
  std::optional<RegionWindow::Choice> choice;
  // An empty string here, in centre or in columns means the field is not typed in, so it keeps
  // what the fresh form put there.
  std::string model, border;
  std::array<std::string, 3> centre;
  std::string columns;
  // What Prepare Files gets.
  RegionKind kind;
  std::string model_path;
  // Expected only when all three axes are filled in: "1.5", "", "30" must give no centre at all,
  // not one with a zero in the gap.
  std::optional<std::array<double, 3>> centre_value;
  // The cases that type no border expect 38, even where the region has no use for one.
  double border_value;
};

TEST_F(RegionFormTest, WhatTheFormHoldsIsWhatPrepareFilesGets) {
  EXPECT_EQ(window_->region_settings().kind, RegionKind::stored) << "before the form is opened";
  const FormCase cases[] = {
      {"untouched", std::nullopt, "", "", {}, "", RegionKind::stored, "", std::nullopt, 38},
      {"cell with columns", RegionWindow::whole_cell, "", "", {}, "FWT,PHWT", RegionKind::cell, "",
       std::nullopt, 38},
      {"model", RegionWindow::around_model, "water.pdb", "20", {}, "", RegionKind::around,
       "water.pdb", std::nullopt, 20},
      {"centre", RegionWindow::around_centre, "", "", {"1.5", "-2", "30"}, "", RegionKind::around,
       "", std::array<double, 3>{1.5, -2, 30}, 38},
      {"centre not whole", RegionWindow::around_centre, "", "", {"1.5", "", "30"}, "",
       RegionKind::around, "", std::nullopt, 38},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the form of the case before, so that no typed value or choice carries over; the next
    // click on the button has to build a new one.
    window_->region_window.reset();
    RegionWindow& form = open_form();
    if (c.choice) pick(form, *c.choice);
    if (!c.model.empty()) retype(form.model_input, c.model);
    if (!c.border.empty()) {
      retype(form.border_spinner->child(0), c.border);
      press_key(FL_Tab);  // the spinner takes a typed value as the field is left
    }
    for (int axis = 0; axis < 3; ++axis)
      if (!c.centre[axis].empty()) retype(form.centre_inputs[axis], c.centre[axis]);
    if (!c.columns.empty()) retype(form.columns_input, c.columns);

    // Read while the form is still open: values count as soon as they are entered, with no closing
    // or confirming step.
    const crystal::RegionSettings settings = window_->region_settings();
    EXPECT_EQ(settings.kind, c.kind);
    EXPECT_EQ(settings.model_path, c.model_path);
    EXPECT_EQ(settings.centre, c.centre_value);
    EXPECT_EQ(settings.border, c.border_value);
    EXPECT_EQ(settings.columns, c.columns);
  }
}

TEST_F(RegionFormTest, OnlyTheChosenRegionsFieldsTakeInput) {
  RegionWindow& form = open_form();
  const struct {
    RegionWindow::Choice choice;
    bool border, model, centre;
  } rows[] = {
      {RegionWindow::as_stored, false, false, false},
      {RegionWindow::whole_cell, false, false, false},
      {RegionWindow::around_model, true, true, false},
      {RegionWindow::around_centre, true, false, true},
  };
  // The rows share one form, so each pick starts from the state the row before left. Going from
  // around_model to around_centre shows that the model field is switched off again.
  for (const auto& row : rows) {
    pick(form, row.choice);
    EXPECT_EQ(form.border_spinner->active() != 0, row.border) << row.choice;
    EXPECT_EQ(form.model_input->active() != 0, row.model) << row.choice;
    for (Fl_Float_Input* input : form.centre_inputs)
      EXPECT_EQ(input->active() != 0, row.centre) << row.choice;
    EXPECT_TRUE(form.model_button->active()) << "a chosen file means a box around it";
    EXPECT_TRUE(form.columns_input->active());
  }
  // Settings a typed model left behind do not count once a centre is chosen.
  pick(form, RegionWindow::around_model);
  // The test creates no such file; the path matters here only as text.
  retype(form.model_input, "model.cif");
  pick(form, RegionWindow::around_centre);
  EXPECT_EQ(window_->region_settings().model_path, "");
  click(form.close_button);
  EXPECT_FALSE(form.shown());
  EXPECT_EQ(window_->region_settings().kind, RegionKind::around) << "closing keeps the settings";
}

TEST_F(RegionFormTest, GoesWithTheMainWindow) {
  RegionWindow& form = open_form();
  ASSERT_TRUE(form.shown());
  click(window_->quit_button);
  // The form is still used through its reference after Quit, so quitting must hide it and not
  // delete it.
  EXPECT_FALSE(form.shown());
  EXPECT_FALSE(window_->shown());
}

// Timer callback that plays the user in the file chooser. The string behind data goes both ways:
// it brings the path to choose and takes back "|" and the chooser's filter, for the test to
// compare.
void answer_model_chooser(void* data) {
  auto* path = static_cast<std::string*>(data);
  Fl_Window* shown = find_window(RegionWindow::kChooserTitle);
  ASSERT_NE(shown, nullptr);
  // FLTK's chooser is not itself a window; it stores its own address as the user data of the
  // window it shows.
  auto& chooser = *static_cast<Fl_File_Chooser*>(shown->user_data());
  *path += std::string("|") + chooser.filter();
  // The filter has been appended by now, so only the part before the first "|" is the path.
  chooser.value(path->substr(0, path->find('|')).c_str());
  find_widget(shown, "OK")->do_callback();
}

TEST_F(RegionFormTest, ChoosingACoordinateFileSetsABoxAroundIt) {
  TempFolder folder;
  const std::string model = folder.file("water.pdb");
  write_file(model, "HETATM    1  O   HOH A   1      10.000  10.000  10.000  1.00 20.00           O\n");
  RegionWindow& form = open_form();
  std::string answer = model;
  // Must be set before the click: the timer answers the chooser from within the event loop that
  // runs while the click is being handled.
  Fl::add_timeout(0.0, answer_model_chooser, &answer);
  click(form.model_button);
  // Does nothing if the timer has run; otherwise it keeps a late call from writing to answer after
  // the test has ended.
  Fl::remove_timeout(answer_model_chooser, &answer);
  EXPECT_EQ(answer, model + "|*.{pdb,cif,ent}");
  EXPECT_EQ(form.kind_choice->value(), RegionWindow::around_model);
  EXPECT_EQ(window_->region_settings().model_path, model);
  EXPECT_EQ(window_->region_settings().kind, RegionKind::around);
}

TEST_F(RegionFormTest, LineAboutTheMapFollowsThePathLineAndTheRegion) {
  TempFolder folder;
  const std::string map = folder.file("example.map");
  fs::copy_file(fs::path(QUORBIT_EXAMPLES_FOLDER) / "example_ccp4.map", map);
  choose_map(map);
  const std::vector<std::string> as_stored = log_lines();
  ASSERT_FALSE(as_stored.empty());
  EXPECT_EQ(as_stored[0], map);
  EXPECT_LE(as_stored.size(), 2u);

  RegionWindow& form = open_form();
  pick(form, RegionWindow::whole_cell);
  const std::vector<std::string> cell = log_lines();
  ASSERT_EQ(cell.size(), 2u);
  EXPECT_EQ(cell[0], map);
  // The path lines are equal, as checked above, so the difference must lie in what follows them.
  EXPECT_NE(cell, as_stored) << "the line says what will be written";

  // A log that has moved on keeps its text; the new line comes at its end.
  window_->show_log_text("The ZARN files have been prepared.\n");
  pick(form, RegionWindow::around_centre);
  retype(form.centre_inputs[0], "1");
  retype(form.centre_inputs[1], "2");
  retype(form.centre_inputs[2], "3");
  const std::vector<std::string> moved_on = log_lines();
  // One pick and three typed coordinates each may change the line, yet the log must not grow by a
  // line for each.
  ASSERT_EQ(moved_on.size(), 2u) << window_->log_output->text();
  EXPECT_EQ(moved_on[0], "The ZARN files have been prepared.");
  EXPECT_NE(moved_on[1], cell[1]);
  EXPECT_EQ(window_->chosen_map_path, map);
}

}  // namespace
}  // namespace quorbit::testing
