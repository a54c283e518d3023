// The line the log pane shows about a chosen map: its kind, space group,
// cell, grid spacing and what it covers, and what a region will write.
// Only the headers are read, but for map coefficients, whose grid follows
// from their reflections.
#pragma once

#include <string>

#include "crystal/chosen_map.h"
#include "crystal/region_settings.h"
#include "platform/status.h"

namespace quorbit::crystal {

// One line about the map, and, where a region is set, what will be written.
// A map that cannot be read gives its sentence instead. Map coefficients
// read here stay with `map` for the region step.
struct MapFacts {
  Status status = Status::success();
  std::string line;
};
MapFacts describe_map(ChosenMap& map, const RegionSettings& region);
// The same for the map at `map_path`, read here.
MapFacts describe_map(const std::string& map_path, const RegionSettings& region);

}  // namespace quorbit::crystal
