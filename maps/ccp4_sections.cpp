// Gathering X-PLOR sections from a CCP4 map in any axis order, and writing
// them, within a bounded block of memory.
#include "maps/ccp4_sections.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "maps/ccp4_map.h"

namespace quorbit::maps::ccp4 {

namespace {

Status non_finite_value(const Ccp4Map& map, std::int64_t section) {
  return maps::non_finite_value(map.path, section);
}

// The block holds output values of one of two shapes. A band of sections:
// whole X-PLOR sections, as many as the block budget holds; for each band
// the file is read in order, the part of each stored row (NC values) that
// holds values of the band, and the values are put at their X-PLOR places.
// When sections lie along Z a band is a run of whole CCP4 sections and the
// file is read once; when rows do, each section gives a run of rows; when
// columns do, each stored row gives a run of columns, so each band reads
// one stretch of every stored row, read apart.
// A band of rows instead holds the same output rows of every section, which
// a run of stored rows along Y holds whole when the columns lie along Z;
// each section's piece of a band is written at its own place in the file,
// which the fixed width of the fields tells.
// With the columns along Z either band reads the map once; the one chosen
// takes fewer separate pieces: of the text, one for each band and section
// (bands of rows), or of the map, one for each band and stored row (bands
// of sections). So a thin map of many small sections is gathered a band of
// sections at a time, and written straight on.
enum class Band { sections, rows };

std::int64_t bands_of(std::int64_t count, std::int64_t band) { return (count + band - 1) / band; }

// As many whole output sections, or whole output rows of every section, as
// the block budget holds, at least one.
std::int64_t band_size_of(const Ccp4Map& map, Band kind) {
  const std::int64_t nx = map.size_along(0), ny = map.size_along(1), nz = map.size_along(2);
  if (kind == Band::rows) return std::clamp<std::int64_t>(map.buffers.section_block_bytes / (4 * nx * nz), 1, ny);
  // Stored sections that are the output's sections are read one after the
  // other whatever the band, so a band of a few of them reads the map just
  // as well; the block then stays in the cache and takes few new pages.
  const std::int64_t block_bytes = map.order.along[2] == 2
                                       ? std::min(map.buffers.section_block_bytes, map.buffers.read_chunk_bytes)
                                       : map.buffers.section_block_bytes;
  return std::clamp<std::int64_t>(block_bytes / (4 * nx * ny), 1, nz);
}

Band band_kind(const Ccp4Map& map) {
  const std::int64_t nx = map.size_along(0), ny = map.size_along(1), nz = map.size_along(2);
  const std::int64_t section_bands = bands_of(nz, band_size_of(map, Band::sections));
  if (map.order.along[2] != 0 || section_bands == 1) return Band::sections;
  // A band that must exceed the block to hold even one section, or one row
  // of every section, loses to one that does not.
  const std::int64_t block_values = map.buffers.section_block_bytes / 4;
  const bool section_fits = nx * ny <= block_values, row_fits = nx * nz <= block_values;
  if (section_fits != row_fits) return section_fits ? Band::sections : Band::rows;
  const std::int64_t text_pieces = nz * bands_of(ny, band_size_of(map, Band::rows));
  const std::int64_t map_pieces = nx * ny * section_bands;
  return text_pieces < map_pieces ? Band::rows : Band::sections;
}

Status scratch_failure() {
  return Status::failure("Cannot write a scratch file beside the converted map: " + platform::last_error_text() + ".");
}

// When the stored sections lie along X, neither columns nor rows give
// neighbouring output values: each value would land on a cache line of its
// own. So this many stored sections are read side by side, and each place
// of a row gets its values of all of them at once, next to each other
// along X.
constexpr std::int64_t kSectionsAlongX = 16;

class SectionGatherer {
 public:
  SectionGatherer(const Ccp4Map& map, Band kind)
      : map_(map), kind_(kind), value_bytes_(map.decoder.bytes()), row_bytes_(map.n[0] * value_bytes_),
        band_size_(band_size_of(map, kind)),
        section_group_(map.order.axis_of[2] == 0 ? kSectionsAlongX : 1),
        chunk_columns_(std::clamp<std::int64_t>(map.buffers.read_chunk_bytes / (section_group_ * value_bytes_), 1,
                                                map.n[0])),
        chunk_rows_(std::clamp<std::int64_t>(
            map.buffers.read_chunk_bytes / (section_group_ * chunk_columns_ * value_bytes_), 1,
            std::max(map.n[1], std::int64_t{1}))),
        block_(static_cast<size_t>(band_size_ * (kind == Band::rows ? map.size_along(0) * map.size_along(2)
                                                                     : map.size_along(0) * map.size_along(1)))),
        raw_(static_cast<size_t>(section_group_ * chunk_rows_ * chunk_columns_ * value_bytes_)) {}

  // Output sections (or, for a band of rows, output rows) in the whole map
  // and in one band.
  std::int64_t count() const { return map_.size_along(kind_ == Band::rows ? 1 : 2); }
  std::int64_t band_size() const { return band_size_; }

  // Reads the band of sections or rows [first, first + count) into the
  // block, where each output section's part of it starts at plane(j) for
  // the band's j-th section (or the j-th section of the map, for rows).
  Status gather(std::int64_t first, std::int64_t count) {
    // Where one step along each X-PLOR axis, then each CCP4 dimension,
    // moves in the block.
    const std::int64_t nx = map_.size_along(0);
    const std::array<std::int64_t, 3> axis_stride{1, nx, nx * (kind_ == Band::rows ? count : map_.size_along(1))};
    for (int d = 0; d < 3; ++d) stride_[d] = axis_stride[map_.order.axis_of[d]];
    plane_stride_ = axis_stride[2];
    banded_ = map_.order.along[kind_ == Band::rows ? 1 : 2];
    first_ = first;
    std::array<std::int64_t, 3> begin{0, 0, 0}, end = map_.n;
    begin[banded_] = first, end[banded_] = first + count;
    position_ = -1;
    for (std::int64_t s = begin[2]; s < end[2]; s += section_group_) {
      const std::int64_t group = std::min(section_group_, end[2] - s);
      for (std::int64_t r = begin[1]; r < end[1]; r += chunk_rows_) {
        const std::int64_t rows = std::min(chunk_rows_, end[1] - r);
        for (std::int64_t c = begin[0]; c < end[0]; c += chunk_columns_) {
          const std::int64_t columns = std::min(chunk_columns_, end[0] - c);
          raw_row_bytes_ = columns * value_bytes_;
          for (std::int64_t k = 0; k < group; ++k)
            if (Status read = read_rows(r + map_.n[1] * (s + k), rows, c, k * rows * raw_row_bytes_); !read)
              return read;
          if (group == 1)
            place_rows({c, r, s}, columns, rows);
          else
            place_sections({c, r, s}, columns, rows, group);
        }
      }
    }
    return Status::success();
  }
  const float* plane(std::int64_t j) const { return &block_[static_cast<size_t>(j * plane_stride_)]; }
  std::int64_t bytes_read() const { return bytes_read_; }

 private:
  // Reads `rows` stored rows from row `row` on, each from column `column`
  // on for raw_row_bytes_, into the raw buffer at `into`, one after
  // another: whole rows in one read, parts of rows each in a read of its
  // own.
  Status read_rows(std::int64_t row, std::int64_t rows, std::int64_t column, std::int64_t into) {
    const bool whole_rows = raw_row_bytes_ == row_bytes_;
    for (std::int64_t i = 0; i < (whole_rows ? 1 : rows); ++i) {
      const std::int64_t at = map_.data_start + (row + i) * row_bytes_ + column * value_bytes_;
      const std::int64_t bytes = whole_rows ? rows * row_bytes_ : raw_row_bytes_;
      if (at != position_ && !seek_to(map_.file, at)) return read_failure(map_);
      if (!read_exactly(map_.file, &raw_[static_cast<size_t>(into + i * raw_row_bytes_)], bytes))
        return read_failure(map_);
      position_ = at + bytes;
      bytes_read_ += bytes;
    }
    return Status::success();
  }

  // Where the value at CCP4 place p goes in the block.
  float* place_of(std::array<std::int64_t, 3> p) {
    p[banded_] -= first_;
    return &block_[static_cast<size_t>(p[0] * stride_[0] + p[1] * stride_[1] + p[2] * stride_[2])];
  }

  // Puts the rows read last, `columns` values of each, at their places; p
  // is the CCP4 place of the first value. The inner loop goes along
  // whichever of columns and rows lies nearer X, so that the values go into
  // the block as nearly in order as they can.
  void place_rows(std::array<std::int64_t, 3> p, std::int64_t columns, std::int64_t rows) {
    const unsigned char* from = raw_.data();
    float* into = place_of(p);
    if (stride_[0] <= stride_[1]) {
      for (std::int64_t i = 0; i < rows; ++i)
        place(from + i * raw_row_bytes_, value_bytes_, columns, into + i * stride_[1], stride_[0]);
    } else {
      for (std::int64_t c = 0; c < columns; ++c)
        place(from + c * value_bytes_, raw_row_bytes_, rows, into + c * stride_[0], stride_[1]);
    }
  }

  // Like place_rows for `group` stored sections read side by side, the
  // sections lying along X: the values of one column and row in all of
  // them are decoded straight into neighbouring floats.
  void place_sections(std::array<std::int64_t, 3> p, std::int64_t columns, std::int64_t rows, std::int64_t group) {
    const std::int64_t section_stride = rows * raw_row_bytes_;  // between the sections in the raw buffer
    const unsigned char* from = raw_.data();
    float* into = place_of(p);
    // The inner loop goes along whichever of columns and rows lies nearer
    // in the block, so the writes stay close together.
    const bool columns_inner = stride_[0] <= stride_[1];
    const std::int64_t outer = columns_inner ? rows : columns, inner = columns_inner ? columns : rows;
    const std::int64_t from_outer = columns_inner ? raw_row_bytes_ : value_bytes_;
    const std::int64_t from_inner = columns_inner ? value_bytes_ : raw_row_bytes_;
    const std::int64_t into_outer = columns_inner ? stride_[1] : stride_[0];
    const std::int64_t into_inner = columns_inner ? stride_[0] : stride_[1];
    for (std::int64_t o = 0; o < outer; ++o)
      for (std::int64_t i = 0; i < inner; ++i)
        map_.decoder.decode(from + o * from_outer + i * from_inner, section_stride, group,
                            into + o * into_outer + i * into_inner);
  }

  // `count` values `from_stride` bytes apart, to every `into_stride`-th float.
  void place(const unsigned char* from, std::int64_t from_stride, std::int64_t count, float* into,
             std::int64_t into_stride) {
    if (into_stride == 1) {
      map_.decoder.decode(from, from_stride, count, into);
      return;
    }
    if (run_.size() < static_cast<size_t>(count)) run_.resize(static_cast<size_t>(count));
    map_.decoder.decode(from, from_stride, count, run_.data());
    for (std::int64_t i = 0; i < count; ++i) into[i * into_stride] = run_[static_cast<size_t>(i)];
  }

  const Ccp4Map& map_;
  const Band kind_;
  const std::int64_t value_bytes_;
  const std::int64_t row_bytes_;  // of a whole stored row
  const std::int64_t band_size_;
  const std::int64_t section_group_;
  // Each read takes at most this many columns of this many rows (of each
  // of the group's sections), about the read chunk's size.
  const std::int64_t chunk_columns_;
  const std::int64_t chunk_rows_;
  std::array<std::int64_t, 3> stride_{};  // by CCP4 dimension
  std::int64_t plane_stride_ = 0;
  int banded_ = 2;          // the CCP4 dimension the band is a run of
  std::int64_t first_ = 0;  // where the band starts along it
  std::vector<float> block_;
  std::vector<unsigned char> raw_;
  std::int64_t raw_row_bytes_ = 0;  // of each row in the raw buffer
  std::vector<float> run_;
  std::int64_t position_ = -1;
  std::int64_t bytes_read_ = 0;
};

// Writes `values` values of output section `section`, from value `first` of
// it on, and their read-back values to the copy at its current place.
Status write_piece(const Ccp4Map& map, const float* from, std::int64_t section, std::int64_t first,
                   std::int64_t values, std::int64_t section_values, SectionText& text) {
  if (first == 0)
    text.begin(section);
  else
    text.resume(first);
  if (text.add(from, values) != values) return non_finite_value(map, section);
  if (first + values == section_values) text.end();
  if (text.stopped()) return Status::failure(kStoppedSentence);
  if (text.copy_failed()) return scratch_failure();
  return Status::success();
}

// The text taken and not yet written goes out; a stop or a failed copy has
// its sentence, a failed write of the text is told when the output is
// flushed.
Status finish(SectionText& text) {
  text.finish();
  if (text.stopped()) return Status::failure(kStoppedSentence);
  if (text.copy_failed()) return scratch_failure();
  return Status::success();
}

Status write_section_bands(const Ccp4Map& map, SectionGatherer& gatherer, TextOutput& out, std::FILE* copy,
                           ProgressMeter& meter, CopyTotal& copy_total) {
  const std::int64_t values = map.size_along(0) * map.size_along(1);
  SectionText text(out, copy, meter, map.formatting);
  for (std::int64_t first = 0; first < gatherer.count() && text.going(); first += gatherer.band_size()) {
    const std::int64_t count = std::min(gatherer.band_size(), gatherer.count() - first);
    if (Status read = gatherer.gather(first, count); !read) return read;
    for (std::int64_t j = 0; j < count; ++j)
      if (Status written = write_piece(map, gatherer.plane(j), first + j, 0, values, values, text); !written)
        return written;
  }
  Status finished = finish(text);
  copy_total = text.copy_total();
  return finished;
}

// Bands of rows: each section's piece goes to its own place in the text and
// in the copy. Every field has its fixed width and every section number
// eight characters (a grid line holds no larger number), so a value's place
// follows from its section and its place in the section.
Status write_row_bands(const Ccp4Map& map, SectionGatherer& gatherer, TextOutput& out, std::FILE* copy,
                       ProgressMeter& meter, CopyTotal& copy_total) {
  const std::int64_t nx = map.size_along(0), values = nx * map.size_along(1), sections = map.size_along(2);
  const std::int64_t line_break = out.line_break_bytes();
  // Text from the start of a section up to its value k.
  auto text_before = [&](std::int64_t k) { return 8 + line_break + k * kFieldWidth + k / kFieldsPerLine * line_break; };
  const std::int64_t section_bytes = text_before(values) + (values % kFieldsPerLine != 0 ? line_break : 0);
  const std::int64_t start = out.position();  // on failure, the output says so when it is flushed
  SectionText text(out, copy, meter, map.formatting);
  for (std::int64_t first = 0; first < gatherer.count() && text.going(); first += gatherer.band_size()) {
    const std::int64_t count = std::min(gatherer.band_size(), gatherer.count() - first);
    if (Status read = gatherer.gather(first, count); !read) return read;
    const std::int64_t k = first * nx;  // the band's first value in each section
    for (std::int64_t z = 0; z < sections && text.going(); ++z) {
      text.move_to(start + z * section_bytes + (k == 0 ? 0 : text_before(k)), copy ? 4 * (z * values + k) : -1);
      if (Status written = write_piece(map, gatherer.plane(z), z, k, count * nx, values, text); !written)
        return written;
    }
  }
  if (Status written = finish(text); !written) return written;
  copy_total = text.copy_total();
  out.move_to(start + sections * section_bytes);
  if (copy && !seek_to(copy, 4 * sections * values)) return scratch_failure();
  return Status::success();
}

}  // namespace

Status write_sections(const Ccp4Map& map, TextOutput& out, std::FILE* copy, ProgressMeter& meter,
                      double& input_passes, CopyTotal& copy_total) {
  const std::int64_t data_bytes = map.n[0] * map.n[1] * map.n[2] * map.decoder.bytes();
  const Band kind = band_kind(map);
  SectionGatherer gatherer(map, kind);
  Status written = kind == Band::rows ? write_row_bands(map, gatherer, out, copy, meter, copy_total)
                                      : write_section_bands(map, gatherer, out, copy, meter, copy_total);
  input_passes = static_cast<double>(gatherer.bytes_read()) / static_cast<double>(data_bytes);
  return written;
}

}  // namespace quorbit::maps::ccp4
