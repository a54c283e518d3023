// The campaign's table of judged runs: each run's best model, the runs
// sorted best first, the figures kept so that a model is judged once, and
// the table's CSV.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "campaign/judged_runs.h"
#include "campaign/judging_thread.h"
#include "run/sequence.h"
#include "tests/crystal/judge_fixtures.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::campaign {
namespace {

constexpr char kSequence[] = "MKTAYIAKQRQISFVKSHFSRQLEERLGLIEVQAPILSRVGDGTQDNW";

// A helix of 20 residues of the sequence; its density to 2 Angstrom is the
// map every run reads, and its map coefficients the chosen map, which gives
// the resolution. Each run's models are the first residues of the helix,
// some moved off their density.
class JudgedRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int p = 1; p <= 20; ++p)
      for (const auto& a : testing::helix_residue("A", p, gemmi::expand_protein_one_letter(kSequence[p - 1]), p,
                                                  12.0, 14.0, 4.0))
        helix_.push_back(a);
    const std::string cell = "CRYST1   36.000   38.000   40.000  90.00  90.00  90.00 P 1           1";
    testing::write_model_ccp4((root_.path() / "helix.ccp4").string(), testing::pdb_text(helix_, cell), 2.0);
    testing::write_model_mtz((root_.path() / "helix.mtz").string(), testing::pdb_text(helix_, cell), 2.0);
  }

  std::string model(int residues, double shift = 0) const {
    std::vector<testing::FixtureAtom> some;
    for (testing::FixtureAtom a : helix_)
      if (a.number <= residues) {
        a.x += shift;
        some.push_back(a);
      }
    return testing::pdb_text(some, "");
  }

  // A run folder as Prepare Files leaves it, with the given stages' models.
  RunRecord run(const std::string& id, const std::string& cutoff,
                const std::vector<std::pair<std::string, std::string>>& models) const {
    const fs::path folder = root_.path() / id;
    fs::create_directories(folder);
    fs::copy_file(root_.path() / "helix.ccp4", folder / "helix.ccp4");
    testing::write_file(folder / "zarnsetup.inp", "helix.ccp4\nno\n" + cutoff);
    testing::write_file(folder / run::sequence_file_name(id), std::string("1\n") + kSequence + "\n");
    for (const auto& [stage, text] : models) testing::write_file(folder / (id + "_" + stage + ".pdb"), text);
    RunRecord record;
    record.run_id = id;
    record.cutoff = cutoff;
    record.map_path = (root_.path() / "helix.mtz").string();
    record.run_folder = folder.string();
    return record;
  }

  testing::TempFolder root_;
  std::vector<testing::FixtureAtom> helix_;
};

TEST_F(JudgedRunsTest, RunsSortByMatchedResiduesThenCorrelationAndEachModelIsJudgedOnce) {
  const std::vector<RunRecord> runs{
      run("h_c1.2", "1.2", {{"trace", model(6)}, {"extend", model(12)}}),
      run("h_c1.3", "1.3", {}),
      run("h_c1.4", "1.4", {{"trace", model(12, 1.5)}}),
      run("h_c1.5", "1.5", {{"trace", model(8)}, {"extend", model(20)}, {"expand", model(16)}}),
      run("h_c1.6", "1.6", {{"trace", "not a model\n"}}),
  };
  const std::vector<JudgedRun> table = judged_runs(runs);
  ASSERT_EQ(table.size(), 5u);
  const struct {
    const char* id;
    run::Stage stage;
    int residues, matched;
  } expected[] = {
      {"h_c1.5", run::Stage::extend, 20, 20},  // expand built less than extend
      {"h_c1.2", run::Stage::extend, 12, 12},
      {"h_c1.4", run::Stage::trace, 12, 12},  // as many, but off the density
      {"h_c1.3", run::Stage::none, 0, 0},
      {"h_c1.6", run::Stage::trace, 0, 0},
  };
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(table[i].record.run_id, expected[i].id);
    EXPECT_EQ(table[i].stage, expected[i].stage);
    EXPECT_EQ(table[i].figures.residues, expected[i].residues);
    EXPECT_EQ(table[i].figures.matched_residues, expected[i].matched);
  }
  EXPECT_EQ(table[0].figures.sequence_length, 48);
  EXPECT_EQ(table[0].figures.fragments, 1);
  EXPECT_TRUE(table[1].figures.correlated);
  EXPECT_GT(table[1].figures.correlation, 0.9);
  EXPECT_LT(table[2].figures.correlation, table[1].figures.correlation - 0.1);
  EXPECT_FALSE(table[4].figures.problem.empty());
  EXPECT_EQ(fs::path(table[0].model_path), fs::path(runs[3].run_folder) / "h_c1.5_extend.pdb");
  EXPECT_EQ(table[3].model_path, "");

  // The best model judged in full is the one the table's figures are of.
  const crystal::ModelJudgement best = judge_run_model(runs[3], table[0].model_path);
  ASSERT_TRUE(best.status) << best.status.problem();
  EXPECT_EQ(best.residues, 20);
  EXPECT_EQ(best.per_residue.size(), 20u);
  EXPECT_EQ(best.per_residue[19].sequence_position, 20);
  EXPECT_NEAR(best.correlation, table[0].figures.correlation, 1e-6);
  RunRecord unset = runs[3];
  unset.run_folder = (root_.path() / "unset").string();
  fs::create_directories(unset.run_folder);
  EXPECT_EQ(judge_run_model(unset, table[0].model_path).status.problem(),
            "There is no zarnsetup.inp naming the map in " + unset.run_folder + ".");

  const std::vector<std::string> lines = judged_table_lines(table);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].substr(0, 42), "Run     Cut-off  Best    Residues  Fragmen");
  EXPECT_EQ(lines[1].substr(0, 67), "h_c1.5  1.5      extend  20        1          20       20       42%");
  EXPECT_EQ(lines[4], "h_c1.3  1.3      no model yet");

  // The figures are kept: a changed cache line is believed while the model
  // is the same file, and a model that changes is judged again.
  const fs::path cache = fs::path(runs[0].run_folder) / kJudgedCacheName;
  std::string kept = testing::read_file(cache);
  const std::size_t twelve = kept.find("\t12\t1\t12\t12\t48\t");
  ASSERT_NE(twelve, std::string::npos) << kept;
  kept.replace(twelve, 4, "\t13\t");
  testing::write_file(cache, kept);
  EXPECT_EQ(judged_runs({runs[0]})[0].figures.residues, 13);
  testing::write_file(fs::path(runs[0].run_folder) / "h_c1.2_extend.pdb", model(10));
  EXPECT_EQ(judged_runs({runs[0]})[0].figures.residues, 10);
}

// A campaign of a map, not map coefficients: its models are correlated at
// the resolution the campaign was given, and judged again when it changes.
TEST_F(JudgedRunsTest, AMapsRunsAreCorrelatedAtTheResolutionTheCampaignWasGiven) {
  RunRecord r = run("h_c1.2", "1.2", {{"extend", model(12)}});
  r.map_path = (root_.path() / "helix.ccp4").string();
  const JudgedRun unknown = judged_runs({r})[0];
  EXPECT_EQ(unknown.figures.residues, 12);
  EXPECT_FALSE(unknown.figures.correlated);

  r.resolution = "2";
  const JudgedRun known = judged_runs({r})[0];
  ASSERT_TRUE(known.figures.correlated);
  EXPECT_GT(known.figures.correlation, 0.9);
  EXPECT_EQ(judge_run_model(r, known.model_path).resolution, 2.0);

  r.resolution = "6";
  const JudgedRun coarser = judged_runs({r})[0];
  ASSERT_TRUE(coarser.figures.correlated);
  EXPECT_NE(coarser.figures.correlation, known.figures.correlation);
}

// What the judging thread gives back, waited for: the table of `runs` runs
// judged whole, or a model.
JudgingThread::TableNews finished_table(JudgingThread& judging, std::size_t runs) {
  for (;;) {
    if (std::optional<JudgingThread::TableNews> news = judging.take_table();
        news && news->done() && news->runs == runs)
      return *news;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

JudgingThread::ModelNews judged_model(JudgingThread& judging) {
  for (;;) {
    if (std::optional<JudgingThread::ModelNews> news = judging.take_model()) return *news;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(JudgedRunsTest, TheJudgingThreadGivesTheTableRunByRunAndAModelInFull) {
  const std::vector<RunRecord> runs{
      run("h_c1.2", "1.2", {{"trace", model(6)}}),
      run("h_c1.3", "1.3", {{"trace", model(12)}}),
      run("h_c1.4", "1.4", {{"trace", model(9)}}),
  };
  JudgingThread judging;
  EXPECT_FALSE(judging.take_table());
  // A table asked for again while the first is judged is the one given.
  judging.ask_table({runs[0], runs[1]});
  judging.ask_table(runs);
  // The model comes back whole, however far the table is.
  judging.ask_model(runs[1], (fs::path(runs[1].run_folder) / "h_c1.3_trace.pdb").string());
  const JudgingThread::ModelNews model = judged_model(judging);
  EXPECT_EQ(model.run.run_id, "h_c1.3");
  EXPECT_EQ(model.judgement.per_residue.size(), 12u);

  const JudgingThread::TableNews news = finished_table(judging, 3);
  EXPECT_FALSE(judging.judging_table());
  ASSERT_EQ(news.table.size(), 3u);
  const std::vector<JudgedRun> direct = judged_runs(runs);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(news.table[i].record.run_id, direct[i].record.run_id);
    EXPECT_EQ(news.table[i].figures.residues, direct[i].figures.residues);
  }
  EXPECT_EQ(news.table[0].record.run_id, "h_c1.3");

  judging.ask_table({});
  EXPECT_TRUE(finished_table(judging, 0).table.empty());
}

RunRecord record(const std::string& id, const std::string& cutoff, const std::string& map, const std::string& folder) {
  RunRecord r;
  r.run_id = id;
  r.cutoff = cutoff;
  r.map_path = map;
  r.run_folder = folder;
  return r;
}

TEST(JudgedTableCsv, IsTheWholeTableInItsOrder) {
  JudgedRun best;
  best.record = record("lyso_c1.2", "1.2", "/maps/lyso, final.mtz", "/maps/lyso_c1.2");
  best.stage = run::Stage::expand;
  best.figures.residues = 212;
  best.figures.fragments = 7;
  best.figures.longest_fragment = 58;
  best.figures.matched_residues = 180;
  best.figures.sequence_length = 312;
  best.figures.covered_positions = 181;
  best.figures.correlated = true;
  best.figures.correlation = 0.7134;
  JudgedRun unknown_resolution = best;
  unknown_resolution.record = record("lyso_c1.4", "1.4", "/maps/lyso.ccp4", "/maps/lyso_c1.4");
  unknown_resolution.stage = run::Stage::trace;
  unknown_resolution.figures.correlated = false;
  JudgedRun refused;
  refused.record = record("lyso_c1.6", "1.6", "/maps/lyso.ccp4", "/maps/lyso_c1.6");
  refused.stage = run::Stage::trace;
  refused.figures.problem = "The model has no protein residues.";
  JudgedRun none;
  none.record = record("lyso_c1.8", "1.8", "/maps/lyso.ccp4", "/maps/lyso_c1.8");
  EXPECT_EQ(judged_table_csv({best, unknown_resolution, refused, none}),
            "id,cutoff,map,folder,stage,residues,fragments,longest_fragment,matched_residues,sequence_length,"
            "sequence_coverage,correlation,problem\n"
            "lyso_c1.2,1.2,\"/maps/lyso, final.mtz\",/maps/lyso_c1.2,expand,212,7,58,180,312,0.580,0.713,\n"
            "lyso_c1.4,1.4,/maps/lyso.ccp4,/maps/lyso_c1.4,trace,212,7,58,180,312,0.580,,\n"
            "lyso_c1.6,1.6,/maps/lyso.ccp4,/maps/lyso_c1.6,trace,,,,,,,,The model has no protein residues.\n"
            "lyso_c1.8,1.8,/maps/lyso.ccp4,/maps/lyso_c1.8,,,,,,,,,no model yet\n");
  EXPECT_EQ(judged_table_path("/maps/lyso.quorbit-campaign"), "/maps/lyso.judged.csv");
}

}  // namespace
}  // namespace quorbit::campaign
