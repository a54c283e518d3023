// Normalisation of an X-PLOR map: two passes to measure it, a third to
// write the rescaled copy, each reading the data afresh from the file, or
// from the converter's binary copy of the values when it has one.
#include "maps/normaliser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "maps/progress_meter.h"
#include "maps/section_text.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Values are handed on in runs of this many, so that the work on each value
// stays in a tight loop; a run is a small, fixed amount of memory.
constexpr std::int64_t kRunValues = 4096;

Status stopped() { return Status::failure(kStoppedSentence); }

// Reads every section from the data start: its number, then its values in
// runs, in file order. A false from `on_values` stops the walk.
template <typename OnSection, typename OnValues>
Status walk_text(XplorReader& reader, const XplorHeader& header, OnSection on_section, OnValues on_values) {
  if (Status rewound = reader.rewind_to_data(); !rewound) return rewound;
  const std::int64_t values = header.values_per_section();
  std::array<float, kRunValues> run;
  for (std::int64_t s = 0; s < header.sections(); ++s) {
    std::int32_t number;
    if (!reader.read_section_number(number)) return Status::failure(reader.problem());
    on_section(number);
    for (std::int64_t i = 0; i < values; i += kRunValues) {
      const std::int64_t wanted = std::min(kRunValues, values - i);
      const std::int64_t got = reader.read_values(run.data(), wanted);
      // The values before one that cannot be read go on first, as when
      // they were taken one at a time.
      if (!on_values(run.data(), got)) return Status::failure("Reading the map stopped early.");
      if (got != wanted) return Status::failure(reader.problem());
    }
  }
  return Status::success();
}

// Values of the converter's copy read at a time: each read is a system
// call (on Windows also the C runtime's and Wine's own work), so fewer and
// larger reads are cheaper; 256 KiB stays a small, fixed amount of memory.
constexpr std::int64_t kCopyReadValues = std::int64_t{1} << 16;

// The same walk over the converter's binary copy of the values, read in
// large pieces and handed on in runs.
template <typename OnSection, typename OnValues>
Status walk_copy(const ValueCopy& copy, const XplorHeader& header, OnSection on_section, OnValues on_values) {
  auto unreadable = [] {
    return Status::failure("Cannot read back the values of the converted map: " + platform::last_error_text() + ".");
  };
  if (!seek_to(copy.stream, 0)) return unreadable();
  const std::int64_t values = header.values_per_section();
  const std::unique_ptr<float[]> piece(new float[static_cast<size_t>(kCopyReadValues)]);
  for (std::int64_t s = 0; s < header.sections(); ++s) {
    on_section(static_cast<std::int32_t>(s));
    for (std::int64_t i = 0; i < values; i += kCopyReadValues) {
      const std::int64_t wanted = std::min(kCopyReadValues, values - i);
      if (std::fread(piece.get(), sizeof(float), static_cast<size_t>(wanted), copy.stream) !=
          static_cast<size_t>(wanted))
        return unreadable();
      for (std::int64_t j = 0; j < wanted; j += kRunValues)
        if (!on_values(piece.get() + j, std::min(kRunValues, wanted - j)))
          return Status::failure("Reading the map stopped early.");
    }
  }
  return Status::success();
}

// Where the passes take the values from: the map's text, read afresh for
// each pass, or the converter's copy of them.
struct ValueSource {
  XplorReader& reader;
  const XplorHeader& header;
  const ValueCopy* copy;

  template <typename OnSection, typename OnValues>
  Status walk(OnSection on_section, OnValues on_values) const {
    return copy ? walk_copy(*copy, header, on_section, on_values) : walk_text(reader, header, on_section, on_values);
  }
  // The sum of every value in file order, in double precision, when the
  // copy's writer kept it (and the count the header gives agrees).
  const CopyTotal* known_total() const {
    if (!copy || !copy->total || !copy->total->in_file_order) return nullptr;
    return copy->total->count == header.values_per_section() * header.sections() ? copy->total : nullptr;
  }
  // The "-9999" line and the mean and sd line after the last value.
  std::array<std::string, 2> trailer() const {
    if (copy) return copy->trailer;
    const std::array<std::string, 3> lines = reader.read_trailer();
    return {lines[1], lines[2]};  // the rest of the last data line is already ended
  }
};

// Bytes of density values in `passes` passes over the map, for the progress
// meter; saturates for an absurd grid line.
std::int64_t work_of(const XplorHeader& header, int passes) {
  const std::int64_t per_section = header.values_per_section(), sections = header.sections();
  if (per_section > 0 && sections > INT64_MAX / 8 / per_section) return INT64_MAX;
  return 4 * passes * per_section * sections;
}

// Sums go in double precision: in single precision, tens of millions of
// values give a plainly wrong mean. Mean and sd are kept as floats after.
Status measure(const ValueSource& source, MapStatistics& stats, const ProgressCallback& progress) {
  const CopyTotal* known = source.known_total();
  ProgressMeter meter(progress, MapStep::measuring, work_of(source.header, known ? 1 : 2));
  if (!meter.start()) return stopped();
  double sum = 0.0;
  std::int64_t count = 0;
  Status read = Status::success();
  if (known) {
    sum = known->sum;
    count = known->count;
  } else {
    read = source.walk([](std::int32_t) {}, [&](const float* values, std::int64_t n) {
      for (std::int64_t i = 0; i < n; ++i) sum += values[i];
      count += n;
      return meter.advance(4 * n);
    });
  }
  if (meter.stopped()) return stopped();
  if (!read) return read;
  stats.count = count;
  stats.mean = static_cast<float>(sum / static_cast<double>(count));

  double squares = 0.0;
  read = source.walk([](std::int32_t) {}, [&](const float* values, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      const double d = values[i] - stats.mean;  // the deviation is taken in single precision
      squares += d * d;
    }
    return meter.advance(4 * n);
  });
  if (meter.stopped()) return stopped();
  if (!read) return read;
  stats.sd = static_cast<float>(std::sqrt(squares / static_cast<double>(count)));
  return meter.finish() ? Status::success() : stopped();
}

Status write_failure(const std::string& output_path) {
  return Status::failure("Cannot write " + output_path + ": " + platform::last_error_text() + ".");
}

// The header as read, with the grid line, cell line and section-order line
// reprinted.
void write_header(TextOutput& out, const XplorHeader& header) {
  out.text(header.first_line);
  out.text(header.count_piece);
  out.text(header.count_rest);
  out.text(header.title_lines);
  for (std::int32_t number : header.grid) out.integer(number);
  out.line_break();
  out.right_aligned(header.cell_text, 73);  // puts back the blanks that reading skipped
  out.text(header.axis_order);
  out.line_break();
}

Status rewrite(const ValueSource& source, const MapStatistics& stats, const std::string& map_path,
               platform::OutputFile& output, const ProgressCallback& progress, const TextFormatting& formatting) {
  const std::string& output_path = output.final_path();
  if (!output.open_status()) return output.open_status();
  ProgressMeter meter(progress, MapStep::rescaling, work_of(source.header, 1));
  if (!meter.start()) return stopped();
  TextOutput out(output.binary_stream());
  write_header(out, source.header);
  bool first = true, too_large = false;
  Status sections = Status::success();
  {
    SectionText writer(out, nullptr, meter, formatting);
    sections = source.walk(
        [&](std::int32_t number) {
          if (!first) writer.end();
          first = false;
          writer.begin(number);
        },
        [&](const float* values, std::int64_t n) {
          std::array<float, kRunValues> rescaled;
          for (std::int64_t i = 0; i < n; ++i) rescaled[i] = (values[i] - stats.mean) / stats.sd;
          too_large = writer.add(rescaled.data(), n) != n;
          return !too_large && writer.going();
        });
    if (sections && !first) writer.end();
    // What was taken goes out, also before a value too large, so that a
    // write that failed before it is told as such.
    if ((sections || too_large) && !meter.stopped()) writer.finish();
  }
  // A failed write comes first: the writer stops at a value too large, so
  // a write that failed did so before it.
  if (out.failed()) return write_failure(output_path);
  if (meter.stopped()) return stopped();
  if (too_large)
    return Status::failure("Rescaling the map " + map_path + " gives a value too large for single precision.");
  if (!sections) return sections;
  for (const std::string& line : source.trailer()) out.text(line);
  if (!out.flush()) return write_failure(output_path);
  if (!meter.finish()) return stopped();
  return output.finish();
}

}  // namespace

bool needs_rescaling(float mean, float sd) {
  const float mean_off = std::fabs(mean);
  const float sd_off = std::fabs(sd - 1.0f);
  return static_cast<double>(mean_off) > 0.1 || static_cast<double>(sd_off) > 0.1;
}

Status flat_map(const std::string& map_name) {
  return Status::failure("Every density value in the map " + map_name +
                         " is the same, so it cannot be rescaled to a standard deviation of 1.");
}

Normalisation normalise_staged_map(const StagedMap& map, const std::string& output_path,
                                   std::optional<platform::OutputFile>& output, const ProgressCallback& progress,
                                   const TextFormatting& formatting) {
  Normalisation result;
  InputFile file(platform::open_file(map.read_path, "rb"));
  if (!file) {
    result.status = Status::failure("Cannot open the map " + map.map_path + ": " + platform::last_error_text() + ".");
    return result;
  }
  XplorReader reader(file.get(), map.map_path);
  XplorHeader header;
  result.status = reader.read_header(header);
  const ValueSource source{reader, header, map.copy};
  if (result.status) result.status = measure(source, result.statistics, progress);
  const MapStatistics& stats = result.statistics;
  if (!result.status || !needs_rescaling(stats.mean, stats.sd)) return result;
  if (stats.sd == 0.0f) {
    result.status = flat_map(map.values_name());
    return result;
  }
  for (std::int32_t number : header.grid)
    if (!fits_grid_field(number)) {
      result.status = Status::failure("The X-PLOR map " + map.map_path + " has the grid number " +
                                      std::to_string(number) + ", which is too long to be written back in its grid line.");
      return result;
    }
  result.status =
      rewrite(source, stats, map.values_name(), output.emplace(output_path, true), progress, formatting);
  result.written = result.status.ok();
  if (!result.written) output.reset();
  return result;
}

Normalisation normalise_xplor_map(const std::string& map_path, const std::string& output_path,
                                  const ProgressCallback& progress, const TextFormatting& formatting) {
  std::optional<platform::OutputFile> output;
  Normalisation result =
      normalise_staged_map(StagedMap{map_path, map_path, nullptr, ""}, output_path, output, progress, formatting);
  if (result.written) {
    result.status = output->commit();
    result.written = result.status.ok();
  }
  return result;
}

}  // namespace quorbit::maps
