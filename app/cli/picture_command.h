// quorbit-prepare's picture of a map (--picture): three sections through the
// density and its histogram in one PNG file, and the map's numbers on
// standard output; nothing else is written.
#pragma once

#include <string>

#include "app/cli/prepare_options.h"
#include "crystal/model_judge.h"
#include "platform/status.h"

namespace quorbit::cli {

// Writes the picture of `options.map_path` at `options.region` to
// `options.picture_path`; returns the command's exit status.
int write_picture_command(const PrepareOptions& options);

// Writes the per-residue correlation of `judgement` along the sequence to
// `options.judge_picture_path`, refusing to write over the model or the map.
Status write_judge_picture(const PrepareOptions& options, const crystal::ModelJudgement& judgement);

}  // namespace quorbit::cli
