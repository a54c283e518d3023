// Log texts of Prepare Files and Main Run.
#include "run/log_texts.h"

namespace quorbit::run {

std::string opening_log_text(const std::string& map_path, const std::string& map_folder,
                             const std::string& map_file_name) {
  return "Selected: " + map_path + "\nMap folder: " + map_folder + "\nMap file: " +
         map_file_name + "\nThe ZARN files have been prepared in " + map_folder + "\n";
}

std::string closing_log_text(const std::string& opening, const std::string& map_status_message) {
  return opening + map_status_message + kCheckFilesLine;
}

std::string problem_text(const std::string& sentence) { return "\n\nPROBLEM: " + sentence; }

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
  int percent = static_cast<int>(fraction * 100.0);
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
