// The job script in both dialects and the facts it leaves.
//
// POSIX: the traps are set before the start is recorded, so a job seen to
// have started records its stop. The run's script runs in the background
// and the job script waits for it, so that a stop signal is handled at once
// (a shell runs a trap only after a foreground command has ended) and
// passed on to the run. Every path is single-quoted. "date +%s" and "uname -n" are in every POSIX system.
//
// Windows: the command interpreter cannot catch a stop, so a cancel ends the
// whole process tree and records the stop itself (record_stopped). A batch
// file has no clock in seconds, so the fact files' own times are the times.
// Its text has LF line ends here; written in text mode, it gets CR LF. The
// run's script runs in a "cmd /c" of its own, whose exit code is the
// script's last status ("call" loses it under Wine).
#include "cluster/job_facts.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/script_text.h"

namespace quorbit::cluster {

namespace {

constexpr char kPrefix[] = "quorbit-";

using platform::double_percent_signs;
using platform::shell_quoted;

bool word_characters(const std::string& text, const char* extra) {
  for (unsigned char c : text)
    if (!std::isalnum(c) && !std::strchr(extra, c)) return false;
  return true;
}

// The whole of a small file; nullopt when it is not there.
std::optional<std::string> read_small_file(const std::string& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[512];
  size_t got;
  while (text.size() < 65536 && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}

// The file's modification time in milliseconds since the epoch.
std::optional<std::int64_t> modification_ms(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto written = fs::last_write_time(fs::u8path(path), error);
  if (error) return std::nullopt;
  const auto now = std::chrono::system_clock::now() +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       written - fs::file_time_type::clock::now());
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

template <typename Number>
std::optional<Number> number_in(const std::string& text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calls `take(key, value)` for each "key value" line; CR LF and LF alike.
template <typename Take>
void each_fact(const std::string& text, Take take) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t blank = line.find(' ');
    take(line.substr(0, blank), blank == std::string::npos ? std::string() : line.substr(blank + 1));
    start = end + 1;
  }
}

std::string posix_job_script(const JobRequest& job) {
  const std::string started = shell_quoted(started_file_name(job.step));
  const std::string started_part = shell_quoted(started_file_name(job.step) + ".part");
  const std::string ended = shell_quoted(ended_file_name(job.step));
  const std::string ended_part = shell_quoted(ended_file_name(job.step) + ".part");
  return "#!/bin/sh\n"
         "# Written by Quorbit: runs " + job.script + " in its run folder and records the\n"
         "# job's start and end beside it.\n"
         "cd " + shell_quoted(job.run_folder) + " || exit 1\n"
         "ended() {\n"
         "  { echo \"$1\"; echo \"ended $(date +%s)\"; } > " + ended_part + " && mv -f " +
         ended_part + " " + ended + "\n"
         "}\n"
         "run=\n"
         "stopped() {\n"
         "  trap '' TERM INT HUP\n"
         "  [ -n \"$run\" ] && kill -TERM \"$run\" 2>/dev/null\n"
         "  ended \"signal $1\"\n"
         "  exit 143\n"
         "}\n"
         "trap 'stopped TERM' TERM\n"
         "trap 'stopped INT' INT\n"
         "trap 'stopped HUP' HUP\n"
         "{ echo \"started $(date +%s)\"; echo \"pid $$\"; echo \"host $(uname -n)\"; } > " +
         started_part + " && mv -f " + started_part + " " + started + "\n"
         "/bin/sh " + shell_quoted("./" + job.script) + " </dev/null &\n"
         "run=$!\n"
         "wait \"$run\"\n"
         "status=$?\n"
         "ended \"exit $status\"\n"
         "exit \"$status\"\n";
}

std::string windows_job_script(const JobRequest& job) {
  const std::string started = "\"" + started_file_name(job.step) + "\"";
  const std::string started_part = "\"" + started_file_name(job.step) + ".part\"";
  const std::string ended = "\"" + ended_file_name(job.step) + "\"";
  const std::string ended_part = "\"" + ended_file_name(job.step) + ".part\"";
  return "@echo off\n"
         "rem Written by Quorbit: runs " + job.script + " in its run folder and records the\n"
         "rem job's start and end beside it.\n"
         "cd /d \"" + double_percent_signs(job.run_folder) + "\"\n"
         "if errorlevel 1 exit /b 1\n"
         "> " + started_part + " echo started\n"
         "move /y " + started_part + " " + started + " > nul\n"
         "cmd /c \"" + double_percent_signs(job.script) + "\"\n"
         "set quorbit_status=%errorlevel%\n"
         "> " + ended_part + " echo exit %quorbit_status%\n"
         "move /y " + ended_part + " " + ended + " > nul\n"
         "exit /b %quorbit_status%\n";
}

}  // namespace

const char* state_name(JobState state) {
  switch (state) {
    case JobState::queued: return "queued";
    case JobState::running: return "running";
    case JobState::finished: return "finished";
    case JobState::failed: return "failed";
    case JobState::cancelled: return "cancelled";
    case JobState::lost: return "lost";
  }
  return "lost";
}

JobScriptKind host_job_script_kind() {
#ifdef _WIN32
  return JobScriptKind::windows_batch;
#else
  return JobScriptKind::posix_shell;
#endif
}

bool valid_step(const std::string& step) {
  return !step.empty() && step.size() <= 32 && word_characters(step, "_-");
}

std::string started_file_name(const std::string& step) { return kPrefix + step + ".started"; }
std::string ended_file_name(const std::string& step) { return kPrefix + step + ".ended"; }
std::string job_output_name(const std::string& step) { return kPrefix + step + ".out"; }
std::string job_script_name(JobScriptKind kind, const std::string& step) {
  return kPrefix + step + (kind == JobScriptKind::windows_batch ? ".job.bat" : ".job.sh");
}

JobFacts read_job_facts(const std::string& run_folder, const std::string& step) {
  JobFacts facts;
  const std::string started_path = platform::join_path(run_folder, started_file_name(step));
  if (auto text = read_small_file(started_path)) {
    each_fact(*text, [&](const std::string& key, const std::string& value) {
      if (key == "started") facts.started = number_in<std::int64_t>(value);
      if (key == "pid") facts.pid = number_in<std::int64_t>(value);
      if (key == "host") facts.host = value;
    });
    // Either way the start is known to the second only: the batch file
    // records no time, and the Windows C runtime gives a file's time in
    // whole seconds. The process that started within that second is the
    // job's own.
    if (!facts.started)
      if (auto written = modification_ms(started_path)) facts.started = *written / 1000;
    if (facts.started) facts.started_ms = *facts.started * 1000 + 999;
  }
  const std::string ended_path = platform::join_path(run_folder, ended_file_name(step));
  if (auto text = read_small_file(ended_path)) {
    facts.ended = true;
    each_fact(*text, [&](const std::string& key, const std::string& value) {
      if (key == "exit") facts.exit_status = number_in<int>(value);
      if (key == "signal") facts.signal = value.empty() ? "TERM" : value;
      if (key == "ended") facts.ended_at = number_in<std::int64_t>(value);
    });
    if (!facts.ended_at)
      if (auto ms = modification_ms(ended_path)) facts.ended_at = *ms / 1000;
  }
  return facts;
}

bool report_from_facts(const JobFacts& facts, JobReport& report) {
  report.started = facts.started;
  report.ended = facts.ended_at;
  report.exit_status = facts.exit_status;
  if (!facts.ended) return false;
  if (!facts.signal.empty()) {
    report.state = JobState::cancelled;
    report.detail = "stopped by signal " + facts.signal;
  } else if (facts.exit_status && *facts.exit_status == 0) {
    report.state = JobState::finished;
  } else {
    report.state = JobState::failed;
    if (!facts.exit_status) report.detail = "its recorded exit status cannot be read";
  }
  return true;
}

std::string job_script_text(JobScriptKind kind, const JobRequest& job) {
  return kind == JobScriptKind::windows_batch ? windows_job_script(job) : posix_job_script(job);
}

Status check_request(const JobRequest& job) {
  if (!valid_step(job.step))
    return Status::failure("The job step \"" + job.step +
                           "\" cannot name files: use 1 to 32 letters, digits, \"_\" or \"-\".");
  if (job.name.empty() || job.name.size() > 64 || !word_characters(job.name, "._-"))
    return Status::failure("The job name \"" + job.name +
                           "\" cannot go to a scheduler: use 1 to 64 letters, digits, \".\", "
                           "\"_\" or \"-\".");
  if (job.run_folder.empty() || !std::filesystem::u8path(job.run_folder).is_absolute())
    return Status::failure("The run folder \"" + job.run_folder + "\" of job " + job.name +
                           " is not a full path.");
  if (job.script.empty() || job.script.find_first_of("/\\") != std::string::npos ||
      job.script.find_first_of("\r\n") != std::string::npos)
    return Status::failure("The script \"" + job.script + "\" of job " + job.name +
                           " is not a file name in its run folder.");
  if (job.cores < 1) return Status::failure("Job " + job.name + " asks for no cores.");
  if (!word_characters(job.memory, ":.-") || !word_characters(job.time, ":.-"))
    return Status::failure("The memory or time of job " + job.name +
                           " holds characters a scheduler does not take (\"" + job.memory +
                           "\", \"" + job.time + "\").");
  return Status::success();
}

JobScript write_job_script(JobScriptKind kind, const JobRequest& job) {
  JobScript script;
  script.status = check_request(job);
  if (!script.status) return script;
  script.path = platform::join_path(job.run_folder, job_script_name(kind, job.step));
  for (const std::string& name : {started_file_name(job.step), ended_file_name(job.step)}) {
    std::error_code error;
    std::filesystem::remove(std::filesystem::u8path(platform::join_path(job.run_folder, name)),
                            error);
    if (error) {
      script.status = Status::failure("The fact file " + name + " of an earlier job in " +
                                      job.run_folder + " could not be removed: " +
                                      error.message() + ".");
      return script;
    }
  }
  script.status = platform::write_script_file(script.path, job_script_text(kind, job));
  return script;
}

Status record_stopped(const std::string& run_folder, const std::string& step) {
  const std::string path = platform::join_path(run_folder, ended_file_name(step));
  if (platform::path_kind(path) != platform::PathKind::missing) return Status::success();
  return platform::write_text_file(
      path, "signal TERM\nended " + std::to_string(static_cast<std::int64_t>(std::time(nullptr))) +
                "\n");
}

}  // namespace quorbit::cluster
