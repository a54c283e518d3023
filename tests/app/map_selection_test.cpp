// Choosing a map through the real chooser, and the two rules that make
// "Prepare Files" active.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include "widgets/log_pane.h"
#include <gtest/gtest.h>

#include "tests/app/window_fixture.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"

namespace quorbit::testing {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh folder that holds two one-line map files; the folder becomes the
// working folder before the window starts, so the chooser opens on known contents. Tests that
// inspect the chooser pass a callback to `choose`, copy what they see into locals and check those
// once the chooser is hidden. The table of step sequences replays typing, choosing and cancelling
// on one window, checking the button after each step and the log and stored path at the end. A
// final test presses the button to see which map is really used.
constexpr char kChooserTitle[] = " Select map (must be CCP4 or X-PLOR/CNS ASCII format)";

// The chooser's list of files, found among its window's widgets.
Fl_File_Browser* file_list(Fl_Group* group) {
  // as_group() gives null for a widget that is no group, so the null check in the condition ends
  // the recursion there.
  for (int i = 0; group && i < group->children(); ++i) {
    // Tested before descending, because the browser is itself a group and the search would
    // otherwise go on into its scrollbars.
    if (auto* files = dynamic_cast<Fl_File_Browser*>(group->child(i))) return files;
    if (auto* found = file_list(group->child(i)->as_group())) return found;
  }
  return nullptr;
}

// The window, started in a folder of its own that holds two maps.
class MapSelectionTest : public WindowTest {
 protected:
  void SetUp() override {
    // Resolves symbolic links, so that paths built from folder_ compare equal to those derived
    // from the working folder.
    folder_ = fs::canonical(temp_.path());
    fs::create_directory(folder_ / "other");
    write_file(folder_ / "first.map", "\n");
    write_file(folder_ / "other" / "second.map", "\n");
    // Saved before the change so that TearDown can go back. The window starts last and so sees the
    // new working folder.
    previous_ = fs::current_path();
    fs::current_path(folder_);
    WindowTest::SetUp();
  }
  void TearDown() override {
    // The window goes first, while its folder is still current. temp_ is destroyed only after
    // TearDown, when the process has left the folder; Windows will not remove a current folder.
    WindowTest::TearDown();
    fs::current_path(previous_);
  }

  std::string first_map() const { return (folder_ / "first.map").string(); }
  std::string second_map() const { return (folder_ / "other" / "second.map").string(); }

  TempFolder temp_;
  fs::path folder_, previous_;
};

TEST_F(MapSelectionTest, ChooserOpensInTheWorkingFolderWithTheMapFilter) {
  // A map from the subfolder is chosen first, so the next opening shows that the chooser returns
  // to the working folder and not to the last map's folder.
  choose_map(second_map());
  std::string folder, filter, title;
  // Both expected values are 0 (SINGLE is 0 in FLTK), so starting at -1 makes the test fail if the
  // callback never gets that far.
  int type = -1, shown_first = -1;
  choose([&](Fl_File_Chooser& chooser) {
    folder = chooser.directory();
    // FLTK keeps the pattern; the label shows in its "Show:" menu.
    auto* show = dynamic_cast<Fl_Choice*>(
        find_widget(find_window(" Select map (must be CCP4 or X-PLOR/CNS ASCII format)"), "Show:"));
    ASSERT_NE(show, nullptr);
    filter = std::string(show->text(0)) + " | " + show->text(1) + " | " + show->text(2) + " = " +
             chooser.filter();
    shown_first = chooser.filter_value();
    title = chooser.label();
    type = chooser.type();
    chooser.hide();
  });
  EXPECT_EQ(fs::path(folder).lexically_normal(), folder_);
  EXPECT_EQ(filter,
            "Maps (*map*) | CCP4 and MRC maps (*.{ccp4,mrc,map}) | Map coefficients (*.mtz) = *map*");
  EXPECT_EQ(shown_first, 0) << "the first filter is the one shown";
  EXPECT_EQ(type, Fl_File_Chooser::SINGLE);
  EXPECT_EQ(title, " Select map (must be CCP4 or X-PLOR/CNS ASCII format)");
}

// The names each filter of the chooser lists in a folder of maps named in
// the ways programs name them.
TEST_F(MapSelectionTest, LaterFiltersListMapsNamedByTheirFormatAndMapCoefficients) {
  // second.map is already there from SetUp, which is why it turns up in the expected lists as
  // well.
  for (const char* name : {"model_2fofc.ccp4", "emd_1234.mrc", "refined.map", "notes.txt",
                           "mapping.log", "refine_001.mtz", "mtz_notes.txt"})
    write_file(folder_ / "other" / name, "\n");
  std::vector<std::string> listed[3];
  choose([&](Fl_File_Chooser& chooser) {
    chooser.directory((folder_ / "other").c_str());
    for (int f = 0; f < 3; ++f) {
      chooser.filter_value(f);
      Fl_File_Browser* files = file_list(find_window(kChooserTitle));
      ASSERT_NE(files, nullptr);
      // Browser lines count from 1. Folder entries end in a slash and are left out.
      for (int i = 1; i <= files->size(); ++i)
        if (std::string(files->text(i)).back() != '/') listed[f].push_back(files->text(i));
      // Sorted here so that the comparison does not depend on the browser's own order.
      std::sort(listed[f].begin(), listed[f].end());
    }
    chooser.hide();
  });
  // The first pattern looks for "map" anywhere in the name: mapping.log gets in, while
  // emd_1234.mrc does not. The second goes by extension, which reverses both.
  EXPECT_EQ(listed[0], (std::vector<std::string>{"mapping.log", "refined.map", "second.map"}));
  EXPECT_EQ(listed[1], (std::vector<std::string>{"emd_1234.mrc", "model_2fofc.ccp4",
                                                  "refined.map", "second.map"}));
  EXPECT_EQ(listed[2], (std::vector<std::string>{"refine_001.mtz"}));
}

// One thing a user does, and whether "Prepare Files" is active after it.
struct Step {
  enum Kind { identifier, sequence, choose_first, choose_second, cancel, close } kind;
  const char* text;
  bool prepare_active;
};

struct ReadinessCase {
  const char* name;
  std::vector<Step> steps;
  // Other text is compared as it stands; empty means that no map was ever chosen.
  const char* log;  // "first" or "second": that map's path
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case.
void PrintTo(const ReadinessCase& c, std::ostream* out) { *out << c.name; }

class ReadinessTest : public MapSelectionTest,
                      public ::testing::WithParamInterface<ReadinessCase> {
 protected:
  void run(const Step& step) {
    switch (step.kind) {
      case Step::identifier: retype(window_->id_input, step.text); break;
      case Step::sequence: retype(window_->sequence_input, step.text); break;
      case Step::choose_first: choose_map(first_map()); break;
      case Step::choose_second: choose_map(second_map()); break;
      case Step::cancel: cancel_chooser(); break;
      case Step::close:
        // Runs the window's own callback, as FLTK does for the close box, and so takes another
        // path than the Cancel step.
        choose([](Fl_File_Chooser&) { find_window(" Select map (must be CCP4 or X-PLOR/CNS ASCII format)")->do_callback(); });
        break;
    }
  }
};

TEST_P(ReadinessTest, PrepareFilesFollowsTheRules) {
  const ReadinessCase& c = GetParam();
  // The steps share one window, so each expectation depends on all the steps before it.
  for (size_t i = 0; i < c.steps.size(); ++i) {
    run(c.steps[i]);
    EXPECT_EQ(window_->prepare_button->active() != 0, c.steps[i].prepare_active) << "step " << i;
  }
  const std::string log = c.log == std::string("first")    ? first_map()
                          : c.log == std::string("second") ? second_map()
                                                           : c.log;
  // The path line; a line about the map may follow it.
  const std::string shown = window_->log_output->text();
  // With no newline, find gives npos and substr takes the whole text, so an empty log compares
  // equal to "".
  EXPECT_EQ(shown.substr(0, shown.find('\n')), log);
  EXPECT_EQ(window_->chosen_map_path, log);
}

// Both constants expect an inactive button, so they fit only where something is still lacking. A
// step that completes the inputs is spelled out, as in MapThenInputs: map false, kId false, then
// sequence "M" true.
const Step kId{Step::identifier, "run1", false};
const Step kSeq{Step::sequence, "MKVLAT", false};

// The button turns active once identifier, sequence and map have all been given, in whatever
// order, and emptying the identifier later leaves it active. The names become test name suffixes,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReadinessTest,
    ::testing::Values(
        ReadinessCase{"InputsWithoutMap", {kId, kSeq}, ""},
        ReadinessCase{"InputsThenMap", {kId, kSeq, {Step::choose_first, "", true}}, "first"},
        ReadinessCase{"MapThenInputs",
                      {{Step::choose_first, "", false}, kId, {Step::sequence, "M", true}},
                      "first"},
        ReadinessCase{"MapWithoutIdentifier",
                      {kSeq, {Step::choose_first, "", false}, {Step::identifier, "r", true}},
                      "first"},
        ReadinessCase{"CancelThenInputs", {{Step::cancel, "", false}, kId, kSeq}, ""},
        ReadinessCase{"CloseBoxIsACancel", {kId, kSeq, {Step::close, "", false}}, ""},
        ReadinessCase{"CancelAfterReadyKeepsTheMapAndItActive",
                      {kId, kSeq, {Step::choose_first, "", true}, {Step::cancel, "", true}},
                      "first"},
        ReadinessCase{"CloseBoxKeepsTheMap",
                      {{Step::choose_first, "", false},
                       {Step::close, "", false},
                       kId,
                       {Step::sequence, "MKVLAT", true}},
                      "first"},
        ReadinessCase{"EmptiedIdentifierKeepsItActive",
                      {kId, kSeq, {Step::choose_first, "", true}, {Step::identifier, "", true}},
                      "first"},
        ReadinessCase{"BlanksCountAsText",
                      {{Step::identifier, " ", false},
                       {Step::sequence, " ", false},
                       {Step::choose_first, "", true}},
                      "first"},
        ReadinessCase{"SecondChoiceReplacesTheLog",
                      {{Step::choose_first, "", false}, {Step::choose_second, "", false}},
                      "second"}),
    [](const auto& info) { return std::string(info.param.name); });

// An active Prepare Files always has a map to prepare: a cancelled choice
// keeps the earlier one.
TEST_F(MapSelectionTest, AfterACancelledChoicePrepareFilesUsesTheEarlierMap) {
  retype(window_->id_input, "run1");
  retype(window_->sequence_input, "MKV");
  choose_map(first_map());
  cancel_chooser();
  ASSERT_TRUE(window_->prepare_button->active());
  // The refusal quotes the path of the map it tried, which shows that the cancelled choice did not
  // replace first.map.
  click(window_->prepare_button);
  // The map is an empty X-PLOR map, refused with its path.
  EXPECT_NE(window_->log_output->text().find("map " + first_map() + " has no grid line"),
            std::string::npos)
      << window_->log_output->text();
  // The typed sequence is still in its field after the refusal.
  EXPECT_STREQ(window_->sequence_input->value(), "MKV");
}

}  // namespace
}  // namespace quorbit::testing
