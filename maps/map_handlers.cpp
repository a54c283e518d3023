// The two map steps of Prepare Files: the output names in the map folder,
// and what becomes of the window's map path and file name.
#include "maps/map_handlers.h"

#include "maps/ccp4_map.h"
#include "maps/normaliser.h"
#include "platform/files.h"

namespace quorbit::maps {

Status ccp4_map_handler(std::string& map_path, const std::string& map_folder,
                        const std::string& run_id, std::string& /*map_file_name*/,
                        const ProgressCallback& progress) {
  const std::string output_path = platform::join_path(map_folder, run_id + "_xplor.map");
  const Conversion conversion = convert_ccp4_to_xplor(map_path, output_path, {}, progress);
  // The refusal is tested first because it comes with a failed status too; testing the status
  // alone would not tell it from failures that must leave the path as it is.
  if (conversion.order_refused)
    map_path = kConversionFailureMarker;
  else if (conversion.status)
    map_path = output_path;
  return conversion.status;
}

Status xplor_map_handler(std::string& map_path, const std::string& map_folder,
                         const std::string& run_id, std::string& map_file_name,
                         const ProgressCallback& progress) {
  const std::string file_name = run_id + "_normalised.map";
  const Normalisation normalisation =
      normalise_xplor_map(map_path, platform::join_path(map_folder, file_name), progress);
  // `written` is set only after the rescaled file has been committed, so the name never changes
  // for a failed write or for a map already within the limits, which succeeds with nothing
  // written.
  if (normalisation.written) map_file_name = file_name;
  return normalisation.status;
}

Status ccp4_map_steps(std::string& map_path, const std::string& map_folder, const std::string& run_id,
                      std::string& map_file_name, const ProgressCallback& progress) {
  const std::string xplor_path = platform::join_path(map_folder, run_id + "_xplor.map");
  const std::string normalised_name = run_id + "_normalised.map";
  platform::OutputFile converted(xplor_path, true);
  platform::ScratchFile copy_file(xplor_path, "values");
  // A scratch failure is returned here only if the output itself opened; with both failed, the
  // conversion still runs and its status is the one reported.
  if (!copy_file.open_status() && converted.open_status()) return copy_file.open_status();
  const Conversion conversion =
      convert_ccp4_to_staged_xplor(map_path, converted, copy_file.stream(), {}, progress);
  if (conversion.order_refused) map_path = kConversionFailureMarker;
  if (!conversion.status) return conversion.status;

  // The copy only points at the scratch stream and at `conversion.copy_total`, so both must
  // outlive the normalising call. Its trailer stands in for the one in the text, which is then not
  // read.
  const ValueCopy copy{copy_file.stream(), {kConvertedTrailerMarker, kConvertedTrailerStatistics},
                       &conversion.copy_total};
  std::optional<platform::OutputFile> normalised;
  // The converted map is still under its temporary name, hence `temp_path()`. `map_path` must
  // still hold the user's own path here, as the flat-map refusal names it; it is replaced only
  // after the commit.
  const Normalisation normalisation =
      normalise_staged_map(StagedMap{converted.temp_path(), xplor_path, &copy, map_path},
                           platform::join_path(map_folder, normalised_name), normalised, progress);
  if (!normalisation.status) return normalisation.status;
  if (Status placed = converted.commit(); !placed) return placed;
  map_path = xplor_path;
  map_file_name = run_id + "_xplor.map";
  // `normalised` holds a file only when `written` is true; otherwise it is empty and must not be
  // dereferenced.
  if (normalisation.written) {
    if (Status placed = normalised->commit(); !placed) return placed;
    map_file_name = normalised_name;
  }
  return Status::success();
}

}  // namespace quorbit::maps
