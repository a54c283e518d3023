// quorbit-prepare --main-run --follow and --coot-ready, run as a user would:
// the built command beside the stand-in batch program, which writes the
// complete run's PDB files a second apart, or crashes while writing one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <vector>

#include "command_runner.h"
#include "fixture_maps.h"
#include "tests/crystal/judge_fixtures.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;

// The Coot-ready copy of the stand-in's model with the fixture map's cell.
std::string padded(const std::string& line) { return line + std::string(80 - line.size(), ' ') + "\n"; }
const std::string kCootCopy =
    "REMARK   3 STAND-IN MODEL\n" +
    padded("CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1") +
    padded("ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00 20.00           N") +
    padded("ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  1.00 20.00           C") +
    padded("ATOM      3  CA  GLY A   2      14.300   7.150  -3.220  1.00 21.50           C") +
    padded("ATOM      4  CA  SER A   3      17.010   8.400  -1.900  1.00 22.00           C") +
    padded("ATOM      5  CA  LEU A   4      20.120   9.600   0.330  1.00 23.00           C") +
    padded("TER       6      LEU A   4") +
    padded("ATOM      7  CA  VAL B   1       1.500  -2.250   4.125  1.00 30.00           C") +
    padded("ATOM      8  CA  ILE B   2       4.750  -3.500   6.000  1.00 31.00           C") +
    padded("TER       9      ILE B   2") +
    padded("HETATM   10  O   HOH A   5      30.000  30.000  30.000  1.00 40.00           O") +
    padded("END");

// Times of day and durations differ from run to run.
std::string without_times(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::size_t line_index(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  ADD_FAILURE() << "no line \"" << line << "\"";
  return lines.size();
}

class FollowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_folder_ = root_.path() / "maps";
    program_folder_ = root_.path() / "program";
    fs::create_directories(map_folder_);
    fs::create_directories(program_folder_);
    fs::copy_file(QUORBIT_PREPARE, program_folder_ / "quorbit-prepare");
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_folder_ / "zarnbatch");
    testing::write_file(in_maps("seq.txt"), "MKVGS\n");
    testing::write_file(in_maps("m.map"), testing::xplor_map({1, -1, 1, -1}));
    setenv("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand", 1);
    setenv("QUORBIT_STUB_STAGE_MS", "1000", 1);
    unsetenv("QUORBIT_STUB_CRASH_AFTER");
    unsetenv("QUORBIT_STUB_PAUSE_MS");
  }

  std::string in_maps(const std::string& name) const { return (map_folder_ / name).string(); }

  Outcome run(const std::vector<std::string>& arguments) const {
    const std::string out = root_.file("stdout"), err = root_.file("stderr");
    const std::string program = (program_folder_ / "quorbit-prepare").string();
    return finish_command(start_command(program, arguments, "/dev/null", out, err), out, err);
  }

  Outcome follow() const {
    return run({"--map", in_maps("m.map"), "--id", "run1", "--sequence", in_maps("seq.txt"),
                "--main-run", "--follow"});
  }

  testing::TempFolder root_;
  fs::path map_folder_, program_folder_;
};

constexpr char kPlainOne[] =
    "The X-PLOR map gives no space group: the Coot-ready copies say P 1, with the map's cell.";

// The figures of the stand-in's model, whose map has no resolution given.
std::string unjudged(const std::string& stage) {
  return stage + ": 6 residues in 2 fragments, longest 4; 3 match the sequence (60% of 5); no map-model "
                 "correlation without the data's resolution";
}

TEST_F(FollowCommandTest, PrintsTheRunsFilesInOrderCopiesThemForCootAndEndsWithTheRun) {
  Outcome outcome = follow();
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  const std::vector<std::string> lines = lines_of(without_times(outcome.out));
  ASSERT_GE(lines.size(), 2u) << outcome.out;
  // After the log of Prepare Files and the running line of Main Run:
  const std::size_t running = line_index(lines, "zarnbatch running & may take several hours - check the system monitor.");
  EXPECT_EQ(lines[running + 1], "Complete run: running for 0 h 00 min.");
  std::size_t last_new = running;
  for (const char* stage : {"trace", "extend", "expand"}) {
    const std::string name = std::string("run1_") + stage;
    const std::size_t appeared = line_index(lines, "New PDB file at T: " + name + ".pdb (\"" + stage + "\")");
    EXPECT_GT(appeared, last_new) << stage;
    EXPECT_GT(line_index(lines, "Coot-ready copy written: " + name + "_coot.pdb (P 1)."), appeared);
    EXPECT_EQ(read_file(in_maps(name + "_coot.pdb")), kCootCopy) << stage;
    EXPECT_EQ(line_index(lines, unjudged(stage)),
              line_index(lines, "Coot-ready copy written: " + name + "_coot.pdb (P 1).") + 1);
    last_new = appeared;
  }
  EXPECT_LT(line_index(lines, kPlainOne), line_index(lines, "Coot-ready copy written: run1_trace_coot.pdb (P 1)."));
  EXPECT_EQ(lines.back(),
            "Complete run: finished after T with exit status 0; it reached its last stage, \"expand\".");
  EXPECT_EQ(lines.size(), running + 2 + 3 * 3 + 2);  // nothing more: each line once
}

// The run's file stays half written for looks on end: it is copied once,
// whole, and not first in part.
TEST_F(FollowCommandTest, AFileWhoseWriterPausedIsCopiedOnceWhole) {
  setenv("QUORBIT_STUB_PDB_STAGES", "trace", 1);
  setenv("QUORBIT_STUB_PAUSE_MS", "2500", 1);
  Outcome outcome = follow();
  const std::string out = without_times(outcome.out);
  std::size_t copies = 0;
  for (const std::string& line : lines_of(out)) copies += line.rfind("Coot-ready copy", 0) == 0;
  EXPECT_EQ(copies, 1u) << out;
  line_index(lines_of(out), "Coot-ready copy written: run1_trace_coot.pdb (P 1).");
  EXPECT_EQ(read_file(in_maps("run1_trace_coot.pdb")), kCootCopy);
}

// A helix of 20 residues and its density to 2 Angstrom as a CCP4 map; the
// run builds 6 residues, then 12, then all 20 in two chains.
TEST_F(FollowCommandTest, EachModelGetsItsFiguresInTheOrderTheRunWritesThem) {
  const std::string sequence = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNW";
  std::vector<testing::FixtureAtom> atoms;
  for (int p = 1; p <= 20; ++p)
    for (const auto& a : testing::helix_residue(p <= 14 ? "A" : "B", p, gemmi::expand_protein_one_letter(sequence[size_t(p - 1)]),
                                                p, 12.0, 14.0, 4.0))
      atoms.push_back(a);
  const std::string cell = "CRYST1   36.000   38.000   40.000  90.00  90.00  90.00 P 1           1";
  testing::write_model_ccp4(in_maps("helix.ccp4"), testing::pdb_text(atoms, cell), 2.0);
  testing::write_file(in_maps("helix.seq"), sequence + "\n");
  const fs::path models = root_.path() / "models";
  fs::create_directories(models);
  const auto first = [&](int count) {
    std::vector<testing::FixtureAtom> some;
    for (const auto& a : atoms)
      if (a.number <= count) some.push_back(a);
    return testing::pdb_text(some, "");
  };
  testing::write_file((models / "trace.pdb").string(), first(6));
  testing::write_file((models / "extend.pdb").string(), first(12));
  testing::write_file((models / "expand.pdb").string(), first(20));
  setenv("QUORBIT_STUB_MODELS", models.string().c_str(), 1);
  Outcome outcome = run({"--map", in_maps("helix.ccp4"), "--id", "run1", "--sequence", in_maps("helix.seq"),
                         "--main-run", "--follow", "--resolution", "2"});
  unsetenv("QUORBIT_STUB_MODELS");
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  const std::vector<std::string> lines = lines_of(without_times(outcome.out));
  const struct {
    const char* stage;
    const char* figures;
  } expected[] = {
      {"trace", "trace: 6 residues in 1 fragment, longest 6; 6 match the sequence (13% of 48); "},
      {"extend", "extend: 12 residues in 1 fragment, longest 12; 12 match the sequence (25% of 48); "},
      {"expand", "expand: 20 residues in 2 fragments, longest 14; 20 match the sequence (42% of 48); "},
  };
  std::size_t previous = 0;
  for (const auto& e : expected) {
    const std::size_t copied =
        line_index(lines, std::string("Coot-ready copy written: run1_") + e.stage + "_coot.pdb (P 1).");
    ASSERT_LT(copied + 1, lines.size());
    const std::string& line = lines[copied + 1];
    EXPECT_EQ(line.substr(0, std::string(e.figures).size()), e.figures) << line;
    EXPECT_TRUE(std::regex_match(line, std::regex(".*; map-model correlation (0\\.9[0-9]|1\\.00)"))) << line;
    EXPECT_GT(copied, previous) << e.stage;
    previous = copied;
  }
}

TEST_F(FollowCommandTest, ACrashEndsWithItsStatusAndTheCutFileIsNotCopied) {
  setenv("QUORBIT_STUB_CRASH_AFTER", "trace", 1);
  Outcome outcome = follow();
  EXPECT_EQ(outcome.exit_status, 128 + 6) << outcome.err;  // the shell's status for SIGABRT
  const std::vector<std::string> lines = lines_of(without_times(outcome.out));
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(line_index(lines, "New PDB file at T: run1_trace.pdb (\"trace\")"),
            line_index(lines, "New PDB file at T: run1_extend.pdb (\"extend\")"));
  line_index(lines, "Coot-ready copy written: run1_trace_coot.pdb (P 1).");
  line_index(lines,
             "No Coot-ready copy of run1_extend.pdb: it ends in the middle of a line, as a file "
             "does whose writing stopped.");
  EXPECT_EQ(lines.back(),
            "Complete run: FAILED after T with exit status 134; it reached \"extend\" but wrote no "
            "\"expand\" file.");
  EXPECT_EQ(read_file(in_maps("run1_trace_coot.pdb")), kCootCopy);
  EXPECT_FALSE(fs::exists(in_maps("run1_extend_coot.pdb")));
}

TEST_F(FollowCommandTest, CootReadyNeedsOnlyTheFileAndTheMap) {
  testing::write_file(in_maps("model.pdb"),
                      "ATOM      1  CA  ALA A  15      11.639   6.071  -5.147  1.00 20.00           C\n");
  // A file with no END record is copied once it has stopped changing: two
  // looks a second apart.
  Outcome done = run({"--coot-ready", in_maps("model.pdb"), "--map", in_maps("m.map")});
  EXPECT_EQ(done.exit_status, 0) << done.err;
  EXPECT_EQ(done.out, std::string(kPlainOne) +
                          "\nCoot-ready copy written: model_coot.pdb (P 1). model.pdb had stopped changing "
                          "(no END record).\n");
  EXPECT_NE(read_file(in_maps("model_coot.pdb")).find("ALA A   1"), std::string::npos);
  testing::write_file(in_maps("whole.pdb"), read_file(in_maps("model.pdb")) + "END\n");
  done = run({"--coot-ready", in_maps("whole.pdb"), "--map", in_maps("m.map")});
  EXPECT_EQ(done.out, std::string(kPlainOne) + "\nCoot-ready copy written: whole_coot.pdb (P 1). whole.pdb ends with END.\n");

  // The copy's name taken by the map, or by the model itself.
  const std::string map_bytes = read_file(in_maps("m.map"));
  testing::write_file(in_maps("model_coot.pdb"), map_bytes);
  fs::remove(in_maps("whole_coot.pdb"));
  fs::create_symlink("whole.pdb", in_maps("whole_coot.pdb"));

  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } failures[] = {
      {{"--coot-ready", in_maps("gone.pdb"), "--map", in_maps("m.map")}, 1,
       "quorbit-prepare: Cannot read " + in_maps("gone.pdb") + ": No such file or directory.\n"},
      {{"--coot-ready", in_maps("model.pdb"), "--map", in_maps("model_coot.pdb")}, 1,
       "quorbit-prepare: No Coot-ready copy of model.pdb: the copy, model_coot.pdb, would be written over the "
       "map.\n"},
      {{"--coot-ready", in_maps("whole.pdb"), "--map", in_maps("m.map")}, 1,
       "quorbit-prepare: No Coot-ready copy of whole.pdb: the copy, whole_coot.pdb, would be written over the "
       "model itself.\n"},
      {{"--coot-ready", in_maps("model.pdb")}, 2,
       "quorbit-prepare: Please give the map with --map PATH.\nTry quorbit-prepare --help.\n"},
      {{"--coot-ready", in_maps("model.pdb"), "--map", in_maps("m.map"), "--id", "run1"}, 2,
       "quorbit-prepare: --coot-ready takes only --map.\nTry quorbit-prepare --help.\n"},
      {{"--map", in_maps("m.map"), "--id", "r", "--sequence", in_maps("seq.txt"), "--follow"}, 2,
       "quorbit-prepare: --follow needs --main-run.\nTry quorbit-prepare --help.\n"},
  };
  for (const auto& f : failures) {
    Outcome outcome = run(f.arguments);
    EXPECT_EQ(outcome.exit_status, f.status);
    EXPECT_EQ(outcome.err, f.err);
  }
  EXPECT_EQ(read_file(in_maps("model_coot.pdb")), map_bytes);
  EXPECT_TRUE(fs::is_symlink(in_maps("whole_coot.pdb")));
}

}  // namespace
}  // namespace quorbit::run
