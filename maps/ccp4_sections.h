// The values of a CCP4 map and their way to X-PLOR sections: byte order,
// modes, the axis order, and the gathering of output sections from the file
// within a bounded block of memory. Used by the converter only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "maps/ccp4_map.h"
#include "maps/progress_meter.h"
#include "maps/section_text.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps::ccp4 {

// The one place that knows the map's byte order: an unsigned number of
// `size` bytes as stored. Spelt out byte by byte without a loop, so that the
// compiler turns it into one load (and a byte swap).
template <bool big_endian, int... byte>
inline std::uint32_t stored_number(const unsigned char* p, std::integer_sequence<int, byte...>) {
  constexpr int size = sizeof...(byte);
  return ((std::uint32_t{p[byte]} << 8 * (big_endian ? size - 1 - byte : byte)) | ...);
}

template <int size, bool big_endian>
inline std::uint32_t stored_number(const unsigned char* p) {
  return stored_number<big_endian>(p, std::make_integer_sequence<int, size>{});
}

template <int size>
inline std::uint32_t stored_number(const unsigned char* p, bool big_endian) {
  return big_endian ? stored_number<size, true>(p) : stored_number<size, false>(p);
}

inline float as_float(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Turns stored values of one mode into floats. The mode and byte order are
// settled once, so that the loop over a run of values has no branch on them.
class ValueDecoder {
 public:
  ValueDecoder(std::int32_t mode, bool big_endian)
      : mode_(mode), decode_(big_endian ? decoder<true>(mode) : decoder<false>(mode)) {}

  static bool supported(std::int32_t mode) { return mode == 0 || mode == 1 || mode == 2 || mode == 6; }
  int bytes() const { return mode_ == 0 ? 1 : mode_ == 2 ? 4 : 2; }

  // `count` values, `stride` bytes apart from `from` on, into `into`.
  void decode(const unsigned char* from, std::int64_t stride, std::int64_t count, float* into) const {
    decode_(from, stride, count, into);
  }

 private:
  using Run = void (*)(const unsigned char*, std::int64_t, std::int64_t, float*);

  template <std::int32_t mode, bool big_endian>
  static float at(const unsigned char* p) {
    if constexpr (mode == 0) return static_cast<signed char>(p[0]);                            // int8
    if constexpr (mode == 1) return static_cast<std::int16_t>(stored_number<2, big_endian>(p));  // int16
    if constexpr (mode == 6) return static_cast<float>(stored_number<2, big_endian>(p));         // uint16
    if constexpr (mode == 2) return as_float(stored_number<4, big_endian>(p));                   // float32
  }
  template <std::int32_t mode, bool big_endian>
  static void run(const unsigned char* from, std::int64_t stride, std::int64_t count, float* into) {
    for (std::int64_t i = 0; i < count; ++i, from += stride) into[i] = at<mode, big_endian>(from);
  }
  template <bool big_endian>
  static Run decoder(std::int32_t mode) {
    switch (mode) {
      case 0: return run<0, big_endian>;
      case 1: return run<1, big_endian>;
      case 6: return run<6, big_endian>;
      default: return run<2, big_endian>;
    }
  }

  std::int32_t mode_;
  Run decode_;
};

// Columns, rows and sections of the file, d = 0, 1, 2, and the X-PLOR axis
// each lies along (0 = X, 1 = Y, 2 = Z), from MAPC, MAPR, MAPS.
struct AxisOrder {
  std::array<int, 3> axis_of;   // by CCP4 dimension
  std::array<int, 3> along;     // the CCP4 dimension along X, Y, Z
};

inline bool axis_order(std::int32_t mapc, std::int32_t mapr, std::int32_t maps, AxisOrder& order) {
  const std::array<std::int32_t, 3> words{mapc, mapr, maps};
  std::array<bool, 3> seen{};
  for (int d = 0; d < 3; ++d) {
    if (words[d] < 1 || words[d] > 3 || seen[words[d] - 1]) return false;
    seen[words[d] - 1] = true;
    order.axis_of[d] = words[d] - 1;
    order.along[words[d] - 1] = d;
  }
  return true;
}

// Everything the section writer needs, checked against the file.
struct Ccp4Map {
  std::FILE* file;
  std::string path;
  std::array<std::int64_t, 3> n;  // NC, NR, NS
  std::int64_t data_start;
  ValueDecoder decoder;
  ConversionBuffers buffers;
  AxisOrder order;
  TextFormatting formatting;

  std::int64_t size_along(int axis) const { return n[order.along[axis]]; }
};

inline Status failure(const std::string& path, const std::string& what) {
  return Status::failure("The CCP4 map " + path + " " + what + ".");
}

inline bool read_exactly(std::FILE* file, unsigned char* into, std::int64_t bytes) {
  return std::fread(into, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

inline Status read_failure(const Ccp4Map& map) {
  if (std::ferror(map.file))
    return Status::failure("Cannot read the map " + map.path + ": " + platform::last_error_text() + ".");
  return failure(map.path, "ends before its last density value");
}

// Writes every output section, numbered from 0, to `out`; with a copy
// stream, also the values as their fields read back, in the same order.
// `input_passes` is set to the bytes of values read, in copies of the data,
// and `copy_total` to what went to the copy.
// Both streams must be seekable files in binary mode: when a band of rows
// is written, each section's piece of it goes to the place its text takes,
// line breaks as `out` puts them.
Status write_sections(const Ccp4Map& map, TextOutput& out, std::FILE* copy, ProgressMeter& meter,
                      double& input_passes, CopyTotal& copy_total);

}  // namespace quorbit::maps::ccp4
