// Prepare Files and Main Run end to end, with the stand-in batch program in
// a temporary program folder and tiny maps in a folder whose name the shell
// would misread if it were not quoted.
#include "run/workflow.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "fixture_maps.h"
#include "tests/crystal/crystal_fixtures.h"
#include "platform/file_lock.h"
#include "run/log_texts.h"
#include "run/run_files.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;
using testing::wait_for_file;

// Lets the stub go on only once the loop has served an event, so a finished
// Prepare Files shows that the window was served during the wait.
class ServingLoop : public platform::EventLoop {
 public:
  // Takes the path of the file that releases the stub; the test has to put the same path in
  // QUORBIT_STUB_WAIT_FOR, or the stub waits for a file that this loop never writes.
  explicit ServingLoop(std::string event_file) : event_file_(std::move(event_file)) {}
  // Writes the event file before it blocks. The stub ends only after that file exists, and poll
  // here has no time limit, so polling first could leave both sides waiting for each other.
  void wait_until_readable(int fd) override {
    ++waits;
    testing::write_file(event_file_, "served");
    pollfd watched{fd, POLLIN, 0};
    // A negative result from poll, such as an interruption by a signal, starts the wait again; the
    // method returns only once poll reports something on the descriptor.
    while (poll(&watched, 1, -1) < 0) {
    }
  }
  // Counts the calls, so a test can tell a wait that went through the loop from one that went
  // round it.
  int waits = 0;

 private:
  std::string event_file_;
};

// Stands in for the window: it keeps the texts in the order they were shown, so a test can check
// both the opening text and the one that replaced it. The loop stays null unless a test sets it,
// so prepare_files also has to work without an event loop.
class RecordingView : public PrepareView {
 public:
  void show_log(const std::string& text) override { logs.push_back(text); }
  void show_sequence(const std::string& cleaned) override { sequences.push_back(cleaned); }
  platform::EventLoop* event_loop() override { return loop; }
  std::vector<std::string> logs;
  std::vector<std::string> sequences;
  platform::EventLoop* loop = nullptr;
};

class PrepareFilesTest : public ::testing::Test {
 protected:
  // Builds a fresh map folder and program folder for each test. The map folder's name holds
  // blanks, a single quote, a dollar sign and a per cent sign, so an unquoted path in a script
  // would break or be expanded by the shell.
  void SetUp() override {
    map_folder_ = root_.path() / "maps with 'quote' $x %y";
    program_folder_ = root_.path() / "program";
    fs::create_directories(map_folder_);
    fs::create_directories(program_folder_);
    // The stub is copied under the name that the scripts call, which also lets a test delete its
    // own copy without touching the built one.
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_folder_ / "zarnbatch");
    // Environment variables last for the whole process, so a value set by one test, such as exit
    // status 3, would otherwise steer the stub in the tests run after it.
    unsetenv("QUORBIT_STUB_EXIT");
    unsetenv("QUORBIT_STUB_SLEEP_MS");
    unsetenv("QUORBIT_STUB_WAIT_FOR");
  }

  // Writes the bytes into the map folder and returns the full path, ready to be handed to
  // request().
  std::string map(const std::string& name, const std::string& bytes) {
    std::string path = (map_folder_ / name).string();
    testing::write_file(path, bytes);
    return path;
  }
  std::string in_maps(const std::string& name) const { return (map_folder_ / name).string(); }
  std::string folder() const { return map_folder_.string(); }

  // Builds a request that is valid as it stands; a test changes only the field it is about. The
  // sequence text holds a title line, small letters, digits, a blank and a star, so cleaning it to
  // MKVGS exercises each of these.
  PrepareRequest request(const std::string& map_path, const std::string& id = "run1") const {
    PrepareRequest r;
    r.chosen_map_path = map_path;
    r.run_id = id;
    r.sequence_text = ">sp|P1|TEST title\nmkv 12*\ngs";
    // The float nearest to 1.45 lies just above it, so one decimal gives the 1.5 expected in the
    // log and in zarnsetup.inp. The double 1.45 lies just below and would round to 1.4, so the
    // type matters here.
    r.cutoff = 1.45f;
    r.program_folder = program_folder_.string();
    return r;
  }

  // The opening text as shown while the files are being prepared.
  std::string opening(const std::string& file, const char* how = "are being prepared") const {
    return "Selected: " + in_maps(file) + "\nMap folder: " + folder() + "\nMap file: " + file +
           "\nThe ZARN files " + how + " in " + folder() + "\n";
  }
  // The final log repeats the opening text in the past tense, then adds the map status, the
  // cut-off and the line about checking the files. The status text must bring its own line end,
  // because none is added here.
  std::string closing(const std::string& file, const std::string& status) const {
    return opening(file, "have been prepared") + status +
           "ZARN will use the density cut-off 1.5.\n" + kCheckFilesLine;
  }
  // The record that the stub leaves of one run: its arguments, its working folder and its standard
  // input. The folder is made canonical so that a temporary folder reached through a symbolic link
  // still compares equal.
  std::string stub_record(const std::string& arguments, const std::string& input) const {
    return "arguments: " + arguments + "\nfolder: " + fs::canonical(map_folder_).string() +
           "\ninput:\n" + input + "\nend\n";
  }
  // The tests compare this with lists in byte order, in which a name starting with a dot comes
  // before the letters, so the names have to come back sorted that way.
  std::vector<std::string> map_folder_entries() const { return testing::folder_entries(map_folder_); }

  testing::TempFolder root_;
  fs::path map_folder_;
  fs::path program_folder_;
  RecordingView view_;
};

// The full path through a successful preparation. The values 1, -1, 1, -1 have mean 0 and,
// dividing by their number, standard deviation sqrt(4/4) = 1, so no rescaled copy is needed and
// the setup input names the chosen map itself.
TEST_F(PrepareFilesTest, XplorMapAtMeanZeroSdOneIsUsedAsItIs) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  ServingLoop loop(in_maps("event"));
  view_.loop = &loop;
  // The stub now ends only after the loop has written the event file, so the setup run depends on
  // prepare_files waiting through view_.loop.
  setenv("QUORBIT_STUB_WAIT_FOR", in_maps("event").c_str(), 1);

  PrepareResult result = prepare_files(request(path), view_);

  EXPECT_TRUE(result.succeeded) << result.problem;
  EXPECT_EQ(result.problem, "");
  // Exactly two texts are shown: one before the work and one after it. The second is also what the
  // result carries.
  EXPECT_EQ(view_.logs,
            (std::vector<std::string>{opening("m.map"),
                                      closing("m.map", map_status_text(false, MapForZarn::chosen_map,
                                                                       "m.map"))}));
  EXPECT_EQ(result.log_text, view_.logs.back());
  // The title line is dropped, "mkv 12*" loses its blank, digits and star, "gs" is joined on, and
  // the letters become capitals.
  EXPECT_EQ(view_.sequences, std::vector<std::string>{"MKVGS"});
  EXPECT_EQ(result.prepare_button, ButtonChange::unchanged);
  EXPECT_EQ(result.mainrun_button, ButtonChange::activate);
  // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(result.prepared);
  EXPECT_EQ(result.prepared->map_folder, folder());
  EXPECT_EQ(result.prepared->complete_script_path, in_maps("zarncomplete.sh"));
  EXPECT_EQ(result.prepared->prepared_log_text, result.log_text);

  // One wait covers the whole setup run; a loop that was called again and again would fail here.
  EXPECT_EQ(loop.waits, 1);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKVGS\n");
  // The map is named without its folder, which works because the script changes into the map
  // folder first. The last answer has no line end after it, and the comparison is exact to the
  // byte.
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "m.map\nno\n1.5");
  // Inside single quotes the shell leaves $x and %y alone. A quote in the name is written as '\''
  // : close the string, add an escaped quote, open it again. The "|| exit 1" keeps the batch
  // program from running in some other folder if cd fails.
  EXPECT_EQ(read_file(in_maps("zarnsetup.sh")),
            "#!/bin/sh\ncd '" + fs::path(folder()).parent_path().string() +
                "/maps with '\\''quote'\\'' $x %y/' || exit 1\n'" + program_folder_.string() +
                "/zarnbatch' 'run1' setup < zarnsetup.inp > zarnsetup.log\n");
  EXPECT_EQ(read_file(in_maps("zarncomplete.sh")),
            complete_script_text(ScriptDialect::posix_shell, folder(), program_folder_.string(),
                                 "run1"));
  // The setup run had ended when Prepare Files returned.
  EXPECT_EQ(read_file(in_maps("zarnbatch-record.txt")),
            stub_record("run1 setup", "m.map\nno\n1.5"));
  EXPECT_EQ(read_file(in_maps("zarnsetup.log")), "zarnbatch stub: run1 setup\n");
  // The full listing also shows that no lock file, no ".part" file and no normalised map is left
  // behind.
  EXPECT_EQ(map_folder_entries(),
            (std::vector<std::string>{"event", "m.map", "run1.zarnpdbsequence",
                                      "zarnbatch-record.txt", "zarncomplete.sh", "zarnsetup.inp",
                                      "zarnsetup.log", "zarnsetup.sh"}));
}

// The values 1 to 4 have mean 2.5 and standard deviation sqrt(1.25), about 1.12, so both are more
// than a tenth away from 0 and 1 and a rescaled copy is made.
TEST_F(PrepareFilesTest, XplorMapOffByMoreThanATenthIsNormalised) {
  std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  EXPECT_EQ(result.log_text,
            closing("m.map", map_status_text(false, MapForZarn::normalised_map, "run1_normalised.map")));
  EXPECT_TRUE(fs::exists(in_maps("run1_normalised.map")));
  // The setup input has to name the rescaled copy, not the chosen file; otherwise the cut-off
  // would be applied to values on another scale.
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.5");
}

// A CCP4 map that also needs rescaling goes through two steps, and both results stay in the
// folder: the converted run1_xplor.map and the run1_normalised.map made for the setup run.
TEST_F(PrepareFilesTest, Ccp4MapIsConvertedAndNormalised) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  EXPECT_EQ(result.log_text,
            closing("m.ccp4", map_status_text(true, MapForZarn::normalised_map, "run1_normalised.map")));
  EXPECT_TRUE(fs::exists(in_maps("run1_xplor.map")));
  EXPECT_TRUE(fs::exists(in_maps("run1_normalised.map")));
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.5");
  EXPECT_EQ(result.mainrun_button, ButtonChange::activate);
}

// An X-PLOR map starts with an empty line, so its first byte can be a line feed. A CCP4 header
// starts with the number of columns, and 10 stored with the low byte first gives that same byte.
// The format must therefore be settled by the map tag before the first line is considered.
TEST_F(PrepareFilesTest, Ccp4MapStartingWithALineFeedNeedingNoNormalisationGivesTheXplorMap) {
  // Ten columns: the first byte is a line feed, yet the map tag says CCP4.
  std::string path =
      map("m.ccp4", testing::ccp4_map(10, 1, {1, -1, 1, -1, 1, -1, 1, -1, 1, -1}));
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  // Not "converted ... and normalised": the log names the converted map.
  EXPECT_EQ(result.log_text,
            closing("m.ccp4", map_status_text(true, MapForZarn::converted_map, "run1_xplor.map")));
  EXPECT_FALSE(fs::exists(in_maps("run1_normalised.map")));
  // Five values of 1 and five of -1 again have mean 0 and deviation 1, so the converted map goes
  // straight into the setup input.
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_xplor.map\nno\n1.5");
}

// A failed second preparation must leave the first one usable: its files stay as they were, and
// Main Run can still be started from the PreparedRun that the caller kept.
TEST_F(PrepareFilesTest, RefusedCcp4MapKeepsTheEarlierPreparationForMainRun) {
  PrepareResult earlier = prepare_files(request(map("m.map", testing::xplor_map({1, -1, 1, -1}))), view_);
  ASSERT_TRUE(earlier.succeeded) << earlier.problem;
  ASSERT_TRUE(earlier.prepared);
  const std::string setup_input = read_file(in_maps("zarnsetup.inp"));
  // The first setup run left this record. With it removed, a record found later can only come from
  // a new run of the stub.
  fs::remove(in_maps("zarnbatch-record.txt"));
  // Drops the two texts of the first preparation, so the comparison below covers only the refused
  // one.
  view_.logs.clear();

  // The last three arguments are the axis order; 1, 1, 3 names one axis twice and leaves out axis
  // 2, so it cannot be converted.
  std::string refused = map("r.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}, 1, 1, 3));
  PrepareResult result = prepare_files(request(refused, "run2"), view_);

  EXPECT_FALSE(result.succeeded);
  EXPECT_NE(result.problem.find("axis order (1, 1, 3)"), std::string::npos) << result.problem;
  const std::string refusal = std::string(kRefusalText) +
                              "\n\nPROBLEM: The map's axis order is (1, 1, 3), not an order of 1, 2 and 3.";
  EXPECT_EQ(view_.logs, (std::vector<std::string>{opening("r.ccp4"), refusal}));
  EXPECT_EQ(result.log_text, refusal);
  // The refused choice switches off Prepare Files, while the Main Run button keeps the state it
  // got from the earlier preparation.
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_FALSE(result.prepared);
  // The sequence file goes in place only with the rest.
  EXPECT_FALSE(fs::exists(in_maps("run2.zarnpdbsequence")));
  EXPECT_FALSE(fs::exists(in_maps("run2_xplor.map")));
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), setup_input);
  EXPECT_FALSE(fs::exists(in_maps("zarnbatch-record.txt")));  // no setup run

  MainRunResult run = main_run(*earlier.prepared);
  ASSERT_TRUE(run.started) << run.problem;
  // Main Run adds its line to the log text stored in the PreparedRun, so the refusal shown in
  // between does not appear.
  EXPECT_EQ(run.log_text, earlier.log_text + kPosixRunningLine);
  // The complete run goes on in the background after main_run returns, so its record has to be
  // waited for, unlike that of the setup run. It gets "run1.zarn complete" as arguments and an
  // empty input.
  EXPECT_EQ(wait_for_file(in_maps("zarnbatch-record.txt")), stub_record("run1.zarn complete", ""));
}

// The tag makes it a CCP4 map even with axis words that are no order at
// all: the converter's refusal, not a sentence about what the file is.
TEST_F(PrepareFilesTest, TaggedCcp4MapWithoutAnAxisOrderGetsTheRefusal) {
  PrepareResult result = prepare_files(request(map("r.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}, 1, 1, 3))), view_);
  // The refusal text, then the reason as a problem line.
  EXPECT_EQ(result.log_text, std::string(kRefusalText) +
                                 "\n\nPROBLEM: The map's axis order is (1, 1, 3), not an order of 1, 2 and 3.");
  // The problem carries the reason, while the log puts the general refusal text in front of it.
  EXPECT_NE(result.problem.find("axis order (1, 1, 3)"), std::string::npos) << result.problem;
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  // Only the chosen map is in the folder, so a refusal leaves no converted file, temporary or lock
  // behind.
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"r.ccp4"});
}

TEST_F(PrepareFilesTest, FileThatIsNoMapIsNamedBeforeAnyConversion) {
  // The PNG signature makes the first line not empty, and the filler brings the file to 1108
  // bytes, more than the 1024 of a CCP4 header. The refusal therefore rests on the contents and
  // not on a file that is too short.
  const std::string path = map("picture.map", "\x89PNG\r\n\x1a\n" + std::string(1100, 'x'));
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, "The file " + path +
                                " is neither an X-PLOR map (its first line is not empty) nor a CCP4 map (it "
                                "has no \"MAP \" tag and no sensible CCP4 header): choose a CCP4 map or an "
                                "X-PLOR (CNS) ASCII map.");
  // A refusal made this early replaces the whole log: there is no "Selected:" text in front of the
  // problem line.
  EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"picture.map"});
}

// A line feed in the name would become two answers in zarnsetup.inp.
TEST_F(PrepareFilesTest, MapNameWithALineFeedIsRefusedBeforeAnythingIsWritten) {
  const std::string path = map("m\nno\n.map", testing::xplor_map({1, -1, 1, -1}));
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_FALSE(result.succeeded);
  // Each line feed is shown as "?", so the message itself stays on one line.
  EXPECT_EQ(result.problem, "The map file name \"m?no?.map\" holds a control character (shown as \"?\"), "
                            "which cannot go into the setup input file: rename the map file.");
  EXPECT_EQ(view_.logs, std::vector<std::string>{"\n\nPROBLEM: " + result.problem});
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"m\nno\n.map"});
}

// A missing batch program is noticed only after the files have been made, so this failure keeps
// the full closing text and adds the problem to it, instead of replacing the log.
TEST_F(PrepareFilesTest, MissingBatchProgramWritesTheFilesButStartsNothing) {
  fs::remove(program_folder_ / "zarnbatch");
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  PrepareResult result = prepare_files(request(path), view_);

  const std::string expected = (program_folder_ / "zarnbatch").string();
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, "The ZARN batch program was not found at " + expected +
                                ", so the setup run was not started; put it beside Quorbit "
                                "and prepare the files again.");
  EXPECT_EQ(result.log_text,
            closing("m.map", map_status_text(false, MapForZarn::chosen_map, "m.map")) +
                "\nPROBLEM: " + result.problem + "\n");
  EXPECT_EQ(view_.logs.back(), result.log_text);
  // Prepare Files stays available for another try once the program is in place, but Main Run is
  // switched off and no PreparedRun is returned, since there is nothing that could run the
  // scripts.
  EXPECT_EQ(result.prepare_button, ButtonChange::unchanged);
  EXPECT_EQ(result.mainrun_button, ButtonChange::deactivate);
  EXPECT_FALSE(result.prepared);
  EXPECT_TRUE(fs::exists(in_maps("zarnsetup.sh")));
  EXPECT_TRUE(fs::exists(in_maps("zarncomplete.sh")));
  // The shell would create this log through the redirection in zarnsetup.sh, so its absence shows
  // that the script was not started at all.
  EXPECT_FALSE(fs::exists(in_maps("zarnsetup.log")));
}

// Here succeeded is false and yet prepared is set. Code that decides whether Main Run is possible
// must look at prepared and the button change, not at succeeded.
TEST_F(PrepareFilesTest, FailingSetupRunIsNamedButMainRunStaysPossible) {
  setenv("QUORBIT_STUB_EXIT", "3", 1);
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  PrepareResult result = prepare_files(request(path), view_);

  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem,
            "The setup run ended with exit status 3; see zarnsetup.log in the map folder.");
  EXPECT_EQ(result.log_text,
            closing("m.map", map_status_text(false, MapForZarn::chosen_map, "m.map")) +
                "\nPROBLEM: " + result.problem + "\n");
  EXPECT_EQ(result.mainrun_button, ButtonChange::activate);
  ASSERT_TRUE(result.prepared);
  // The stored log text includes the problem line, so the text that Main Run builds on still tells
  // of the failed setup run.
  EXPECT_EQ(result.prepared->prepared_log_text, result.log_text);
}

// Asking for a region adds a line describing the map to both log texts and uses region_status_text
// in place of the usual map status. The region is written as run1_xplor.map and then rescaled like
// any other converted map.
TEST_F(PrepareFilesTest, RegionOfACcp4MapIsWrittenWithItsNormalisedCopyAndDescribedInTheLog) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  PrepareRequest cell = request(path);
  cell.region.kind = crystal::RegionKind::cell;
  PrepareResult result = prepare_files(cell, view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  // The spacing is the cell edge divided by the grid: 10/2 = 5 along the first two axes and 10/1 =
  // 10 along the third, whose grid has a single section.
  const std::string described =
      "CCP4 map, P 1, cell 10.00 10.00 10.00 90.00 90.00 90.00, grid spacing 5.00 x 5.00 x 10.00 Angstrom, the "
      "whole unit cell; the whole unit cell will be written.\n";
  ASSERT_FALSE(view_.logs.empty());
  // The description is already in the first text, so the map has been read before the opening log
  // is shown.
  EXPECT_EQ(view_.logs.front(), opening("m.ccp4") + described);
  EXPECT_EQ(result.log_text, opening("m.ccp4", "have been prepared") + described +
                                 region_status_text(MapForZarn::normalised_map, "run1_normalised.map") +
                                 "ZARN will use the density cut-off 1.5.\n" + kCheckFilesLine);
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.5");
  const std::string written = read_file(in_maps("run1_xplor.map"));
  // The X-PLOR grid line has three groups of intervals, first point and last point: 2, 0 to 1; 2,
  // 0 to 1; and 1, 0 to 0. That is one whole cell without the repeated edge. Each number takes
  // eight columns, so the blanks matter.
  EXPECT_NE(written.find("       2       0       1       2       0       1       1       0       0"), std::string::npos)
      << written;
  EXPECT_TRUE(fs::exists(in_maps("run1_normalised.map")));
}

// Cuts the chosen map down to its first bytes once the line about it is
// shown: the map steps that follow must not need the file again.
class CuttingView : public RecordingView {
 public:
  explicit CuttingView(std::string path) : path_(std::move(path)) {}
  void show_log(const std::string& text) override {
    // Only the first text triggers the cut, as logs is still empty then. The file is read
    // completely before write_file opens and empties it. In an MTZ file the reflections start at
    // byte 80, so neither they nor the header after them survive.
    if (logs.empty()) testing::write_file(path_, read_file(path_).substr(0, 80));
    RecordingView::show_log(text);
  }

 private:
  std::string path_;
};

// Prepares the same coefficients twice, once from a file left whole and once from a file cut down
// during the run, and expects the same maps. A second read of the file after the first log text
// would fail or give something else.
TEST_F(PrepareFilesTest, MapCoefficientsAreReadOnceForTheirLineAndTheirMap) {
  const std::string path = in_maps("refined.mtz");
  const auto write_coefficients = [&] {
    // Each reflection is a row of five numbers: h, k, l, then the FWT amplitude and the PHWT phase
    // in degrees. The first row is (1, 0, 0) with amplitude 100 and phase 0.
    testing::write_mtz(path, {{"FWT", 'F'}, {"PHWT", 'P'}}, {1, 0, 0, 100, 0, 0, 1, 0, 50, 90, 0, 0, 2, 20, 180});
  };
  write_coefficients();
  PrepareRequest whole = request(path, "whole");
  // Only the maps are compared, so the setup run is left out. The two identifiers keep the two
  // sets of maps side by side in one folder.
  whole.run_setup = false;
  const PrepareResult expected = prepare_files(whole, view_);
  ASSERT_TRUE(expected.succeeded) << expected.problem;

  write_coefficients();
  CuttingView cutting(path);
  PrepareRequest once = request(path, "once");
  once.run_setup = false;
  const PrepareResult result = prepare_files(once, cutting);
  ASSERT_TRUE(result.succeeded) << result.problem;
  // Makes sure that the cut did take place; without it the comparison below would prove nothing.
  EXPECT_LT(read_file(path).size(), 100u);
  ASSERT_TRUE(result.map_made && expected.map_made);
  EXPECT_NE(result.map_made->map_line.find("Map coefficients FWT/PHWT to 5.00 Angstrom, P 1"), std::string::npos)
      << result.map_made->map_line;
  EXPECT_EQ(result.map_made->map_line, expected.map_made->map_line);
  EXPECT_EQ(result.map_made->map_file_name, "once_normalised.map");
  // Compares the converted and the rescaled map byte for byte; the names differ only in the
  // identifier in front.
  for (const char* name : {"_xplor.map", "_normalised.map"})
    EXPECT_EQ(read_file(in_maps(std::string("once") + name)), read_file(in_maps(std::string("whole") + name)))
        << name;
}

TEST_F(PrepareFilesTest, BadRegionSettingsAreRefusedBeforeAnythingIsWritten) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  PrepareRequest around = request(path);
  around.region.kind = crystal::RegionKind::around;
  // The centre is given, so the border of 150 is the only setting at fault and the message has to
  // be about it.
  around.region.centre = std::array<double, 3>{1, 2, 3};
  around.region.border = 150;
  PrepareResult result = prepare_files(around, view_);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, "The border of 150.0 Angstrom is outside the range 0 to 100 Angstrom.");
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"m.ccp4"});
}

// Uses the same identifier twice, so the second preparation would write to the very files whose
// bytes are compared at the end.
TEST_F(PrepareFilesTest, RegionThatCannotBeMadeLeavesTheEarlierMapsAsTheyWere) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  ASSERT_TRUE(prepare_files(request(path), view_).succeeded);
  const std::string earlier = read_file(in_maps("run1_xplor.map"));
  PrepareRequest far = request(path);
  far.region.kind = crystal::RegionKind::around;
  // With cell edges of 10 Angstrom, a centre at 1,000,000 Angstrom lies 100,000 cells from the
  // origin, beyond what the region code accepts.
  far.region.centre = std::array<double, 3>{1e6, 0, 0};
  PrepareResult result = prepare_files(far, view_);
  EXPECT_FALSE(result.succeeded);
  EXPECT_NE(result.problem.find("unit cells from the origin"), std::string::npos) << result.problem;
  EXPECT_EQ(read_file(in_maps("run1_xplor.map")), earlier);
}

// The blank makes "my run" invalid. The identifier becomes part of file names and of the scripts'
// command lines, so it is checked before the sequence is shown or a file is written.
TEST_F(PrepareFilesTest, BadIdentifierIsRefusedBeforeAnythingIsWritten) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  PrepareResult result = prepare_files(request(path, "my run"), view_);

  const std::string sentence =
      "The identifier \"my run\" is not a short word: use up to 40 letters, digits, \"_\", "
      "\"-\" or \".\", without blanks, and not starting with \".\" or \"-\".";
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, sentence);
  EXPECT_EQ(view_.logs, std::vector<std::string>{"\n\nPROBLEM: " + sentence});
  // The sequence field is left untouched as well, so the identifier is judged before the cleaned
  // sequence reaches the view.
  EXPECT_TRUE(view_.sequences.empty());
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"m.map"});
}

// The caller looks up the program folder and hands over either the folder or the reason why it was
// not found; prepare_files has to pass that reason on unaltered.
TEST_F(PrepareFilesTest, ProgramFolderNotFoundIsAProblemBeforeAnythingIsWritten) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  PrepareRequest unfound = request(path);
  unfound.program_folder.clear();
  unfound.program_folder_problem = "Cannot find this program's own folder: No such file or directory.";
  PrepareResult result = prepare_files(unfound, view_);

  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, unfound.program_folder_problem);
  EXPECT_EQ(view_.logs, std::vector<std::string>{"\n\nPROBLEM: " + unfound.program_folder_problem});
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"m.map"});
}

TEST_F(PrepareFilesTest, SequenceFileThatCannotBeWrittenStopsAtOnce) {
  std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  // A folder under the file's name blocks the write whatever the user's rights, whereas removed
  // write permission would not stop root.
  fs::create_directory(in_maps("run1.zarnpdbsequence"));  // in the file's way
  PrepareResult result = prepare_files(request(path), view_);

  EXPECT_FALSE(result.succeeded);
  EXPECT_NE(result.problem.find(in_maps("run1.zarnpdbsequence")), std::string::npos)
      << result.problem;
  EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  // The map 1, 2, 3, 4 would need rescaling, so the absence of run1_normalised.map shows that no
  // map was put in place either.
  EXPECT_EQ(map_folder_entries(), (std::vector<std::string>{"m.map", "run1.zarnpdbsequence"}));
}

// The sequence is acceptable and only the rescaled map cannot be written, yet no sequence file,
// setup input or script may appear in the folder.
TEST_F(PrepareFilesTest, MapStepFailureStopsBeforeTheRunFiles) {
  std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  fs::create_directory(in_maps("run1_normalised.map"));  // the normaliser cannot write
  PrepareResult result = prepare_files(request(path), view_);

  EXPECT_FALSE(result.succeeded);
  EXPECT_FALSE(result.problem.empty());
  EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_EQ(map_folder_entries(), (std::vector<std::string>{"m.map", "run1_normalised.map"}));
}

// Every file under a folder with its bytes; a folder itself as "(folder)".
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  // Keys are paths relative to the folder. Comparing two of these maps finds a file that was
  // added, removed or changed, and also one that turned into a folder.
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    contents[fs::relative(entry.path(), folder).string()] =
        entry.is_directory() ? "(folder)" : read_file(entry.path());
  return contents;
}

// A second preparation over an earlier one, where one file cannot be
// replaced: a folder in its way stops a rename even for root. It is found
// before the first file is put in place, so the folder stays exactly as it
// was: no new maps beside the old zarnsetup.inp.
TEST_F(PrepareFilesTest, FileThatCannotBeReplacedLeavesTheEarlierPreparationExactlyAsItWas) {
  for (const char* blocked : {"run1_normalised.map", "zarnsetup.inp", "run1_xplor.map"}) {
    SCOPED_TRACE(blocked);
    // SetUp runs once for the whole test, so each round has to empty the map folder itself;
    // otherwise the blocking folder of the round before would still be there.
    fs::remove_all(map_folder_);
    fs::create_directories(map_folder_);
    ASSERT_TRUE(prepare_files(request(map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}))), view_).succeeded);
    fs::remove(in_maps(blocked));
    // The folder gets a subfolder, so it is not empty and cannot be cleared away by a plain remove
    // or replaced by a rename.
    fs::create_directories(fs::path(in_maps(blocked)) / "kept");
    // The second request changes the map, the sequence and the cut-off, so a file that was
    // replaced in spite of the failure would differ from the snapshot.
    PrepareRequest second = request(map("m2.ccp4", testing::ccp4_map(2, 2, {5, 1, 7, 2})));
    second.sequence_text = "WW";
    second.cutoff = 1.2f;
    // Taken after m2.ccp4 was written and the blocking folder made, so the only changes it can
    // reveal are those made by the second preparation.
    const std::map<std::string, std::string> before = folder_contents(map_folder_);

    PrepareResult result = prepare_files(second, view_);

    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.problem, "Cannot replace " + in_maps(blocked) +
                                  ": a folder of that name is in the way. Nothing was changed.");
    EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
    EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
    EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
    EXPECT_FALSE(result.prepared);
    EXPECT_EQ(folder_contents(map_folder_), before);
  }
}

// The path is well formed but no file was written there; the message must carry both the path and
// the system's reason.
TEST_F(PrepareFilesTest, MapThatHasGoneIsNamed) {
  PrepareResult result = prepare_files(request(in_maps("gone.map")), view_);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.problem, "Cannot open the map " + in_maps("gone.map") +
                                ": No such file or directory.");
  EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
  EXPECT_FALSE(fs::exists(in_maps("zarnsetup.inp")));
}

// Found before the map steps, so the folder stays as it was.
TEST_F(PrepareFilesTest, RunFileThatCannotBeWrittenStopsBeforeAnythingIsPutInPlace) {
  std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  fs::create_directory(in_maps("zarncomplete.sh"));
  PrepareResult result = prepare_files(request(path), view_);

  EXPECT_FALSE(result.succeeded);
  // A blocked script is reported as "Cannot write", without the "Nothing was changed" that ends
  // the message for a file that cannot be replaced.
  EXPECT_EQ(result.problem,
            "Cannot write " + in_maps("zarncomplete.sh") + ": a folder of that name is in the way.");
  EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
  EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_FALSE(result.prepared);
  EXPECT_EQ(map_folder_entries(), (std::vector<std::string>{"m.map", "zarncomplete.sh"}));
}

// Another Quorbit (or quorbit-prepare) preparing run1 in this folder holds
// the lock: nothing of its files may be taken or replaced.
TEST_F(PrepareFilesTest, SameIdentifierBeingPreparedElsewhereIsRefusedAndNothingIsWritten) {
  const std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  {
    // The lock is taken in the same process as prepare_files, so it must conflict between two
    // opens within one process. Classic fcntl record locks belong to the process and would let the
    // preparation through. The braces release it before the last preparation below.
    platform::FileLock other(in_maps("run1.quorbit-lock"));
    ASSERT_EQ(other.outcome(), platform::FileLock::Outcome::held);
    PrepareResult result = prepare_files(request(path), view_);

    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.problem,
              "run1 is being prepared in this folder by another Quorbit; wait for it to finish.");
    EXPECT_EQ(view_.logs, std::vector<std::string>{"\n\nPROBLEM: " + result.problem});
    EXPECT_EQ(result.prepare_button, ButtonChange::unchanged);  // to press again later
    EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
    EXPECT_EQ(map_folder_entries(), (std::vector<std::string>{"m.map", "run1.quorbit-lock"}));

    // Another identifier takes only the files of its own and those the
    // folder shares, which nobody holds here.
    EXPECT_TRUE(prepare_files(request(path, "run2"), view_).succeeded);
  }
  {
    // The folder's shared files (zarnsetup.inp, the scripts) are held by a
    // preparation of another identifier.
    platform::FileLock other(in_maps(".quorbit-lock"));
    ASSERT_EQ(other.outcome(), platform::FileLock::Outcome::held);
    // The run2 preparation above wrote this file; with it gone, finding it again would show that
    // run3 had written it in spite of the lock.
    fs::remove(in_maps("zarnsetup.inp"));
    PrepareResult result = prepare_files(request(path, "run3"), view_);
    EXPECT_EQ(result.problem,
              "Another Quorbit is preparing files in this folder; wait for it to finish "
              "(zarnsetup.inp and the run scripts are shared by every identifier in a folder).");
    EXPECT_EQ(result.log_text, "\n\nPROBLEM: " + result.problem);
    EXPECT_EQ(result.prepare_button, ButtonChange::unchanged);
    EXPECT_FALSE(fs::exists(in_maps("zarnsetup.inp")));
    EXPECT_FALSE(fs::exists(in_maps("run3.zarnpdbsequence")));
    // Being turned away at the folder's shared lock must not leave the identifier's own lock file
    // behind.
    EXPECT_FALSE(fs::exists(in_maps("run3.quorbit-lock")));
  }
  // Both locks have been released by now, so the identifier refused at first goes through, and its
  // lock files are gone once prepare_files returns.
  PrepareResult after = prepare_files(request(path), view_);
  EXPECT_TRUE(after.succeeded) << after.problem;
  EXPECT_FALSE(fs::exists(in_maps("run1.quorbit-lock")));
  EXPECT_FALSE(fs::exists(in_maps(".quorbit-lock")));
}

// Where the system leaves a killed preparation's lock file (Linux), the
// next preparation in the folder removes it, whatever its identifier; a
// lock that is held stays.
TEST_F(PrepareFilesTest, LockFilesOfKilledPreparationsAreClearedByTheNext) {
  const std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  // These two files exist but nobody holds a lock on them, which is the state a killed preparation
  // leaves. The second is the folder's shared lock, which this preparation needs for itself.
  testing::write_file(in_maps("old.quorbit-lock"), "");
  testing::write_file(in_maps(".quorbit-lock"), "");
  platform::FileLock held(in_maps("other.quorbit-lock"));
  ASSERT_EQ(held.outcome(), platform::FileLock::Outcome::held);
  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  const std::vector<std::string> entries = map_folder_entries();
  // Counts single names instead of comparing the whole listing, since only the lock files matter
  // here.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "old.quorbit-lock"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), ".quorbit-lock"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "other.quorbit-lock"), 1);
}

// Killed preparations of other identifiers leave their map and sequence
// temporaries, which no later run of theirs may come to replace: the next
// preparation in the folder removes those whose identifier nobody is
// preparing. A preparation under way keeps its own, and ".part" files that
// are no preparation's stay.
TEST_F(PrepareFilesTest, TemporariesOfKilledPreparationsAreRemovedByTheNext) {
  const std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  // The first five have to go and the other six have to stay. The run below needs no rescaled map,
  // so run1_normalised.map.part would not be overwritten in passing and has to be removed on
  // purpose.
  const std::vector<std::string> left = {
      "old_xplor.map.part", "old_xplor.map.values.part", "old_normalised.map.part", "old.zarnpdbsequence.part",
      "run1_normalised.map.part",  // this identifier's, from a run that rescaled the map
      "busy_xplor.map.part", "busy_normalised.map.part",
      "run2_trace_coot.pdb.part", "notes.txt.part", ".hidden_xplor.map.part", "m.map.part"};
  for (const std::string& name : left) testing::write_file(in_maps(name), "left by a killed run");
  // Holding this lock marks "busy" as under way, which is all that sets its two temporaries apart
  // from those of "old".
  platform::FileLock busy(in_maps("busy.quorbit-lock"));
  ASSERT_EQ(busy.outcome(), platform::FileLock::Outcome::held);

  PrepareResult result = prepare_files(request(path), view_);
  EXPECT_TRUE(result.succeeded) << result.problem;
  // Why the others stay: ".hidden" cannot be an identifier because of its leading dot, and
  // notes.txt.part, m.map.part and run2_trace_coot.pdb.part do not have the name endings of a map
  // or sequence temporary.
  EXPECT_EQ(map_folder_entries(),
            (std::vector<std::string>{".hidden_xplor.map.part", "busy.quorbit-lock", "busy_normalised.map.part",
                                      "busy_xplor.map.part", "m.map", "m.map.part", "notes.txt.part",
                                      "run1.zarnpdbsequence", "run2_trace_coot.pdb.part", "zarnbatch-record.txt",
                                      "zarncomplete.sh", "zarnsetup.inp", "zarnsetup.log", "zarnsetup.sh"}));
}

TEST_F(PrepareFilesTest, SequenceWithoutLettersIsRefusedBeforeAnythingIsWritten) {
  const std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  // Three ways to end up with nothing: only digits and a star, only white space, and letters that
  // are not among the twenty. B, X and Z are dropped like any other character, not replaced by an
  // amino acid.
  for (const char* typed : {"12345 *", "  \n\t", "BXZ"}) {
    PrepareRequest empty = request(path);
    empty.sequence_text = typed;
    PrepareResult result = prepare_files(empty, view_);
    EXPECT_FALSE(result.succeeded) << typed;
    EXPECT_EQ(result.log_text, "\n\nPROBLEM: The sequence holds none of the twenty amino-acid "
                               "letters (ACDEFGHIKLMNPQRSTVWY): paste the protein's sequence in "
                               "one-letter code.");
    EXPECT_EQ(result.prepare_button, ButtonChange::deactivate);
  }
  EXPECT_TRUE(view_.sequences.empty());  // what was typed stays to be mended
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{"m.map"});
}

// A bare file name has an empty parent path, so the map folder has to come from the working
// folder. The log still shows the name as it was given, but the folder in full.
TEST_F(PrepareFilesTest, MapNamedWithoutAFolderIsTakenInTheWorkingFolder) {
  map("m.map", testing::xplor_map({1, -1, 1, -1}));
  const fs::path before = fs::current_path();
  fs::current_path(map_folder_);
  PrepareResult result = prepare_files(request("m.map"), view_);
  // The working folder belongs to the whole process, so it is put back before any check; an ASSERT
  // that leaves the test early cannot carry it over to later tests.
  fs::current_path(before);

  const std::string here = fs::canonical(map_folder_).string();
  EXPECT_TRUE(result.succeeded) << result.problem;
  EXPECT_EQ(view_.logs.front(), "Selected: m.map\nMap folder: " + here + "\nMap file: m.map\n"
                                "The ZARN files are being prepared in " + here + "\n");
  ASSERT_TRUE(result.prepared);
  EXPECT_EQ(result.prepared->map_folder, here);
}

// An empty map path means that nothing was chosen. No text is shown and no button changes, unlike
// the refusals above, which replace the log.
TEST_F(PrepareFilesTest, WithoutAChosenMapNothingChanges) {
  PrepareResult result = prepare_files(request(""), view_);
  EXPECT_FALSE(result.succeeded);
  EXPECT_TRUE(view_.logs.empty());
  EXPECT_EQ(result.prepare_button, ButtonChange::unchanged);
  EXPECT_EQ(result.mainrun_button, ButtonChange::unchanged);
  EXPECT_EQ(map_folder_entries(), std::vector<std::string>{});
}

// Starts Main Run from a forked copy of this process, kills that copy, and then checks that the
// complete run still finishes. The run must not depend on its starter being alive.
TEST_F(PrepareFilesTest, MainRunGoesOnAfterTheStartingProcessIsKilled) {
  PrepareResult prepared = prepare_files(request(map("m.map", testing::xplor_map({1, -1, 1, -1}))), view_);
  ASSERT_TRUE(prepared.prepared) << prepared.problem;
  // Removes the record of the setup run, so that the one awaited at the end can only come from the
  // complete run.
  fs::remove(in_maps("zarnbatch-record.txt"));
  // The complete run finishes only once the starting process is gone.
  setenv("QUORBIT_STUB_WAIT_FOR", in_maps("killed").c_str(), 1);

  int log_pipe[2];
  ASSERT_EQ(pipe(log_pipe), 0);
  pid_t quorbit = fork();
  ASSERT_GE(quorbit, 0);
  if (quorbit == 0) {
    // Stands for the program: starts Main Run, reports, and is killed.
    MainRunResult run = main_run(*prepared.prepared);
    // The child cannot report through test macros, as its copy of the results is lost, so it sends
    // the outcome and the log text through the pipe for the parent to check.
    std::string report = (run.started ? "started\n" : "failed\n") + run.log_text;
    ssize_t ignored = write(log_pipe[1], report.data(), report.size());
    (void)ignored;
    close(log_pipe[1]);
    // SIGKILL cannot be caught, so the child ends here without running destructors. It neither
    // removes the temporary folder it shares with the parent nor goes on with the remaining tests.
    raise(SIGKILL);
  }
  // The parent closes its own write end, or the reading below would not reach end of file. The
  // same holds for the background run: it is still waiting for "killed", so main_run must not let
  // it keep the pipe open.
  close(log_pipe[1]);
  std::string report;
  char buffer[512];
  // Reads until end of file, as one read may return only part of the report.
  for (ssize_t got; (got = read(log_pipe[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(got));
  close(log_pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(quorbit, &status, 0), quorbit);
  // Confirms that the child died from a signal and did not exit in the ordinary way, which is what
  // the test is about.
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(report, "started\n" + prepared.log_text + kPosixRunningLine);
  // Only now may the stub finish: the starter is dead and has been waited for, so the record that
  // follows was written without it.
  testing::write_file(in_maps("killed"), "");
  EXPECT_EQ(wait_for_file(in_maps("zarnbatch-record.txt")), stub_record("run1.zarn complete", ""));
  EXPECT_EQ(read_file(in_maps("zarncomplete.log")), "zarnbatch stub: run1.zarn complete\n");
}

// The PreparedRun is filled in by hand with a script path that was never written. main_run has to
// check for the script itself, since files can vanish between the two steps.
TEST_F(PrepareFilesTest, MainRunWithoutItsScriptReportsInsteadOfRunning) {
  PreparedRun gone{folder(), in_maps("zarncomplete.sh"), "closing text\n"};
  MainRunResult run = main_run(gone);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.problem, "The complete-run script " + in_maps("zarncomplete.sh") +
                             " is missing; please prepare the files again.");
  // The earlier log text is kept and the problem is added after it, in the same form as a problem
  // found at the end of Prepare Files.
  EXPECT_EQ(run.log_text, "closing text\n\nPROBLEM: " + run.problem + "\n");
}

}  // namespace
}  // namespace quorbit::run
