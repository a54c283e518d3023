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

// Fills a record with spaces to the 80 columns of a PDB line and ends it with a newline, so "END"
// gains 77 spaces. The line must not be longer than 80 characters: the subtraction is unsigned and
// would wrap round to a huge count.
std::string padded(const std::string& line) { return line + std::string(80 - line.size(), ' ') + "\n"; }

// Numbers count residues in file order, whatever the old ones were. In chain A, 15 becomes 1, 17A
// becomes 2 without its insertion code, and LEU 3 stays 3 only because it comes third. Chain B
// starts again at 1, and the water that returns to chain A carries that chain's count on to 4.
TEST(CootReadyCopy, CarriesTheCellAndSpaceGroupAndNumbersResiduesFromOneWithinEachChain) {
  testing::TempFolder folder;
  write_file(folder.file("run1_trace.pdb"), kModel);
  // Group 4 with b as its unique axis, hence the one free angle in the middle. The copy must spell
  // it in full as P 1 21 1, with edges to three decimals and angles to two.
  CellSymmetry symmetry{{61.2, 72.5, 83.75, 90.0, 101.5, 90.0}, 4};
  Status written = write_coot_ready(folder.file("run1_trace.pdb"), folder.file("copy.pdb"), symmetry);
  // An assertion that ends the test here, since after a refusal there may be no copy to read
  // below.
  ASSERT_TRUE(written) << written.problem();
  // CRYST1, which the input lacks, is expected after the remark and before the first atom. Atom
  // and TER serials stay as they were, because both kinds of record go on sharing one count.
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
  // The whole text is compared, so a field that moves by one column fails as surely as a wrong
  // number does.
  EXPECT_EQ(read_file(folder.file("copy.pdb")), on_disk(expected));
  EXPECT_EQ(read_file(folder.file("run1_trace.pdb")), kModel);  // the original is left alone
}

// The records that name residues outside the atoms follow the new numbers;
// one that names a residue the model lacks (SER A 40) or has twice (GLY A 13,
// in both pieces of chain A) is left out and quoted in a remark.
constexpr char kModelWithRecords[] =
    "REMARK   3 STAND-IN MODEL\n"
    "HELIX    1   1 ALA A   12  GLY A   14  1                                   3\n"
    "HELIX    2   2 SER A   40  LEU A   44  1                                   5\n"
    "SHEET    1  S1 2 CYS A  15  CYS A  16A 0\n"
    "SHEET    2  S1 2 ILE B 204  ILE B 204 -1  O  CYS A  16A  N  ILE B 204\n"
    "SSBOND   1 CYS A   15    CYS A   16A                         1555   1555  2.04\n"
    "LINK         SG  CYS A  16A                O   HOH A 999     1555   1555  3.00\n"
    "CISPEP   1 GLY A   14    CYS A   15          0        -3.50\n"
    "CISPEP   2 GLY A   13    GLY A   14          0         5.20\n"
    "ATOM      1  N   ALA A  12      11.104   6.134  -6.504  1.00 20.00           N\n"
    "ATOM      2  CA  ALA A  12      11.639   6.071  -5.147  1.00 20.00           C\n"
    "ATOM      3  CA  GLY A  13      14.300   7.150  -3.220  1.00 21.50           C\n"
    "ATOM      4  CA  GLY A  14      17.010   8.400  -1.900  1.00 22.00           C\n"
    "ATOM      5  CA  CYS A  15      20.120   9.600   0.330  1.00 23.00           C\n"
    "ATOM      6  SG  CYS A  15      21.120   9.600   1.330  1.00 23.00           S\n"
    "ATOM      7  CA  CYS A  16A     23.120   9.600   0.330  1.00 23.00           C\n"
    "ATOM      8  SG  CYS A  16A     22.120   9.600   2.330  1.00 23.00           S\n"
    "TER       9      CYS A  16A\n"
    "ATOM     10  CA  VAL B 203       1.500  -2.250   4.125  1.00 30.00           C\n"
    "ATOM     11  CA  ILE B 204       4.750  -3.500   6.000  1.00 31.00           C\n"
    "TER      12      ILE B 204\n"
    "ATOM     13  CA  GLY A  13       7.750  -3.500   6.000  1.00 31.00           C\n"
    "TER      14      GLY A  13\n"
    "HETATM   15  O   HOH A 999      24.000   9.000   4.000  1.00 40.00           O\n"
    "END\n";

// Chain A is counted across both of its pieces: 12, 13, 14, 15 and 16A become 1 to 5, the second
// GLY 13 becomes 6 and the water 7. So old number 13 could mean 2 or 6, which is why CISPEP 2
// cannot be renumbered, while CISPEP 1, from 14 to 15, becomes 3 to 4.
TEST(CootReadyCopy, RecordsThatNameResiduesFollowTheNewNumbers) {
  testing::TempFolder folder;
  write_file(folder.file("in.pdb"), kModelWithRecords);
  Status written = write_coot_ready(folder.file("in.pdb"), folder.file("copy.pdb"), {{30, 40, 50, 90, 90, 90}, 1});
  ASSERT_TRUE(written) << written.problem();
  // The order matters: the remarks on what was left out, the renumbered records, CRYST1, then the
  // atoms. A quoted record keeps its old numbers and has only the 69 columns after "REMARK 999 ",
  // so the helix length in column 76 of HELIX 2 is lost. Where 16A becomes 5, a blank takes the
  // place of the insertion code and later columns stay put. The second TER of chain A is not
  // expected, so the water's serial drops from 15 to 14.
  const std::string expected =
      std::string("REMARK   3 STAND-IN MODEL\n") +
      padded("REMARK 999 LEFT OUT, AS THEY NAME RESIDUES THAT ARE NOT IN THE MODEL:") +
      padded("REMARK 999 HELIX    2   2 SER A   40  LEU A   44  1") +
      padded("REMARK 999 CISPEP   2 GLY A   13    GLY A   14          0         5.20") +
      padded("HELIX    1   1 ALA A    1  GLY A    3  1                                   3") +
      padded("SHEET    1  S1 2 CYS A   4  CYS A   5  0") +
      padded("SHEET    2  S1 2 ILE B   2  ILE B   2 -1  O  CYS A   5   N  ILE B   2") +
      padded("SSBOND   1 CYS A    4    CYS A    5                          1555   1555  2.04") +
      padded("LINK         SG  CYS A   5                 O   HOH A   7     1555   1555  3.00") +
      padded("CISPEP   1 GLY A    3    CYS A    4          0        -3.50") +
      padded("CRYST1   30.000   40.000   50.000  90.00  90.00  90.00 P 1") +
      padded("ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00 20.00           N") +
      padded("ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  1.00 20.00           C") +
      padded("ATOM      3  CA  GLY A   2      14.300   7.150  -3.220  1.00 21.50           C") +
      padded("ATOM      4  CA  GLY A   3      17.010   8.400  -1.900  1.00 22.00           C") +
      padded("ATOM      5  CA  CYS A   4      20.120   9.600   0.330  1.00 23.00           C") +
      padded("ATOM      6  SG  CYS A   4      21.120   9.600   1.330  1.00 23.00           S") +
      padded("ATOM      7  CA  CYS A   5      23.120   9.600   0.330  1.00 23.00           C") +
      padded("ATOM      8  SG  CYS A   5      22.120   9.600   2.330  1.00 23.00           S") +
      padded("TER       9      CYS A   5") +
      padded("ATOM     10  CA  VAL B   1       1.500  -2.250   4.125  1.00 30.00           C") +
      padded("ATOM     11  CA  ILE B   2       4.750  -3.500   6.000  1.00 31.00           C") +
      padded("TER      12      ILE B   2") +
      padded("ATOM     13  CA  GLY A   6       7.750  -3.500   6.000  1.00 31.00           C") +
      padded("HETATM   14  O   HOH A   7      24.000   9.000   4.000  1.00 40.00           O") +
      padded("END");
  EXPECT_EQ(read_file(folder.file("copy.pdb")), on_disk(expected));
}

// Each case is built to fail for one reason. The first four use the valid group 1, so the file is
// at fault; the last pairs the good model with a bad group. The short atom line ends in a newline,
// so it gets past the check for a cut file and fails in the parser. The empty file must be
// reported as empty, although it has no final newline either.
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
    // A fresh folder for each case, so that the listing below cannot show files left by an earlier
    // one.
    testing::TempFolder folder;
    write_file(folder.file("in.pdb"), c.bytes);
    Status written =
        write_coot_ready(folder.file("in.pdb"), folder.file("in_coot.pdb"), {{10, 10, 10, 90, 90, 90}, c.space_group});
    // The full sentence is compared, which also fails if the copy was made. It names the input
    // without its folder, so the text does not depend on where the temporary folder is.
    EXPECT_EQ(written.problem(), c.problem) << c.bytes;
    // Listing the folder, and not just looking for in_coot.pdb, also catches a partial file left
    // under another name.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.pdb"}) << c.bytes;
  }
}

// The input stops inside an atom's coordinates without a newline, so it is refused. The older copy
// survives only if nothing opens or empties the target before the new text is known to be good.
TEST(CootReadyCopy, KeepsAnOlderCopyWhenTheNewOneIsRefused) {
  testing::TempFolder folder;
  write_file(folder.file("in.pdb"), "ATOM      1  CA  ALA A  15      11.1");
  write_file(folder.file("in_coot.pdb"), "older copy\n");
  EXPECT_FALSE(write_coot_ready(folder.file("in.pdb"), folder.file("in_coot.pdb"), {}));
  EXPECT_EQ(read_file(folder.file("in_coot.pdb")), "older copy\n");
}

TEST(CootReadyNames, EndInCootPdb) {
  // A .pdb ending is replaced in either case, and the new one is in small letters; a name without
  // an ending just gains the suffix.
  const std::pair<const char*, const char*> names[] = {
      {"run1_trace.pdb", "run1_trace_coot.pdb"},
      {"RUN1_EXPAND.PDB", "RUN1_EXPAND_coot.pdb"},
      {"model", "model_coot.pdb"},
  };
  for (const auto& [name, copy] : names) {
    EXPECT_EQ(coot_ready_name(name), copy);
    // The two functions must agree: a name that one makes is recognised by the other, and a plain
    // model's name is not taken for a copy.
    EXPECT_TRUE(is_coot_ready_name(copy));
    EXPECT_FALSE(is_coot_ready_name(name));
  }
}

TEST(SpaceGroupNames, FollowTheNumbersOfMapHeaders) {
  // Space groups run from 1 to 230, so 231 and -3 give an empty name. Zero is the exception and
  // counts as P 1. Number 4 gives the full symbol P 1 21 1, the same text the CRYST1 record above
  // carries.
  const std::pair<int, const char*> groups[] = {
      {1, "P 1"}, {4, "P 1 21 1"}, {19, "P 21 21 21"}, {96, "P 43 21 2"}, {0, "P 1"}, {231, ""}, {-3, ""},
  };
  for (const auto& [number, name] : groups) EXPECT_EQ(space_group_name(number), name) << number;
}

}  // namespace
}  // namespace quorbit::crystal
