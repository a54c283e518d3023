// The headless command, run as a user would: the built quorbit-prepare
// copied with the stand-in batch program into a program folder, on the same
// tiny maps as the workflow tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;

struct Outcome {
  int exit_status = -1;
  std::string out;
  std::string err;
};

constexpr char kRefusalText[] =
    "\n\nPROBLEM: axes are in the wrong order or map file format is incorrect. \n\n"
    "Re-calculate the map with CCP4 defaults.";
constexpr char kCheckFilesLine[] =
    "Check new files in the map folder before clicking the Main Run button.\n";

class PrepareCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_folder_ = root_.path() / "maps";
    program_folder_ = root_.path() / "program folder";
    fs::create_directories(map_folder_);
    fs::create_directories(program_folder_);
    fs::copy_file(QUORBIT_PREPARE, program_folder_ / "quorbit-prepare");
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_folder_ / "zarnbatch");
    testing::write_file(in_maps("seq.txt"), ">chain A\nmkv gs\n");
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
    const std::string in = root_.file("stdin"), out = root_.file("stdout"),
                      err = root_.file("stderr");
    testing::write_file(in, input);
    const std::string program = (program_folder_ / "quorbit-prepare").string();
    pid_t child = fork();
    if (child == 0) {
      int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                   open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
      for (int i = 0; i < 3; ++i) dup2(fds[i], i);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(126);
    }
    Outcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    return outcome;
  }

  std::vector<std::string> prepare_arguments(const std::string& map_path) const {
    return {"--map", map_path, "--id", "run1", "--sequence", in_maps("seq.txt")};
  }

  std::string opening(const std::string& file) const {
    return "Selected: " + in_maps(file) + "\nMap folder: " + map_folder_.string() +
           "\nMap file: " + file + "\nThe ZARN files have been prepared in " +
           map_folder_.string() + "\n";
  }

  testing::TempFolder root_;
  fs::path map_folder_;
  fs::path program_folder_;
};

TEST_F(PrepareCommandTest, PreparesAndRunsTheSetupStep) {
  std::string path = map("m.map", testing::xplor_map({1, -1, 1, -1}));
  Outcome outcome = run(prepare_arguments(path));

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, opening("m.map") +
                             "The map is in X-PLOR format and will be normalised, if necessary.\n" +
                             kCheckFilesLine);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKVGS\n");
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "m.map\nno\n1.4");
  EXPECT_EQ(read_file(in_maps("zarnsetup.log")), "zarnbatch stub: run1 setup\n");
}

TEST_F(PrepareCommandTest, ReadsTheSequenceFromStandardInputAndSkipsTheSetupWhenAsked) {
  std::string path = map("m.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}));
  std::vector<std::string> arguments = {"--map", path, "--id", "run1", "--sequence", "-",
                                        "--cutoff", "1.45", "--no-setup"};
  Outcome outcome = run(arguments, "mkv\n");

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            opening("m.ccp4") +
                "The map will be converted from CCP4 to X-PLOR format and normalised.\n" +
                kCheckFilesLine);
  EXPECT_EQ(read_file(in_maps("run1.zarnpdbsequence")), "1\nMKV\n");
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "run1_normalised.map\nno\n1.5");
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
  ASSERT_GE(outcome.out.size(), running.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - running.size()), running);
  const std::string complete_log = in_maps("zarncomplete.log");
  for (int i = 0; i < 3000 && read_file(complete_log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(complete_log), "zarnbatch stub: run1.zarn complete\n");
}

TEST_F(PrepareCommandTest, RefusedMapExitsWithTheSentenceOnStandardError) {
  std::string path = map("r.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 4}, 1, 1, 3));
  Outcome outcome = run(prepare_arguments(path));

  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.out, opening("r.ccp4") + kRefusalText + "\n");
  EXPECT_EQ(outcome.err.rfind("quorbit-prepare: ", 0), 0u) << outcome.err;
  EXPECT_FALSE(fs::exists(in_maps("zarnsetup.inp")));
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
  EXPECT_EQ(failing.out.find("zarnbatch running"), std::string::npos);
  unsetenv("QUORBIT_STUB_EXIT");

  // No batch program beside the command.
  fs::remove(program_folder_ / "zarnbatch");
  Outcome missing = run(prepare_arguments(path));
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "quorbit-prepare: The ZARN batch program was not found at " +
                             (program_folder_ / "zarnbatch").string() +
                             ", so the setup run was not started; put it beside Quorbit and "
                             "prepare the files again.\n");
}

TEST_F(PrepareCommandTest, WrongOptionsExitWithStatusTwo) {
  const std::string map_path = in_maps("m.map");
  const std::string sequence = in_maps("seq.txt");
  const struct {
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
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(PrepareCommandTest, WalksThroughTheExamples) {
  const fs::path examples = QUORBIT_EXAMPLES_FOLDER;
  fs::copy_file(examples / "example_ccp4.map", map_folder_ / "example_ccp4.map");
  Outcome outcome = run({"--map", in_maps("example_ccp4.map"), "--id", "example1", "--sequence",
                         (examples / "example_sequence.txt").string()});

  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(read_file(in_maps("example1.zarnpdbsequence")),
            "1\n"
            "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNLSGAEKAVQVKVK\n"
            "ALPDAQFEVVHSLAKWKRQTLGQHDFSAGEGLYTHMKALRPDEDRLSPLH\n");
  EXPECT_TRUE(fs::exists(in_maps("example1_xplor.map")));
  EXPECT_EQ(read_file(in_maps("zarnsetup.inp")), "example1_normalised.map\nno\n1.4");
}

TEST_F(PrepareCommandTest, HelpExplainsTheCommand) {
  Outcome outcome = run({"--help"});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out.rfind("Usage: quorbit-prepare --map PATH --id ID --sequence FILE", 0), 0u);
  EXPECT_NE(outcome.out.find("zarnbatch, must be in the same folder"), std::string::npos);
}

}  // namespace
}  // namespace quorbit::run
