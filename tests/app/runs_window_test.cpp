// The runs window: a sweep of cut-offs over two maps asked for in the window
// reaches the same run folders as quorbit-prepare with the same options, and
// the runs' states appear in its list and change as the runs go on. The
// back end chosen is kept in the user's preferences. Below the runs, the
// table of their best models comes sorted best first, and a run chosen there
// shows the picture of its best model's correlation per residue.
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
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <gtest/gtest.h>

#include "app/judge_picture_window.h"
#include "app/map_window.h"
#include "app/runs_window.h"
#include "campaign/record.h"
#include "picture/judge_picture_image.h"
#include "platform/process.h"
#include "run/run_files.h"
#include "tests/app/window_fixture.h"
#include "tests/crystal/judge_fixtures.h"
#include "tests/run/command_runner.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"
#include "widgets/section_view.h"

// Last: it brings X11's macros, which gtest's names would meet.
#include <FL/fl_draw.H>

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
  // The resolution the models are to be judged at, given in the map window.
  click(window_->map_button);
  retype(window_->map_window->resolution_input, "2.5");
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
  const campaign::ReadCampaign recorded =
      campaign::read_campaign((folder_ / "maps" / "sweep.quorbit-campaign").string());
  ASSERT_TRUE(recorded.status) << recorded.status.problem();
  EXPECT_EQ(recorded.campaign.resolution, "2.5");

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

constexpr char kHelixSequence[] = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNW";

// A campaign of four finished runs into the density of a helix of 20
// residues of the sequence (to 2 Angstrom; its map coefficients are the
// chosen map, which gives the resolution), each run's models the first
// residues of the helix, one moved off its density.
class JudgedRunsWindowTest : public RunsWindowTest {
 protected:
  void SetUp() override {
    RunsWindowTest::SetUp();
    for (int p = 1; p <= 20; ++p)
      for (const auto& a : helix_residue("A", p, gemmi::expand_protein_one_letter(kHelixSequence[p - 1]), p, 12.0,
                                         14.0, 4.0))
        helix_.push_back(a);
    maps_ = folder_ / "helix";
    fs::create_directories(maps_);
    const std::string cell = "CRYST1   36.000   38.000   40.000  90.00  90.00  90.00 P 1           1";
    write_model_ccp4((maps_ / "helix.ccp4").string(), pdb_text(helix_, cell), 2.0);
    write_model_mtz((maps_ / "helix.mtz").string(), pdb_text(helix_, cell), 2.0);
    campaign::Campaign c;
    c.path = campaign::campaign_file_path(maps_.string(), "h");
    c.runs = {finished_run("h_c1.2", "1.2", {{"trace", model(6)}, {"extend", model(12)}}),
              finished_run("h_c1.3", "1.3", {}),
              finished_run("h_c1.4", "1.4", {{"trace", model(12, 1.5)}}),
              finished_run("h_c1.5", "1.5", {{"trace", model(8)}, {"extend", model(20)}, {"expand", model(16)}})};
    ASSERT_TRUE(campaign::write_campaign(c));
    runs_ = c.runs;
  }

  std::string model(int residues, double shift = 0) const {
    std::vector<FixtureAtom> some;
    for (FixtureAtom a : helix_)
      if (a.number <= residues) {
        a.x += shift;
        some.push_back(a);
      }
    return pdb_text(some, "");
  }

  // A run folder as a complete run that ended well leaves it.
  campaign::RunRecord finished_run(const std::string& id, const std::string& cutoff,
                                   const std::vector<std::pair<std::string, std::string>>& models) const {
    const fs::path run_folder = maps_ / id;
    fs::create_directories(run_folder);
    fs::copy_file(maps_ / "helix.ccp4", run_folder / "helix.ccp4");
    write_file(run_folder / "zarnsetup.inp", "helix.ccp4\nno\n" + cutoff);
    write_file(run_folder / run::sequence_file_name(id), std::string("1\n") + kHelixSequence + "\n");
    for (const auto& [stage, text] : models) write_file(run_folder / (id + "_" + stage + ".pdb"), text);
    write_file(run_folder / "quorbit-complete.started", "started 1700000000\npid 999999\n");
    write_file(run_folder / "quorbit-complete.ended", "exit 0\nended 1700000600\n");
    campaign::RunRecord record;
    record.run_id = id;
    record.cutoff = cutoff;
    record.map_path = (maps_ / "helix.mtz").string();
    record.run_folder = run_folder.string();
    record.main_run = true;
    record.phase = campaign::Phase::complete;
    record.setup_job = "999998";
    record.complete_job = "999999";
    return record;
  }

  // Clicks the table's line (1: its header) where a person sees it.
  static void click_line(RunsWindow& runs, int line) {
    Fl_Hold_Browser* table = runs.judged_browser;
    fl_font(table->textfont(), table->textsize());
    const int height = fl_height();
    click_at(&runs, table->x() + 40, table->y() + Fl::box_dy(table->box()) + (line - 1) * height + height / 2);
  }

  fs::path maps_;
  std::vector<FixtureAtom> helix_;
  std::vector<campaign::RunRecord> runs_;
};

TEST_F(JudgedRunsWindowTest, TheBestModelsComeBestFirstAndAChosenRunShowsItsPicture) {
  choose_map((maps_ / "helix.mtz").string());
  click(window_->runs_button);
  RunsWindow& runs = *window_->runs_window;
  ASSERT_TRUE(serve_until([&] {
    return runs.run_lines().size() == 4 && runs.judged_lines().size() == 5 &&
           std::string(runs.judged_browser->label()).find("judging") == std::string::npos;
  })) << ::testing::PrintToString(runs.judged_lines());
  EXPECT_EQ(runs.run_lines()[0], "h_c1.2  1.2  helix.mtz  local  finished  extend");

  // Most residues matching the sequence first, then the better correlation;
  // a run with no model last.
  const std::vector<std::string>& lines = runs.judged_lines();
  EXPECT_EQ(lines[0].substr(0, 42), "Run     Cut-off  Best    Residues  Fragmen");
  EXPECT_EQ(lines[1].substr(0, 67), "h_c1.5  1.5      extend  20        1          20       20       42%");
  EXPECT_EQ(lines[2].substr(0, 67), "h_c1.2  1.2      extend  12        1          12       12       25%");
  EXPECT_EQ(lines[3].substr(0, 67), "h_c1.4  1.4      trace   12        1          12       12       25%");
  EXPECT_EQ(lines[4], "h_c1.3  1.3      no model yet");
  EXPECT_EQ(runs.judged_browser->size(), 5);
  // The figures are kept in each run folder, as --status keeps them.
  EXPECT_TRUE(fs::exists(maps_ / "h_c1.5" / campaign::kJudgedCacheName));

  // The second run chosen: its extend model's picture, as quorbit-prepare
  // --judge-picture draws it, on the screen.
  click_line(runs, 3);
  ASSERT_EQ(runs.judged_browser->value(), 3);
  ASSERT_TRUE(runs.picture_window && runs.picture_window->shown());
  JudgePictureWindow& picture = *runs.picture_window;
  ASSERT_TRUE(serve_until([&] { return picture.picture_view->image().width > 0; }))
      << picture.caption_box->label();
  const std::string caption = picture.caption_box->label();
  EXPECT_EQ(caption.substr(0, 105),
            "h_c1.2, extend model: 12 residues in 1 fragment, longest 12; 12 match the sequence (25% of 48); map-model")
      << caption;
  const crystal::ModelJudgement judged =
      campaign::judge_run_model(runs_[0], (maps_ / "h_c1.2" / "h_c1.2_extend.pdb").string());
  const picture::RgbImage expected = picture::correlation_image(picture::correlation_plot(judged));
  const picture::RgbImage& shown = picture.picture_view->image();
  ASSERT_EQ(shown.width, expected.width);
  ASSERT_EQ(shown.height, expected.height);
  EXPECT_TRUE(shown.pixels == expected.pixels);
  Fl::flush();
  EXPECT_TRUE(window_pixels(&picture, picture.picture_view->image_x(), picture.picture_view->image_y(), shown.width,
                            shown.height) == expected.pixels);
  EXPECT_TRUE(label_fits(picture.caption_box));
  EXPECT_TRUE(label_fits(picture.legend_box));

  // The arrow keys choose the run above.
  press_key(FL_Up);
  EXPECT_EQ(runs.judged_browser->value(), 2);
  ASSERT_TRUE(serve_until([&] {
    return std::string(picture.caption_box->label()).rfind("h_c1.5, extend model: 20 residues", 0) == 0;
  })) << picture.caption_box->label();

  // A run with no model says so; the header line chooses nothing.
  click_line(runs, 5);
  EXPECT_EQ(std::string(picture.caption_box->label()), "h_c1.3: no model yet.");
  EXPECT_EQ(picture.picture_view->image().width, 0);
  click_line(runs, 1);
  EXPECT_EQ(runs.judged_browser->value(), 0);
  EXPECT_EQ(std::string(picture.caption_box->label()), "h_c1.3: no model yet.");
}

}  // namespace
}  // namespace quorbit::testing
