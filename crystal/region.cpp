// Region maps: the unit cell's density from its source (density_sources.h),
// cut to the whole cell or to a box around a model or centre
// (region_geometry.h), and handed to the X-PLOR writer in maps/.
#include "crystal/region.h"

#include "crystal/density_sources.h"
#include "crystal/region_geometry.h"
#include "maps/region_writer.h"
#include "platform/files.h"

namespace quorbit::crystal {

using namespace detail;

namespace {

// With no callback the work always goes on; a callback that returns false stops it. The fraction
// passed is 0.0 at every call, so this asks whether to stop and does not measure progress.
bool keep_going(const maps::ProgressCallback& progress) {
  return !progress || progress(maps::MapStep::converting, 0.0);
}

// The cell density and the box, or the sentence that refuses them.
struct Prepared {
  Status status = Status::success();
  CellDensity cell;
  Box box;
};

// The cell and box may be used only when the returned status is a success, since each early return
// leaves the later members at their defaults. The settings are checked first, so bad ones are
// refused before any density is made.
Prepared prepare(ChosenMap& map, const RegionSettings& region, const maps::ProgressCallback& progress,
                 const RegionLimits& limits = {}) {
  Prepared prepared;
  if (Status settings = check_region_settings(region); !settings) {
    prepared.status = settings;
    return prepared;
  }
  if (!keep_going(progress)) {
    prepared.status = Status::failure(maps::kStoppedSentence);
    return prepared;
  }
  prepared.cell = cell_density(map, region.columns, limits.cell_grid_points, Coverage::whole);
  // The map coefficients are not needed once their density is made.
  map.release();
  if (!prepared.cell.status) {
    prepared.status = prepared.cell.status;
    return prepared;
  }
  prepared.box = region_box(prepared.cell.grid, region, limits);
  prepared.status = prepared.box.status;
  // Catches a stop asked for while the density was being made, before an output is opened. A box
  // that was refused keeps its own sentence, because the callback is then not asked.
  if (prepared.status && !keep_going(progress)) prepared.status = Status::failure(maps::kStoppedSentence);
  return prepared;
}

}  // namespace

// Any kind but stored needs one without the file being opened. A stored region needs one only when
// the file begins with "MTZ ", as coefficients hold no grid to use directly.
bool needs_region_map(const std::string& map_path, const RegionSettings& region) {
  return region.kind != RegionKind::stored || is_map_coefficients(map_path);
}

Status write_region_map(const std::string& map_path, const RegionSettings& region, const std::string& xplor_path,
                        const maps::ProgressCallback& progress, const RegionLimits& limits) {
  ChosenMap map(map_path);
  const Prepared prepared = prepare(map, region, progress, limits);
  if (!prepared.status) return prepared.status;
  // Opened only once the density and box are ready; a failed write returns before the commit.
  platform::OutputFile output(xplor_path, true);
  if (Status written = maps::write_region_grid(region_grid(prepared.cell.grid, prepared.box, map_path), output, nullptr,
                                               progress);
      !written)
    return written;
  return output.commit();
}

// Releases the caller's map through prepare(), even if the box is then refused. The box is held to
// the default limits.
Status region_map_steps(ChosenMap& map, const RegionSettings& region, const std::string& map_folder,
                        const std::string& run_id, std::string& map_file_name,
                        const maps::ProgressCallback& progress) {
  const Prepared prepared = prepare(map, region, progress);
  if (!prepared.status) return prepared.status;
  const std::string& map_path = map.path();
  return maps::region_map_steps(region_grid(prepared.cell.grid, prepared.box, map_path), map_folder, run_id, map_path,
                                map_file_name, progress);
}

Status region_map_steps(const std::string& map_path, const RegionSettings& region, const std::string& map_folder,
                        const std::string& run_id, std::string& map_file_name,
                        const maps::ProgressCallback& progress) {
  ChosenMap map(map_path);
  return region_map_steps(map, region, map_folder, run_id, map_file_name, progress);
}

}  // namespace quorbit::crystal
