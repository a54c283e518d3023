// The map-model correlation as the crystallographic programs give it: the
// model's density from gemmi's density calculator on the map's own grid
// (blurred so that the grid holds it, cut to the data's resolution and
// unblurred in reciprocal space), compared with the map inside the model's
// mask (gemmi's solvent masker with cctbx's radii: the molecule with its
// symmetry mates, as cctbx's CC_mask), and per residue over the grid points
// within a radius of its atoms.
#include "crystal/model_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include <gemmi/dencalc.hpp>
#include <gemmi/fourier.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/math.hpp>
#include <gemmi/solmask.hpp>

#include "crystal/density_sources.h"
#include "crystal/map_coefficients.h"
#include "crystal/region_settings.h"

namespace quorbit::crystal::detail {

namespace {

// A model further than this many cells from the origin belongs to another
// crystal or another frame, whatever the periodic map would say.
constexpr double kFarthestCells = 10.0;
// The per-residue mask: the resolution, within these bounds (as cctbx's
// map-model correlation chooses its atom radius).
constexpr double kLeastResidueRadius = 3.0;
constexpr double kGreatestResidueRadius = 10.0;
// Grid points a residue's figure needs to mean anything.
constexpr int kLeastResiduePoints = 10;

std::string cell_words(const gemmi::UnitCell& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.1f %.1f %.1f", c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  return text;
}

bool same_cell(const gemmi::UnitCell& a, const gemmi::UnitCell& b) {
  auto close = [](double x, double y) { return std::fabs(x - y) <= 0.01 * std::max(x, y); };
  auto close_angle = [](double x, double y) { return std::fabs(x - y) <= 1.0; };
  return close(a.a, b.a) && close(a.b, b.b) && close(a.c, b.c) && close_angle(a.alpha, b.alpha) &&
         close_angle(a.beta, b.beta) && close_angle(a.gamma, b.gamma);
}

struct MapOnGrid {
  Status status = Status::success();
  gemmi::Grid<float> grid;
  double d_min = 0;
};

// The map over its unit cell's grid; NaN where it gives no value. A CCP4 map
// is expanded by its space group where it can be.
MapOnGrid read_map(const JudgeRequest& request) {
  MapOnGrid map;
  CellDensity cell;
  if (is_ccp4_map(request.map_path))
    cell = cell_density(request.map_path, request.columns, kMostCellGridPoints, Coverage::whole);
  if (!is_ccp4_map(request.map_path) || !cell.status)
    cell = cell_density(request.map_path, request.columns, kMostCellGridPoints, Coverage::partial);
  map.status = cell.status;
  map.grid = std::move(cell.grid);
  map.d_min = cell.d_min;
  return map;
}

// An X-PLOR map gives no space group: the run's, else the model's own when
// its cell is the map's, else P 1.
const gemmi::SpaceGroup* space_group_of(const JudgeRequest& request, const gemmi::Structure& structure,
                                        const gemmi::Grid<float>& map) {
  if (is_ccp4_map(request.map_path) || is_map_coefficients(request.map_path)) return map.spacegroup;
  if (request.space_group_number)
    if (const gemmi::SpaceGroup* given = gemmi::find_spacegroup_by_number(*request.space_group_number)) return given;
  if (structure.cell.is_crystal())
    if (const gemmi::SpaceGroup* own = structure.find_spacegroup()) return own;
  return gemmi::find_spacegroup_by_number(1);
}

Status check_placement(const JudgeRequest& request, const gemmi::Structure& structure, const gemmi::Model& model,
                       const gemmi::UnitCell& cell) {
  if (structure.cell.is_crystal() && !same_cell(structure.cell, cell))
    return Status::failure("The cell of the model " + request.model_path + " (" + cell_words(structure.cell) +
                           ") is not the cell of the map " + request.map_path + " (" + cell_words(cell) +
                           "): they come from different crystals.");
  for (const gemmi::Chain& chain : model.chains)
    for (const gemmi::Residue& residue : chain.residues)
      for (const gemmi::Atom& atom : residue.atoms) {
        const gemmi::Fractional f = cell.fractionalize(atom.pos);
        if (std::fabs(f.x) > kFarthestCells || std::fabs(f.y) > kFarthestCells || std::fabs(f.z) > kFarthestCells)
          return Status::failure("The model " + request.model_path + " lies more than " +
                                 std::to_string(int(kFarthestCells)) + " unit cells from the map " +
                                 request.map_path + ": its coordinates belong to another frame.");
      }
  return Status::success();
}

// The model's density at resolution `d_min` on the grid of `map`.
gemmi::Grid<float> calculated_density(const gemmi::Model& model, const gemmi::Grid<float>& map,
                                      const gemmi::SpaceGroup* space_group, double d_min) {
  gemmi::DensityCalculator<gemmi::IT92<double>, float> calculator;
  calculator.grid.unit_cell = map.unit_cell;
  calculator.grid.spacegroup = space_group;
  calculator.grid.set_size(map.nu, map.nv, map.nw);
  calculator.set_refmac_compatible_blur(model);  // from the grid's spacing: d_min is left at 0
  calculator.grid.fill(0.0f);
  for (const gemmi::Chain& chain : model.chains)
    for (const gemmi::Residue& residue : chain.residues)
      for (const gemmi::Atom& atom : residue.atoms)
        if (gemmi::IT92<double>::has(atom.element.elem)) calculator.add_atom_density_to_grid(atom);
  calculator.grid.symmetrize_sum();

  // The half transform would lose a point of an odd grid.
  const bool half_l = map.nw % 2 == 0;
  gemmi::FPhiGrid<float> coefficients = gemmi::transform_map_to_f_phi(calculator.grid, half_l);
  calculator.grid.data = std::vector<float>();
  const double limit = 1.0 / (d_min * d_min) * (1.0 + 1e-9);
  for (auto point : coefficients) {
    const double inv_d2 = coefficients.calculate_1_d2(point);
    if (inv_d2 > limit)
      *point.value = 0;
    else
      *point.value *= float(calculator.reciprocal_space_multiplier(inv_d2));
  }
  gemmi::Grid<float> density;
  gemmi::transform_f_phi_grid_to_map_(std::move(coefficients), density);
  return density;
}

// 0 inside the molecule and its symmetry mates, 1 in the solvent.
gemmi::Grid<std::int8_t> model_mask(const gemmi::Model& model, const gemmi::Grid<float>& map,
                                    const gemmi::SpaceGroup* space_group) {
  gemmi::Grid<std::int8_t> mask;
  mask.unit_cell = map.unit_cell;
  mask.spacegroup = space_group;
  mask.set_size(map.nu, map.nv, map.nw);
  gemmi::SolventMasker(gemmi::AtomicRadiiSet::Cctbx).put_mask_on_grid(mask, model);
  return mask;
}

std::optional<double> coefficient(const gemmi::Correlation& c, int least_points) {
  if (c.n < least_points || !(c.sum_xx > 0) || !(c.sum_yy > 0)) return std::nullopt;
  return c.coefficient();
}

std::optional<double> residue_correlation(const gemmi::Residue& residue, gemmi::Grid<float>& map,
                                          const gemmi::Grid<float>& density, double radius) {
  std::vector<std::size_t> points;
  for (const gemmi::Atom& atom : residue.atoms)
    map.use_points_around<true>(map.unit_cell.fractionalize(atom.pos), radius,
                                [&](float& value, double) { points.push_back(std::size_t(&value - map.data.data())); },
                                false);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  gemmi::Correlation c;
  for (std::size_t i : points)
    if (!std::isnan(map.data[i])) c.add_point(map.data[i], density.data[i]);
  return coefficient(c, kLeastResiduePoints);
}

}  // namespace

DensityFit fit_to_density(const gemmi::Structure& structure, const std::vector<const gemmi::Residue*>& residues,
                          const JudgeRequest& request) {
  DensityFit fit;
  MapOnGrid map = read_map(request);
  if (!map.status) {
    fit.status = map.status;
    return fit;
  }
  const gemmi::Model& model = structure.models.front();
  if (Status placed = check_placement(request, structure, model, map.grid.unit_cell); !placed) {
    fit.status = placed;
    return fit;
  }
  fit.resolution = request.resolution ? *request.resolution : map.d_min;
  if (!(fit.resolution > 0)) {
    fit.status = Status::failure("The map " + request.map_path +
                                 " does not say its resolution, which the model's density is calculated at: "
                                 "give the resolution of the data in Angstrom.");
    return fit;
  }
  fit.residue_radius = std::clamp(fit.resolution, kLeastResidueRadius, kGreatestResidueRadius);
  try {
    const gemmi::SpaceGroup* space_group = space_group_of(request, structure, map.grid);
    map.grid.spacegroup = space_group;
    const gemmi::Grid<float> density = calculated_density(model, map.grid, space_group, fit.resolution);
    const gemmi::Grid<std::int8_t> mask = model_mask(model, map.grid, space_group);
    gemmi::Correlation overall;
    for (std::size_t i = 0; i < map.grid.data.size(); ++i)
      if (mask.data[i] == 0 && !std::isnan(map.grid.data[i])) overall.add_point(map.grid.data[i], density.data[i]);
    for (const gemmi::Residue* residue : residues)
      fit.per_residue.push_back(residue_correlation(*residue, map.grid, density, fit.residue_radius));
    const std::optional<double> whole = coefficient(overall, kLeastResiduePoints);
    if (!whole || std::none_of(fit.per_residue.begin(), fit.per_residue.end(), [](auto& r) { return r.has_value(); })) {
      fit.status = Status::failure("The model " + request.model_path + " lies outside the map " + request.map_path +
                                   ": the map gives no values around its atoms.");
      return fit;
    }
    fit.correlation = *whole;
  } catch (const std::exception& e) {
    fit.status = Status::failure("Cannot compare the model " + request.model_path + " with the map " +
                                 request.map_path + ": " + e.what() + ".");
  }
  return fit;
}

}  // namespace quorbit::crystal::detail
