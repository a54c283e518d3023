// Map path splitting and the map-kind test.
#include "run/map_location.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace quorbit::run {

namespace {

constexpr std::size_t kCcp4TagOffset = 208;  // word 53, MAP
constexpr char kCcp4Tag[] = "MAP ";

}  // namespace

PathForm host_path_form() {
#ifdef _WIN32
  return PathForm::windows;
#else
  return PathForm::posix;
#endif
}

std::string absolute_map_path(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path chosen = fs::u8path(path);
  if (path.empty() || chosen.is_absolute()) return path;
  std::error_code error;
  fs::path absolute = fs::absolute(chosen, error);
  return error ? path : absolute.u8string();
}

MapLocation split_map_path(const std::string& path, PathForm form) {
  const char* separators = form == PathForm::windows ? "/\\" : "/";
  std::size_t last = path.find_last_of(separators);
  if (last == std::string::npos) return MapLocation{std::string(), path};
  MapLocation location{path.substr(0, last), path.substr(last + 1)};
  if (form == PathForm::windows)
    std::replace(location.map_folder.begin(), location.map_folder.end(), '/', '\\');
  return location;
}

MapKindTest test_map_kind(const std::string& map_path) {
  MapKindTest test;
  std::FILE* map = platform::open_file(map_path, "rb");
  if (!map) {
    test.status = Status::failure("Cannot open the map " + map_path + ": " +
                                  platform::last_error_text() + ".");
    return test;
  }
  char head[kCcp4TagOffset + 4] = {};
  std::size_t size = std::fread(head, 1, sizeof head, map);
  std::fclose(map);

  bool ccp4_tag = size == sizeof head && std::memcmp(head + kCcp4TagOffset, kCcp4Tag, 4) == 0;
  bool line_break_first =
      (size >= 1 && head[0] == '\n') || (size >= 2 && head[0] == '\r' && head[1] == '\n');
  test.kind = (!ccp4_tag && line_break_first) ? MapKind::xplor : MapKind::ccp4;
  return test;
}

}  // namespace quorbit::run
