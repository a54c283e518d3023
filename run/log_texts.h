// Every text that Prepare Files and Main Run put in the log pane, and the
// sentences that say what went wrong.
#pragma once

#include <string>

#include "maps/progress.h"
#include "run/run_files.h"

namespace quorbit::run {

inline constexpr char kXplorStatusMessage[] =
    "The map is in X-PLOR format and will be normalised, if necessary.\n";
inline constexpr char kCcp4StatusMessage[] =
    "The map will be converted from CCP4 to X-PLOR format and normalised.\n";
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

// "Selected: <map_path>\nMap folder: <folder>\nMap file: <file>\n
// The ZARN files have been prepared in <folder>\n".
std::string opening_log_text(const std::string& map_path, const std::string& map_folder,
                             const std::string& map_file_name);

// The opening text, the map status message and the Check new files line.
std::string closing_log_text(const std::string& opening, const std::string& map_status_message);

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

}  // namespace quorbit::run
