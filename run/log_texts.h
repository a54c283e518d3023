// Every text that Prepare Files and Main Run put in the log pane, and the
// sentences that say what went wrong.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "maps/progress.h"
#include "run/run_files.h"

namespace quorbit::run {

inline constexpr char kXplorStatusMessage[] =
    "The map is in X-PLOR format and will be normalised, if necessary.\n";
inline constexpr char kCcp4StatusMessage[] =
    "The map will be converted from CCP4 to X-PLOR format and normalised.\n";
// For a CCP4 map that is at mean 0 and sd 1 already.
inline constexpr char kCcp4ConvertedStatusMessage[] =
    "The map will be converted from CCP4 to X-PLOR format; it needs no normalisation.\n";
inline constexpr char kCheckFilesLine[] =
    "Check new files in the map folder before clicking the Main Run button.\n";
// Shown alone when the converter refuses the map's axis order.
inline constexpr char kRefusalText[] =
    "\n\nPROBLEM: axes are in the wrong order or map file format is incorrect. "
    "\n\nRe-calculate the map with CCP4 defaults.";
// The refusal in one sentence, for a script's standard error.
inline constexpr char kRefusalSentence[] =
    "The map's axes are in the wrong order or its file format is incorrect; "
    "re-calculate the map with CCP4 defaults.";
inline constexpr char kWindowsRunningLine[] =
    "zarnbatch.exe running & may take several hours - check Windows Task Manager.\n";
inline constexpr char kPosixRunningLine[] =
    "zarnbatch running & may take several hours - check the system monitor.\n";

// How far the files are, as the opening text's last line tells it: it says
// they have been prepared only once they are all in the map folder.
enum class Preparation { under_way, done, not_done };

// "Selected: <map_path>\nMap folder: <folder>\nMap file: <file>\n", then
// "The ZARN files are being prepared in <folder>\n", "... have been
// prepared in ..." or "... were not prepared in ...".
std::string opening_log_text(const std::string& map_path, const std::string& map_folder,
                             const std::string& map_file_name, Preparation preparation);

// The map the model builder is given, as the map steps left it.
enum class MapForZarn { chosen_map, converted_map, normalised_map };

// The map status message of the map's kind (and, for a CCP4 map, of whether
// it was normalised), then a line that names the map ZARN will read.
std::string map_status_text(bool ccp4, MapForZarn map, const std::string& map_file_name);
// The same for a map made here from map coefficients or cut to a region.
std::string region_status_text(MapForZarn map, const std::string& map_file_name);

// "ZARN will use the density cut-off 1.4.\n": the value zarnsetup.inp holds.
std::string cutoff_line(float cutoff);

// The opening text, the map status text, the cut-off line and the Check new
// files line.
std::string closing_log_text(const std::string& opening, const std::string& map_status_text,
                             float cutoff);

// The refusal text and, after it, the reason as a problem text of its own.
std::string refusal_text(const std::string& reason);

// "The map's axis order is (1, 1, 3), not an order of 1, 2 and 3.": short
// enough that the refusal text stays in sight above it.
std::string axis_order_sentence(const std::array<std::int32_t, 3>& axis_order);

// Shown alone in the pane when Prepare Files stops before the run files:
// "\n\nPROBLEM: " and the sentence, in the form of the refusal text.
std::string problem_text(const std::string& sentence);

// `text`, then a blank line and "PROBLEM: " with the sentence on a line of
// its own: for failures after the opening text has been shown.
std::string with_problem_line(const std::string& text, const std::string& sentence);

// "Converting run1.map to X-PLOR: 42%\n" and the like: the step under way
// on the map file `map_file_name`, in whole percent (rounded down).
std::string progress_line(maps::MapStep step, const std::string& map_file_name, double fraction);

// The line that Main Run adds: names the batch program and where to watch it.
const char* running_line(ScriptDialect dialect);

std::string batch_program_missing_sentence(const std::string& expected_path);
std::string setup_status_sentence(int exit_status);
std::string complete_script_missing_sentence(const std::string& script_path);
// The refusal of a second Prepare Files of the same identifier in a folder.
std::string being_prepared_sentence(const std::string& run_id);
// The refusal of a Prepare Files while another identifier is being prepared
// in the same folder.
inline constexpr char kFolderBeingPreparedSentence[] =
    "Another Quorbit is preparing files in this folder; wait for it to finish (zarnsetup.inp "
    "and the run scripts are shared by every identifier in a folder).";

}  // namespace quorbit::run
