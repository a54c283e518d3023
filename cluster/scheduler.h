// Where long runs go: this machine, a SLURM cluster, or any other scheduler
// through a site template. The rest of the program talks to a Scheduler and
// never knows which back end it is.
//
// A job runs one script in its run folder. Its job script records the job's
// own facts there (see job_facts.h): when it started, and its exit status and
// end time once it ended. The state of a job is read from those facts first,
// and from the scheduler only for what the facts cannot tell (queued or
// running, cancelled); a job the scheduler no longer knows and that left no
// exit facts is lost, never running.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace quorbit::cluster {

// What one job runs, and what it asks of the machine.
struct JobRequest {
  std::string name;        // the scheduler's job name, such as "lyso_c1.2-complete"
  std::string run_folder;  // absolute; the job runs there and records its facts there
  std::string script;      // the script to run, a file in run_folder ("zarncomplete.sh")
  std::string step;        // "setup" or "complete": names the job's fact files
  int cores = 1;
  std::string memory;      // in the scheduler's own form ("8G"); empty: the site's default
  std::string time;        // in the scheduler's own form ("2-00:00:00"); empty: the default
};

// A job once submitted: enough to ask after it and cancel it, also from a
// later Quorbit that read it back from a campaign file.
struct JobRef {
  std::string job_id;      // the scheduler's id; for local runs, the process id
  std::string run_folder;
  std::string step;
};

enum class JobState { queued, running, finished, failed, cancelled, lost };

// "queued", "running", "finished", "failed", "cancelled", "lost".
const char* state_name(JobState state);

struct JobReport {
  JobState state = JobState::lost;
  std::optional<int> exit_status;     // set once the job ended and recorded it
  std::optional<std::int64_t> started;  // seconds since the epoch, from the run folder
  std::optional<std::int64_t> ended;
  std::string detail;  // the scheduler's reason, or why the job is lost; may be empty
};

struct Submitted {
  Status status = Status::success();  // failure: one sentence, nothing submitted
  std::string job_id;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // "local", "slurm" or "template:<file>", as the user chose it.
  virtual std::string where() const = 0;
  virtual Submitted submit(const JobRequest& job) = 0;
  // The state of every job in one ask of the scheduler, in the order given.
  virtual std::vector<JobReport> states(const std::vector<JobRef>& jobs) = 0;
  virtual Status cancel(const JobRef& job) = 0;
};

// What a campaign asks of every job's submission.
struct SchedulerSettings {
  // Passed to the scheduler's submit command, each as one argument of its
  // own and never through a shell ("--partition=long"). The local back end
  // takes none; a template takes them where it has {{options}}.
  std::vector<std::string> options;
};

struct OpenedScheduler {
  Status status = Status::success();  // failure: one sentence, nothing submitted
  std::unique_ptr<Scheduler> scheduler;
};

// The back end the user chose: "local", "slurm" or "template:<file>". A
// site template is read and checked here, so that a bad one (an unknown
// placeholder, say) is refused before anything is submitted. The scheduler
// back ends are for Linux; the Windows build offers "local" only.
OpenedScheduler open_scheduler(const std::string& where, const SchedulerSettings& settings = {});

// The text of --scheduler-option split into arguments at blanks; quotes
// ('...' or "...") keep blanks inside one argument. Every argument must be
// an option ("-p", "--partition=long") or the value right after one that
// takes it ("-p long"). Failure: one sentence naming the argument.
struct SplitOptions {
  Status status = Status::success();
  std::vector<std::string> options;
};
SplitOptions split_scheduler_options(const std::string& text);

}  // namespace quorbit::cluster
