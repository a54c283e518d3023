// The setup input file and the run scripts in both dialects.
//
// Windows: the command interpreter expands "%" even inside double quotes, so
// a "%" in a folder name is doubled. The identifier stays unquoted, as the
// model builder's users know it; Prepare Files lets only plain words through.
// The batch program reads the map's name from the setup input file in the
// ANSI code page, so that file is written in it (and refused when the name
// has no place there).
//
// POSIX: every path and the identifier are single-quoted, so no character in
// them means anything to the shell. The scripts end with a line break, as POSIX
// text files do; the Windows ones keep the model builder's traditional form
// without one. "cd ... || exit 1" keeps the batch program from running in the
// wrong folder when the map folder has gone.
#include "run/run_files.h"

#include <charconv>

#include "platform/files.h"
#include "platform/script_text.h"

namespace quorbit::run {

namespace {

using platform::double_percent_signs;
using platform::shell_quoted;

std::string windows_batch_line(const std::string& program_folder) {
  return "\"" + double_percent_signs(program_folder) + "\\zarnbatch.exe\" ";
}

std::string windows_cd_line(const std::string& map_folder) {
  return "cd /d \"" + double_percent_signs(map_folder) + "\\\"\n";
}

std::string posix_start(const std::string& map_folder) {
  return "#!/bin/sh\ncd " + shell_quoted(map_folder + "/") + " || exit 1\n";
}

std::string posix_batch_program(const std::string& program_folder) {
  return shell_quoted(program_folder + "/zarnbatch");
}

}  // namespace

ScriptDialect host_dialect() {
#ifdef _WIN32
  return ScriptDialect::windows_batch;
#else
  return ScriptDialect::posix_shell;
#endif
}

const char* setup_script_name(ScriptDialect dialect) {
  return dialect == ScriptDialect::windows_batch ? "zarnsetup.bat" : "zarnsetup.sh";
}

const char* complete_script_name(ScriptDialect dialect) {
  return dialect == ScriptDialect::windows_batch ? "zarncomplete.bat" : "zarncomplete.sh";
}

const char* batch_program_name(ScriptDialect dialect) {
  return dialect == ScriptDialect::windows_batch ? "zarnbatch.exe" : "zarnbatch";
}

std::string cutoff_text(float cutoff) {
  // std::to_chars rounds the exact binary value and ignores the C locale,
  // which the window toolkit may have changed.
  char number[64];
  auto written = std::to_chars(number, number + sizeof number,
                               static_cast<double>(cutoff), std::chars_format::fixed, 1);
  return std::string(number, written.ptr);
}

std::string setup_input_text(const std::string& map_file_name, float cutoff) {
  return map_file_name + "\nno\n" + cutoff_text(cutoff);
}

std::string setup_script_text(ScriptDialect dialect, const std::string& map_folder,
                              const std::string& program_folder,
                              const std::string& run_id) {
  if (dialect == ScriptDialect::windows_batch)
    return windows_cd_line(map_folder) + windows_batch_line(program_folder) + run_id +
           " setup < zarnsetup.inp > zarnsetup.log";
  return posix_start(map_folder) + posix_batch_program(program_folder) + " " +
         shell_quoted(run_id) + " setup < zarnsetup.inp > zarnsetup.log\n";
}

std::string complete_script_text(ScriptDialect dialect, const std::string& map_folder,
                                 const std::string& program_folder,
                                 const std::string& run_id) {
  if (dialect == ScriptDialect::windows_batch)
    return windows_cd_line(map_folder) + "start taskmgr\n" +
           windows_batch_line(program_folder) + run_id +
           ".zarn complete > zarncomplete.log";
  return posix_start(map_folder) + posix_batch_program(program_folder) + " " +
         shell_quoted(run_id + ".zarn") + " complete > zarncomplete.log\n";
}

RunFiles stage_run_scripts(platform::StagedFiles& staged, ScriptDialect dialect,
                           const RunFileInputs& in) {
  RunFiles files;
  files.setup_script_path = platform::join_path(in.map_folder, setup_script_name(dialect));
  files.complete_script_path =
      platform::join_path(in.map_folder, complete_script_name(dialect));
  const std::string setup_script =
      setup_script_text(dialect, in.map_folder, in.program_folder, in.run_id);
  const std::string complete_script =
      complete_script_text(dialect, in.map_folder, in.program_folder, in.run_id);
  files.status = staged.stage_script(files.setup_script_path, setup_script);
  if (files.status) files.status = staged.stage_script(files.complete_script_path, complete_script);
  return files;
}

Status stage_setup_input(platform::StagedFiles& staged, const RunFileInputs& in) {
  return staged.stage_narrow_program_input(platform::join_path(in.map_folder, kSetupInputName),
                                           setup_input_text(in.map_file_name, in.cutoff));
}

RunFiles write_run_files(ScriptDialect dialect, const RunFileInputs& in) {
  platform::StagedFiles staged;
  Status setup_input = stage_setup_input(staged, in);
  RunFiles files = stage_run_scripts(staged, dialect, in);
  if (!setup_input)
    files.status = setup_input;  // named first, as the first file written
  else if (files.status)
    files.status = staged.commit();
  return files;
}

}  // namespace quorbit::run
