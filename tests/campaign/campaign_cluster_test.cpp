// quorbit-prepare's campaigns on the real single-node SLURM test cluster
// that CTest starts (SLURM_CONF names it), through the slurm back end and
// through the example site template, with the stand-in batch program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/run/command_runner.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class CampaignClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("SLURM_CONF"), nullptr) << "the test cluster is not set up";
    maps_ = root_.path() / "maps";
    program_ = root_.path() / "program";
    fs::create_directories(maps_);
    fs::create_directories(program_);
    fs::copy_file(QUORBIT_PREPARE, program_ / "quorbit-prepare");
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_ / "zarnbatch");
    testing::write_file(maps_ / "seq.txt", "MKVGS\n");
    testing::write_file(maps_ / "lyso.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 5}));
    testing::write_file(maps_ / "dm.map", testing::xplor_map({1, -1, 1, -1}));
    // The jobs take the submitting environment with them, as sbatch does by default.
    setenv("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand", 1);
    setenv("QUORBIT_STUB_STAGE_MS", "300", 1);
  }

  std::vector<std::string> sweep(const std::string& cutoffs, std::vector<std::string> extra) const {
    std::vector<std::string> arguments{"--map", (maps_ / "lyso.ccp4").string(), "--map",
                                       (maps_ / "dm.map").string(), "--id", "lyso", "--sequence",
                                       (maps_ / "seq.txt").string(), "--cutoff", cutoffs};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  Outcome run(const std::vector<std::string>& arguments) const {
    const std::string out = root_.file("out"), err = root_.file("err");
    return finish_command(
        start_command((program_ / "quorbit-prepare").string(), arguments, "/dev/null", out, err), out,
        err);
  }

  // Every run of the folder's campaigns finished with its last stage, its
  // Coot-ready copies beside it, on `where`.
  void expect_all_finished(const std::vector<std::string>& ids, const std::string& where) const {
    const Outcome status = run({"--status", maps_.string()});
    ASSERT_EQ(status.exit_status, 0) << status.err;
    // A line for each run, then after a blank line the table of judged runs.
    std::vector<std::string> lines = lines_of(status.out);
    lines.resize(std::find(lines.begin(), lines.end(), "") - lines.begin());
    ASSERT_EQ(lines.size(), ids.size()) << status.out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, ids[i].size()), ids[i]);
      EXPECT_NE(lines[i].find("  " + where + "  finished  expand"), std::string::npos) << lines[i];
      EXPECT_TRUE(fs::exists(maps_ / ids[i] / (ids[i] + "_expand_coot.pdb"))) << ids[i];
      EXPECT_EQ(read_file(maps_ / ids[i] / "quorbit-complete.ended").substr(0, 7), "exit 0\n");
    }
  }

  testing::TempFolder root_;
  fs::path maps_, program_;
};

TEST_F(CampaignClusterTest, FourCutOffsOfTwoMapsOnSlurmRunToTheEnd) {
  const Outcome outcome = run(sweep("1.2,1.3,1.4,1.5", {"--on", "slurm", "--main-run", "--follow"}));
  ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  expect_all_finished({"lyso_lyso_c1.2", "lyso_lyso_c1.3", "lyso_lyso_c1.4", "lyso_lyso_c1.5",
                       "lyso_dm_c1.2", "lyso_dm_c1.3", "lyso_dm_c1.4", "lyso_dm_c1.5"},
                      "slurm");
  // The complete run went to SLURM with its own output file.
  EXPECT_TRUE(fs::exists(maps_ / "lyso_dm_c1.3" / "quorbit-complete.out"));
}

TEST_F(CampaignClusterTest, ARefusedSbatchSubmitsNothingAndResumeSubmitsTheRuns) {
  const Outcome refused =
      run(sweep("1.2,1.4", {"--on", "slurm", "--scheduler-option", "--partition=nosuch", "--main-run"}));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("lyso_lyso_c1.2 was not submitted: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("give --resume to submit them again."), std::string::npos) << refused.err;
  const Outcome status = run({"--status", maps_.string()});
  for (const std::string& line : lines_of(status.out))
    EXPECT_NE(line.find("  slurm  not submitted: "), std::string::npos) << line;
  // The first refusal stops the submissions: the runs after it were not tried.
  EXPECT_FALSE(fs::exists(maps_ / "lyso_dm_c1.4" / "quorbit-setup.job.sh"));

  const Outcome resumed = run(sweep("1.2,1.4", {"--on", "slurm", "--resume", "--main-run", "--follow"}));
  ASSERT_EQ(resumed.exit_status, 0) << resumed.out << resumed.err;
  expect_all_finished({"lyso_lyso_c1.2", "lyso_lyso_c1.4", "lyso_dm_c1.2", "lyso_dm_c1.4"}, "slurm");
}

TEST_F(CampaignClusterTest, ThroughTheSiteTemplateOnTheSameCluster) {
  const std::string where = std::string("template:") + QUORBIT_EXAMPLES_FOLDER + "/slurm.quorbit-template";
  const Outcome outcome = run({"--map", (maps_ / "dm.map").string(), "--id", "lyso", "--sequence",
                               (maps_ / "seq.txt").string(), "--cutoff", "1.2,1.4", "--on", where,
                               "--main-run", "--follow"});
  ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
  expect_all_finished({"lyso_c1.2", "lyso_c1.4"}, where);
}

}  // namespace
}  // namespace quorbit::run
