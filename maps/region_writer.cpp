// The X-PLOR map of a region made in memory, and its two map steps.
#include "maps/region_writer.h"

#include <optional>

#include "maps/ccp4_map.h"
#include "maps/normaliser.h"
#include "maps/progress_meter.h"
#include "maps/section_text.h"
#include "maps/xplor_format.h"

namespace quorbit::maps {

namespace {

// Runs before the first byte is written. The second loop looks at grid entries 0, 3 and 6, the
// first of each axis's three numbers, and at the number of points along that axis; either below 1
// is refused, so later code can count on at least one section with one value.
Status check_region_grid(const RegionGrid& region, const std::string& path) {
  for (std::int64_t number : region.grid)
    if (!fits_grid_field(number))
      return Status::failure("The region for " + path + " gives the grid number " + std::to_string(number) +
                             ", which is too long for the grid line of an X-PLOR map.");
  for (int axis = 0; axis < 3; ++axis)
    if (region.grid[3 * axis] < 1 || region.along(axis) < 1)
      return Status::failure("The region for " + path + " holds no grid point.");
  return Status::success();
}

// Takes the text of the last system error, so call it before other work can replace that error.
Status write_failure(const std::string& path) {
  return Status::failure("Cannot write " + path + ": " + platform::last_error_text() + ".");
}

}  // namespace

// The header text and trailer given here must stay the same as what write_region_grid puts out, or
// the size will no longer match the file.
std::int64_t region_text_bytes(const RegionGrid& region) {
  return xplor_map_bytes("\n       1\n" + region.title + "\n", region.grid,
                         std::string(kConvertedTrailerMarker) + kConvertedTrailerStatistics);
}

// Holds one section in memory at a time and ends with `finish()`, not `commit()`: putting the map
// in place is left to the caller.
Status write_region_grid(const RegionGrid& region, platform::OutputFile& output, std::FILE* value_copy,
                         const ProgressCallback& progress, const TextFormatting& formatting,
                         CopyTotal* copy_total) {
  const std::string& path = output.final_path();
  if (!output.open_status()) return output.open_status();
  if (Status grid = check_region_grid(region, path); !grid) return grid;
  // Axis 2 counts the sections. A region of 40 by 30 by 20 points gives 1200 values in each of 20
  // sections, so the meter's total is 4 * 1200 * 20 = 96000 bytes.
  const std::int64_t section_values = region.along(0) * region.along(1);
  const std::int64_t sections = region.along(2);
  ProgressMeter meter(progress, MapStep::converting, 4 * section_values * sections);
  if (!meter.start()) return Status::failure(kStoppedSentence);

  TextOutput out(output.binary_stream());
  out.text("\n       1\n");
  out.text(region.title);
  out.line_break();
  for (std::int64_t number : region.grid) out.integer(number);
  out.line_break();
  for (float value : region.cell) out.field(value);
  out.text("\nZYX\n");

  std::vector<float> values(static_cast<size_t>(section_values));
  {
    // The block ends the writer's life before the trailer goes to the same `out`, so the trailer
    // cannot land among the sections.
    SectionText writer(out, value_copy, meter, formatting);
    for (std::int64_t k = 0; k < sections && writer.going(); ++k) {
      region.fill(k, values);
      writer.begin(k);
      // `add` returns how many values it took; fewer than a whole section means it met one it
      // cannot write. Leaving here skips `output.finish()`, so the map stays incomplete.
      if (writer.add(values.data(), section_values) != section_values)
        return Status::failure("The density computed from " + region.source +
                               " holds a value that is not a finite number, so no map can be written from it.");
      writer.end();
    }
    // `finish` comes before the checks, so that they and the total cover all the values handed
    // over. A loop cut short by `going()` is also sorted out here.
    writer.finish();
    if (writer.copy_failed()) return write_failure(path);
    if (writer.stopped()) return Status::failure(kStoppedSentence);
    if (copy_total) *copy_total = writer.copy_total();
  }
  out.text(kConvertedTrailerMarker);
  out.text(kConvertedTrailerStatistics);
  // The copy is flushed as well, since the normaliser reads it back through the same stream and a
  // late write error has to show up here.
  if (!out.flush() || (value_copy && std::fflush(value_copy) != 0)) return write_failure(path);
  if (!meter.finish()) return Status::failure(kStoppedSentence);
  return output.finish();
}

Status region_map_steps(const RegionGrid& region, const std::string& map_folder, const std::string& run_id,
                        const std::string& source_path, std::string& map_file_name,
                        const ProgressCallback& progress) {
  const std::string xplor_name = run_id + "_xplor.map";
  const std::string normalised_name = run_id + "_normalised.map";
  const std::string xplor_path = platform::join_path(map_folder, xplor_name);
  platform::OutputFile written(xplor_path, true);
  platform::ScratchFile copy_file(xplor_path, "values");
  // When both files fail to open, write_region_grid returns the output's failure before it touches
  // the copy, so that sentence is the one the user sees.
  if (!copy_file.open_status() && written.open_status()) return copy_file.open_status();
  CopyTotal total;
  if (Status made = write_region_grid(region, written, copy_file.stream(), progress, {}, &total); !made) return made;

  const ValueCopy copy{copy_file.stream(), {kConvertedTrailerMarker, kConvertedTrailerStatistics}, &total};
  std::optional<platform::OutputFile> normalised;
  // Reads the text header from the temporary file, as nothing is committed yet, and the values
  // from the copy. A flat region is refused under `source_path`, not under a map that never
  // appears.
  const Normalisation normalisation =
      normalise_staged_map(StagedMap{written.temp_path(), xplor_path, &copy, source_path},
                           platform::join_path(map_folder, normalised_name), normalised, progress);
  if (!normalisation.status) return normalisation.status;
  // Commits wait until both steps have succeeded, and `map_file_name` moves on only after the file
  // it names is in place.
  if (Status placed = written.commit(); !placed) return placed;
  map_file_name = xplor_name;
  if (normalisation.written) {
    if (Status placed = normalised->commit(); !placed) return placed;
    map_file_name = normalised_name;
  }
  return Status::success();
}

}  // namespace quorbit::maps
