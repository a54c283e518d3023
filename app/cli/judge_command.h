// quorbit-prepare --judge: the figures of one model against a map and a
// sequence, as a line for people or one JSON object for scripts; nothing is
// written.
#pragma once

#include <functional>
#include <string>

#include "app/cli/prepare_options.h"
#include "crystal/model_judge.h"

namespace quorbit::cli {

// The judgement as one JSON object; its key names are the command's promise
// to scripts.
std::string judgement_json(const crystal::ModelJudgement& judgement);

// Writes the judgement's picture to `options.judge_picture_path`.
using JudgePictureWriter = std::function<Status(const crystal::ModelJudgement&)>;

// Judges `options.judge_model` against `options.map_path`; with a picture
// asked for, `write_picture` writes it before anything is printed, and its
// failure fails the command. Returns the command's exit status.
int judge_command(const PrepareOptions& options, const JudgePictureWriter& write_picture = {});

}  // namespace quorbit::cli
