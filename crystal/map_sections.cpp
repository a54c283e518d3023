// Pictures of a map: the unit cell's density is read once (map coefficients
// through gemmi's FFT, a stored map expanded by its symmetry), then each
// picture samples three grid planes through a centre at its pixels.
#include "crystal/map_sections.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "crystal/density_sources.h"
#include "crystal/map_coefficients.h"
#include "crystal/mtz_input.h"
#include "crystal/region_geometry.h"
#include "maps/ccp4_map.h"
#include "maps/normaliser.h"
#include "platform/files.h"

namespace quorbit::crystal {

namespace {

// Progress of reading the density is not known inside gemmi's calls: the
// work reports the start, the read, and then its own passes over the values.
constexpr double kReadShare = 0.5;

bool go_on(const maps::ProgressCallback& progress, double fraction) {
  return !progress || progress(maps::MapStep::measuring, fraction);
}

// The grid point nearest fraction `f` of an axis of `n` points, in the cell.
std::int64_t nearest_point(double f, int n) {
  const double in_cell = std::isfinite(f) ? f - std::floor(f) : 0.0;
  return detail::wrapped(static_cast<std::int64_t>(std::floor(in_cell * n + 0.5)), n);
}

}  // namespace

struct MapDensity::Held {
  detail::CellDensity cell;
  // The space group's operations but the identity, on the grid: a point the
  // map does not store takes the value of the first image that it does.
  std::vector<gemmi::GridOp> images;
  std::string path;
  bool coefficients = false;
  bool ccp4 = false;
  std::int64_t file_bytes = 0;
  DensityStatistics statistics;
  DensityHistogram histogram;
  // What Prepare Files says of the map written as stored (a CCP4 map's
  // header and values as its conversion checks them), and of a region made
  // from it (a map that its symmetry does not make whole).
  Status stored_check = Status::success();
  Status region_check = Status::success();
};

MapDensity::MapDensity() = default;
MapDensity::~MapDensity() = default;
MapDensity::MapDensity(MapDensity&&) noexcept = default;
MapDensity& MapDensity::operator=(MapDensity&&) noexcept = default;

bool MapDensity::loaded() const { return held_ != nullptr; }

namespace {

// Mean, sd, least and greatest of the known values; NaN marks the others,
// and a value beyond any number (infinity, which no map should hold) is
// left out of the counts too.
DensityStatistics statistics_of(const std::vector<float>& values, const maps::ProgressCallback& progress,
                                bool& stopped) {
  DensityStatistics s;
  double sum = 0, squares = 0;
  float least = HUGE_VALF, greatest = -HUGE_VALF;
  constexpr size_t kStretch = size_t{1} << 22;
  for (size_t at = 0; at < values.size(); at += kStretch) {
    const size_t end = std::min(values.size(), at + kStretch);
    for (size_t i = at; i < end; ++i) {
      const float v = values[i];
      if (!std::isfinite(v)) continue;
      sum += v;
      squares += double(v) * v;
      least = std::min(least, v);
      greatest = std::max(greatest, v);
      ++s.points;
    }
    if (!go_on(progress, kReadShare + 0.25 * double(end) / double(values.size()))) {
      stopped = true;
      return s;
    }
  }
  if (s.points == 0) return s;
  s.mean = sum / double(s.points);
  s.sd = std::sqrt(std::max(0.0, squares / double(s.points) - s.mean * s.mean));
  s.min = least;
  s.max = greatest;
  return s;
}

DensityHistogram histogram_of(const std::vector<float>& values, const DensityStatistics& s,
                              const maps::ProgressCallback& progress, bool& stopped) {
  DensityHistogram h;
  h.counts.assign(DensityHistogram::kBins, 0);
  const double width = (h.high - h.low) / DensityHistogram::kBins;
  // A flat map has no spread: every value sits at 0 sd from its mean.
  const double scale = s.sd > 0 && std::isfinite(1.0 / s.sd) ? 1.0 / s.sd : 0.0;
  constexpr size_t kStretch = size_t{1} << 22;
  for (size_t at = 0; at < values.size(); at += kStretch) {
    const size_t end = std::min(values.size(), at + kStretch);
    for (size_t i = at; i < end; ++i) {
      if (!std::isfinite(values[i])) continue;
      const double sigma = (values[i] - s.mean) * scale;
      if (sigma < h.low)
        ++h.below;
      else if (sigma >= h.high)
        ++h.above;
      else
        ++h.counts[std::min<size_t>(DensityHistogram::kBins - 1, size_t((sigma - h.low) / width))];
    }
    if (!go_on(progress, kReadShare + 0.25 + 0.25 * double(end) / double(values.size()))) {
      stopped = true;
      return h;
    }
  }
  return h;
}

// The first value of a CCP4 map's stored box that is not a finite number,
// which its conversion refuses, in the conversion's words: the stored box
// goes out as sections along z, each row along x.
Status stored_values_check(const detail::CellDensity& cell, const std::string& path) {
  const gemmi::Grid<float>& grid = cell.grid;
  const auto& first = cell.stored_first;
  const auto& last = cell.stored_last;
  for (std::int64_t z = first[2]; z <= last[2]; ++z)
    for (std::int64_t y = first[1]; y <= last[1]; ++y)
      for (std::int64_t x = first[0]; x <= last[0]; ++x)
        if (!std::isfinite(grid.data[grid.index_s(int(x), int(y), int(z))]))
          return maps::non_finite_value(path, z - first[2]);
  return Status::success();
}

// The value at grid point `p` of the cell, from the map or a symmetry image.
float value_at(const gemmi::Grid<float>& grid, const std::vector<gemmi::GridOp>& images,
               const std::array<std::int64_t, 3>& p) {
  const int u = int(p[0]), v = int(p[1]), w = int(p[2]);
  const float stored = grid.data[grid.index_q(u, v, w)];
  if (!std::isnan(stored)) return stored;
  for (const gemmi::GridOp& op : images) {
    const std::array<int, 3> image = op.apply(u, v, w);
    const float value = grid.data[grid.index_s(image[0], image[1], image[2])];
    if (!std::isnan(value)) return value;
  }
  return stored;
}

// True when every point of the cell has a value, from the map or from one of
// its symmetry images.
bool covers_cell(const gemmi::Grid<float>& grid, const std::vector<gemmi::GridOp>& images) {
  for (int w = 0; w < grid.nw; ++w)
    for (int v = 0; v < grid.nv; ++v)
      for (int u = 0; u < grid.nu; ++u)
        if (std::isnan(grid.data[grid.index_q(u, v, w)]) && std::isnan(value_at(grid, images, {u, v, w})))
          return false;
  return true;
}

bool names_space_group(const std::string& ccp4_path) {
  bool read = false;
  const maps::Ccp4Header header(detail::ccp4_head(ccp4_path, read));
  const int number = header.int_word(23);  // ISPG
  return read && number > 0 && gemmi::find_spacegroup_by_number(number);
}

}  // namespace

Status MapDensity::load(const std::string& map_path, const std::string& columns,
                        const maps::ProgressCallback& progress, const RegionLimits& limits) {
  held_.reset();
  const Status stopped_status = Status::failure(maps::kStoppedSentence);
  if (platform::path_kind(map_path) != platform::PathKind::regular_file)
    return Status::failure("The map " + map_path + " cannot be found or is not a file.");
  if (!go_on(progress, 0)) return stopped_status;
  auto held = std::make_unique<Held>();
  held->path = map_path;
  held->coefficients = is_map_coefficients(map_path);
  held->ccp4 = !held->coefficients && detail::is_ccp4_map(map_path);
  std::error_code error;
  held->file_bytes = std::int64_t(std::filesystem::file_size(std::filesystem::u8path(map_path), error));
  held->cell = detail::cell_density(map_path, columns, limits.cell_grid_points, detail::Coverage::partial);
  if (!held->cell.status) return held->cell.status;
  // Checked as its conversion checks it; a header the conversion refuses may
  // still give a picture, and a region made from it.
  if (held->ccp4) held->stored_check = maps::check_ccp4_map(map_path).status;
  if (held->ccp4 && held->stored_check) held->stored_check = stored_values_check(held->cell, map_path);
  try {
    held->images = held->cell.grid.get_scaled_ops_except_id();
  } catch (const std::exception&) {
    // A grid the space group does not divide: the stored points alone.
  }
  if (!go_on(progress, kReadShare)) return stopped_status;
  bool stopped = false;
  held->statistics = statistics_of(held->cell.grid.data, progress, stopped);
  if (stopped) return stopped_status;
  if (held->statistics.points == 0)
    return Status::failure("The map " + map_path + " gives no density value in its unit cell.");
  // As stored, a map is normalised: one that is flat everywhere cannot be.
  if (!held->coefficients && held->stored_check && held->statistics.sd == 0)
    held->stored_check = maps::flat_map(map_path);
  held->histogram = histogram_of(held->cell.grid.data, held->statistics, progress, stopped);
  if (stopped) return stopped_status;
  // A region is made from the whole cell: a map that does not give it is
  // read again as the region's step reads it, for that step's sentence.
  if (!held->coefficients &&
      (!covers_cell(held->cell.grid, held->images) || (held->ccp4 && !names_space_group(map_path))))
    held->region_check =
        detail::cell_density(map_path, columns, limits.cell_grid_points, detail::Coverage::whole).status;
  if (!go_on(progress, 1)) return stopped_status;
  held_ = std::move(held);
  return Status::success();
}

std::array<double, 3> MapDensity::angstrom(const std::array<double, 3>& fraction) const {
  if (!held_) return {};
  const gemmi::Position p = held_->cell.grid.unit_cell.orthogonalize(gemmi::Fractional(fraction[0], fraction[1], fraction[2]));
  return {p.x, p.y, p.z};
}

namespace {

// The box's edges in fractions of the cell: each grid point owns the half
// grid step on either side of it.
double box_edge(std::int64_t point, int n, double side) { return (double(point) + side) / n; }

// The region's box in `grid`: the stored map's box for a map kept as stored,
// the cell for map coefficients or the whole cell, else the box around the
// model or centre. Settings that cannot make a region leave the stored box
// and give their sentence.
detail::Box picture_box(const detail::CellDensity& cell, bool coefficients, const RegionSettings& region,
                        const Status& region_check, Status& region_status) {
  detail::Box box;
  region_status = check_region_settings(region);
  if (region_status && region.kind != RegionKind::stored) region_status = region_check;
  if (region_status && region.kind == RegionKind::around) {
    box = detail::region_box(cell.grid, region, RegionLimits{});
    if (box.status) return box;
    region_status = box.status;
  }
  const bool stored = region.kind == RegionKind::stored || !region_status;
  if (stored && !coefficients) {
    box.first = cell.stored_first;
    box.last = cell.stored_last;
  } else {
    box.first = {0, 0, 0};
    box.last = {cell.grid.nu - 1, cell.grid.nv - 1, cell.grid.nw - 1};
  }
  box.status = Status::success();
  return box;
}

DensitySection cut_section(const gemmi::Grid<float>& grid, const std::vector<gemmi::GridOp>& images, int normal, std::int64_t plane,
                           const std::array<double, 3>& from, const std::array<double, 3>& to,
                           const std::array<double, 3>& edges, double angstrom_per_pixel) {
  DensitySection section;
  section.normal = normal;
  section.across = normal == 0 ? 1 : 0;
  section.up = normal == 2 ? 1 : 2;
  section.index = int(plane);
  const int a = section.across, u = section.up;
  section.from = {from[size_t(a)], from[size_t(u)]};
  section.to = {to[size_t(a)], to[size_t(u)]};
  auto pixels = [&](int axis) {
    const double length = (to[size_t(axis)] - from[size_t(axis)]) * edges[size_t(axis)];
    return std::max(1, int(std::lround(length / angstrom_per_pixel)));
  };
  section.width = pixels(a);
  section.height = pixels(u);
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  // Each column and row of pixels samples one grid line: the nearest.
  std::vector<std::int64_t> columns(size_t(section.width)), rows(size_t(section.height));
  for (int i = 0; i < section.width; ++i)
    columns[size_t(i)] = nearest_point(section.from[0] + (i + 0.5) * (section.to[0] - section.from[0]) / section.width,
                                       n[size_t(a)]);
  for (int j = 0; j < section.height; ++j)
    rows[size_t(j)] = nearest_point(section.to[1] - (j + 0.5) * (section.to[1] - section.from[1]) / section.height,
                                    n[size_t(u)]);
  section.values.resize(size_t(section.width) * size_t(section.height));
  size_t at = 0;
  std::array<std::int64_t, 3> point{};
  point[size_t(normal)] = plane;
  for (std::int64_t row : rows) {
    point[size_t(u)] = row;
    for (std::int64_t column : columns) {
      point[size_t(a)] = column;
      section.values[at++] = value_at(grid, images, point);
    }
  }
  return section;
}

}  // namespace

MapPicture MapDensity::picture(const RegionSettings& region, const std::optional<std::array<double, 3>>& centre,
                               int most_pixels) const {
  MapPicture picture;
  if (!held_) {
    picture.status = Status::failure("No map has been read for a picture.");
    return picture;
  }
  const detail::CellDensity& cell = held_->cell;
  const gemmi::Grid<float>& grid = cell.grid;
  const gemmi::UnitCell& uc = grid.unit_cell;
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  const std::array<double, 3> edges{uc.a, uc.b, uc.c};
  picture.symmetry.cell = {uc.a, uc.b, uc.c, uc.alpha, uc.beta, uc.gamma};
  picture.symmetry.space_group_number = grid.spacegroup ? grid.spacegroup->number : 1;
  picture.cell_grid = n;
  for (size_t i = 0; i < 3; ++i) picture.spacing[i] = edges[i] / n[i];
  picture.statistics = held_->statistics;
  picture.histogram = held_->histogram;

  const detail::Box box = picture_box(cell, held_->coefficients, region, held_->region_check, picture.status);
  for (size_t i = 0; i < 3; ++i) {
    picture.region_points[i] = box.last[i] - box.first[i] + 1;
    // From the first grid point written to the last.
    picture.region_angstrom[i] = double(picture.region_points[i] - 1) * picture.spacing[i];
  }
  const bool as_stored = region.kind == RegionKind::stored || !picture.status;
  if (picture.status && as_stored) picture.status = held_->stored_check;
  if (as_stored && !held_->coefficients && !held_->ccp4)
    picture.region_bytes = held_->file_bytes;  // an X-PLOR map goes to the model builder as it is
  else if (as_stored && held_->ccp4)
    picture.region_bytes = maps::converted_text_bytes({n[0], box.first[0], box.last[0], n[1], box.first[1],
                                                       box.last[1], n[2], box.first[2], box.last[2]});
  else
    picture.region_bytes = maps::region_text_bytes(detail::region_grid(grid, box, held_->path));

  if (centre) {
    const gemmi::Fractional f = uc.fractionalize(gemmi::Position((*centre)[0], (*centre)[1], (*centre)[2]));
    picture.centre_fraction = {f.x, f.y, f.z};
    picture.centre = *centre;
  } else {
    for (size_t i = 0; i < 3; ++i) picture.centre_fraction[i] = (box.first[i] + box.last[i]) / 2.0 / n[i];
    picture.centre = angstrom(picture.centre_fraction);
  }

  // The pictures show the whole cell and the box, wherever it lies.
  std::array<double, 3> from{}, to{};
  double longest = 0;
  for (size_t i = 0; i < 3; ++i) {
    from[i] = std::min(box_edge(0, n[i], -0.5), box_edge(box.first[i], n[i], -0.5));
    to[i] = std::max(box_edge(n[i] - 1, n[i], 0.5), box_edge(box.last[i], n[i], 0.5));
    longest = std::max(longest, (to[i] - from[i]) * edges[i]);
  }
  const double angstrom_per_pixel = longest / std::max(1, most_pixels);
  for (int normal = 0; normal < 3; ++normal) {
    const std::int64_t plane = nearest_point(picture.centre_fraction[size_t(normal)], n[size_t(normal)]);
    DensitySection& section = picture.sections[size_t(normal)];
    section = cut_section(grid, held_->images, normal, plane, from, to, edges, angstrom_per_pixel);
    const size_t a = size_t(section.across), u = size_t(section.up);
    section.box_from = {box_edge(box.first[a], n[a], -0.5), box_edge(box.first[u], n[u], -0.5)};
    section.box_to = {box_edge(box.last[a], n[a], 0.5), box_edge(box.last[u], n[u], 0.5)};
  }
  return picture;
}

CoefficientPairs coefficient_pairs(const std::string& path, const std::string& columns) {
  CoefficientPairs result;
  const detail::ColumnLabels labels = detail::column_labels(path);
  result.status = labels.status;
  if (!result.status) return result;
  result.pairs = labels.usual_pairs;
  for (size_t i = 0; i + 1 < labels.columns.size(); ++i) {
    if (labels.columns[i].second != 'F' || labels.columns[i + 1].second != 'P') continue;
    const std::string pair = labels.columns[i].first + "," + labels.columns[i + 1].first;
    if (std::find(result.pairs.begin(), result.pairs.end(), pair) == result.pairs.end()) result.pairs.push_back(pair);
  }
  for (const std::string& triple : detail::weighted_triples(labels.columns)) result.pairs.push_back(triple);
  if (columns.empty()) {
    result.picked = labels.usual_pairs.empty() ? -1 : 0;
  } else {
    const auto found = std::find(result.pairs.begin(), result.pairs.end(), columns);
    result.picked = found == result.pairs.end() ? -1 : int(found - result.pairs.begin());
  }
  return result;
}

}  // namespace quorbit::crystal
