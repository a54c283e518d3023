// The two map steps of Prepare Files, in the form the window calls them:
// the map path, folder, run identifier and file name as the window holds them.
#pragma once

#include <string>

#include "maps/progress.h"
#include "platform/status.h"

namespace quorbit::maps {

// Put in place of the map path when a CCP4 map's axis order is refused.
inline constexpr char kConversionFailureMarker[] = "nogo";

// Converts the CCP4 map at `map_path` to "<run_id>_xplor.map" in `map_folder`
// and points `map_path` at it. A refused axis order sets `map_path` to
// kConversionFailureMarker, writes nothing and returns a failure. Any other
// failure (unreadable map, unsupported mode, output not writable) leaves
// `map_path` unchanged, writes nothing and returns the sentence.
// `map_file_name` is neither read nor changed. `progress`, when given, hears
// how far the work is and may stop it.
Status ccp4_map_handler(std::string& map_path, const std::string& map_folder,
                        const std::string& run_id, std::string& map_file_name,
                        const ProgressCallback& progress = {});

// Both map steps for a CCP4 map, as Prepare Files runs them: converts it
// as ccp4_map_handler does, then normalises the converted map as
// xplor_map_handler does, from an exact binary copy of its values rather
// than its text. Nothing is put in place unless both steps succeed: on any
// failure (a flat map that cannot be rescaled, say) the earlier
// "<run_id>_xplor.map" and "<run_id>_normalised.map" stay as they were, and
// `map_path` and `map_file_name` are changed as the two handlers would
// change them only on success ("nogo" for a refused axis order, as before).
Status ccp4_map_steps(std::string& map_path, const std::string& map_folder, const std::string& run_id,
                      std::string& map_file_name, const ProgressCallback& progress = {});

// Reads the X-PLOR map at `map_path`; when its mean or sd is off by more than
// 0.1, writes "<run_id>_normalised.map" in `map_folder` and sets
// `map_file_name` to that name. On failure nothing is written and
// `map_file_name` is unchanged. `map_path` is never changed.
Status xplor_map_handler(std::string& map_path, const std::string& map_folder,
                         const std::string& run_id, std::string& map_file_name,
                         const ProgressCallback& progress = {});

}  // namespace quorbit::maps
