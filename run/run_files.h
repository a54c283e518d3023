// The setup input file and the two run scripts, composed as texts. Each
// script dialect is a pure function of its inputs, so every platform's text
// can be checked byte for byte anywhere.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::run {

enum class ScriptDialect {
  windows_batch,  // .bat files for the Windows command interpreter
  posix_shell,    // .sh files for /bin/sh
};

// The dialect of the platform this program was built for.
ScriptDialect host_dialect();

// "zarnsetup.bat" / "zarnsetup.sh".
const char* setup_script_name(ScriptDialect dialect);
// "zarncomplete.bat" / "zarncomplete.sh".
const char* complete_script_name(ScriptDialect dialect);
// "zarnbatch.exe" / "zarnbatch": the model builder's batch program.
const char* batch_program_name(ScriptDialect dialect);

inline constexpr char kSetupInputName[] = "zarnsetup.inp";

// The cut-off as zarnsetup.inp holds it: one decimal, such as "1.4".
std::string cutoff_text(float cutoff);

// "zarnsetup.inp": the map file name, "no", and the cut-off with one decimal;
// no line end after the last line.
std::string setup_input_text(const std::string& map_file_name, float cutoff);

// The setup script: make the map folder current, run the batch program with
// "<run_id> setup" reading zarnsetup.inp and writing zarnsetup.log.
std::string setup_script_text(ScriptDialect dialect, const std::string& map_folder,
                              const std::string& program_folder,
                              const std::string& run_id);

// The complete-run script: make the map folder current, run the batch
// program with "<run_id>.zarn complete" writing zarncomplete.log.
std::string complete_script_text(ScriptDialect dialect, const std::string& map_folder,
                                 const std::string& program_folder,
                                 const std::string& run_id);

// What write_run_files needs; the folders have no trailing separator.
struct RunFileInputs {
  std::string map_folder;
  std::string map_file_name;  // the map the model builder reads
  std::string program_folder;
  std::string run_id;
  float cutoff = 1.4f;
};

struct RunFiles {
  Status status = Status::success();  // names the file that failed
  std::string setup_script_path;
  std::string complete_script_path;
};

// Writes the setup input file, the setup script and the complete-run script
// into the map folder, all three whole or none of them: a failure names the
// first file that cannot be written and leaves the older files as they were.
RunFiles write_run_files(ScriptDialect dialect, const RunFileInputs& inputs);

// The two scripts, staged to be put in place with the other files of a
// preparation (they do not depend on the map steps; map_file_name is not used).
RunFiles stage_run_scripts(platform::StagedFiles& staged, ScriptDialect dialect,
                           const RunFileInputs& inputs);
// zarnsetup.inp, staged likewise.
Status stage_setup_input(platform::StagedFiles& staged, const RunFileInputs& inputs);

}  // namespace quorbit::run
