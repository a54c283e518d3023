// Log texts of Prepare Files and Main Run.
#include "run/log_texts.h"

namespace quorbit::run {

// The text ends with a line break, because closing_log_text joins the map status text straight
// onto it and with_problem_line needs that break to get its blank line.
std::string opening_log_text(const std::string& map_path, const std::string& map_folder,
                             const std::string& map_file_name, Preparation preparation) {
  // Each wording starts with the line break that ends the map file line. Whatever is neither done
  // nor not_done reads as still being prepared, so a new Preparation value needs its own branch.
  const char* how = preparation == Preparation::done       ? "\nThe ZARN files have been prepared in "
                    : preparation == Preparation::not_done ? "\nThe ZARN files were not prepared in "
                                                           : "\nThe ZARN files are being prepared in ";
  return "Selected: " + map_path + "\nMap folder: " + map_folder + "\nMap file: " +
         map_file_name + how + map_folder + "\n";
}

std::string map_status_text(bool ccp4, MapForZarn map, const std::string& map_file_name) {
  // For an X-PLOR map `map` plays no part here: the message says "if necessary", and the line
  // added below tells what was in fact done.
  std::string text = !ccp4                                  ? kXplorStatusMessage
                     : map == MapForZarn::normalised_map ? kCcp4StatusMessage
                                                          : kCcp4ConvertedStatusMessage;
  if (map == MapForZarn::normalised_map)
    return text + "ZARN will read the normalised map, " + map_file_name + ".\n";
  if (map == MapForZarn::converted_map)
    return text + "ZARN will read the converted map, " + map_file_name + ".\n";
  return text + "ZARN will read the map as it is, " + map_file_name +
         ": it needs no normalisation.\n";
}

// Only normalised_map is told apart: chosen_map and converted_map give the same text, since a
// region map is in X-PLOR format either way.
std::string region_status_text(MapForZarn map, const std::string& map_file_name) {
  if (map == MapForZarn::normalised_map)
    return "The region map was written in X-PLOR format and normalised.\nZARN will read the normalised map, " +
           map_file_name + ".\n";
  return "The region map was written in X-PLOR format; it needs no normalisation.\nZARN will read the region "
         "map, " + map_file_name + ".\n";
}

std::string cutoff_line(float cutoff) {
  return "ZARN will use the density cut-off " + cutoff_text(cutoff) + ".\n";
}

// The pieces are joined without separators, so each must bring its own final line break. The
// parameter hides the function map_status_text here: the caller passes a finished text, whether
// from that function or from region_status_text.
std::string closing_log_text(const std::string& opening, const std::string& map_status_text,
                             float cutoff) {
  return opening + map_status_text + cutoff_line(cutoff) + kCheckFilesLine;
}

// kRefusalText has no final line break; the two that problem_text puts first end its line and
// leave a blank one.
std::string refusal_text(const std::string& reason) { return kRefusalText + problem_text(reason); }

std::string axis_order_sentence(const std::array<std::int32_t, 3>& axis_order) {
  return "The map's axis order is (" + std::to_string(axis_order[0]) + ", " +
         std::to_string(axis_order[1]) + ", " + std::to_string(axis_order[2]) +
         "), not an order of 1, 2 and 3.";
}

std::string problem_text(const std::string& sentence) { return "\n\nPROBLEM: " + sentence; }

// With "A\n" as the text the result is "A\n\nPROBLEM: ...\n"; a text without a final line break
// would get no blank line.
std::string with_problem_line(const std::string& text, const std::string& sentence) {
  return text + "\nPROBLEM: " + sentence + "\n";
}

std::string progress_line(maps::MapStep step, const std::string& map_file_name, double fraction) {
  const char* what = "Converting ";
  const char* to = " to X-PLOR: ";
  if (step == maps::MapStep::measuring) {
    what = "Measuring ";
    to = ": ";
  } else if (step == maps::MapStep::rescaling) {
    what = "Rescaling ";
    to = ": ";
  }
  // The cast drops the fraction: 0.429 shows as 42 and 0.999 as 99, so 100% appears only once the
  // fraction reaches 1.
  int percent = static_cast<int>(fraction * 100.0);
  // A fraction slightly outside 0 to 1 still gives a sensible figure: 1.02 becomes 102 and is
  // shown as 100.
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  return what + map_file_name + to + std::to_string(percent) + "%\n";
}

const char* running_line(ScriptDialect dialect) {
  return dialect == ScriptDialect::windows_batch ? kWindowsRunningLine : kPosixRunningLine;
}

std::string batch_program_missing_sentence(const std::string& expected_path) {
  return "The ZARN batch program was not found at " + expected_path +
         ", so the setup run was not started; put it beside Quorbit and prepare the files again.";
}

std::string setup_status_sentence(int exit_status) {
  return "The setup run ended with exit status " + std::to_string(exit_status) +
         "; see zarnsetup.log in the map folder.";
}

std::string complete_script_missing_sentence(const std::string& script_path) {
  return "The complete-run script " + script_path +
         " is missing; please prepare the files again.";
}

}  // namespace quorbit::run

namespace quorbit::run {

std::string being_prepared_sentence(const std::string& run_id) {
  return run_id + " is being prepared in this folder by another Quorbit; wait for it to finish.";
}

}  // namespace quorbit::run
