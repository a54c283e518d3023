// The chosen map's cell and space group, from its header.
#include "run/map_symmetry.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

#include "crystal/map_coefficients.h"
#include "maps/ccp4_map.h"
#include "maps/xplor_format.h"
#include "platform/files.h"
#include "run/map_location.h"

namespace quorbit::run {

namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The reason is the platform's last error, so this is called straight after the failed open,
// before another call can replace it.
Status unreadable(const std::string& path) {
  return Status::failure("Cannot read the map " + path + ": " + platform::last_error_text() + ".");
}

MapSymmetry from_ccp4(const std::string& path) {
  MapSymmetry found;
  InputFile file(platform::open_file(path, "rb"));
  std::array<unsigned char, maps::Ccp4Header::kBytes> bytes;
  if (!file || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    found.status = file ? Status::failure("The map " + path + " ends inside its header.")
                        : unreadable(path);
    return found;
  }
  const maps::Ccp4Header header(bytes);
  // Header words are counted from 1, so i = 0 to 5 reads words 11 to 16; the values are taken as
  // they stand, without a range check.
  for (int i = 0; i < 6; ++i) found.symmetry.cell[i] = header.float_word(11 + i);  // X, Y, Z, ALPHA, BETA, GAMMA
  found.symmetry.space_group_number = header.int_word(23);                      // ISPG
  return found;
}

// The cell line holds six numbers, as "%12.5E" writes them.
bool parse_cell(const std::string& text, std::array<double, 6>& cell) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (double& number : cell) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over first.
    if (p != end && *p == '+') ++p;
    auto parsed = std::from_chars(p, end, number);
    // A line with fewer than six numbers fails here, with the earlier elements of `cell` already
    // overwritten.
    if (parsed.ec != std::errc()) return false;
    p = parsed.ptr;
  }
  // Text after the sixth number is ignored.
  return true;
}

MapSymmetry from_xplor(const std::string& path) {
  MapSymmetry found;
  // Set before anything can fail, so it also holds in a result whose status is a failure.
  found.space_group_assumed = true;
  InputFile file(platform::open_file(path, "rb"));
  if (!file) {
    found.status = unreadable(path);
    return found;
  }
  // The reader only borrows the stream: `file` is declared first, so it closes the stream after
  // the reader is gone.
  maps::XplorReader reader(file.get(), path);
  maps::XplorHeader header;
  found.status = reader.read_header(header);
  // The cell is parsed only after a good header; otherwise the reader's own failure is kept.
  if (found.status && !parse_cell(header.cell_text, found.symmetry.cell))
    found.status = Status::failure("The X-PLOR map " + path + " has no readable cell line.");
  return found;
}

}  // namespace

MapSymmetry read_map_symmetry(const std::string& map_path) {
  MapKindTest kind = test_map_kind(map_path);
  // The kind test's sentence is passed on unchanged, with the symmetry left at its defaults, so
  // callers must look at the status first.
  if (!kind.status) {
    MapSymmetry failed;
    failed.status = kind.status;
    return failed;
  }
  if (kind.kind == MapKind::coefficients) {
    MapSymmetry found;
    found.status = crystal::read_coefficient_symmetry(map_path, found.symmetry);
    return found;
  }
  return kind.kind == MapKind::ccp4 ? from_ccp4(map_path) : from_xplor(map_path);
}

}  // namespace quorbit::run
