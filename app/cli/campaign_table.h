// quorbit-prepare --campaign TABLE: a table of runs, one a line, TSV or CSV,
// whose header line names its columns.
#pragma once

#include <string>
#include <vector>

#include "app/cli/prepare_options.h"
#include "campaign/plan.h"

namespace quorbit::cli {

struct CampaignTable {
  Status status = Status::success();  // failure names the table and the line
  std::vector<campaign::RunRequest> runs;
};

// Each line's values are read as the options of the same names would be
// (map, id, cutoff, region, around_model, around, border, columns), with
// `defaults` for a column the table does not have or a cell left empty. A
// relative path is taken in the table's own folder.
CampaignTable read_campaign_table(const std::string& path, const PrepareOptions& defaults);

}  // namespace quorbit::cli
