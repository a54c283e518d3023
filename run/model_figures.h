// The line the log gets for each model the complete run writes: the
// model's figures against the map the model builder read and the run's
// sequence ("expand: 212 residues in 7 fragments, longest 58; 180 match the
// sequence (58% of 312); map-model correlation 0.71"), or why there are none.
#pragma once

#include <optional>
#include <string>

#include "run/map_symmetry.h"

namespace quorbit::run {

// What every model of one run is judged against.
struct ModelFigureInputs {
  std::string map_path;   // the map the model builder read
  std::string sequence;   // cleaned
  std::optional<double> resolution;  // the user's, else that of map coefficients chosen
  std::optional<int> space_group_number;  // the chosen map's, when it gives one
};

// The inputs for a run prepared from `chosen_map_path`: the resolution
// given, or else the one map coefficients carry.
ModelFigureInputs model_figure_inputs(const std::string& model_builder_map_path, const std::string& sequence,
                                      std::optional<double> resolution, const std::string& chosen_map_path,
                                      const MapSymmetry& symmetry);

// "<stage>: <figures>" for the PDB file `file_name` at `model_path`; a file
// whose name holds no stage word is named by its name.
std::string model_figures_line(const std::string& model_path, const std::string& file_name,
                               const ModelFigureInputs& inputs);

}  // namespace quorbit::run
