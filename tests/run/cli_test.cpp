// The headless command, run as a user would: the built quorbit-prepare
// copied with the stand-in batch program into a program folder, on the same
// tiny maps as the workflow tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;

// Goes to standard output between the opening text and the reason when a map is refused. It has no
// final line feed; the reason that follows brings its own.
constexpr char kRefusalText[] =
    "\n\nPROBLEM: axes are in the wrong order or map file format is incorrect. \n\n"
    "Re-calculate the map with CCP4 defaults.";
// Ends the log when no complete run was asked for, whether or not the setup step ran.
constexpr char kCheckFilesLine[] =
    "Check new files in the map folder before clicking the Main Run button.\n";

// Runs the real command as a child process on files in a temporary folder. The command and the
// stub zarnbatch are copied side by side, because the command looks for the batch program in its
// own folder. run() is start() followed by finish(); tests that need two commands at once, or have
// to kill one, call the two themselves. The maps have a folder of their own, so its listing shows
// just the inputs and what the command made.
class PrepareCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_folder_ = root_.path() / "maps";
    // The blank is in the name on purpose of the checks: a path used unquoted in a shell script
    // would fall apart here.
    program_folder_ = root_.path() / "program folder";
    fs::create_directories(map_folder_);
    fs::create_directories(program_folder_);
    fs::copy_file(QUORBIT_PREPARE, program_folder_ / "quorbit-prepare");
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_folder_ / "zarnbatch");
    // Header, lower case and blank are all to be cleaned away: the file made from this holds
    // MKVGS.
    testing::write_file(in_maps("seq.txt"), ">chain A\nmkv gs\n");
    // The stub is steered through the environment, which child processes inherit. The variables
    // belong to the test process and would outlast a test that stopped before unsetting them.
    unsetenv("QUORBIT_STUB_EXIT");
    unsetenv("QUORBIT_STUB_WAIT_FOR");
  }

  std::string in_maps(const std::string& name) const { return (map_folder_ / name).string(); }
  std::string map(const std::string& name, const std::string& bytes) const {
    testing::write_file(in_maps(name), bytes);
    return in_maps(name);
  }

  // Runs the copied command with `arguments`, standard input from `input`.
  Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") const {
    return finish(start(arguments, input));
  }

  // Starts the copied command without waiting for it; `tag` keeps apart the
  // outputs of commands that run at the same time.
  pid_t start(const std::vector<std::string>& arguments, const std::string& input = "",
              const std::string& tag = "") const {
    // The three streams are kept in root_, outside the map folder, so they never show up in its
    // listing.
    const std::string in = root_.file("stdin" + tag), out = root_.file("stdout" + tag),
                      err = root_.file("stderr" + tag);
    testing::write_file(in, input);
    const std::string program = (program_folder_ / "quorbit-prepare").string();
    return start_command(program, arguments, in, out, err);
  }

  // The tag must be the one given to start(); with another, the outputs of a different command
  // would be read.
  Outcome finish(pid_t child, const std::string& tag = "") const {
    return finish_command(child, root_.file("stdout" + tag), root_.file("stderr" + tag));
  }

  // No cut-off is given, so tests using these arguments expect the default, 1.4.
  std::vector<std::string> prepare_arguments(const std::string& map_path) const {
    return {"--map", map_path, "--id", "run1", "--sequence", in_maps("seq.txt")};
  }

  // The log as the command streams it: the opening text while the files
  // are being prepared, then from the line that changes once they are.
  std::string opening(const std::string& file) const {
    return "Selected: " + in_maps(file) + "\nMap folder: " + map_folder_.string() +
           "\nMap file: " + file + "\nThe ZARN files are being prepared in " +
           map_folder_.string() + "\n";
  }
  // Kept apart from opening() because the log of a refused map stops before this line.
  std::string prepared() const {
    return "The ZARN files have been prepared in " + map_folder_.string() + "\n";
  }

  // A process still writing below this folder has to end before the fixture does.
  testing::TempFolder root_;
  fs::path map_folder_;
  fs::path program_folder_;
};

TEST_F(PrepareCommandTest, PreparesAndRunsTheSetupStep) {
  // The four values have mean 0 and standard deviation 1, so the map counts as normalised already
  // and is read as it is. Maps with the values 1, 2, 3, 4 get a run1_normalised.map instead.
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  Outcome outcome = run(prepare_arguments(path));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, opening("m.map") + prepared() +
                             "The map is in X-PLOR format and will be normalised, if necessary.\n"
                             "ZARN will read the map as it is, m.map: it needs no normalisation.\n"
                             "ZARN will use the density cut-off 1.4.\n" +
                             kCheckFilesLine);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKVGS\n");
  // The three answers stand one to a line, with no line feed after the last; the comparison is
  // exact.
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "m.map\nno\n1.4");
  EXPECT_EQ(read_file(in_maps("zarnsetup.log")), "zarnbatch stub: run1 setup\n");
}

TEST_F(PrepareCommandTest, ReadsTheSequenceFromStandardInputAndSkipsTheSetupWhenAsked) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  // "1.50" is accepted and written as 1.5, since its second decimal is zero; "1.45" is refused in
  // the test of wrong options.
  std::vector<std::string> arguments = {"--map", path, "--id", "run1", "--sequence", "-",
                                        "--cutoff", "1.50", "--no-setup"};
  Outcome outcome = run(arguments, "mkv\n");

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            opening("m.ccp4") + prepared() +
                "The map will be converted from CCP4 to X-PLOR format and normalised.\n"
                "ZARN will read the normalised map, run1_normalised.map.\n"
                "ZARN will use the density cut-off 1.5.\n" +
                kCheckFilesLine);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKV\n");
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.5");
  // --no-setup leaves out only the run: the script is still written, and the missing log shows
  // that it was not started.
  EXPECT_TRUE(fs::exists(in_maps("zarnsetup.sh")));
  EXPECT_FALSE(fs::exists(in_maps("zarnsetup.log")));
}

TEST_F(PrepareCommandTest, StartsTheCompleteRunWhenAsked) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  std::vector<std::string> arguments = prepare_arguments(path);
  arguments.push_back("--main-run");
  Outcome outcome = run(arguments);

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  const std::string running = "zarnbatch running & may take several hours - check the system monitor.\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(outcome.out.size(), running.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - running.size()), running);
  const std::string complete_log = in_maps("zarncomplete.log");
  // The complete run goes on after the command has returned, so its log is awaited here: 3000
  // looks 20 ms apart, about a minute. After that the comparison below fails with what was read.
  for (int i = 0; i < 3000 && read_file(complete_log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(complete_log), "zarnbatch stub: run1.zarn complete\n");
}

TEST_F(PrepareCommandTest, RefusedMapExitsWithTheSentenceOnStandardError) {
  // The last three arguments are the axis order: axis 1 comes twice and axis 2 not at all.
  std::string path = map("r.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}, 1, 1, 3));
  Outcome outcome = run(prepare_arguments(path));

  // The same refusal has two wordings: standard error names the map's full path, while standard
  // output has the shorter sentence of the window.
  const std::string reason =
      "The CCP4 map " + path + " has axis order (1, 1, 3), which is not an order of the axes 1, 2 and 3.";
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.err, "quorbit-prepare: " + reason + "\n");
  // The window's refusal text, then the reason as in the window.
  EXPECT_EQ(outcome.out, opening("r.ccp4") + kRefusalText +
                             "\n\nPROBLEM: The map's axis order is (1, 1, 3), not an order of 1, 2 and 3.\n");
  // Only the two inputs are left: neither an output nor a temporary was made before the refusal.
  EXPECT_EQ(testing::folder_entries(map_folder_), (std::vector<std::string>{"r.ccp4", "seq.txt"}));
}

TEST_F(PrepareCommandTest, FailuresExitNonZero) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  // A bad identifier: nothing is written.
  Outcome bad_id = run({"--map", path, "--id", "my run", "--sequence", in_maps("seq.txt")});
  EXPECT_EQ(bad_id.exit_status, 1);
  EXPECT_EQ(bad_id.err,
            "quorbit-prepare: The identifier \"my run\" is not a short word: use up to 40 "
            "letters, digits, \"_\", \"-\" or \".\", without blanks, and not starting with "
            "\".\" or \"-\".\n");
  EXPECT_FALSE(fs::exists(in_maps("my run.zarnpdbsequence")));

  // A failing setup run: no complete run follows, even when asked for.
  setenv("QUORBIT_STUB_EXIT", "4", 1);
  std::vector<std::string> arguments = prepare_arguments(path);
  arguments.push_back("--main-run");
  Outcome failing = run(arguments);
  EXPECT_EQ(failing.exit_status, 1);
  EXPECT_EQ(failing.err,
            "quorbit-prepare: The setup run ended with exit status 4; see zarnsetup.log in the "
            "map folder.\n");
  // The announcement of the complete run must be missing, although --main-run was given.
  EXPECT_EQ(failing.out.find("zarnbatch running"), std::string::npos);
  // Unset before the next case, so that it fails for the missing program and not for the stub's
  // exit status.
  unsetenv("QUORBIT_STUB_EXIT");

  // No batch program beside the command.
  fs::remove(program_folder_ / "zarnbatch");
  // Only the copy in this test's program folder is gone; the stub that was built stays for the
  // other tests.
  Outcome missing = run(prepare_arguments(path));
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "quorbit-prepare: The ZARN batch program was not found at " +
                             (program_folder_ / "zarnbatch").string() +
                             ", so the setup run was not started; put it beside Quorbit and "
                             "prepare the files again.\n");
}

// Two real commands: the first holds run1 in this folder while its setup
// run lasts; the second, with another map and sequence, must neither take
// nor replace its files.
TEST_F(PrepareCommandTest, SecondRunOfTheSameIdentifierInTheFolderIsRefusedWhileTheFirstLasts) {
  // The second map's values are no shifted or scaled copy of the first's. With 5, 6, 7, 8 both
  // maps could normalise to the same numbers, and a replaced run1_normalised.map would go
  // unnoticed.
  const std::string first_map = map("a.map", testing::xplor_map({1, 2, 3, 4}));
  const std::string second_map = map("b.map", testing::xplor_map({5, 7, 9, 20}));
  testing::write_file(in_maps("seq2.txt"), "WWWW\n");
  setenv("QUORBIT_STUB_WAIT_FOR", root_.file("go").c_str(), 1);
  // The stub waits for the file "go", which keeps this command in its setup run until the test
  // writes that file. The tag keeps its outputs from being overwritten by the second command.
  const pid_t first = start(prepare_arguments(first_map), "", "-first");
  // The setup run has begun: every file of the first run is in place.
  testing::wait_for_file(in_maps("zarnsetup.log"));
  // Taken before the second command starts, to be compared once both have ended.
  const std::string normalised = read_file(in_maps("run1_normalised.map"));

  Outcome second = run({"--map", second_map, "--id", "run1", "--sequence", in_maps("seq2.txt")});
  const std::string sentence =
      "run1 is being prepared in this folder by another Quorbit; wait for it to finish.";
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err, "quorbit-prepare: " + sentence + "\n");
  // The opening text is missing: the second command is refused before it announces any
  // preparation.
  EXPECT_EQ(second.out, "\n\nPROBLEM: " + sentence + "\n");

  // Must come before finish(), which would otherwise wait for a command that cannot end.
  testing::write_file(root_.file("go"), "");
  Outcome first_outcome = finish(first, "-first");
  EXPECT_EQ(first_outcome.exit_status, 0) << first_outcome.err;
  EXPECT_EQ(read_file(in_maps("run1_normalised.map")), normalised);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKVGS\n");
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.4");
  // The whole listing is compared, so a lock, a temporary or any file of the second command would
  // show. zarncomplete.sh is there although no complete run was asked for.
  EXPECT_EQ(testing::folder_entries(map_folder_),
            (std::vector<std::string>{"a.map", "b.map", "run1.zarnpdbsequence", "run1_normalised.map",
                                      "seq.txt", "seq2.txt", "zarnbatch-record.txt", "zarncomplete.sh",
                                      "zarnsetup.inp", "zarnsetup.log", "zarnsetup.sh"}));

  // Once the first has ended, the same command goes through.
  unsetenv("QUORBIT_STUB_WAIT_FOR");
  Outcome again = run({"--map", second_map, "--id", "run1", "--sequence", in_maps("seq2.txt")});
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nWWWW\n");
}

// The lock dies with its holder: a killed run blocks nobody, and what it
// left of the lock goes with the next run.
TEST_F(PrepareCommandTest, KilledRunLeavesNoLockBehind) {
  const std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  setenv("QUORBIT_STUB_WAIT_FOR", root_.file("go").c_str(), 1);
  const pid_t killed = start(prepare_arguments(path), "", "-killed");
  testing::wait_for_file(in_maps("zarnsetup.log"));
  kill(killed, SIGKILL);
  // A command killed by a signal has no exit status of its own; -1 stands for that.
  EXPECT_EQ(finish(killed, "-killed").exit_status, -1);

  // Still set, the variable would make the next command's setup run wait for "go" too, and run()
  // would not return.
  unsetenv("QUORBIT_STUB_WAIT_FOR");
  Outcome next = run(prepare_arguments(path));
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_FALSE(fs::exists(in_maps("run1.quorbit-lock")));

  // The killed run's setup run is still waiting; let it end before the
  // folder goes.
  testing::write_file(root_.file("go"), "");
  // Waits up to about a minute, without a check afterwards: this is tidying up and not part of
  // what is tested. SIGKILL went to the command alone, so its setup run lives on and still uses
  // the folder.
  for (int i = 0; i < 3000 && read_file(in_maps("zarnbatch-record.txt")).find("end\narguments") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A FIFO as the map would keep the command in open() for ever.
TEST_F(PrepareCommandTest, MapThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(in_maps("pipe.map").c_str(), 0600), 0);
  Outcome outcome = run(prepare_arguments(in_maps("pipe.map")));
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.err, "quorbit-prepare: The map " + in_maps("pipe.map") +
                             " is not a regular file (a pipe or a device), not a map file: choose a "
                             "CCP4 map or an X-PLOR (CNS) ASCII map.\n");
  // The pipe itself is still there, and nothing was written beside it.
  EXPECT_EQ(testing::folder_entries(map_folder_), (std::vector<std::string>{"pipe.map", "seq.txt"}));
}

TEST_F(PrepareCommandTest, SequenceThatIsNoSequenceIsRefusedBeforeAnythingIsWritten) {
  const std::string path = map("m.map", testing::xplor_map({1, 2, 3, 4}));
  const std::string ccp4 = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  // One letter over the limit of ten million. "A" is a valid amino-acid letter, so the length
  // alone is the reason for the refusal.
  testing::write_file(in_maps("long.txt"), std::string(10'000'001, 'A'));
  testing::write_file(in_maps("digits.txt"), "12345 *\n");
  const struct {
    // /dev/zero gives NUL bytes without end, so the command has to refuse after a limited read;
    // reading to the end first would never return.
    std::string source;
    std::string problem;
  } cases[] = {
      {"/dev/zero", "The sequence file /dev/zero holds NUL bytes, so it is not text (is it a map?): "
                    "give the sequence as text, in one-letter code."},
      {ccp4, "The sequence file " + ccp4 + " is a CCP4 map, not a sequence: give the sequence as text, in "
                                           "one-letter code."},
      {path, "The sequence file " + path + " is an X-PLOR map, not a sequence: give the sequence as text, in "
                                           "one-letter code."},
      {in_maps("long.txt"), "The sequence file " + in_maps("long.txt") +
                                " holds more than ten million characters, more than a sequence "
                                "field takes: give the sequence as text, in one-letter code."},
      {in_maps("digits.txt"), "The sequence holds none of the twenty amino-acid letters "
                              "(ACDEFGHIKLMNPQRSTVWY): paste the protein's sequence in one-letter code."},
  };
  for (const auto& c : cases) {
    Outcome outcome = run({"--map", path, "--id", "run1", "--sequence", c.source});
    EXPECT_EQ(outcome.exit_status, 1) << c.source;
    EXPECT_EQ(outcome.err, "quorbit-prepare: " + c.problem + "\n");
  }
  // Looked at once after all the cases: the five inputs are still the only files.
  EXPECT_EQ(testing::folder_entries(map_folder_),
            (std::vector<std::string>{"digits.txt", "long.txt", "m.ccp4", "m.map", "seq.txt"}));
}

TEST_F(PrepareCommandTest, WrongOptionsExitWithStatusTwo) {
  // No map is written at this path. Status 2, and not the 1 of a failed preparation, shows that
  // the options are judged before the map is looked at.
  const std::string map_path = in_maps("m.map");
  const std::string sequence = in_maps("seq.txt");
  const struct {
    // The cut-offs 0.99 and 2.5 lie on either side of the range. "1.4x" starts with a good number,
    // so the whole text has to be read as one.
    std::vector<std::string> arguments;
    const char* sentence;
  } cases[] = {
      {{}, "Please give the map with --map PATH."},
      {{"--map", map_path, "--sequence", sequence}, "Please give the run identifier with --id ID."},
      {{"--map", map_path, "--id", "r"}, "Please give the sequence with --sequence FILE."},
      {{"--map", map_path, "--id", "r", "--sequence", sequence, "--cutoff", "2.5"},
       "The cut-off \"2.5\" is not a number from 1.0 to 2.0."},
      {{"--map", map_path, "--id", "r", "--sequence", sequence, "--cutoff", "0.99"},
       "The cut-off \"0.99\" is not a number from 1.0 to 2.0."},
      {{"--map", map_path, "--id", "r", "--sequence", sequence, "--cutoff", "1.4x"},
       "The cut-off \"1.4x\" is not a number from 1.0 to 2.0."},
      // zarnsetup.inp would get 1.5 without a word.
      {{"--map", map_path, "--id", "r", "--sequence", sequence, "--cutoff", "1.45"},
       "The cut-off \"1.45\" has more than one decimal; zarnsetup.inp holds steps of 0.1, such "
       "as 1.4 or 1.5."},
      {{"--map", map_path, "--id", "r", "--sequence", sequence, "--no-setup", "--main-run"},
       "--main-run needs the setup run: leave out --no-setup."},
      {{"--map"}, "--map needs the path of a map."},
      {{"--verbose"}, "Unknown option \"--verbose\"."},
  };
  for (const auto& c : cases) {
    Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.exit_status, 2) << c.sentence;
    EXPECT_EQ(outcome.err,
              std::string("quorbit-prepare: ") + c.sentence + "\nTry quorbit-prepare --help.\n");
    // Wrong options leave standard output empty, so a script reading it gets no part of a log.
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(PrepareCommandTest, WalksThroughTheExamples) {
  // The map is copied because the files are made in the folder of the map; the sequence is only
  // read and can stay among the examples.
  const fs::path examples = QUORBIT_EXAMPLES_FOLDER;
  fs::copy_file(examples / "example_ccp4.map", map_folder_ / "example_ccp4.map");
  Outcome outcome = run({"--map", in_maps("example_ccp4.map"), "--id", "example1", "--sequence",
                         (examples / "example_sequence.txt").string()});

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  // The sequence is folded after 60 letters: its 110 letters make one line of 60 and one of 50.
  EXPECT_EQ(read_file(in_maps("example1.zarnpdbsequence")),
            "1\n"
            "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVK\n"
            "ALPDAQFEVVHSLAKWKRQTLGQHDFSAGEGLYTHMKALRPDEDRLSPLH\n");
  // The converted map stays beside the normalised one, but the setup input names only the latter.
  EXPECT_TRUE(fs::exists(in_maps("example1_xplor.map")));
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "example1_normalised.map\nno\n1.4");
}

TEST_F(PrepareCommandTest, HelpExplainsTheCommand) {
  Outcome outcome = run({"--help"});
  EXPECT_EQ(outcome.exit_status, 0);
  // rfind from position 0 can match only at the very start, so the usage line has to come first.
  EXPECT_EQ(outcome.out.rfind("Usage: quorbit-prepare --map PATH --id ID --sequence FILE", 0), 0u);
  EXPECT_NE(outcome.out.find("zarnbatch, must be in the same folder"), std::string::npos);
}

}  // namespace
}  // namespace quorbit::run
