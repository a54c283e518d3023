// CCP4 binary maps: the 1024-byte header, the density values of modes 0, 1,
// 2 and 6 in either byte order, and the conversion to an X-PLOR ASCII map.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "maps/progress.h"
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
// treats apart: an axis order other than (2, 1, 3) and (3, 1, 2).
struct Conversion {
  Status status = Status::success();
  bool order_refused = false;
};

// Memory the conversion may use: order (3, 1, 2) gathers this many bytes of
// output sections per sequential pass through the file, and values are read
// in chunks of whole rows of about the chunk size. Tests shrink them to
// exercise several passes on small maps; the output never depends on them.
struct ConversionBuffers {
  std::int64_t section_block_bytes = std::int64_t{8} << 20;
  std::int64_t read_chunk_bytes = std::int64_t{256} << 10;
};

// Converts the CCP4 map at `ccp4_path` to the X-PLOR map `xplor_path`. The
// output appears only when it is complete; on any failure nothing is
// written and an older file of that name is kept.
Conversion convert_ccp4_to_xplor(const std::string& ccp4_path, const std::string& xplor_path,
                                 const ConversionBuffers& buffers = {},
                                 const ProgressCallback& progress = {});

}  // namespace quorbit::maps
