// The fit of a model to a map's density, for the model judge: the model's
// density calculated at the data's resolution on the map's own grid, and
// its correlation with the map inside a mask around the model. For this
// folder only; the rest of Quorbit sees model_judge.h.
#pragma once

#include <optional>
#include <vector>

#include <gemmi/model.hpp>

#include "crystal/model_judge.h"

namespace quorbit::crystal::detail {

struct DensityFit {
  Status status = Status::success();
  double correlation = 0;
  double resolution = 0;
  double residue_radius = 0;
  std::vector<std::optional<double>> per_residue;  // one for each of `residues`
};

// `structure` is the model as read, its first model judged; `residues` are
// the residues whose figures are wanted, all within that model.
DensityFit fit_to_density(const gemmi::Structure& structure, const std::vector<const gemmi::Residue*>& residues,
                          const JudgeRequest& request);

}  // namespace quorbit::crystal::detail
