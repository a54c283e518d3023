// Map path splitting and the map-kind test.
#include "run/map_location.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "maps/ccp4_map.h"
#include "platform/files.h"

namespace quorbit::run {

namespace {

constexpr std::size_t kCcp4TagOffset = 208;  // word 53, MAP
constexpr char kCcp4Tag[] = "MAP ";
constexpr char kAcceptedMaps[] = "choose a CCP4 map or an X-PLOR (CNS) ASCII map.";

// MAPC, MAPR, MAPS a permutation of 1, 2, 3 and a MODE the format defines,
// in the byte order the header settles on. Text never looks like this.
bool plausible_ccp4_header(const std::array<unsigned char, maps::Ccp4Header::kBytes>& bytes) {
  const maps::Ccp4Header header(bytes);
  const std::int32_t mapc = header.int_word(17), mapr = header.int_word(18), maps = header.int_word(19);
  const bool permutation = mapc >= 1 && mapc <= 3 && mapr >= 1 && mapr <= 3 && maps >= 1 && maps <= 3 &&
                           mapc != mapr && mapc != maps && mapr != maps;
  const std::int32_t mode = header.int_word(4);  // MODE
  const bool known_mode = (mode >= 0 && mode <= 4) || mode == 6 || mode == 12;
  return permutation && known_mode;
}

bool is_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The text with each control character shown as "?", for a sentence.
std::string shown(std::string text) {
  std::replace_if(text.begin(), text.end(), is_control, '?');
  return text;
}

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

namespace {

using MapHead = std::array<unsigned char, maps::Ccp4Header::kBytes>;

// The map kind from the first `size` bytes of the map, at most its header.
MapKindTest kind_of(const MapHead& head, std::size_t size, const std::string& map_path) {
  MapKindTest test;
  // Carriage returns before the first line feed belong to the line break,
  // as the X-PLOR reader takes them (CR LF, and CR CR LF).
  const auto first_other =
      std::find_if(head.begin(), head.begin() + size, [](unsigned char c) { return c != '\r'; });
  const bool line_break_first = first_other != head.begin() + size && *first_other == '\n';
  const bool ccp4_tag =
      size >= kCcp4TagOffset + 4 && std::memcmp(&head[kCcp4TagOffset], kCcp4Tag, 4) == 0;
  const bool plausible = size >= kCcp4TagOffset && plausible_ccp4_header(head);
  if (size >= 4 && std::memcmp(head.data(), "MTZ ", 4) == 0) {
    test.kind = MapKind::coefficients;
  } else if (line_break_first) {
    test.kind = ccp4_tag && plausible ? MapKind::ccp4 : MapKind::xplor;
  } else if (ccp4_tag || plausible) {
    test.kind = MapKind::ccp4;
  } else if (size == 0) {
    test.status = Status::failure("The map file " + map_path + " is empty: " + kAcceptedMaps);
  } else {
    test.status = Status::failure("The file " + map_path +
                                  " is neither an X-PLOR map (its first line is not empty) nor a CCP4 map "
                                  "(it has no \"MAP \" tag and no sensible CCP4 header): " +
                                  kAcceptedMaps);
  }
  if (test.status && test.kind == MapKind::ccp4 && size == head.size()) {
    const maps::Ccp4Header header(head);
    test.axis_order = {header.int_word(17), header.int_word(18), header.int_word(19)};  // MAPC, MAPR, MAPS
  }
  return test;
}

}  // namespace

MapKindTest test_map_kind(const std::string& map_path) {
  MapKindTest test;
  // A FIFO or a device would hang the reading, or never end; a missing map
  // is named by the open below.
  const platform::PathKind kind = platform::path_kind(map_path);
  if (kind == platform::PathKind::folder || kind == platform::PathKind::other) {
    test.status = Status::failure(
        "The map " + map_path + " is " +
        (kind == platform::PathKind::folder ? "a folder" : "not a regular file (a pipe or a device)") +
        ", not a map file: " + kAcceptedMaps);
    return test;
  }
  std::FILE* map = platform::open_file(map_path, "rb");
  if (!map) {
    test.status = Status::failure("Cannot open the map " + map_path + ": " +
                                  platform::last_error_text() + ".");
    return test;
  }
  MapHead head{};
  const std::size_t size = std::fread(head.data(), 1, head.size(), map);
  const bool unreadable = std::ferror(map) != 0;
  std::fclose(map);
  if (unreadable) {
    test.status = Status::failure("Cannot read the map " + map_path + ": " + platform::last_error_text() + ".");
    return test;
  }
  return kind_of(head, size, map_path);
}

Status check_map_location(const MapLocation& location) {
  const auto has_control = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), is_control);
  };
  if (has_control(location.map_file_name))
    return Status::failure("The map file name \"" + shown(location.map_file_name) +
                           "\" holds a control character (shown as \"?\"), which cannot go into the "
                           "setup input file: rename the map file.");
  if (has_control(location.map_folder))
    return Status::failure("The map folder \"" + shown(location.map_folder) +
                           "\" holds a control character (shown as \"?\"), which cannot go into the run "
                           "scripts: move the map to a folder without one.");
  return Status::success();
}

}  // namespace quorbit::run
