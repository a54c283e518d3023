// The model judge: the fit of a model to its own density and to that
// density moved, the counts of residues and fragments, the sequence placed
// by alignment, and the inputs that are refused.
#include "crystal/model_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/crystal/judge_fixtures.h"
#include "tests/support/test_files.h"

namespace quorbit::testing {
namespace {

using crystal::JudgeRequest;
using crystal::ModelJudgement;

constexpr char kCell[] = "CRYST1   36.000   38.000   40.000  90.00  90.00  90.00 P 1           1";
// A sequence with no repeat, so that each fragment has one best place.
constexpr char kSequence[] = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNW";

std::string residue_name(char letter) { return gemmi::expand_protein_one_letter(letter); }

// Residues `first` to `last` of one helix, named after the sequence there
// (positions are 1-based), in `chain`.
void add_helix(std::vector<FixtureAtom>& atoms, const std::string& chain, int first, int last, double shift = 0) {
  for (int p = first; p <= last; ++p)
    for (FixtureAtom a : helix_residue(chain, p, residue_name(kSequence[p - 1]), p, 12.0 + shift, 14.0, 4.0)) {
      atoms.push_back(a);
    }
}

std::string helix_model(double shift = 0) {
  std::vector<FixtureAtom> atoms;
  add_helix(atoms, "A", 1, 20, shift);
  return pdb_text(atoms, kCell);
}

ModelJudgement judge(const std::string& model, const std::string& map, const std::string& sequence = "",
                     std::optional<double> resolution = std::nullopt) {
  JudgeRequest request;
  request.model_path = model;
  request.map_path = map;
  request.sequence = sequence;
  request.resolution = resolution;
  return crystal::judge_model(request);
}

class ModelJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(model(), helix_model());
    write_model_mtz(mtz(), helix_model(), 2.0);
  }
  std::string model() const { return folder.file("model.pdb"); }
  std::string mtz() const { return folder.file("model.mtz"); }
  TempFolder folder;
};

TEST_F(ModelJudgeTest, ModelFitsItsOwnDensityAndAShiftedCopyFitsClearlyWorse) {
  const ModelJudgement own = judge(model(), mtz());
  ASSERT_TRUE(own.status) << own.status.problem();
  EXPECT_GT(own.correlation, 0.95);
  EXPECT_NEAR(own.resolution, 2.0, 0.05);  // the map coefficients' own
  EXPECT_EQ(own.residue_radius, 3.0);
  ASSERT_EQ(own.per_residue.size(), 20u);
  for (const auto& r : own.per_residue) {
    ASSERT_TRUE(r.correlation);
    EXPECT_GT(*r.correlation, 0.9) << r.number;
  }

  write_text(folder.file("shifted.pdb"), helix_model(1.5));
  const ModelJudgement shifted = judge(folder.file("shifted.pdb"), mtz());
  ASSERT_TRUE(shifted.status) << shifted.status.problem();
  EXPECT_LT(shifted.correlation, own.correlation - 0.3);
}

TEST_F(ModelJudgeTest, MapWithoutResolutionIsJudgedAtTheOneGiven) {
  write_model_ccp4(folder.file("model.ccp4"), helix_model(), 2.0);
  const ModelJudgement refused = judge(model(), folder.file("model.ccp4"));
  EXPECT_FALSE(refused.status);
  EXPECT_NE(refused.status.problem().find("does not say its resolution"), std::string::npos)
      << refused.status.problem();
  const ModelJudgement given = judge(model(), folder.file("model.ccp4"), "", 2.0);
  ASSERT_TRUE(given.status) << given.status.problem();
  EXPECT_GT(given.correlation, 0.95);
  EXPECT_EQ(given.resolution, 2.0);
}

// Chain A breaks twice (residues 13 and 21 missing), chain B goes on where
// A ends; a water, a residue with no CA and an UNK are among them.
TEST_F(ModelJudgeTest, FragmentsBreakAtGapsAndAtEachNewChain) {
  std::vector<FixtureAtom> atoms;
  add_helix(atoms, "A", 1, 12);
  add_helix(atoms, "A", 14, 20);
  add_helix(atoms, "A", 22, 30);
  add_helix(atoms, "B", 31, 45);
  atoms.push_back({"A", "HOH", "O", 101, 20.0, 20.0, 20.0});
  for (FixtureAtom& a : atoms)
    if (a.chain == "B" && a.number == 40) a.residue = "UNK";
  atoms.erase(std::remove_if(atoms.begin(), atoms.end(),
                             [](const FixtureAtom& a) { return a.number == 45 && a.name == "CA"; }),
              atoms.end());
  write_text(folder.file("pieces.pdb"), pdb_text(atoms, kCell));
  const ModelJudgement j = judge(folder.file("pieces.pdb"), mtz());
  ASSERT_TRUE(j.status) << j.status.problem();
  EXPECT_EQ(j.residues, 12 + 7 + 9 + 14);
  EXPECT_EQ(j.fragments, 4);
  EXPECT_EQ(j.longest_fragment, 14);
  EXPECT_EQ(j.typed_residues, j.residues - 1);
  std::vector<int> fragment_sizes(4, 0);
  for (const auto& r : j.per_residue) ++fragment_sizes[size_t(r.fragment)];
  EXPECT_EQ(fragment_sizes, (std::vector<int>{12, 7, 9, 14}));
}

// Residues 14 to 20 and 31 to 40, with three of them mutated and one UNK:
// each fragment lands where it belongs, and only the mutants and the UNK
// fail to match.
TEST_F(ModelJudgeTest, SequenceIsPlacedByAligningEachFragment) {
  std::vector<FixtureAtom> atoms;
  add_helix(atoms, "A", 14, 20);
  add_helix(atoms, "B", 31, 40);
  for (FixtureAtom& a : atoms) {
    if (a.number == 16) a.residue = residue_name(kSequence[15] == 'W' ? 'A' : 'W');
    if (a.number == 33 || a.number == 38) a.residue = a.residue == "GLY" ? "ALA" : "GLY";
    if (a.number == 35) a.residue = "UNK";
  }
  write_text(folder.file("mutants.pdb"), pdb_text(atoms, kCell));
  const ModelJudgement j = judge(folder.file("mutants.pdb"), mtz(), kSequence);
  ASSERT_TRUE(j.status) << j.status.problem();
  EXPECT_EQ(j.residues, 17);
  EXPECT_EQ(j.typed_residues, 16);
  EXPECT_EQ(j.matched_residues, 13);
  EXPECT_EQ(j.covered_positions, 13);
  EXPECT_EQ(j.sequence_length, int(std::string(kSequence).size()));
  for (const auto& r : j.per_residue) {
    EXPECT_EQ(r.sequence_position, r.number) << r.chain << r.number;
    EXPECT_EQ(r.matches, r.number != 16 && r.number != 33 && r.number != 38 && r.number != 35) << r.number;
  }
  char correlation[16];
  std::snprintf(correlation, sizeof correlation, "%.2f", j.correlation);
  EXPECT_EQ(crystal::judgement_summary(j),
            std::string("17 residues in 2 fragments, longest 10; 13 match the sequence (27% of 48); "
                        "map-model correlation ") + correlation);
}

TEST_F(ModelJudgeTest, InputsThatCannotBeJudgedAreRefusedWithASentence) {
  const std::string waters = pdb_text({{"W", "HOH", "O", 1, 10, 10, 10}, {"W", "HOH", "O", 2, 12, 10, 10}}, kCell);
  std::vector<FixtureAtom> far;
  add_helix(far, "A", 1, 20, 5000.0);
  std::vector<FixtureAtom> helix;
  add_helix(helix, "A", 1, 20);
  struct Case {
    const char* name;
    std::string pdb, sequence, says;
  } cases[] = {
      {"waters", waters, "", "holds no protein residue with a CA atom"},
      {"other cell", pdb_text(helix, "CRYST1   50.000   38.000   40.000  90.00  90.00  90.00 P 1           1"), "",
       "(50.00 38.00 40.00 90.0 90.0 90.0) is not the cell of the map"},
      {"far", pdb_text(far, kCell), "", "lies more than 10 unit cells from the map"},
      {"foreign sequence", pdb_text(helix, kCell), "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
       "The sequence matches none of the 20 residue types"},
  };
  for (const Case& c : cases) {
    write_text(folder.file("case.pdb"), c.pdb);
    const ModelJudgement j = judge(folder.file("case.pdb"), mtz(), c.sequence);
    EXPECT_FALSE(j.status) << c.name;
    EXPECT_NE(j.status.problem().find(c.says), std::string::npos) << c.name << ": " << j.status.problem();
    EXPECT_EQ(j.status.problem().find('\n'), std::string::npos) << c.name;
  }
}

// gemmi would wait for ever on a pipe and find no residue in a folder, a
// device or a gzip file: each is named for what it is.
TEST_F(ModelJudgeTest, AModelThatIsNoPlainFileIsNamedForWhatItIs) {
  std::filesystem::create_directory(folder.file("folder.pdb"));
  write_text(folder.file("model.pdb.gz"), std::string("\x1f\x8b\x08\x00", 4) + helix_model());
  std::vector<std::pair<std::string, std::string>> cases = {
      {folder.file("absent.pdb"), " cannot be found."},
      {folder.file("folder.pdb"), " is a folder; give a PDB or mmCIF file."},
      {folder.file("model.pdb.gz"),
       " is compressed, and only plain PDB and mmCIF files are read: uncompress it first (gunzip)."},
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo(folder.file("pipe.pdb").c_str(), 0600), 0);
  cases.insert(cases.end(), {{folder.file("pipe.pdb"), " is a device or a pipe, not a file; give a PDB or mmCIF file."},
                             {"/dev/zero", " is a device or a pipe, not a file; give a PDB or mmCIF file."}});
#endif
  for (const auto& [path, words] : cases)
    EXPECT_EQ(judge(path, mtz()).status.problem(), "The model " + path + words);
}

}  // namespace
}  // namespace quorbit::testing
