// Choosing a map through the real chooser, and the two rules that make
// "Prepare Files" active.
#include <filesystem>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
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

// The window, started in a folder of its own that holds two maps.
class MapSelectionTest : public WindowTest {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(temp_.path());
    fs::create_directory(folder_ / "other");
    write_file(folder_ / "first.map", "\n");
    write_file(folder_ / "other" / "second.map", "\n");
    previous_ = fs::current_path();
    fs::current_path(folder_);
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    fs::current_path(previous_);
  }

  std::string first_map() const { return (folder_ / "first.map").string(); }
  std::string second_map() const { return (folder_ / "other" / "second.map").string(); }

  TempFolder temp_;
  fs::path folder_, previous_;
};

TEST_F(MapSelectionTest, ChooserOpensInTheWorkingFolderWithTheMapFilter) {
  choose_map(second_map());
  std::string folder, filter, title;
  int type = -1;
  choose([&](Fl_File_Chooser& chooser) {
    folder = chooser.directory();
    // FLTK keeps the pattern; the label shows in its "Show:" menu.
    auto* show = dynamic_cast<Fl_Choice*>(
        find_widget(find_window(" Select map (must be CCP4 or X-PLOR/CNS ASCII format)"), "Show:"));
    ASSERT_NE(show, nullptr);
    filter = std::string(show->text(0)) + " = " + chooser.filter();
    title = chooser.label();
    type = chooser.type();
    chooser.hide();
  });
  EXPECT_EQ(fs::path(folder).lexically_normal(), folder_);
  EXPECT_EQ(filter, "Maps (*map*) = *map*");
  EXPECT_EQ(type, Fl_File_Chooser::SINGLE);
  EXPECT_EQ(title, " Select map (must be CCP4 or X-PLOR/CNS ASCII format)");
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
  const char* log;  // "first" or "second": that map's path
};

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
        choose([](Fl_File_Chooser&) { find_window(" Select map (must be CCP4 or X-PLOR/CNS ASCII format)")->do_callback(); });
        break;
    }
  }
};

TEST_P(ReadinessTest, PrepareFilesFollowsTheRules) {
  const ReadinessCase& c = GetParam();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    run(c.steps[i]);
    EXPECT_EQ(window_->prepare_button->active() != 0, c.steps[i].prepare_active) << "step " << i;
  }
  const std::string log = c.log == std::string("first")    ? first_map()
                          : c.log == std::string("second") ? second_map()
                                                           : c.log;
  EXPECT_EQ(window_->log_output->text(), log);
  EXPECT_EQ(window_->chosen_map_path, log);
}

const Step kId{Step::identifier, "run1", false};
const Step kSeq{Step::sequence, "MKVLAT", false};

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
        ReadinessCase{"CancelAfterReadyKeepsItActive",
                      {kId, kSeq, {Step::choose_first, "", true}, {Step::cancel, "", true}},
                      ""},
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

TEST_F(MapSelectionTest, PrepareFilesWithoutAChosenMapChangesNothing) {
  retype(window_->id_input, "run1");
  retype(window_->sequence_input, "MKV");
  choose_map(first_map());
  cancel_chooser();
  ASSERT_TRUE(window_->prepare_button->active());
  click(window_->prepare_button);
  EXPECT_EQ(window_->log_output->text(), "");
  EXPECT_STREQ(window_->sequence_input->value(), "MKV");
  EXPECT_TRUE(window_->prepare_button->active());
  EXPECT_FALSE(window_->mainrun_button->active());
}

}  // namespace
}  // namespace quorbit::testing
