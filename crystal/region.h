// Maps made to suit the model builder from what the user has: the density
// of map coefficients (an MTZ file), and a map cut to the whole unit cell or
// to a box around the molecule, with the values outside the stored box
// filled in from the space group's symmetry. This header is the whole
// region interface: the settings, the map coefficients and the map's
// description come with it.
#pragma once

#include <string>

#include "crystal/chosen_map.h"
#include "crystal/map_coefficients.h"
#include "crystal/map_description.h"
#include "crystal/region_settings.h"
#include "maps/progress.h"
#include "platform/status.h"

namespace quorbit::crystal {

// True when the model builder's map is made here rather than converted or
// normalised as stored: map coefficients, or any region but `stored`.
bool needs_region_map(const std::string& map_path, const RegionSettings& region);

// Writes the X-PLOR map of the region from the map or map coefficients at
// `map_path` to `xplor_path`, as a whole file or not at all. `progress`
// hears how far the work is and may stop it.
Status write_region_map(const std::string& map_path, const RegionSettings& region,
                        const std::string& xplor_path, const maps::ProgressCallback& progress = {},
                        const RegionLimits& limits = {});

// Both map steps of Prepare Files for a region: writes "<run_id>_xplor.map"
// in `map_folder` and, when its mean or sd is off, "<run_id>_normalised.map";
// sets `map_file_name` to the one the model builder is to read. Nothing is
// put in place unless both succeed. Map coefficients that `map` holds
// already (from the description line) are not read again, and are let go
// once their density is made.
Status region_map_steps(ChosenMap& map, const RegionSettings& region,
                        const std::string& map_folder, const std::string& run_id,
                        std::string& map_file_name, const maps::ProgressCallback& progress = {});
// The same for the map at `map_path`, read here.
Status region_map_steps(const std::string& map_path, const RegionSettings& region,
                        const std::string& map_folder, const std::string& run_id,
                        std::string& map_file_name, const maps::ProgressCallback& progress = {});

}  // namespace quorbit::crystal
