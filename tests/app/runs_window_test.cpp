// The runs window: a sweep of cut-offs over two maps asked for in the window
// reaches the same run folders as quorbit-prepare with the same options, and
// the runs' states appear in its list and change as the runs go on. The
// back end chosen is kept in the user's preferences.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <gtest/gtest.h>

#include "app/runs_window.h"
#include "platform/process.h"
#include "tests/app/window_fixture.h"
#include "tests/run/command_runner.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"

namespace quorbit::testing {
namespace {

namespace fs = std::filesystem;

// The files one Prepare Files writes in a run folder of `map` for `id`.
std::map<std::string, std::string> prepared_files(const fs::path& folder, const std::string& id,
                                                  const std::string& map) {
  std::map<std::string, std::string> files;
  for (const std::string& name :
       {map, id + ".zarnpdbsequence", std::string("zarnsetup.inp"), std::string("zarnsetup.sh"),
        std::string("zarncomplete.sh")})
    files[name] = read_file(folder / name);
  return files;
}

class RunsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(temp_.path());
    // The user's preferences go to this test's own folder.
    setenv("HOME", folder_.c_str(), 1);
    make_maps(folder_ / "maps");
    unsetenv("QUORBIT_STUB_EXIT");
    unsetenv("QUORBIT_STUB_WAIT_FOR");
    unsetenv("QUORBIT_STUB_CRASH_AFTER");
    setenv("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand", 1);
    setenv("QUORBIT_STUB_STAGE_MS", "400", 1);
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    unsetenv("QUORBIT_STUB_PDB_STAGES");
  }

  static void make_maps(const fs::path& maps) {
    fs::create_directories(maps);
    write_file(maps / "good.map", xplor_map({1.0f, -1.0f, 1.0f, -1.0f}));
    write_file(maps / "other.ccp4", ccp4_map(2, 2, {1, 2, 3, 5}));
    write_file(maps / "seq.txt", "MKVLAT\n");
  }

  // Serves the window until `done` holds or a minute has passed.
  template <typename Done>
  bool serve_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) Fl::wait(0.1);
    return done();
  }

  TempFolder temp_;
  fs::path folder_;
};

TEST_F(RunsWindowTest, ASweepAskedForInTheWindowRunsAndItsStatesChangeInTheList) {
  retype(window_->id_input, "sweep");
  retype(window_->sequence_input, "mkvlat");
  choose_map((folder_ / "maps" / "good.map").string());
  click(window_->runs_button);
  RunsWindow& runs = *window_->runs_window;
  ASSERT_TRUE(runs.shown());
  EXPECT_TRUE(runs.run_lines().empty());

  retype(runs.cutoffs_input, "1.2,1.4");
  runs.more_maps.push_back((folder_ / "maps" / "other.ccp4").string());
  runs.where_choice->value(0);  // this machine
  runs.jobs_spinner->value(2);
  runs.main_run_check->value(1);
  click(runs.start_button);
  ASSERT_EQ(runs.message_box->label(),
            std::string("4 runs prepared; they go on in the background (local)."));

  // The states appear, and change once a second as the driver in the
  // background runs two at a time.
  std::set<std::string> seen;
  const bool finished = serve_until([&] {
    for (const std::string& line : runs.run_lines())
      for (const char* state : {"queued", "running", "finished"})
        if (line.find(state) != std::string::npos) seen.insert(state);
    int done = 0;
    for (const std::string& line : runs.run_lines()) done += line.find("finished  expand") != std::string::npos;
    return done == 4;
  });
  ASSERT_TRUE(finished) << ::testing::PrintToString(runs.run_lines());
  EXPECT_TRUE(seen.count("running")) << ::testing::PrintToString(seen);
  EXPECT_EQ(runs.runs_browser->size(), 4);
  EXPECT_EQ(runs.run_lines()[0].substr(0, 42), "sweep_good_c1.2   1.2  good.map    local  ");

  // The command line with the same options makes the same run folders.
  const fs::path from_window = folder_ / "from-window";
  fs::rename(folder_ / "maps", from_window);
  make_maps(folder_ / "maps");
  // The command beside this program, as the window's runs find theirs.
  const fs::path program = platform::program_folder().folder;
  const std::string out = (folder_ / "out").string(), err = (folder_ / "err").string();
  const run::Outcome cli = run::finish_command(
      run::start_command((program / "quorbit-prepare").string(),
                         {"--map", (folder_ / "maps" / "good.map").string(), "--map",
                          (folder_ / "maps" / "other.ccp4").string(), "--id", "sweep", "--sequence",
                          (folder_ / "maps" / "seq.txt").string(), "--cutoff", "1.2,1.4", "--no-setup"},
                         "/dev/null", out, err),
      out, err);
  ASSERT_EQ(cli.exit_status, 0) << cli.err;
  for (const char* id : {"sweep_good_c1.2", "sweep_good_c1.4", "sweep_other_c1.2", "sweep_other_c1.4"}) {
    const std::string map = std::string(id).find("good") != std::string::npos ? "good.map" : "other.ccp4";
    std::map<std::string, std::string> window_files = prepared_files(from_window / id, id, map);
    // The scripts name the run folder, which the rename moved.
    for (const char* script : {"zarnsetup.sh", "zarncomplete.sh"}) {
      std::string& text = window_files[script];
      const std::string moved = from_window.string(), now = (folder_ / "maps").string();
      for (std::size_t at; (at = text.find(moved)) != std::string::npos;) text.replace(at, moved.size(), now);
    }
    EXPECT_EQ(window_files, prepared_files(folder_ / "maps" / id, id, map)) << id;
  }

  // The back end chosen is the next window's choice.
  RunsWindow next([] { return RunsWindow::Asked{}; }, [](const std::string&) {});
  EXPECT_EQ(next.where_choice->value(), 0);
  EXPECT_EQ(next.jobs_spinner->value(), 2);
}

TEST_F(RunsWindowTest, RunsStartedElsewhereAreFoundAndWhatCannotBeUsedIsSaid) {
  retype(window_->id_input, "sweep");
  retype(window_->sequence_input, "mkvlat");
  choose_map((folder_ / "maps" / "good.map").string());
  click(window_->runs_button);
  RunsWindow& runs = *window_->runs_window;
  retype(runs.cutoffs_input, "1.2,1.25");
  click(runs.start_button);
  EXPECT_EQ(runs.message_box->label(),
            std::string("The cut-off \"1.25\" has more than one decimal; zarnsetup.inp holds steps of "
                        "0.1, such as 1.4 or 1.5."));
  EXPECT_FALSE(fs::exists(folder_ / "maps" / "sweep_c1.2"));

  // A campaign prepared from the command line shows in the list.
  // The command beside this program, as the window's runs find theirs.
  const fs::path program = platform::program_folder().folder;
  const std::string out = (folder_ / "out").string(), err = (folder_ / "err").string();
  const run::Outcome cli = run::finish_command(
      run::start_command((program / "quorbit-prepare").string(),
                         {"--map", (folder_ / "maps" / "good.map").string(), "--id", "cli",
                          "--sequence", (folder_ / "maps" / "seq.txt").string(), "--cutoff", "1.3,1.5",
                          "--no-setup"},
                         "/dev/null", out, err),
      out, err);
  ASSERT_EQ(cli.exit_status, 0) << cli.err;
  ASSERT_TRUE(serve_until([&] { return runs.run_lines().size() == 2; }));
  EXPECT_EQ(runs.run_lines()[0], "cli_c1.3  1.3  good.map  local  queued");
}

TEST_F(RunsWindowTest, ASingleRunStartedByMainRunIsFoundAgainByAReopenedQuorbit) {
  const fs::path go = folder_ / "go";
  setenv("QUORBIT_STUB_WAIT_FOR", go.c_str(), 1);
  retype(window_->id_input, "run1");
  retype(window_->sequence_input, "mkvlat");
  choose_map((folder_ / "maps" / "good.map").string());
  write_file(go, "go");
  click(window_->prepare_button);
  ASSERT_TRUE(window_->mainrun_button->active());
  fs::remove(go);
  click(window_->mainrun_button);
  ASSERT_TRUE(window_->run_watch);

  // Quorbit closed and opened again, the same map chosen.
  hide_all_windows();
  window_.reset();
  window_ = std::make_unique<SimpleWindow>(600, 400, " Quorbit");
  Fl::check();
  choose_map((folder_ / "maps" / "good.map").string());
  click(window_->runs_button);
  RunsWindow& runs = *window_->runs_window;
  ASSERT_TRUE(serve_until([&] {
    return runs.run_lines().size() == 1 && runs.run_lines()[0].find("running for 0:00  expand") != std::string::npos;
  })) << ::testing::PrintToString(runs.run_lines());
  EXPECT_EQ(runs.run_lines()[0], "run1  1.4  good.map  local  running for 0:00  expand");
  write_file(go, "go");
  ASSERT_TRUE(serve_until([&] { return runs.run_lines()[0].find("finished") != std::string::npos; }))
      << ::testing::PrintToString(runs.run_lines());
  EXPECT_EQ(runs.run_lines()[0], "run1  1.4  good.map  local  finished  expand");
  unsetenv("QUORBIT_STUB_WAIT_FOR");
}

}  // namespace
}  // namespace quorbit::testing
