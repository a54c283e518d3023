// quorbit-prepare's options: what they mean, how they are read (CLI11), the
// help text, and the sentences for options that cannot be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crystal/region.h"

namespace quorbit::cli {

struct PrepareOptions {
  std::string map_path;
  std::string run_id;
  std::string sequence_source;  // a file, or "-" for standard input
  float cutoff = 1.4f;
  bool run_setup = true;
  bool main_run = false;
  bool follow = false;
  std::string coot_ready_pdb;  // set: --coot-ready, nothing else is done
  std::string picture_path;    // set: --picture, the map's picture alone is written
  crystal::RegionSettings region;

  // A campaign: several maps or cut-offs, a table of runs, or a back end.
  std::vector<std::string> map_paths;  // every --map, in order (map_path is the last)
  std::vector<float> cutoffs;          // every value of --cutoff (cutoff is the first)
  std::string campaign_table;          // --campaign FILE
  std::string on = "local";            // --on local|slurm|template:FILE
  int jobs = 0;                        // --jobs N; 0: the number of cores
  std::string scheduler_options;       // --scheduler-option "..."
  bool resume = false;
  bool replace = false;
  bool campaign = false;               // any of the above asks for a campaign
  std::string status_folder;           // --status FOLDER
  bool json = false;                   // --json: with --status, or with --judge
  std::string cancel_folder;           // --cancel FOLDER [ID...]
  std::vector<std::string> cancel_ids;
  std::string drive_folder;            // --drive FOLDER: follow and submit there
  // --judge: the model judged against --map; nothing else is done.
  std::string judge_model;
  std::optional<double> resolution;  // --resolution, Angstrom
};

enum class OptionsOutcome {
  prepare,  // the options are usable
  help,     // show `text` (the help) and end
  version,  // show `text` (the version line) and end
  wrong,    // `text` is the sentence that says what is wrong
};

struct ParsedOptions {
  OptionsOutcome outcome = OptionsOutcome::wrong;
  PrepareOptions options;
  std::string text;
};

// Reads the arguments after the program's name, given as UTF-8.
ParsedOptions parse_prepare_options(const std::vector<std::string>& arguments);

}  // namespace quorbit::cli
