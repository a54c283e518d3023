// CCP4 binary maps: reading the header and the values, and writing them out
// as an X-PLOR ASCII map, whatever the axis order.
#include "maps/ccp4_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "maps/ccp4_sections.h"
#include "maps/progress_meter.h"
#include "maps/unit_cell.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps {

namespace {

using namespace ccp4;

// Opens a CCP4 map, refuses it with a sentence when its header or length rules out a usable X-PLOR
// map, and otherwise writes it out as text. open_map does the checking and leaves an OpenedMap,
// whose outcome must be a success before write_conversion may use its header, map and grid. The
// direct conversion commits its own output file, the staged one only finishes the caller's, and
// check_ccp4_map stops after the checks. Header words are counted from 1 and read through
// Ccp4Header, which settles the byte order first.
constexpr char kTitleBlock[] =
    "\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n";

// unique_ptr calls its deleter only for a pointer that is not null, so a failed open never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The data must hold NC x NR x NS values after the header and NSYMBT bytes
// of symmetry records; checked without overflow for absurd header sizes.
Status check_data_length(const Ccp4Map& map, std::int64_t file_bytes) {
  std::int64_t available = file_bytes - map.data_start;
  std::int64_t needed = map.decoder.bytes();
  for (std::int64_t n : map.n) {
    // Dividing what is available, rather than multiplying the counts, keeps the test from
    // overflowing: `needed` grows only once n is known to fit. With 1000 bytes and 4-byte values,
    // n = 10 passes (at most 250) and `needed` becomes 40; a following n = 30 is refused, as 1000
    // / 40 is 25. The counts must be at least 1, or the next division would be by zero;
    // check_header sees to that.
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
    // d is the file's dimension (0 columns, 1 rows, 2 sections) that runs along this axis. With
    // MAPC, MAPR, MAPS = 2, 1, 3, X lies along the rows, so d is 1 and words 6 and 2 give its
    // start and count. NX, NY and NZ belong to the axes themselves and are not reordered.
    const int d = order.along[axis];
    const std::int64_t first = h.int_word(5 + d), count = h.int_word(1 + d);  // NCSTART..., NC...
    grid[3 * axis] = h.int_word(8 + axis);                                     // NX, NY, NZ
    grid[3 * axis + 1] = first;
    // The last index is inclusive: a start of -5 with 10 points ends at 4. The 64-bit sum cannot
    // overflow, whatever two 32-bit words the header holds.
    grid[3 * axis + 2] = first + count - 1;
  }
  return grid;
}

// The grid line has fixed-width fields with nothing between them, so a number too wide for its
// field would shift or merge with those after it.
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
  // The grid numbers are already in X, Y, Z order here, so this line is the same for each axis
  // order of the input.
  out.text("\nZYX\n");
}

Status stopped() { return Status::failure(kStoppedSentence); }

// A float as short as it reads back, for a sentence.
std::string shortest(float value) {
  char text[32];
  // to_chars writes no terminating null, so the string is built from the start and the end pointer
  // it returns.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The grid and cell that the grid and cell lines pass on to the model
// builder, which can use no empty grid, no flat cell and no cell folded
// flat or inside out.
Status check_cell(const Ccp4Header& h, const std::string& path) {
  static const char* const kIntervals[] = {"NX", "NY", "NZ"};
  static const char* const kEdges[] = {"a", "b", "c"};
  static const char* const kAngles[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i)
    if (h.int_word(8 + i) < 1)  // NX, NY, NZ
      return failure(path, "has " + std::string(kIntervals[i]) + " = " + std::to_string(h.int_word(8 + i)) +
                               " (word " + std::to_string(8 + i) +
                               "), but the unit cell must be divided into at least 1 grid interval along each axis");
  // Written as "not greater than" so that a NaN would be refused too; the angle test below has the
  // same form.
  for (int i = 0; i < 3; ++i)
    if (!(h.float_word(11 + i) > 0.0f))  // cell edges a, b, c
      return failure(path, "has a cell edge " + std::string(kEdges[i]) + " of " + shortest(h.float_word(11 + i)) +
                               " (word " + std::to_string(11 + i) + "), but every cell edge must be longer than 0");
  for (int i = 0; i < 3; ++i) {
    const float angle = h.float_word(14 + i);  // cell angles alpha, beta, gamma
    if (!(angle > 0.0f && angle < 180.0f))
      return failure(path, "has a cell angle " + std::string(kAngles[i]) + " of " + shortest(angle) + " (word " +
                               std::to_string(14 + i) + "), but every cell angle must lie between 0 and 180 degrees");
  }
  // Angles that each pass alone may still form no cell: 30, 40 and 90 do not, as the two smaller
  // must add up to more than the third.
  if (!cell_angles_close(h.float_word(14), h.float_word(15), h.float_word(16)))
    return failure(path, impossible_cell_words({h.float_word(11), h.float_word(12), h.float_word(13),
                                                h.float_word(14), h.float_word(15), h.float_word(16)}));
  return Status::success();
}

// The header's checks after the axis order: MODE, grid size, NSYMBT, cell.
Status check_header(const Ccp4Header& h, const std::string& path) {
  std::int32_t mode = h.int_word(4);  // MODE
  if (!ValueDecoder::supported(mode))
    return failure(path, "has mode " + std::to_string(mode) +
                             ", which cannot be converted (modes 0, 1, 2 and 6 can)");
  // check_data_length divides by the running product of these counts, so a zero has to be turned
  // away here.
  if (h.int_word(1) < 1 || h.int_word(2) < 1 || h.int_word(3) < 1)  // NC, NR, NS
    return failure(path, "has an impossible grid size (NC, NR, NS = " + std::to_string(h.int_word(1)) +
                             ", " + std::to_string(h.int_word(2)) + ", " +
                             std::to_string(h.int_word(3)) + ")");
  // A negative length would place the start of the density values inside the header.
  if (h.int_word(24) < 0)  // NSYMBT
    return failure(path, "has a negative length of symmetry records (NSYMBT = " +
                             std::to_string(h.int_word(24)) + ")");
  // Comes before check_cell, so the edge and angle comparisons there work on finite numbers.
  for (int word = 11; word <= 16; ++word)
    if (!std::isfinite(h.float_word(word))) return failure(path, "has a cell constant that is not a finite number");
  return check_cell(h, path);
}

// `order_refused` is set only through refused_order, so a caller can tell a bad axis order from
// the other refusals.
Conversion finished(Status status, bool order_refused = false) {
  Conversion conversion;
  conversion.status = std::move(status);
  conversion.order_refused = order_refused;
  return conversion;
}

// The map opened and its header read and checked, ready to write.
struct OpenedMap {
  // The members below are filled only as far as open_map got; unless this status is a success,
  // they may be empty or unchecked.
  Conversion outcome;
  InputFile file;
  std::optional<Ccp4Header> header;
  // Holds the raw stream that `file` owns. Members are destroyed in reverse order, so keeping
  // `file` declared earlier means the stream is closed after the map is gone.
  std::optional<Ccp4Map> map;
  std::array<std::int64_t, 9> grid{};
};

Conversion refused_order(const std::string& path, std::int32_t mapc, std::int32_t mapr, std::int32_t maps) {
  return finished(failure(path, "has axis order (" + std::to_string(mapc) + ", " + std::to_string(mapr) + ", " +
                                    std::to_string(maps) + "), which is not an order of the axes 1, 2 and 3"),
                  true);
}

// Each step rests on the one before: the whole header is read before its words are used, the axis
// order is known before the grid is laid out, and the counts are checked before the data length.
// The first refusal is left in `opened.outcome` and ends the work.
void open_map(const std::string& ccp4_path, const ConversionBuffers& buffers, const TextFormatting& formatting,
              OpenedMap& opened) {
  opened.file.reset(platform::open_file(ccp4_path, "rb"));
  std::FILE* file = opened.file.get();
  if (!file) {
    opened.outcome = finished(Status::failure("Cannot open the map " + ccp4_path + ": " + platform::last_error_text() + "."));
    return;
  }
  std::int64_t file_bytes = file_size(file);
  std::array<unsigned char, Ccp4Header::kBytes> bytes;
  if (file_bytes < 0 || !read_exactly(file, bytes.data(), Ccp4Header::kBytes)) {
    // A short file is no read error: one of 500 bytes leaves ferror clear and gets the sentence
    // about its header, while a failing disk gets the system's reason.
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
  // The data start is summed in 64 bits, as an NSYMBT near the 32-bit limit would overflow
  // otherwise. With NSYMBT = 160 the values start at byte 1184.
  const Ccp4Map& map = opened.map.emplace(Ccp4Map{
      file, ccp4_path, {header.int_word(1), header.int_word(2), header.int_word(3)},  // NC, NR, NS
      Ccp4Header::kBytes + std::int64_t{header.int_word(24)},  // NSYMBT bytes of symmetry records
      ValueDecoder(header.int_word(4), header.big_endian()), buffers, order, formatting});
  Status checked = check_data_length(map, file_bytes);
  if (checked) {
    opened.grid = xplor_grid(header, order);
    checked = check_grid(opened.grid, ccp4_path);
  }
  opened.outcome = finished(checked);
}

// Writes the whole X-PLOR map to `out` (and the read-back values to `copy`).
Status write_conversion(const OpenedMap& opened, std::FILE* out_stream, const std::string& xplor_path,
                        std::FILE* copy, const ProgressCallback& progress, Conversion& figures) {
  const Ccp4Map& map = *opened.map;
  // check_data_length has already held the product of the three counts to no more than the file's
  // own length.
  ProgressMeter meter(progress, MapStep::converting, 4 * map.n[0] * map.n[1] * map.n[2]);
  if (!meter.start()) return stopped();
  TextOutput out(out_stream);
  write_xplor_header(out, *opened.header, opened.grid);
  Status sections = write_sections(map, out, copy, meter, figures.input_passes, figures.copy_total);
  // Taken before the sections' status is looked at, because the staged conversion hands its
  // figures back even after a failure.
  figures.output_moves = out.moves();
  if (!sections) return sections;
  out.text(kConvertedTrailerMarker);
  out.text(kConvertedTrailerStatistics);
  // Buffered text may meet a full disk only now, so both streams are flushed before success is
  // reported. The meter finishes after that, and a stop even at this point keeps the direct
  // conversion from committing.
  if (!out.flush() || (copy && std::fflush(copy) != 0))
    return Status::failure("Cannot write " + xplor_path + ": " + platform::last_error_text() + ".");
  if (!meter.finish()) return stopped();
  return Status::success();
}

}  // namespace

// The machine stamp is only a first guess: the other byte order is taken when the header makes
// sense that way alone.
Ccp4Header::Ccp4Header(const std::array<unsigned char, kBytes>& bytes) : bytes_(bytes) {
  big_endian_ = bytes_[4 * (54 - 1)] == 0x11;  // MACHST: 0x11 big-endian, 0x44 little-endian
  if (!plausible()) {
    big_endian_ = !big_endian_;  // no stamp, or a wrong one
    // With neither order plausible, the stamp's reading is restored, and open_map then refuses the
    // map quoting the words as read that way.
    if (!plausible()) big_endian_ = !big_endian_;
  }
}

// Word n starts at byte 4 * (n - 1), so word 54 is at byte 212; n must be at least 1.
std::uint32_t Ccp4Header::raw_word(int n) const {
  return stored_number<4>(&bytes_[4 * static_cast<size_t>(n - 1)], big_endian_);
}

std::int32_t Ccp4Header::int_word(int n) const { return static_cast<std::int32_t>(raw_word(n)); }

float Ccp4Header::float_word(int n) const { return as_float(raw_word(n)); }

// Tests words whose small values give a wrong byte order away: mode 2 read backwards is 33554432.
// Mode 0 reads the same both ways, but an axis number of 1 becomes 16777216. The range is wider
// than the modes that can be converted, so an unsupported mode still gets its own sentence from
// check_header.
bool Ccp4Header::plausible() const {
  auto axis = [this](int n) { return int_word(n) >= 1 && int_word(n) <= 3; };
  std::int32_t mode = int_word(4);                           // MODE
  return mode >= 0 && mode <= 16 && axis(17) && axis(18) && axis(19);  // MAPC, MAPR, MAPS
}

Conversion convert_ccp4_to_xplor(const std::string& ccp4_path, const std::string& xplor_path,
                                 const ConversionBuffers& buffers, const ProgressCallback& progress,
                                 const TextFormatting& formatting) {
  OpenedMap opened;
  // The input is checked before the output is opened, so a refused map leaves the output path
  // alone.
  open_map(ccp4_path, buffers, formatting, opened);
  if (!opened.outcome.status) return std::move(opened.outcome);
  platform::OutputFile output(xplor_path, true);
  if (!output.open_status()) return finished(output.open_status());
  platform::remove_temporary(xplor_path, "values");  // a killed staged run's; none is kept here
  Conversion figures;
  // A failed or stopped write returns before commit, and its figures are dropped.
  if (Status written = write_conversion(opened, output.binary_stream(), xplor_path, nullptr, progress, figures); !written)
    return finished(written);
  figures.status = output.commit();
  return figures;
}

// Ends with finish rather than commit, which leaves putting the file in place to the caller that
// owns `output`. `value_copy` may be null when no copy of the values is wanted.
Conversion convert_ccp4_to_staged_xplor(const std::string& ccp4_path, platform::OutputFile& output,
                                        std::FILE* value_copy, const ConversionBuffers& buffers,
                                        const ProgressCallback& progress, const TextFormatting& formatting) {
  OpenedMap opened;
  open_map(ccp4_path, buffers, formatting, opened);
  if (!opened.outcome.status) return std::move(opened.outcome);
  if (!output.open_status()) return finished(output.open_status());
  Conversion figures;
  Status written = write_conversion(opened, output.binary_stream(), output.final_path(), value_copy, progress, figures);
  figures.status = written ? output.finish() : written;
  return figures;
}

// Looks only at the header and the file's length, so a density value that is not finite goes
// unnoticed until the map is converted. The default buffers and formatting merely fill the map's
// description.
Conversion check_ccp4_map(const std::string& ccp4_path) {
  OpenedMap opened;
  open_map(ccp4_path, ConversionBuffers{}, TextFormatting{}, opened);
  return std::move(opened.outcome);
}

Status non_finite_value(const std::string& ccp4_path, std::int64_t section) {
  return ccp4::failure(ccp4_path, "holds a density value that is not a finite number (in output section " +
                                std::to_string(section) + ")");
}

// Must stay in step with write_conversion: it counts the same title block and trailer texts, and
// needs only the grid, not the map's values.
std::int64_t converted_text_bytes(const std::array<std::int64_t, 9>& grid) {
  return xplor_map_bytes(kTitleBlock, grid, std::string(kConvertedTrailerMarker) + kConvertedTrailerStatistics);
}

}  // namespace quorbit::maps
