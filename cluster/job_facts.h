// A job's own facts in its run folder, and the job script that records them.
//
// Every back end runs the same kind of job script: it records when the job
// started, runs the run's own script, and as its last step records the exit
// status and the end time. Each fact file is written under a temporary name
// and renamed, so a reader sees it whole or not at all. The state of a job
// is then known from the folder alone, after the scheduler has forgotten the
// job and in a program that did not submit it.
//
//   quorbit-<step>.started   "started <seconds since the epoch>", "pid <id>",
//                            "host <node>" (the Windows job script writes
//                            "started" alone: the file's time tells when)
//   quorbit-<step>.ended     "exit <status>" or "signal <name>" (the job was
//                            stopped: cancelled), then "ended <seconds>"
//                            (Windows: the file's time tells when)
//   quorbit-<step>.job.sh    the job script (quorbit-<step>.job.bat on Windows)
//   quorbit-<step>.out       what a scheduler keeps of the job's own output
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cluster/scheduler.h"
#include "platform/status.h"

namespace quorbit::cluster {

enum class JobScriptKind { posix_shell, windows_batch };

// The kind this program's own build runs: a batch file on Windows.
JobScriptKind host_job_script_kind();

// Whether `step` can name a job's files: 1 to 32 letters, digits, "_" or "-".
bool valid_step(const std::string& step);

std::string started_file_name(const std::string& step);
std::string ended_file_name(const std::string& step);
std::string job_script_name(JobScriptKind kind, const std::string& step);
std::string job_output_name(const std::string& step);

struct JobFacts {
  std::optional<std::int64_t> started;  // seconds since the epoch
  // The last millisecond of the second it started in: a process that
  // started later is not the job's.
  std::optional<std::int64_t> started_ms;
  std::optional<std::int64_t> pid;      // of the job script's own process
  std::string host;
  bool ended = false;
  std::optional<int> exit_status;       // set when the script ran to its end
  std::string signal;                   // set when the job was stopped ("TERM")
  std::optional<std::int64_t> ended_at;
};

JobFacts read_job_facts(const std::string& run_folder, const std::string& step);

// The state the facts alone give: finished, failed or cancelled once the job
// ended; nothing before. `report` gets the times and the exit status.
bool report_from_facts(const JobFacts& facts, JobReport& report);

// The job script for `job`: records the start, runs job.script from the run
// folder, records the end. A stop (SIGTERM, SIGINT or SIGHUP, as scancel and
// a scheduler's kill send) stops the run's script too and records "signal".
std::string job_script_text(JobScriptKind kind, const JobRequest& job);

// Writes the job script into the run folder whole, and removes fact files
// that an earlier job of this step left there, so that the folder tells of
// the new job only. Returns the script's path, or a failure sentence.
struct JobScript {
  Status status = Status::success();
  std::string path;
};
JobScript write_job_script(JobScriptKind kind, const JobRequest& job);

// Records that the job was stopped ("signal TERM"), for a job that could
// not record it itself; an end the job recorded is left as it is.
Status record_stopped(const std::string& run_folder, const std::string& step);

// A check of a request that every back end makes before submitting it.
Status check_request(const JobRequest& job);

}  // namespace quorbit::cluster
