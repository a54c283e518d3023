// Coot-ready copies: the whole text of a small model's copy, and the files
// that must be refused.
#include "crystal/coot_model.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quorbit::crystal {
namespace {

using testing::on_disk;
using testing::read_file;
using testing::write_file;

// Chain A comes back after chain B with a water, and one residue has an
// insertion code.
constexpr char kModel[] =
    "REMARK   3 STAND-IN MODEL\n"
    "ATOM      1  N   ALA A  15      11.104   6.134  -6.504  1.00 20.00           N\n"
    "ATOM      2  CA  ALA A  15      11.639   6.071  -5.147  1.00 20.00           C\n"
    "ATOM      3  CA  SER A  17A     17.010   8.400  -1.900  1.00 22.00           C\n"
    "ATOM      4  CA  LEU A   3      20.120   9.600   0.330  1.00 23.00           C\n"
    "TER       5      LEU A   3\n"
    "ATOM      6  CA  VAL B 203       1.500  -2.250   4.125  1.00 30.00           C\n"
    "TER       7      VAL B 203\n"
    "HETATM    8  O   HOH A 999      30.000  30.000  30.000  1.00 40.00           O\n"
    "END\n";

std::string padded(const std::string& line) { return line + std::string(80 - line.size(), ' ') + "\n"; }

TEST(CootReadyCopy, CarriesTheCellAndSpaceGroupAndNumbersResiduesFromOneWithinEachChain) {
  testing::TempFolder folder;
  write_file(folder.file("run1_trace.pdb"), kModel);
  CellSymmetry symmetry{{61.2, 72.5, 83.75, 90.0, 101.5, 90.0}, 4};
  Status written = write_coot_ready(folder.file("run1_trace.pdb"), folder.file("copy.pdb"), symmetry);
  ASSERT_TRUE(written) << written.problem();
  const std::string expected =
      std::string("REMARK   3 STAND-IN MODEL\n") +  // remarks stay as they were
      padded("CRYST1   61.200   72.500   83.750  90.00 101.50  90.00 P 1 21 1") +
      padded("ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00 20.00           N") +
      padded("ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  1.00 20.00           C") +
      padded("ATOM      3  CA  SER A   2      17.010   8.400  -1.900  1.00 22.00           C") +
      padded("ATOM      4  CA  LEU A   3      20.120   9.600   0.330  1.00 23.00           C") +
      padded("TER       5      LEU A   3") +
      padded("ATOM      6  CA  VAL B   1       1.500  -2.250   4.125  1.00 30.00           C") +
      padded("TER       7      VAL B   1") +
      padded("HETATM    8  O   HOH A   4      30.000  30.000  30.000  1.00 40.00           O") +
      padded("END");
  EXPECT_EQ(read_file(folder.file("copy.pdb")), on_disk(expected));
  EXPECT_EQ(read_file(folder.file("run1_trace.pdb")), kModel);  // the original is left alone
}

TEST(CootReadyCopy, RefusesFilesThatAreCutShortEmptyOrWithoutAtomsAndWritesNothing) {
  const std::string model = kModel;
  struct Case {
    std::string bytes;
    int space_group;
    std::string problem;
  } cases[] = {
      // Cut inside the coordinates of an atom: gemmi alone would read a
      // shorter number there.
      {model.substr(0, model.find("-1.900") + 3), 1,
       "No Coot-ready copy of in.pdb: it ends in the middle of a line, as a file does whose "
       "writing stopped."},
      {"", 1, "No Coot-ready copy of in.pdb: the file is empty."},
      {"REMARK   3 NOTHING YET\nEND\n", 1, "No Coot-ready copy of in.pdb: it holds no atoms."},
      {"ATOM      1  CA  ALA A  15      11.1\n", 1,
       "No Coot-ready copy of in.pdb: it cannot be read as PDB (Problem in line 1: The line is "
       "too short to be correct:)."},
      {kModel, 9999,
       "No Coot-ready copy of in.pdb: the map's space group number 9999 names no space group."},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    write_file(folder.file("in.pdb"), c.bytes);
    Status written =
        write_coot_ready(folder.file("in.pdb"), folder.file("in_coot.pdb"), {{10, 10, 10, 90, 90, 90}, c.space_group});
    EXPECT_EQ(written.problem(), c.problem) << c.bytes;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.pdb"}) << c.bytes;
  }
}

TEST(CootReadyCopy, KeepsAnOlderCopyWhenTheNewOneIsRefused) {
  testing::TempFolder folder;
  write_file(folder.file("in.pdb"), "ATOM      1  CA  ALA A  15      11.1");
  write_file(folder.file("in_coot.pdb"), "older copy\n");
  EXPECT_FALSE(write_coot_ready(folder.file("in.pdb"), folder.file("in_coot.pdb"), {}));
  EXPECT_EQ(read_file(folder.file("in_coot.pdb")), "older copy\n");
}

TEST(CootReadyNames, EndInCootPdb) {
  const std::pair<const char*, const char*> names[] = {
      {"run1_trace.pdb", "run1_trace_coot.pdb"},
      {"RUN1_EXPAND.PDB", "RUN1_EXPAND_coot.pdb"},
      {"model", "model_coot.pdb"},
  };
  for (const auto& [name, copy] : names) {
    EXPECT_EQ(coot_ready_name(name), copy);
    EXPECT_TRUE(is_coot_ready_name(copy));
    EXPECT_FALSE(is_coot_ready_name(name));
  }
}

TEST(SpaceGroupNames, FollowTheNumbersOfMapHeaders) {
  const std::pair<int, const char*> groups[] = {
      {1, "P 1"}, {4, "P 1 21 1"}, {19, "P 21 21 21"}, {96, "P 43 21 2"}, {0, "P 1"}, {231, ""}, {-3, ""},
  };
  for (const auto& [number, name] : groups) EXPECT_EQ(space_group_name(number), name) << number;
}

}  // namespace
}  // namespace quorbit::crystal
