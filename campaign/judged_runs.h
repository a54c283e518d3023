// The campaign's table of judged runs: for each run its best model (of the
// trace, extend and expand files it wrote) with the model judge's figures,
// the runs sorted best first. Judging takes up to a second a model, so each
// model's figures are kept in a small file in its run folder, keyed by the
// model file's size and time and the resolution its run was given, and a
// model is judged again only when one of them changes.
#pragma once

#include <string>
#include <vector>

#include "campaign/record.h"
#include "crystal/model_judge.h"
#include "platform/status.h"
#include "run/run_follower.h"

namespace quorbit::campaign {

// "quorbit-judged.tsv" in a run folder.
inline constexpr char kJudgedCacheName[] = "quorbit-judged.tsv";

struct ModelFigures {
  std::string problem;  // why the model has no figures; empty when judged
  int residues = 0;
  int fragments = 0;
  int longest_fragment = 0;
  int matched_residues = 0;
  int sequence_length = 0;  // 0: the run has no sequence file
  int covered_positions = 0;
  bool correlated = false;  // false: the data's resolution is not known
  double correlation = 0;
};

struct JudgedRun {
  RunRecord record;
  run::Stage stage = run::Stage::none;  // none: no model judged
  std::string model_path;  // the best model's file; empty with none
  ModelFigures figures;
};

// The run's model judged in full, residue by residue, against the map,
// sequence and resolution its run was given, as the table judges it.
crystal::ModelJudgement judge_run_model(const RunRecord& run, const std::string& model_path);

// The runs' best models judged (from the cache where it holds them), sorted
// best first: most residues matching the sequence, then the higher map-model
// correlation (a known one before an unknown one), then most residues built,
// then the identifier; runs with no judged model last.
std::vector<JudgedRun> judged_runs(const std::vector<RunRecord>& runs);

// Sorts runs judged already by the same rule.
void sort_best_first(std::vector<JudgedRun>& runs);

// "trace", "extend" or "expand"; "" for none.
const char* stage_word(run::Stage stage);

// The table as lines, columns lined up under a header line.
std::vector<std::string> judged_table_lines(const std::vector<JudgedRun>& runs);

// The table as CSV, a header line and one line per run, each ending "\n".
std::string judged_table_csv(const std::vector<JudgedRun>& runs);

// "<name>.judged.csv" beside "<name>.quorbit-campaign".
std::string judged_table_path(const std::string& campaign_path);

}  // namespace quorbit::campaign
