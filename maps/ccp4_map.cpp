// CCP4 binary maps: reading the header and the values, and writing them out
// as an X-PLOR ASCII map in one of the two axis orders we accept.
#include "maps/ccp4_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps {

namespace {

constexpr char kTitleBlock[] =
    "\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n";
constexpr char kTrailer[] = "   -9999\n  0.00000E+00 1.00000E+00";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The one place that knows the map's byte order: an unsigned number of
// `size` bytes as stored. Spelt out byte by byte without a loop, so that the
// compiler turns it into one load (and a byte swap).
template <bool big_endian, int... byte>
std::uint32_t stored_number(const unsigned char* p, std::integer_sequence<int, byte...>) {
  constexpr int size = sizeof...(byte);
  return ((std::uint32_t{p[byte]} << 8 * (big_endian ? size - 1 - byte : byte)) | ...);
}

template <int size, bool big_endian>
std::uint32_t stored_number(const unsigned char* p) {
  return stored_number<big_endian>(p, std::make_integer_sequence<int, size>{});
}

template <int size>
std::uint32_t stored_number(const unsigned char* p, bool big_endian) {
  return big_endian ? stored_number<size, true>(p) : stored_number<size, false>(p);
}

float as_float(std::uint32_t bits) {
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

enum class AxisOrder { yxz, zxy };  // (MAPC, MAPR, MAPS) = (2, 1, 3), (3, 1, 2)

// Everything the section writers need, checked against the file.
struct Ccp4Map {
  std::FILE* file;
  std::string path;
  std::int32_t nc, nr, ns;  // NC, NR, NS
  std::int64_t data_start;
  ValueDecoder decoder;
  ConversionBuffers buffers;
};

Status failure(const std::string& path, const std::string& what) {
  return Status::failure("The CCP4 map " + path + " " + what + ".");
}

bool read_exactly(std::FILE* file, unsigned char* into, std::int64_t bytes) {
  return std::fread(into, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

Status read_failure(const Ccp4Map& map) {
  if (std::ferror(map.file))
    return Status::failure("Cannot read the map " + map.path + ": " + platform::last_error_text() + ".");
  return failure(map.path, "ends before its last density value");
}

// The data must hold NC x NR x NS values after the header and NSYMBT bytes
// of symmetry records; checked without overflow for absurd header sizes.
Status check_data_length(const Ccp4Map& map, std::int64_t file_bytes) {
  std::int64_t available = file_bytes - map.data_start;
  std::int64_t needed = map.decoder.bytes();
  for (std::int64_t n : {map.nc, map.nr, map.ns}) {
    if (available < 0 || n > available / needed)
      return failure(map.path, "ends before its last density value (its header gives " +
                                   std::to_string(map.nc) + " x " + std::to_string(map.nr) +
                                   " x " + std::to_string(map.ns) + " values)");
    needed *= n;
  }
  return Status::success();
}

// NA, AMIN, AMAX, NB, BMIN, BMAX, NC, CMIN, CMAX: X-PLOR's X runs along
// CCP4 rows; its Y and Z are the sections and columns, in the axis order's way.
std::array<std::int64_t, 9> xplor_grid(const Ccp4Header& h, AxisOrder order) {
  std::int64_t nc = h.int_word(1), nr = h.int_word(2), ns = h.int_word(3);      // NC, NR, NS
  std::int64_t nc0 = h.int_word(5), nr0 = h.int_word(6), ns0 = h.int_word(7);   // NCSTART, NRSTART, NSSTART
  std::int64_t nx = h.int_word(8), ny = h.int_word(9), nz = h.int_word(10);     // NX, NY, NZ
  std::int64_t b0 = ns0, b1 = ns0 + ns - 1, c0 = nc0, c1 = nc0 + nc - 1;
  if (order == AxisOrder::yxz) std::swap(b0, c0), std::swap(b1, c1);
  return {nx, nr0, nr0 + nr - 1, ny, b0, b1, nz, c0, c1};
}

Status check_grid(const std::array<std::int64_t, 9>& grid, const std::string& path) {
  for (std::int64_t number : grid)
    if (!fits_grid_field(number))
      return failure(path, "gives the grid number " + std::to_string(number) +
                               ", which is too long for the grid line of an X-PLOR map");
  return Status::success();
}

void write_xplor_header(TextOutput& out, const Ccp4Header& h, const std::array<std::int64_t, 9>& grid) {
  out.text(kTitleBlock);
  for (std::int64_t number : grid) out.integer(number);
  out.line_break();
  for (int word = 11; word <= 16; ++word) out.field(h.float_word(word));  // cell a, b, c, alpha, beta, gamma
  out.text("\nZYX\n");
}

Status non_finite_value(const Ccp4Map& map, std::int64_t section) {
  return failure(map.path, "holds a density value that is not a finite number (in output section " +
                               std::to_string(section) + ")");
}

// Order (2, 1, 3): a CCP4 section is an X-PLOR section with rows along X,
// so each is read whole and decoded column by column into output order.
Status write_sections_yxz(const Ccp4Map& map, TextOutput& out) {
  const std::int64_t values = std::int64_t{map.nc} * map.nr;
  const std::int64_t row_bytes = std::int64_t{map.nc} * map.decoder.bytes();
  std::vector<unsigned char> raw(static_cast<size_t>(values * map.decoder.bytes()));
  std::vector<float> section(static_cast<size_t>(values));
  SectionWriter writer(out);
  for (std::int32_t s = 0; s < map.ns && !out.failed(); ++s) {
    if (!read_exactly(map.file, raw.data(), static_cast<std::int64_t>(raw.size()))) return read_failure(map);
    for (std::int64_t c = 0; c < map.nc; ++c)
      map.decoder.decode(&raw[static_cast<size_t>(c * map.decoder.bytes())], row_bytes, map.nr,
                         &section[static_cast<size_t>(c * map.nr)]);
    writer.begin(s);
    if (writer.add(section.data(), values) != values) return non_finite_value(map, s);
    writer.end();
  }
  return Status::success();
}

// Order (3, 1, 2): an X-PLOR section is one CCP4 column, every NC-th value
// of the file. Each sequential pass gathers a block of columns, as many as
// the block budget holds; the output is the same as fetching value by value.
Status write_sections_zxy(const Ccp4Map& map, TextOutput& out) {
  const std::int64_t section_values = std::int64_t{map.nr} * map.ns;
  const std::int64_t row_bytes = std::int64_t{map.nc} * map.decoder.bytes();
  const std::int64_t block_columns =
      std::clamp<std::int64_t>(map.buffers.section_block_bytes / (4 * section_values), 1, map.nc);
  const std::int64_t chunk_rows = std::clamp<std::int64_t>(map.buffers.read_chunk_bytes / row_bytes, 1, section_values);
  std::vector<float> block(static_cast<size_t>(block_columns * section_values));
  std::vector<unsigned char> raw(static_cast<size_t>(chunk_rows * row_bytes));
  SectionWriter writer(out);
  for (std::int64_t first = 0; first < map.nc && !out.failed(); first += block_columns) {
    const std::int64_t columns = std::min(block_columns, map.nc - first);
    if (!seek_to(map.file, map.data_start)) return read_failure(map);
    for (std::int64_t t0 = 0; t0 < section_values; t0 += chunk_rows) {
      const std::int64_t rows = std::min(chunk_rows, section_values - t0);
      if (!read_exactly(map.file, raw.data(), rows * row_bytes)) return read_failure(map);
      // Column by column, so that each output section fills in order.
      for (std::int64_t j = 0; j < columns; ++j) {
        const unsigned char* value = &raw[static_cast<size_t>((first + j) * map.decoder.bytes())];
        float* into = &block[static_cast<size_t>(j * section_values + t0)];
        map.decoder.decode(value, row_bytes, rows, into);
      }
    }
    for (std::int64_t j = 0; j < columns; ++j) {
      writer.begin(first + j);
      if (writer.add(&block[static_cast<size_t>(j * section_values)], section_values) != section_values)
        return non_finite_value(map, first + j);
      writer.end();
    }
  }
  return Status::success();
}

// The header's checks after the axis order: MODE, grid size, NSYMBT, cell.
Status check_header(const Ccp4Header& h, const std::string& path) {
  std::int32_t mode = h.int_word(4);  // MODE
  if (!ValueDecoder::supported(mode))
    return failure(path, "has mode " + std::to_string(mode) +
                             ", which cannot be converted (modes 0, 1, 2 and 6 can)");
  if (h.int_word(1) < 1 || h.int_word(2) < 1 || h.int_word(3) < 1)  // NC, NR, NS
    return failure(path, "has an impossible grid size (NC, NR, NS = " + std::to_string(h.int_word(1)) +
                             ", " + std::to_string(h.int_word(2)) + ", " +
                             std::to_string(h.int_word(3)) + ")");
  if (h.int_word(24) < 0)  // NSYMBT
    return failure(path, "has a negative length of symmetry records (NSYMBT = " +
                             std::to_string(h.int_word(24)) + ")");
  for (int word = 11; word <= 16; ++word)
    if (!std::isfinite(h.float_word(word))) return failure(path, "has a cell constant that is not a finite number");
  return Status::success();
}

Conversion finished(Status status) { return Conversion{std::move(status), false}; }

}  // namespace

Ccp4Header::Ccp4Header(const std::array<unsigned char, kBytes>& bytes) : bytes_(bytes) {
  big_endian_ = bytes_[4 * (54 - 1)] == 0x11;  // MACHST: 0x11 big-endian, 0x44 little-endian
  if (!plausible()) {
    big_endian_ = !big_endian_;  // no stamp, or a wrong one
    if (!plausible()) big_endian_ = !big_endian_;
  }
}

std::uint32_t Ccp4Header::raw_word(int n) const {
  return stored_number<4>(&bytes_[4 * static_cast<size_t>(n - 1)], big_endian_);
}

std::int32_t Ccp4Header::int_word(int n) const { return static_cast<std::int32_t>(raw_word(n)); }

float Ccp4Header::float_word(int n) const { return as_float(raw_word(n)); }

bool Ccp4Header::plausible() const {
  auto axis = [this](int n) { return int_word(n) >= 1 && int_word(n) <= 3; };
  std::int32_t mode = int_word(4);                           // MODE
  return mode >= 0 && mode <= 16 && axis(17) && axis(18) && axis(19);  // MAPC, MAPR, MAPS
}

Conversion convert_ccp4_to_xplor(const std::string& ccp4_path, const std::string& xplor_path,
                                 const ConversionBuffers& buffers,
                                 const ProgressCallback& /*progress*/) {
  InputFile file(platform::open_file(ccp4_path, "rb"));
  if (!file)
    return finished(Status::failure("Cannot open the map " + ccp4_path + ": " + platform::last_error_text() + "."));
  std::int64_t file_bytes = file_size(file.get());
  std::array<unsigned char, Ccp4Header::kBytes> bytes;
  if (file_bytes < 0 || !read_exactly(file.get(), bytes.data(), Ccp4Header::kBytes))
    return finished(std::ferror(file.get()) || file_bytes < 0
                      ? Status::failure("Cannot read the map " + ccp4_path + ": " + platform::last_error_text() + ".")
                      : failure(ccp4_path, "ends inside its 1024-byte header"));
  const Ccp4Header header(bytes);

  const std::int32_t mapc = header.int_word(17), mapr = header.int_word(18), maps = header.int_word(19);
  const bool yxz = mapc == 2 && mapr == 1 && maps == 3;
  const bool zxy = mapc == 3 && mapr == 1 && maps == 2;
  if (!yxz && !zxy)
    return Conversion{failure(ccp4_path, "has axis order (" + std::to_string(mapc) + ", " + std::to_string(mapr) +
                                             ", " + std::to_string(maps) +
                                             "); only (2, 1, 3) and (3, 1, 2) can be converted"),
                      true};
  if (Status checked = check_header(header, ccp4_path); !checked) return finished(checked);

  const Ccp4Map map{file.get(), ccp4_path, header.int_word(1), header.int_word(2), header.int_word(3),
                    Ccp4Header::kBytes + std::int64_t{header.int_word(24)},  // NSYMBT bytes of symmetry records
                    ValueDecoder(header.int_word(4), header.big_endian()), buffers};
  if (Status checked = check_data_length(map, file_bytes); !checked) return finished(checked);
  const auto grid = xplor_grid(header, yxz ? AxisOrder::yxz : AxisOrder::zxy);
  if (Status checked = check_grid(grid, ccp4_path); !checked) return finished(checked);
  if (!seek_to(map.file, map.data_start)) return finished(read_failure(map));

  platform::OutputFile output(xplor_path, true);
  if (!output.open_status()) return finished(output.open_status());
  TextOutput out(output.stream());
  write_xplor_header(out, header, grid);
  Status sections = yxz ? write_sections_yxz(map, out) : write_sections_zxy(map, out);
  if (!sections) return finished(sections);
  out.text(kTrailer);
  if (!out.flush())
    return finished(Status::failure("Cannot write " + xplor_path + ": " + platform::last_error_text() + "."));
  return finished(output.commit());
}

}  // namespace quorbit::maps
