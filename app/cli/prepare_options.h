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
  // --judge: the model judged against --map; nothing else is done.
  std::string judge_model;
  std::optional<double> resolution;  // --resolution, Angstrom
  bool json = false;                 // --json: the judgement as one JSON object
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
