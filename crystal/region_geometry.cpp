// Region geometry: the settings checked on their own, the points a box is
// to hold (a model's atoms through gemmi's coordinate reader, or a centre),
// the box with its border in grid indices, and the region's values taken
// from the cell by wrapping each index into it.
#include "crystal/region_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include <gemmi/mmread.hpp>

#include "crystal/coordinate_file.h"
#include "crystal/wording.h"
#include "platform/files.h"

namespace quorbit::crystal {

namespace detail {

namespace {

// A box whose model or centre lies further than this many cells from the
// origin is taken as a mistake (coordinates of another crystal, a typo).
constexpr double kFarthestCells = 10.0;

// The points the box is to hold, in Angstrom.
struct Points {
  Status status = Status::success();
  std::vector<gemmi::Position> positions;
  std::string what;  // for the description line
};

// "atom CA of GLY 12 in chain A", as a crystallographer finds it in the file.
std::string atom_name(const gemmi::Chain& chain, const gemmi::Residue& residue, const gemmi::Atom& atom) {
  return "atom " + atom.name + (atom.altloc ? std::string(1, ':') + atom.altloc : std::string()) + " of " +
         residue.name + " " + residue.seqid.str() + " in chain " + chain.name;
}

std::string coordinates(const gemmi::Position& p) {
  char text[120];
  std::snprintf(text, sizeof text, "%.3f, %.3f, %.3f", p.x, p.y, p.z);
  return text;
}

Points points_of(const RegionSettings& region) {
  Points points;
  if (region.model_path.empty()) {
    const auto& c = *region.centre;
    points.positions.emplace_back(c[0], c[1], c[2]);
    points.what = "the centre " + fixed(c[0]) + ", " + fixed(c[1]) + ", " + fixed(c[2]);
    return points;
  }
  const std::string& path = region.model_path;
  points.what = "the atoms of " + path;
  try {
    gemmi::CoorFormat format = gemmi::coor_format_from_ext(path);
    if (format == gemmi::CoorFormat::Unknown) format = gemmi::CoorFormat::Pdb;
    gemmi::Structure structure = gemmi::read_structure_file(path, format);
    if (!structure.models.empty())
      for (const gemmi::Chain& chain : structure.models.front().chains)
        for (const gemmi::Residue& residue : chain.residues)
          for (const gemmi::Atom& atom : residue.atoms) {
            // An atom at no place (nan, inf; "?" or "." in mmCIF) would
            // leave the box, or turn it into no grid numbers at all.
            if (!std::isfinite(atom.pos.x) || !std::isfinite(atom.pos.y) || !std::isfinite(atom.pos.z)) {
              points.status = Status::failure("The coordinate file " + path + " gives " +
                                              atom_name(chain, residue, atom) + " the coordinates " +
                                              coordinates(atom.pos) + ", which are not all numbers.");
              return points;
            }
            points.positions.push_back(atom.pos);
          }
  } catch (const std::exception& e) {
    points.status = Status::failure("Cannot read the coordinate file " + path + ": " + reason(e, path) + ".");
    return points;
  }
  if (points.positions.empty())
    points.status = Status::failure("The coordinate file " + path + " holds no atoms.");
  return points;
}

Box around_box(const gemmi::Grid<float>& grid, const Points& points, double border, long long limit) {
  Box box;
  const gemmi::UnitCell& cell = grid.unit_cell;
  std::array<double, 3> low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const gemmi::Position& p : points.positions) {
    const gemmi::Fractional f = cell.fractionalize(p);
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], f.at(i));
      high[i] = std::max(high[i], f.at(i));
    }
  }
  // A border of d Angstrom is d |a*| along a in fractions of the cell.
  const std::array<double, 3> margin{border * cell.ar, border * cell.br, border * cell.cr};
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  for (int i = 0; i < 3; ++i) {
    if (!(low[i] >= -kFarthestCells && high[i] <= kFarthestCells + 1)) {
      box.status = Status::failure("The region around " + points.what + " lies more than " +
                                   fixed(kFarthestCells, 0) +
                                   " unit cells from the origin of the map's cell: check the coordinates.");
      return box;
    }
    box.first[i] = static_cast<std::int64_t>(std::floor((low[i] - margin[i]) * n[i]));
    box.last[i] = static_cast<std::int64_t>(std::ceil((high[i] + margin[i]) * n[i]));
  }
  double points_in_box = 1;
  for (int i = 0; i < 3; ++i) points_in_box *= double(box.last[i] - box.first[i] + 1);
  if (points_in_box > double(limit))
    box.status = Status::failure("The region around " + points.what + " would hold " +
                                 fixed(points_in_box, 0) + " grid points, more than the " +
                                 std::to_string(limit) + " a region may hold.");
  return box;
}

}  // namespace

Box region_box(const gemmi::Grid<float>& grid, const RegionSettings& region, const RegionLimits& limits) {
  if (region.kind != RegionKind::around) {
    Box whole;
    whole.last = {grid.nu - 1, grid.nv - 1, grid.nw - 1};
    return whole;
  }
  Points points = points_of(region);
  if (!points.status) {
    Box refused;
    refused.status = points.status;
    return refused;
  }
  return around_box(grid, points, region.border, limits.region_points);
}

std::int64_t wrapped(std::int64_t index, int n) {
  const std::int64_t r = index % n;
  return r < 0 ? r + n : r;
}

// The region ready for the writer in maps/; `grid` must outlive it.
maps::RegionGrid region_grid(const gemmi::Grid<float>& grid, const Box& box, const std::string& source) {
  maps::RegionGrid out;
  out.source = source;
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  for (int i = 0; i < 3; ++i) {
    out.grid[size_t(3 * i)] = n[size_t(i)];
    out.grid[size_t(3 * i + 1)] = box.first[size_t(i)];
    out.grid[size_t(3 * i + 2)] = box.last[size_t(i)];
  }
  const gemmi::UnitCell& c = grid.unit_cell;
  out.cell = {float(c.a), float(c.b), float(c.c), float(c.alpha), float(c.beta), float(c.gamma)};
  out.title = " REMARKS Region map made by Quorbit.";
  std::vector<std::int64_t> columns(static_cast<size_t>(box.last[0] - box.first[0] + 1));
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = wrapped(box.first[0] + std::int64_t(i), n[0]);
  out.fill = [&grid, box, n, columns](std::int64_t k, std::vector<float>& section) {
    const std::int64_t w = wrapped(box.first[2] + k, n[2]);
    size_t at = 0;
    for (std::int64_t y = box.first[1]; y <= box.last[1]; ++y) {
      const float* row = &grid.data[size_t((w * n[1] + wrapped(y, n[1])) * n[0])];
      for (std::int64_t u : columns) section[at++] = row[u];
    }
  };
  return out;
}

}  // namespace detail

Status check_region_settings(const RegionSettings& region) {
  if (region.kind != RegionKind::around) return Status::success();
  if (!(region.border >= kLeastBorder && region.border <= kGreatestBorder))
    return Status::failure("The border of " + detail::fixed(region.border, 1) +
                           " Angstrom is outside the range 0 to 100 Angstrom.");
  if (!region.model_path.empty())
    return detail::check_coordinate_file(region.model_path, "The coordinate file " + region.model_path);
  if (!region.centre)
    return Status::failure("A region around the molecule needs a coordinate file or a centre x, y, z.");
  for (double v : *region.centre)
    if (!std::isfinite(v)) return Status::failure("The centre of the region must be three numbers x, y, z.");
  return Status::success();
}

}  // namespace quorbit::crystal
