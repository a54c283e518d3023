// The run buttons wired to the workflow: Prepare Files with the stand-in
// batch program beside this test program, the live window during the setup
// run, Quit during it, and Main Run.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include "widgets/log_pane.h"
#include <gtest/gtest.h>

#include "app/map_window.h"
#include "platform/file_lock.h"
#include "tests/app/window_fixture.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"

namespace quorbit::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kClosingLine[] = "Check new files in the map folder before clicking the Main Run button.\n";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The window started in a folder of its own, with an X-PLOR map that the
// workflow takes and a CCP4 map whose axis order it refuses.
class PrepareRunTest : public WindowTest {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(temp_.path());
    fs::create_directory(folder_ / "maps");
    write_file(good_map(), xplor_map({1.0f, -1.0f, 1.0f, -1.0f}));
    write_file(refused_map(), ccp4_map(2, 2, {1.0f, 2.0f, 3.0f, 4.0f}, 1, 1, 3));
    unsetenv("QUORBIT_STUB_EXIT");
    unsetenv("QUORBIT_STUB_SLEEP_MS");
    setenv("QUORBIT_STUB_WAIT_FOR", go_file().c_str(), 1);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    WindowTest::SetUp();
  }
  void TearDown() override {
    write_file(go_file(), "go");  // no stub waits past the test
    WindowTest::TearDown();
    fs::current_path(previous_);
    unsetenv("QUORBIT_STUB_WAIT_FOR");
  }

  fs::path maps() const { return folder_ / "maps"; }
  fs::path good_map() const { return maps() / "good.map"; }
  fs::path refused_map() const { return maps() / "refused.map"; }
  fs::path go_file() const { return folder_ / "go"; }
  std::string record() const { return read_file(maps() / "zarnbatch-record.txt"); }

  void fill_in(const fs::path& map) {
    retype(window_->id_input, "run1");
    retype(window_->sequence_input, "mkv 12 lat");
    choose_map(map.string());
    ASSERT_TRUE(window_->prepare_button->active());
  }
  // Prepare Files with a setup run that ends at once.
  void prepare_now() {
    write_file(go_file(), "go");
    click(window_->prepare_button);
  }

  TempFolder temp_;
  fs::path folder_, previous_;
};

// The grid line of an X-PLOR map: the first line of nine whole numbers.
std::vector<int> grid_line(const std::string& map_text) {
  std::istringstream lines(map_text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<int> numbers;
    std::string word;
    while (words >> word) {
      if (word.find_first_not_of("-0123456789") != std::string::npos) break;
      numbers.push_back(std::stoi(word));
    }
    if (numbers.size() == 9 && !(words >> word)) return numbers;
  }
  return {};
}

// The example map is the whole of a 24 x 32 x 20 Angstrom cell in P 1, on a
// 12 x 16 x 10 grid. A box of 3 Angstrom around (5, 5, 5) is far less.
TEST_F(PrepareRunTest, TheMapWindowsBoxIsWhatPrepareFilesWrites) {
  const fs::path map = maps() / "example.map";
  fs::copy_file(fs::path(QUORBIT_EXAMPLES_FOLDER) / "example_ccp4.map", map);
  fill_in(map);
  click(window_->map_button);
  MapWindow& form = *window_->map_window;
  form.kind_choice->value(MapWindow::around_centre);
  form.kind_choice->do_callback();
  for (Fl_Float_Input* axis : form.centre_inputs) retype(axis, "5");
  retype(form.border_spinner->child(0), "3");
  press_key(FL_Tab);
  prepare_now();
  ASSERT_TRUE(window_->mainrun_button->active()) << window_->log_output->text();

  const std::string setup = read_file(maps() / "zarnsetup.inp");
  const std::vector<int> grid = grid_line(read_file(maps() / setup.substr(0, setup.find('\n'))));
  ASSERT_EQ(grid.size(), 9u);
  const double cell[3] = {24, 32, 20};
  for (int axis = 0; axis < 3; ++axis) {
    const double step = cell[axis] / grid[3 * axis];
    const double from = grid[3 * axis + 1] * step, to = grid[3 * axis + 2] * step;
    EXPECT_LE(from, 2 + step) << "axis " << axis;
    EXPECT_GE(to, 8 - step) << "axis " << axis;
    EXPECT_LT(to - from, 6 + 3 * step) << "axis " << axis << ": a box, not the stored map";
  }
}

TEST_F(PrepareRunTest, PrepareFilesThenMainRun) {
  fill_in(good_map());
  prepare_now();
  EXPECT_FALSE(window_->preparing);
  EXPECT_STREQ(window_->sequence_input->value(), "MKVLAT");
  const std::string closing = window_->log_output->text();
  EXPECT_EQ(closing.rfind("Selected: " + good_map().string() + "\n", 0), 0u) << closing;
  EXPECT_EQ(closing.substr(closing.size() - std::string(kClosingLine).size()), kClosingLine);
  EXPECT_TRUE(window_->prepare_button->active());
  EXPECT_TRUE(window_->mainrun_button->active());
  ASSERT_TRUE(window_->prepared_run.has_value());
  EXPECT_EQ(window_->prepared_run->prepared_log_text, closing);
  EXPECT_EQ(count(record(), "arguments: run1 setup\n"), 1u) << "the setup run ended";

  click(window_->mainrun_button);
  const std::string running = window_->log_output->text();
  EXPECT_EQ(running.rfind(closing, 0), 0u) << "the closing text, then the running line";
  EXPECT_GT(running.size(), closing.size());
  EXPECT_FALSE(window_->mainrun_button->active());
  EXPECT_FALSE(window_->prepare_button->active());
  EXPECT_FALSE(window_->prepared_run.has_value());
  EXPECT_TRUE(wait_until([&] { return count(record(), "arguments: run1.zarn complete\n") == 1; }));

  // Typing brings "Prepare Files" back; "Main Run" waits for the next one.
  retype(window_->id_input, "run2");
  EXPECT_TRUE(window_->prepare_button->active());
  EXPECT_FALSE(window_->mainrun_button->active());
}

// The cut-off field shows, once left, the value zarnsetup.inp gets; a text
// that is no number keeps the value before it, with a line in the log.
TEST_F(PrepareRunTest, CutoffShownWhenTheFieldIsLeftIsTheOneWritten) {
  fill_in(good_map());
  auto* cutoff = static_cast<Fl_Input*>(window_->cutoff_spinner->child(0));
  struct Case {
    const char* typed;
    const char* shown;
    const char* written;
  };
  const Case cases[] = {{"1.45", "1.5", "1.5"}, {"1.04", "1.0", "1.0"}, {"1.96", "2.0", "2.0"},
                        {"", "2.0", "2.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    retype(cutoff, c.typed);
    press_key(FL_Tab);
    EXPECT_STREQ(cutoff->value(), c.shown);
    prepare_now();
    const std::string input = read_file(maps() / "zarnsetup.inp");
    EXPECT_NE(input.find("\nno\n" + std::string(c.written)), std::string::npos) << input;
  }
  {
    SCOPED_TRACE("Prepare Files pressed straight after typing");
    retype(cutoff, "1.45");
    prepare_now();
    EXPECT_STREQ(cutoff->value(), "1.5");
    EXPECT_NE(read_file(maps() / "zarnsetup.inp").find("\nno\n1.5"), std::string::npos);
  }
  retype(cutoff, "");
  press_key(FL_Tab);
  EXPECT_NE(window_->log_output->text().find(
                "\nPROBLEM: The cut-off \"\" is not a number, so it stays at 1.5.\n"),
            std::string::npos)
      << window_->log_output->text();
}

TEST_F(PrepareRunTest, RefusedMapKeepsTheEarlierPreparationForMainRun) {
  fill_in(good_map());
  prepare_now();
  const auto earlier = window_->prepared_run;
  ASSERT_TRUE(earlier.has_value());

  choose_map(refused_map().string());
  click(window_->prepare_button);
  EXPECT_NE(window_->log_output->text().find("PROBLEM: axes are in the wrong order"),
            std::string::npos);
  EXPECT_FALSE(window_->prepare_button->active());
  EXPECT_TRUE(window_->mainrun_button->active());
  ASSERT_TRUE(window_->prepared_run.has_value());
  EXPECT_EQ(window_->prepared_run->complete_script_path, earlier->complete_script_path);

  click(window_->mainrun_button);
  EXPECT_TRUE(wait_until([&] { return count(record(), "arguments: run1.zarn complete\n") == 1; }));
}

// Refusals that leave the map folder as it was, each a PROBLEM line in sight.
TEST_F(PrepareRunTest, RefusalsBeforeAnythingIsWrittenShowAProblemLine) {
  fill_in(good_map());
  {
    SCOPED_TRACE("run1 is being prepared by another Quorbit");
    platform::FileLock other((maps() / "run1.quorbit-lock").string());
    ASSERT_EQ(other.outcome(), platform::FileLock::Outcome::held);
    click(window_->prepare_button);
    EXPECT_EQ(window_->log_output->text(),
              "\n\nPROBLEM: run1 is being prepared in this folder by another Quorbit; wait for it "
              "to finish.");
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
    EXPECT_TRUE(window_->prepare_button->active()) << "to press again once the other has ended";
  }
  {
    SCOPED_TRACE("the sequence has no letter");
    retype(window_->sequence_input, "12345 *");
    click(window_->prepare_button);
    EXPECT_EQ(window_->log_output->text().find("\n\nPROBLEM: The sequence holds none of the twenty"),
              0u);
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
    EXPECT_STREQ(window_->sequence_input->value(), "12345 *");
    EXPECT_FALSE(window_->mainrun_button->active());
  }
  EXPECT_EQ(folder_entries(maps()), (std::vector<std::string>{"good.map", "refused.map"}));
}

TEST_F(PrepareRunTest, TwoHundredThousandResiduePasteArrivesWhole) {
  const char kResidues[] = "ACDEFGHIKLMNPQRSTVWY";
  std::string sequence(200'000, 'A');
  for (size_t i = 0; i < sequence.size(); ++i) sequence[i] = kResidues[i % 20];
  retype(window_->id_input, "run1");
  click(window_->sequence_input);
  Fl::copy(sequence.data(), static_cast<int>(sequence.size()), 1);
  press_key('v', FL_CTRL);
  EXPECT_EQ(window_->sequence_input->size(), 200'000);
  choose_map(good_map().string());
  prepare_now();
  const std::string file = read_file(maps() / "run1.zarnpdbsequence");
  EXPECT_EQ(std::count_if(file.begin(), file.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
            200'000);
  EXPECT_NE(file.find(sequence.substr(sequence.size() - 40)), std::string::npos) << "the end too";
}

// Deep folders with long names, as data on a shared disk tend to have: the
// paths make every log line and problem sentence longer than the pane.
fs::path long_folder(const fs::path& maps) {
  return maps / "Crystallography data of the protein complex, December 2026, beamline I04-1" /
         "refinement_round_12_with_rather_long_folder_names_for_everything_in_it";
}

// Moves the batch program away from beside this test program while it lives.
class BatchProgramAway {
 public:
  BatchProgramAway() : path_(fs::read_symlink("/proc/self/exe").parent_path() / "zarnbatch") {
    fs::rename(path_, away());
  }
  ~BatchProgramAway() { fs::rename(away(), path_); }

 private:
  fs::path away() const { return path_.string() + ".away"; }
  fs::path path_;
};

TEST_F(PrepareRunTest, EveryProblemIsWhollyInSightWithLongPaths) {
  const fs::path folder = long_folder(maps());
  fs::create_directories(folder);
  const fs::path map = folder / "2fofc_map_after_refinement_round_12_of_the_complex.map";
  const fs::path refused = folder / "2fofc_map_with_its_axes_in_an_order_we_do_not_take.map";
  fs::copy_file(good_map(), map);
  fs::copy_file(refused_map(), refused);
  fill_in(map);

  {
    SCOPED_TRACE("the setup run fails");
    setenv("QUORBIT_STUB_EXIT", "3", 1);
    prepare_now();
    unsetenv("QUORBIT_STUB_EXIT");
    EXPECT_NE(window_->log_output->text().find("exit status 3"), std::string::npos);
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
    EXPECT_TRUE(window_->mainrun_button->active()) << "the user reads zarnsetup.log and decides";
  }
  {
    SCOPED_TRACE("the batch program is missing");
    BatchProgramAway away;
    click(window_->prepare_button);
    EXPECT_NE(window_->log_output->text().find("was not found"), std::string::npos);
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
  }
  {
    SCOPED_TRACE("the sequence file cannot be written");
    fs::remove(folder / "run1.zarnpdbsequence");
    fs::create_directory(folder / "run1.zarnpdbsequence");
    click(window_->prepare_button);
    fs::remove(folder / "run1.zarnpdbsequence");
    EXPECT_NE(window_->log_output->text().find("run1.zarnpdbsequence"), std::string::npos)
        << window_->log_output->text();
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
  }
  {
    SCOPED_TRACE("the identifier is refused");
    retype(window_->id_input, "the first try at the complex with the long loop in chain B");
    click(window_->prepare_button);
    EXPECT_NE(window_->log_output->text().find("is not a short word"), std::string::npos);
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
  }
  {
    SCOPED_TRACE("the map's axis order is refused");
    retype(window_->id_input, "run1");
    choose_map(refused.string());
    click(window_->prepare_button);
    EXPECT_EQ(window_->log_output->text().find("\n\nPROBLEM: axes are in the wrong order"), 0u);
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
  }
}

// A folder name of 226 characters, with the longest sentences: each
// problem is read from its PROBLEM line, though path and sentence together
// are taller than the pane.
TEST_F(PrepareRunTest, EveryProblemStartsInSightInAFolderWithA226CharacterName) {
  const fs::path folder = maps() / std::string(226, 'd');
  fs::create_directories(folder);
  struct Case {
    const char* what;
    const char* file;
    std::string content;  // none: chosen, then gone
    const char* sentence;
  };
  const std::vector<Case> cases = {
      {"a PNG picture", "picture.map", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'),
       "is neither an X-PLOR map"},
      {"a flat map", "flat.map", xplor_map({1.0f, 1.0f, 1.0f, 1.0f}), "is the same"},
      {"a refused axis order", "axes.map", ccp4_map(2, 2, {1.0f, 2.0f, 3.0f, 4.0f}, 1, 1, 3),
       "PROBLEM"},
      {"a map that is gone", "gone.map", "", "PROBLEM"},
  };
  retype(window_->id_input, "run1");
  retype(window_->sequence_input, "MKVLA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path map = folder / c.file;
    write_file(map, c.content.empty() ? xplor_map({1.0f, -1.0f, 1.0f, -1.0f}) : c.content);
    choose_map(map.string());
    if (c.content.empty()) fs::remove(map);
    prepare_now();
    EXPECT_NE(window_->log_output->text().find(c.sentence), std::string::npos)
        << window_->log_output->text();
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
    window_->log_output->take_focus();  // the pane's own cursor must not pull it back
    EXPECT_TRUE(problem_in_sight(*window_->log_output));
  }
}

// A window of its own that counts its repaints.
class CountingWindow : public Fl_Window {
 public:
  CountingWindow() : Fl_Window(120, 60, "repaints") {}
  void draw() override {
    ++draws;
    Fl_Window::draw();
  }
  int draws = 0;
};

// What a timer saw while Prepare Files waited for the setup run. The stub
// ends only once the timer lets it, so Prepare Files cannot return before.
struct DuringTheWait {
  SimpleWindow* window;
  CountingWindow* counter;
  fs::path go;
  bool ran = false, preparing = false, buttons_held = false, redrawn = false;
  int draws_before = 0, tries = 0;
  std::string log_text = "";
};

void let_the_run_end_once_redrawn(void* data) {
  auto* seen = static_cast<DuringTheWait*>(data);
  seen->redrawn = seen->counter->draws > seen->draws_before;
  if (!seen->redrawn && ++seen->tries < 500) {
    Fl::repeat_timeout(0.01, let_the_run_end_once_redrawn, data);
    return;
  }
  write_file(seen->go, "go");
}

void act_during_the_wait(void* data) {
  auto* seen = static_cast<DuringTheWait*>(data);
  // Events are served during the map work as well: act in the wait.
  if (!seen->window->preparing || seen->window->map_work) {
    Fl::repeat_timeout(0.005, act_during_the_wait, data);
    return;
  }
  seen->ran = true;
  seen->log_text = seen->window->log_output->text();
  seen->preparing = seen->window->preparing;
  seen->buttons_held =
      !seen->window->prepare_button->active() && !seen->window->mainrun_button->active();
  click(seen->window->help_button);
  // Presses that reach the run buttons anyway (the readiness rules run
  // meanwhile) must start nothing.
  seen->window->prepare_button->do_callback();
  seen->window->mainrun_button->do_callback();
  seen->draws_before = seen->counter->draws;
  seen->counter->redraw();
  Fl::add_timeout(0.01, let_the_run_end_once_redrawn, data);
}

TEST_F(PrepareRunTest, WaitKeepsTheWindowLiveAndHoldsTheRunButtons) {
  // An earlier preparation, so "Main Run" is active when the next one starts.
  fill_in(good_map());
  prepare_now();
  ASSERT_TRUE(window_->mainrun_button->active());
  fs::remove(go_file());
  fs::remove(maps() / "zarnbatch-record.txt");

  CountingWindow counter;
  counter.show();
  Fl::check();
  DuringTheWait seen{window_.get(), &counter, go_file()};
  Fl::add_timeout(0.0, act_during_the_wait, &seen);
  click(window_->prepare_button);
  Fl::remove_timeout(act_during_the_wait, &seen);

  EXPECT_TRUE(seen.ran) << "no event was served during the setup run";
  EXPECT_TRUE(seen.preparing);
  EXPECT_TRUE(seen.buttons_held);
  EXPECT_TRUE(seen.redrawn);
  EXPECT_EQ(seen.log_text.rfind("Selected: ", 0), 0u) << seen.log_text;
  EXPECT_EQ(seen.log_text.find('%'), std::string::npos) << "a progress line outlived the map work";
  EXPECT_NE(find_window(" Help on Quorbit"), nullptr);
  EXPECT_EQ(count(record(), "arguments: run1 setup\n"), 1u) << "one setup run, ended";
  EXPECT_EQ(count(record(), "complete"), 0u);
  EXPECT_TRUE(window_->prepare_button->active());
  EXPECT_TRUE(window_->mainrun_button->active());
  EXPECT_FALSE(window_->preparing);
}

// FLTK runs timeouts before it blocks for events, where a real click is
// handled after the block. A byte on a watched pipe ends the block, so
// Fl::run sees that no window is left, as it would after a click.
void wake_the_event_loop() {
  static int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fl::add_fd(ends[0], FL_READ, [](int fd, void*) {
    Fl::remove_fd(fd);
    close(ends[0]);
    close(ends[1]);
  });
  ASSERT_EQ(write(ends[1], "x", 1), 1);
}

struct QuitDuringTheWait {
  SimpleWindow* window;
  fs::path go;
  bool hidden_while_preparing = false, prepare_returned = false;
};

// Events are served during the map work as well: quit once the setup run
// is waited for.
void quit_during_the_wait(void* data) {
  auto* q = static_cast<QuitDuringTheWait*>(data);
  if (!q->window->preparing || q->window->map_work) {
    Fl::repeat_timeout(0.005, quit_during_the_wait, data);
    return;
  }
  click(q->window->quit_button);
  q->hidden_while_preparing = !q->window->shown() && q->window->preparing;
  write_file(q->go, "go");
}

TEST_F(PrepareRunTest, QuitDuringTheWaitEndsTheProgramOnlyAfterTheRun) {
  fill_in(good_map());
  QuitDuringTheWait quit{window_.get(), go_file()};
  Fl::add_timeout(0.0, [](void* data) {
    auto* q = static_cast<QuitDuringTheWait*>(data);
    Fl::add_timeout(0.0, quit_during_the_wait, q);
    click(q->window->prepare_button);
    q->prepare_returned = true;
    wake_the_event_loop();
  }, &quit);
  EXPECT_EQ(Fl::run(), 0);
  EXPECT_TRUE(quit.hidden_while_preparing);
  EXPECT_TRUE(quit.prepare_returned);
  EXPECT_EQ(count(record(), "arguments: run1 setup\n"), 1u);
  EXPECT_TRUE(window_->mainrun_button->active()) << "Prepare Files finished on the hidden window";
}

}  // namespace
}  // namespace quorbit::testing
