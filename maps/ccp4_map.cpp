// CCP4 binary maps: reading the header and the values, and writing them out
// as an X-PLOR ASCII map, whatever the axis order.
#include "maps/ccp4_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "maps/progress_meter.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps {

namespace {

constexpr char kTitleBlock[] =
    "\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n";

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

// Columns, rows and sections of the file, d = 0, 1, 2, and the X-PLOR axis
// each lies along (0 = X, 1 = Y, 2 = Z), from MAPC, MAPR, MAPS.
struct AxisOrder {
  std::array<int, 3> axis_of;   // by CCP4 dimension
  std::array<int, 3> along;     // the CCP4 dimension along X, Y, Z
};

bool axis_order(std::int32_t mapc, std::int32_t mapr, std::int32_t maps, AxisOrder& order) {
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

  std::int64_t size_along(int axis) const { return n[order.along[axis]]; }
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
  for (std::int64_t n : map.n) {
    if (available < 0 || n > available / needed)
      return failure(map.path, "ends before its last density value (its header gives " +
                                   std::to_string(map.n[0]) + " x " + std::to_string(map.n[1]) +
                                   " x " + std::to_string(map.n[2]) + " values)");
    needed *= n;
  }
  return Status::success();
}

// NA, AMIN, AMAX, NB, BMIN, BMAX, NC, CMIN, CMAX: along each X-PLOR axis,
// the cell's intervals and the first and last index of the CCP4 dimension
// that lies along it.
std::array<std::int64_t, 9> xplor_grid(const Ccp4Header& h, const AxisOrder& order) {
  std::array<std::int64_t, 9> grid;
  for (int axis = 0; axis < 3; ++axis) {
    const int d = order.along[axis];
    const std::int64_t first = h.int_word(5 + d), count = h.int_word(1 + d);  // NCSTART..., NC...
    grid[3 * axis] = h.int_word(8 + axis);                                     // NX, NY, NZ
    grid[3 * axis + 1] = first;
    grid[3 * axis + 2] = first + count - 1;
  }
  return grid;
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

// Output sections come in blocks of whole X-PLOR sections, as many as the
// block budget holds. For each block the file is read in order, each
// stored row (NC values) that holds values of the block, in runs of whole
// rows; the values are put at their X-PLOR places. When sections lie along
// Z a block is a run of whole CCP4 sections and the file is read once; when
// rows do, each section gives a run of rows; when columns do, every row
// gives a few values and each block costs one sequential pass.
class SectionGatherer {
 public:
  SectionGatherer(const Ccp4Map& map)
      : map_(map), row_bytes_(map.n[0] * map.decoder.bytes()),
        section_values_(map.size_along(0) * map.size_along(1)),
        block_sections_(std::clamp<std::int64_t>(map.buffers.section_block_bytes / (4 * section_values_), 1,
                                                 map.size_along(2))),
        chunk_rows_(std::clamp<std::int64_t>(map.buffers.read_chunk_bytes / row_bytes_, 1,
                                             std::max(map.n[1], std::int64_t{1}))),
        block_(static_cast<size_t>(block_sections_ * section_values_)),
        raw_(static_cast<size_t>(chunk_rows_ * row_bytes_)),
        row_(static_cast<size_t>(map.n[0])) {
    // Where one step along each CCP4 dimension moves in the block.
    const std::array<std::int64_t, 3> axis_stride{1, map.size_along(0), section_values_};
    for (int d = 0; d < 3; ++d) stride_[d] = axis_stride[map.order.axis_of[d]];
  }

  std::int64_t sections() const { return map_.size_along(2); }
  std::int64_t block_sections() const { return block_sections_; }
  std::int64_t section_values() const { return section_values_; }

  // Reads output sections [first, first + count) into the block; section
  // first + j starts at section(j).
  Status gather(std::int64_t first, std::int64_t count) {
    std::array<std::int64_t, 3> begin{0, 0, 0}, end = map_.n;
    const int dz = map_.order.along[2];
    begin[dz] = first, end[dz] = first + count;
    position_ = -1;
    for (std::int64_t s = begin[2]; s < end[2]; ++s)
      for (std::int64_t r = begin[1]; r < end[1]; r += chunk_rows_) {
        const std::int64_t rows = std::min(chunk_rows_, end[1] - r);
        if (Status read = read_rows(r + map_.n[1] * s, rows); !read) return read;
        for (std::int64_t i = 0; i < rows; ++i) place_row(i, {begin[0], r + i, s}, end[0] - begin[0], first);
      }
    return Status::success();
  }
  const float* section(std::int64_t j) const { return &block_[static_cast<size_t>(j * section_values_)]; }
  std::int64_t bytes_read() const { return bytes_read_; }

 private:
  Status read_rows(std::int64_t row, std::int64_t rows) {
    const std::int64_t at = map_.data_start + row * row_bytes_;
    if (at != position_ && !seek_to(map_.file, at)) return read_failure(map_);
    if (!read_exactly(map_.file, raw_.data(), rows * row_bytes_)) return read_failure(map_);
    position_ = at + rows * row_bytes_;
    bytes_read_ += rows * row_bytes_;
    return Status::success();
  }

  // Row i of the run read last, from column p[0] on, `count` values, whose
  // CCP4 place is p; the block's first output section is `first`.
  void place_row(std::int64_t i, std::array<std::int64_t, 3> p, std::int64_t count, std::int64_t first) {
    const unsigned char* from = &raw_[static_cast<size_t>(i * row_bytes_ + p[0] * map_.decoder.bytes())];
    p[map_.order.along[2]] -= first;
    float* into = &block_[static_cast<size_t>(p[0] * stride_[0] + p[1] * stride_[1] + p[2] * stride_[2])];
    if (stride_[0] == 1) {
      map_.decoder.decode(from, map_.decoder.bytes(), count, into);
      return;
    }
    map_.decoder.decode(from, map_.decoder.bytes(), count, row_.data());
    for (std::int64_t c = 0; c < count; ++c) into[c * stride_[0]] = row_[static_cast<size_t>(c)];
  }

  const Ccp4Map& map_;
  const std::int64_t row_bytes_;
  const std::int64_t section_values_;
  const std::int64_t block_sections_;
  const std::int64_t chunk_rows_;
  std::array<std::int64_t, 3> stride_;
  std::vector<float> block_;
  std::vector<unsigned char> raw_;
  std::vector<float> row_;
  std::int64_t position_ = -1;
  std::int64_t bytes_read_ = 0;
};

Status stopped() { return Status::failure(kStoppedSentence); }

// Writes every output section, numbered from 0; with a copy stream, also
// the values as the fields read back, in the same order.
Status write_sections(const Ccp4Map& map, TextOutput& out, std::FILE* copy, ProgressMeter& meter,
                      double& input_passes) {
  SectionGatherer gatherer(map);
  struct Count {
    const SectionGatherer& gatherer;
    const Ccp4Map& map;
    double& passes;
    ~Count() {
      passes = static_cast<double>(gatherer.bytes_read()) /
               static_cast<double>(map.n[0] * map.n[1] * map.n[2] * map.decoder.bytes());
    }
  } count_passes{gatherer, map, input_passes};
  const std::int64_t values = gatherer.section_values();
  std::vector<float> read_back(copy ? static_cast<size_t>(values) : 0);
  SectionWriter writer(out);
  for (std::int64_t first = 0; first < gatherer.sections() && !out.failed(); first += gatherer.block_sections()) {
    const std::int64_t count = std::min(gatherer.block_sections(), gatherer.sections() - first);
    if (Status read = gatherer.gather(first, count); !read) return read;
    for (std::int64_t j = 0; j < count; ++j) {
      writer.begin(first + j);
      if (writer.add(gatherer.section(j), values, copy ? read_back.data() : nullptr) != values)
        return non_finite_value(map, first + j);
      writer.end();
      if (copy && std::fwrite(read_back.data(), sizeof(float), read_back.size(), copy) != read_back.size())
        return Status::failure("Cannot write a scratch file beside the converted map: " +
                               platform::last_error_text() + ".");
      if (!meter.advance(4 * values)) return stopped();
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

// The map opened and its header read and checked, ready to write.
struct OpenedMap {
  Conversion outcome;
  InputFile file;
  std::optional<Ccp4Header> header;
  std::optional<Ccp4Map> map;
  std::array<std::int64_t, 9> grid{};
};

Conversion refused_order(const std::string& path, std::int32_t mapc, std::int32_t mapr, std::int32_t maps) {
  return Conversion{failure(path, "has axis order (" + std::to_string(mapc) + ", " + std::to_string(mapr) + ", " +
                                      std::to_string(maps) + "), which is not an order of the axes 1, 2 and 3"),
                    true};
}

void open_map(const std::string& ccp4_path, const ConversionBuffers& buffers, OpenedMap& opened) {
  opened.file.reset(platform::open_file(ccp4_path, "rb"));
  std::FILE* file = opened.file.get();
  if (!file) {
    opened.outcome = finished(Status::failure("Cannot open the map " + ccp4_path + ": " + platform::last_error_text() + "."));
    return;
  }
  std::int64_t file_bytes = file_size(file);
  std::array<unsigned char, Ccp4Header::kBytes> bytes;
  if (file_bytes < 0 || !read_exactly(file, bytes.data(), Ccp4Header::kBytes)) {
    opened.outcome = finished(std::ferror(file) || file_bytes < 0
                                  ? Status::failure("Cannot read the map " + ccp4_path + ": " + platform::last_error_text() + ".")
                                  : failure(ccp4_path, "ends inside its 1024-byte header"));
    return;
  }
  const Ccp4Header& header = opened.header.emplace(bytes);
  AxisOrder order;
  const std::int32_t mapc = header.int_word(17), mapr = header.int_word(18), maps = header.int_word(19);
  if (!axis_order(mapc, mapr, maps, order)) {
    opened.outcome = refused_order(ccp4_path, mapc, mapr, maps);
    return;
  }
  if (Status checked = check_header(header, ccp4_path); !checked) {
    opened.outcome = finished(checked);
    return;
  }
  const Ccp4Map& map = opened.map.emplace(Ccp4Map{
      file, ccp4_path, {header.int_word(1), header.int_word(2), header.int_word(3)},  // NC, NR, NS
      Ccp4Header::kBytes + std::int64_t{header.int_word(24)},  // NSYMBT bytes of symmetry records
      ValueDecoder(header.int_word(4), header.big_endian()), buffers, order});
  Status checked = check_data_length(map, file_bytes);
  if (checked) {
    opened.grid = xplor_grid(header, order);
    checked = check_grid(opened.grid, ccp4_path);
  }
  opened.outcome = finished(checked);
}

// Writes the whole X-PLOR map to `out` (and the read-back values to `copy`).
Status write_conversion(const OpenedMap& opened, std::FILE* out_stream, const std::string& xplor_path,
                        std::FILE* copy, const ProgressCallback& progress, double& input_passes) {
  const Ccp4Map& map = *opened.map;
  ProgressMeter meter(progress, MapStep::converting, 4 * map.n[0] * map.n[1] * map.n[2]);
  if (!meter.start()) return stopped();
  TextOutput out(out_stream);
  write_xplor_header(out, *opened.header, opened.grid);
  if (Status sections = write_sections(map, out, copy, meter, input_passes); !sections) return sections;
  out.text(kConvertedTrailerMarker);
  out.text(kConvertedTrailerStatistics);
  if (!out.flush() || (copy && std::fflush(copy) != 0))
    return Status::failure("Cannot write " + xplor_path + ": " + platform::last_error_text() + ".");
  if (!meter.finish()) return stopped();
  return Status::success();
}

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
                                 const ConversionBuffers& buffers, const ProgressCallback& progress) {
  OpenedMap opened;
  open_map(ccp4_path, buffers, opened);
  if (!opened.outcome.status) return std::move(opened.outcome);
  platform::OutputFile output(xplor_path, true);
  if (!output.open_status()) return finished(output.open_status());
  double passes = 0;
  if (Status written = write_conversion(opened, output.stream(), xplor_path, nullptr, progress, passes); !written)
    return finished(written);
  Conversion done = finished(output.commit());
  done.input_passes = passes;
  return done;
}

Conversion convert_ccp4_to_staged_xplor(const std::string& ccp4_path, platform::OutputFile& output,
                                        std::FILE* value_copy, const ConversionBuffers& buffers,
                                        const ProgressCallback& progress) {
  OpenedMap opened;
  open_map(ccp4_path, buffers, opened);
  if (!opened.outcome.status) return std::move(opened.outcome);
  if (!output.open_status()) return finished(output.open_status());
  double passes = 0;
  Status written = write_conversion(opened, output.stream(), output.final_path(), value_copy, progress, passes);
  Conversion done = finished(written ? output.finish() : written);
  done.input_passes = passes;
  return done;
}

}  // namespace quorbit::maps
