// Placeholder definitions until the region maps are built: every map is
// taken as stored and nothing else is offered.
#include "crystal/region.h"

namespace quorbit::crystal {

namespace {
constexpr char kNotYet[] = "Regions and map coefficients are not available in this build.";
}

bool is_map_coefficients(const std::string&) { return false; }

bool needs_region_map(const std::string&, const RegionSettings& region) {
  return region.kind != RegionKind::stored;
}

Status check_region_settings(const RegionSettings& region) {
  return region.kind == RegionKind::stored ? Status::success() : Status::failure(kNotYet);
}

MapFacts describe_map(const std::string&, const RegionSettings&) { return MapFacts{}; }

Status write_region_map(const std::string&, const RegionSettings&, const std::string&,
                        const maps::ProgressCallback&) {
  return Status::failure(kNotYet);
}

}  // namespace quorbit::crystal
