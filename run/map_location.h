// Where the chosen map lies and what kind of map it is.
#pragma once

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

enum class MapKind { xplor, ccp4 };
struct MapKindTest {
  Status status = Status::success();
  MapKind kind = MapKind::ccp4;
};
// "MAP " at byte 208 marks a CCP4 map whatever its first byte; otherwise a
// map that starts with a line break (LF, or CR LF) is X-PLOR, and anything
// else, an empty file included, is taken for CCP4.
MapKindTest test_map_kind(const std::string& map_path);

}  // namespace quorbit::run
