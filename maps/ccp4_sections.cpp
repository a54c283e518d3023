// Gathering X-PLOR sections from a CCP4 map in any axis order, and writing
// them, within a bounded block of memory.
#include "maps/ccp4_sections.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorbit::maps::ccp4 {

namespace {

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
// As many whole output sections as the block budget holds, at least one.
std::int64_t block_sections_of(const Ccp4Map& map) {
  const std::int64_t section_values = map.size_along(0) * map.size_along(1);
  return std::clamp<std::int64_t>(map.buffers.section_block_bytes / (4 * section_values), 1, map.size_along(2));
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
  explicit SectionGatherer(const Ccp4Map& map)
      : map_(&map), row_bytes_(map.n[0] * map.decoder.bytes()),
        section_values_(map.size_along(0) * map.size_along(1)),
        block_sections_(block_sections_of(map)),
        section_group_(map.order.axis_of[2] == 0 ? kSectionsAlongX : 1),
        chunk_rows_(std::clamp<std::int64_t>(map.buffers.read_chunk_bytes / (section_group_ * row_bytes_), 1,
                                             std::max(map.n[1], std::int64_t{1}))),
        block_(static_cast<size_t>(block_sections_ * section_values_)),
        raw_(static_cast<size_t>(section_group_ * chunk_rows_ * row_bytes_)),
        run_(static_cast<size_t>(std::max(map.n[0], chunk_rows_))) {
    // Where one step along each CCP4 dimension moves in the block.
    const std::array<std::int64_t, 3> axis_stride{1, map.size_along(0), section_values_};
    for (int d = 0; d < 3; ++d) stride_[d] = axis_stride[map.order.axis_of[d]];
  }

  // Reads from `region` from now on: a map that differs from the one the
  // gatherer was made for only in its file, where its data start and in
  // having no more columns, which lie along Z. The block and buffers are
  // kept, so one gatherer serves every region of a scratch file.
  void read_from(const Ccp4Map& region) {
    map_ = &region;
    row_bytes_ = region.n[0] * region.decoder.bytes();
    position_ = -1;
  }

  std::int64_t sections() const { return map_->size_along(2); }
  std::int64_t block_sections() const { return block_sections_; }
  std::int64_t section_values() const { return section_values_; }

  // Reads output sections [first, first + count) into the block; section
  // first + j starts at section(j).
  Status gather(std::int64_t first, std::int64_t count) {
    std::array<std::int64_t, 3> begin{0, 0, 0}, end = map_->n;
    const int dz = map_->order.along[2];
    begin[dz] = first, end[dz] = first + count;
    position_ = -1;
    for (std::int64_t s = begin[2]; s < end[2]; s += section_group_) {
      const std::int64_t group = std::min(section_group_, end[2] - s);
      for (std::int64_t r = begin[1]; r < end[1]; r += chunk_rows_) {
        const std::int64_t rows = std::min(chunk_rows_, end[1] - r);
        for (std::int64_t k = 0; k < group; ++k)
          if (Status read = read_rows(r + map_->n[1] * (s + k), rows, k * rows * row_bytes_); !read) return read;
        if (group == 1)
          place_rows({begin[0], r, s}, end[0] - begin[0], rows, first);
        else
          place_sections({begin[0], r, s}, end[0] - begin[0], rows, group, first);
      }
    }
    return Status::success();
  }
  const float* section(std::int64_t j) const { return &block_[static_cast<size_t>(j * section_values_)]; }
  std::int64_t bytes_read() const { return bytes_read_; }

 private:
  // Reads `rows` stored rows from row `row` on into the raw buffer at `into`.
  Status read_rows(std::int64_t row, std::int64_t rows, std::int64_t into = 0) {
    const std::int64_t at = map_->data_start + row * row_bytes_;
    if (at != position_ && !seek_to(map_->file, at)) return read_failure(*map_);
    if (!read_exactly(map_->file, &raw_[static_cast<size_t>(into)], rows * row_bytes_)) return read_failure(*map_);
    position_ = at + rows * row_bytes_;
    bytes_read_ += rows * row_bytes_;
    return Status::success();
  }

  // Puts the run of rows read last, `columns` values of each from column
  // p[0] on, at their places; p is the CCP4 place of the first value and the
  // block's first output section is `first`. The inner loop goes along
  // whichever of columns and rows lies nearer X, so that the values go into
  // the block as nearly in order as they can.
  void place_rows(std::array<std::int64_t, 3> p, std::int64_t columns, std::int64_t rows, std::int64_t first) {
    const std::int64_t bytes = map_->decoder.bytes();
    const unsigned char* from = &raw_[static_cast<size_t>(p[0] * bytes)];
    p[map_->order.along[2]] -= first;
    float* into = &block_[static_cast<size_t>(p[0] * stride_[0] + p[1] * stride_[1] + p[2] * stride_[2])];
    if (stride_[0] <= stride_[1]) {
      for (std::int64_t i = 0; i < rows; ++i)
        place(from + i * row_bytes_, bytes, columns, into + i * stride_[1], stride_[0]);
    } else {
      for (std::int64_t c = 0; c < columns; ++c)
        place(from + c * bytes, row_bytes_, rows, into + c * stride_[0], stride_[1]);
    }
  }

  // Like place_rows for `group` stored sections read side by side, the
  // sections lying along X: the values of one column and row in all of
  // them are decoded straight into neighbouring floats.
  void place_sections(std::array<std::int64_t, 3> p, std::int64_t columns, std::int64_t rows, std::int64_t group,
                      std::int64_t first) {
    const std::int64_t bytes = map_->decoder.bytes();
    const std::int64_t section_stride = rows * row_bytes_;  // between the sections in the raw buffer
    const unsigned char* from = &raw_[static_cast<size_t>(p[0] * bytes)];
    p[map_->order.along[2]] -= first;
    float* into = &block_[static_cast<size_t>(p[0] * stride_[0] + p[1] * stride_[1] + p[2] * stride_[2])];
    // The inner loop goes along whichever of columns and rows lies nearer
    // in the block, so the writes stay close together.
    const bool columns_inner = stride_[0] <= stride_[1];
    const std::int64_t outer = columns_inner ? rows : columns, inner = columns_inner ? columns : rows;
    const std::int64_t from_outer = columns_inner ? row_bytes_ : bytes, from_inner = columns_inner ? bytes : row_bytes_;
    const std::int64_t into_outer = columns_inner ? stride_[1] : stride_[0];
    const std::int64_t into_inner = columns_inner ? stride_[0] : stride_[1];
    for (std::int64_t o = 0; o < outer; ++o)
      for (std::int64_t i = 0; i < inner; ++i)
        map_->decoder.decode(from + o * from_outer + i * from_inner, section_stride, group,
                            into + o * into_outer + i * into_inner);
  }

  // `count` values `from_stride` bytes apart, to every `into_stride`-th float.
  void place(const unsigned char* from, std::int64_t from_stride, std::int64_t count, float* into,
             std::int64_t into_stride) {
    if (into_stride == 1) {
      map_->decoder.decode(from, from_stride, count, into);
      return;
    }
    map_->decoder.decode(from, from_stride, count, run_.data());
    for (std::int64_t i = 0; i < count; ++i) into[i * into_stride] = run_[static_cast<size_t>(i)];
  }

  const Ccp4Map* map_;
  std::int64_t row_bytes_;
  const std::int64_t section_values_;
  const std::int64_t block_sections_;
  const std::int64_t section_group_;
  const std::int64_t chunk_rows_;
  std::array<std::int64_t, 3> stride_;
  std::vector<float> block_;
  std::vector<unsigned char> raw_;
  std::vector<float> run_;
  std::int64_t position_ = -1;
  std::int64_t bytes_read_ = 0;
};

// Writes output sections [first, first + count), gathered in `gatherer`
// from its first block section on.
Status write_block(const Ccp4Map& map, const SectionGatherer& gatherer, std::int64_t first, std::int64_t count,
                   SectionWriter& writer, std::FILE* copy, std::vector<float>& read_back, ProgressMeter& meter) {
  const std::int64_t values = gatherer.section_values();
  for (std::int64_t j = 0; j < count; ++j) {
    writer.begin(first + j);
    if (writer.add(gatherer.section(j), values, copy ? read_back.data() : nullptr) != values)
      return non_finite_value(map, first + j);
    writer.end();
    if (copy && std::fwrite(read_back.data(), sizeof(float), read_back.size(), copy) != read_back.size())
      return scratch_failure();
    if (!meter.advance(4 * values)) return Status::failure(kStoppedSentence);
  }
  return Status::success();
}

// Columns along Z: rather than read the whole file once for each block of
// sections, the file is read once and each block's columns are copied, as
// stored, into a region of a scratch file of their own; each region then
// reads as a small CCP4 map of its own in one sequential pass.
Status split_into_regions(const Ccp4Map& map, std::int64_t block_sections, std::FILE* regions) {
  const std::int64_t bytes = map.decoder.bytes(), row_bytes = map.n[0] * bytes;
  const std::int64_t rows_total = map.n[1] * map.n[2];
  const std::int64_t chunk_bytes = std::max(map.buffers.read_chunk_bytes, map.buffers.section_block_bytes / 4);
  const std::int64_t chunk_rows = std::clamp<std::int64_t>(chunk_bytes / row_bytes, 1, rows_total);
  std::vector<unsigned char> raw(static_cast<size_t>(chunk_rows * row_bytes));
  std::vector<unsigned char> piece(static_cast<size_t>(chunk_rows * std::min(block_sections, map.n[0]) * bytes));
  if (!seek_to(map.file, map.data_start)) return read_failure(map);
  for (std::int64_t t = 0; t < rows_total; t += chunk_rows) {
    const std::int64_t rows = std::min(chunk_rows, rows_total - t);
    if (!read_exactly(map.file, raw.data(), rows * row_bytes)) return read_failure(map);
    for (std::int64_t first = 0; first < map.n[0]; first += block_sections) {
      const std::int64_t piece_row = std::min(block_sections, map.n[0] - first) * bytes;
      for (std::int64_t i = 0; i < rows; ++i)
        std::memcpy(&piece[static_cast<size_t>(i * piece_row)], &raw[static_cast<size_t>(i * row_bytes + first * bytes)],
                    static_cast<size_t>(piece_row));
      const size_t n = static_cast<size_t>(rows * piece_row);
      if (!seek_to(regions, first * bytes * rows_total + t * piece_row) ||
          std::fwrite(piece.data(), 1, n, regions) != n)
        return scratch_failure();
    }
  }
  return std::fflush(regions) == 0 ? Status::success() : scratch_failure();
}

Status write_from_regions(const Ccp4Map& map, std::int64_t block_sections, std::FILE* regions, TextOutput& out,
                          std::FILE* copy, ProgressMeter& meter) {
  if (Status split = split_into_regions(map, block_sections, regions); !split) return split;
  SectionWriter writer(out);
  std::vector<float> read_back(copy ? static_cast<size_t>(map.size_along(0) * map.size_along(1)) : 0);
  Ccp4Map region = map;
  region.file = regions;
  region.n[0] = block_sections;
  SectionGatherer gatherer(region);
  for (std::int64_t first = 0; first < map.n[0] && !out.failed(); first += block_sections) {
    const std::int64_t count = std::min(block_sections, map.n[0] - first);
    region.n[0] = count;
    region.data_start = first * map.decoder.bytes() * map.n[1] * map.n[2];
    gatherer.read_from(region);
    if (Status read = gatherer.gather(0, count); !read) return read;
    if (Status written = write_block(map, gatherer, first, count, writer, copy, read_back, meter); !written)
      return written;
  }
  return Status::success();
}

Status write_all(const Ccp4Map& map, SectionGatherer& gatherer, TextOutput& out, std::FILE* copy,
                 ProgressMeter& meter) {
  std::vector<float> read_back(copy ? static_cast<size_t>(gatherer.section_values()) : 0);
  SectionWriter writer(out);
  for (std::int64_t first = 0; first < gatherer.sections() && !out.failed(); first += gatherer.block_sections()) {
    const std::int64_t count = std::min(gatherer.block_sections(), gatherer.sections() - first);
    if (Status read = gatherer.gather(first, count); !read) return read;
    if (Status written = write_block(map, gatherer, first, count, writer, copy, read_back, meter); !written)
      return written;
  }
  return Status::success();
}

}  // namespace

Status write_sections(const Ccp4Map& map, TextOutput& out, std::FILE* copy, ProgressMeter& meter,
                      double& input_passes, const std::string& scratch_for) {
  const std::int64_t data_bytes = map.n[0] * map.n[1] * map.n[2] * map.decoder.bytes();
  const std::int64_t block_sections = block_sections_of(map);
  if (map.order.along[2] == 0 && block_sections < map.n[0] && !scratch_for.empty()) {
    platform::ScratchFile regions(scratch_for, "sections");
    if (!regions.open_status()) return regions.open_status();
    input_passes = 1;
    return write_from_regions(map, block_sections, regions.stream(), out, copy, meter);
  }
  if (!scratch_for.empty()) platform::remove_temporary(scratch_for, "sections");
  SectionGatherer gatherer(map);
  Status written = write_all(map, gatherer, out, copy, meter);
  input_passes = static_cast<double>(gatherer.bytes_read()) / static_cast<double>(data_bytes);
  return written;
}

}  // namespace quorbit::maps::ccp4
