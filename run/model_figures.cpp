// The figures of each model of a followed run, from the model judge.
#include "run/model_figures.h"

#include "crystal/model_judge.h"
#include "run/run_follower.h"

namespace quorbit::run {

// The two map paths serve different ends: the models are judged against the model builder's map,
// while the chosen map is asked only for a resolution.
ModelFigureInputs model_figure_inputs(const std::string& model_builder_map_path, const std::string& sequence,
                                      std::optional<double> resolution, const std::string& chosen_map_path,
                                      const MapSymmetry& symmetry) {
  ModelFigureInputs inputs;
  inputs.map_path = model_builder_map_path;
  inputs.sequence = sequence;
  // A resolution given by the user wins, so the chosen file is consulted only when there is none;
  // with 2.5 given, its own value plays no part.
  inputs.resolution = resolution ? resolution : crystal::coefficient_resolution(chosen_map_path);
  // An assumed space group is left unset, as is one from a failed symmetry reading, so the judge
  // is not handed a guess as if the map had stated it.
  if (symmetry.status && !symmetry.space_group_assumed)
    inputs.space_group_number = symmetry.symmetry.space_group_number;
  return inputs;
}

std::string model_figures_line(const std::string& model_path, const std::string& file_name,
                               const ModelFigureInputs& inputs) {
  const Stage stage = stage_of(file_name);
  // Stage::none falls through to the file name, so the line still tells which model it is about.
  const std::string label = stage == Stage::trace    ? "trace"
                            : stage == Stage::extend ? "extend"
                            : stage == Stage::expand ? "expand"
                                                     : file_name;
  crystal::JudgeRequest request;
  request.model_path = model_path;
  request.map_path = inputs.map_path;
  request.sequence = inputs.sequence;
  request.resolution = inputs.resolution;
  request.space_group_number = inputs.space_group_number;
  request.correlation_optional = true;
  const crystal::ModelJudgement judgement = crystal::judge_model(request);
  // A failed judgement becomes the text of the line rather than an error for the caller. No line
  // break is added here, as RunFollower::add_line appends one.
  return label + ": " + (judgement.status ? crystal::judgement_summary(judgement) : judgement.status.problem());
}

}  // namespace quorbit::run
