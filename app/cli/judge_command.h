// quorbit-prepare --judge: the figures of one model against a map and a
// sequence, as a line for people or one JSON object for scripts; nothing is
// written.
#pragma once

#include <string>

#include "app/cli/prepare_options.h"
#include "crystal/model_judge.h"

namespace quorbit::cli {

// The judgement as one JSON object; its key names are the command's promise
// to scripts.
std::string judgement_json(const crystal::ModelJudgement& judgement);

// Judges `options.judge_model` against `options.map_path`; returns the
// command's exit status.
int judge_command(const PrepareOptions& options);

}  // namespace quorbit::cli
