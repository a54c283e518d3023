// The two run scripts as the Windows command interpreter gets them, for the
// tests that run them before the run-file writer is at hand.
#pragma once

#include <string>

inline std::string setup_script_text(const std::string& map_folder,
                                     const std::string& program_folder,
                                     const std::string& run_id) {
  return "cd /d \"" + map_folder + "\\\"\n\"" + program_folder + "\\zarnbatch.exe\" " + run_id +
         " setup < zarnsetup.inp > zarnsetup.log";
}

inline std::string complete_script_text(const std::string& map_folder,
                                        const std::string& program_folder,
                                        const std::string& run_id) {
  return "cd /d \"" + map_folder + "\\\"\nstart taskmgr\n\"" + program_folder +
         "\\zarnbatch.exe\" " + run_id + ".zarn complete > zarncomplete.log";
}
