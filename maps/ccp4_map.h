// CCP4 binary maps: the 1024-byte header, the density values of modes 0, 1,
// 2 and 6 in either byte order, and the conversion to an X-PLOR ASCII map.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "maps/progress.h"
#include "maps/section_text.h"
#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::maps {

// The header as stored, read word by word in the map's own byte order.
class Ccp4Header {
 public:
  static constexpr int kWords = 256;
  static constexpr int kBytes = 4 * kWords;

  // Takes the raw bytes and settles the byte order: the one the machine
  // stamp (word 54, MACHST) names, unless only the other order gives a
  // plausible MODE and axis order (maps without a stamp, or a wrong one).
  explicit Ccp4Header(const std::array<unsigned char, kBytes>& bytes);

  // Word n, counted from 1 as the format's documentation counts them.
  std::int32_t int_word(int n) const;
  float float_word(int n) const;
  bool big_endian() const { return big_endian_; }

 private:
  std::uint32_t raw_word(int n) const;
  bool plausible() const;

  std::array<unsigned char, kBytes> bytes_;
  bool big_endian_ = false;
};

// How a conversion ended. `order_refused` marks the one refusal the caller
// treats apart: axis words MAPC, MAPR, MAPS that are not an order of 1, 2, 3.
struct Conversion {
  Status status = Status::success();
  bool order_refused = false;
  // Bytes of density values read, counted in copies of the map's data: 1
  // when each value is read once (for the benchmark's figures).
  double input_passes = 0;
  // Times the writing moved to another place in the output (the same).
  std::int64_t output_moves = 0;
  // What went to the value copy, when there was one.
  CopyTotal copy_total;
};

// Memory the conversion may use: it gathers up to this many bytes of output
// values at a time (whole sections, or, for a map stored with its columns
// along Z, the same whole rows of every section; at least one), and values
// are read in chunks of whole rows of about the chunk size. Tests shrink them
// to exercise the band paths on small maps; the output never depends on them.
struct ConversionBuffers {
  std::int64_t section_block_bytes = std::int64_t{16} << 20;
  std::int64_t read_chunk_bytes = std::int64_t{256} << 10;
};

// The converter's trailer: the "-9999" line and its mean and sd line, which
// ends the file without a line break.
inline constexpr char kConvertedTrailerMarker[] = "   -9999\n";
inline constexpr char kConvertedTrailerStatistics[] = "  0.00000E+00 1.00000E+00";

// The bytes the conversion writes for the X-PLOR grid `grid` (NA, AMIN,
// AMAX, ...: NX and the stored box along x, and so on).
std::int64_t converted_text_bytes(const std::array<std::int64_t, 9>& grid);

// Converts the CCP4 map at `ccp4_path` to the X-PLOR map `xplor_path`. The
// output appears only when it is complete; on any failure nothing is
// written and an older file of that name is kept.
// `formatting` says how the text is formatted (it never changes the bytes).
Conversion convert_ccp4_to_xplor(const std::string& ccp4_path, const std::string& xplor_path,
                                 const ConversionBuffers& buffers = {},
                                 const ProgressCallback& progress = {}, const TextFormatting& formatting = {});

// The same conversion into `output`, which it finishes but does not commit,
// so that the caller puts it in place only when the next step accepts it.
// When `value_copy` is given, every value also goes there as a float, as
// the reader would take it back from its field, in file order.
Conversion convert_ccp4_to_staged_xplor(const std::string& ccp4_path, platform::OutputFile& output,
                                        std::FILE* value_copy, const ConversionBuffers& buffers = {},
                                        const ProgressCallback& progress = {},
                                        const TextFormatting& formatting = {});

// What the conversion would say of the map before it writes a value: its
// header, axis order, grid and data length checked as they are for a
// conversion, with nothing written (the values themselves are not read).
Conversion check_ccp4_map(const std::string& ccp4_path);

// The conversion's refusal of a value that is not a finite number in output
// section `section` (0 for the first section written).
Status non_finite_value(const std::string& ccp4_path, std::int64_t section);

}  // namespace quorbit::maps
