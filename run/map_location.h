// Where the chosen map lies and what kind of map it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace quorbit::run {

enum class PathForm {
  windows,  // "/" and "\" both separate; the folder gets "\" only
  posix,    // only "/" separates, and stays
};
PathForm host_path_form();

// A relative path taken in the working folder; an absolute one unchanged.
// The scripts change folder before they use the map folder, so it must not
// depend on where they start.
std::string absolute_map_path(const std::string& path);

struct MapLocation {
  std::string map_folder;  // without a trailing separator; "C:" at a drive root
  std::string map_file_name;
};
// Splits at the last separator, which belongs to neither part.
MapLocation split_map_path(const std::string& path, PathForm form);

enum class MapKind { xplor, ccp4, coefficients };
struct MapKindTest {
  Status status = Status::success();
  MapKind kind = MapKind::ccp4;
  // MAPC, MAPR, MAPS of a CCP4 map with a whole header, for a refusal of
  // its axis order; zeros otherwise.
  std::array<std::int32_t, 3> axis_order{};
};
// A map that starts with a line break (LF, CR LF or CR CR LF) is X-PLOR,
// unless it is a CCP4 map whose first byte happens to be a line feed (10 or
// 266 columns): "MAP " at byte 208 together with a plausible CCP4 header. A
// map that starts otherwise is CCP4 when it has the tag or a plausible
// header (old maps have no tag); anything else, an empty file included, is
// no map at all and a failure that says so. A file that begins "MTZ " holds
// map coefficients. What is not a regular file (a
// FIFO, a device, a folder) is refused before it is opened.
MapKindTest test_map_kind(const std::string& map_path);

// The chosen map's folder and file name go into the setup input file and the
// run scripts, where a line break or another control character would change
// the answers or the commands: refused with a sentence.
Status check_map_location(const MapLocation& location);

}  // namespace quorbit::run
