// Runs on this machine: each job's script is started at once, detached and
// hidden, and its job id is the process id. A job that has recorded its end
// is what its facts say; one whose process still runs is running; one whose
// process is gone without an end recorded is lost (killed, or the machine
// went down). Quorbit's own follower decides how many run at once.
#include <charconv>

#include "cluster/back_ends.h"
#include "cluster/job_facts.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quorbit::cluster {

namespace {

std::optional<std::int64_t> process_id(const std::string& job_id) {
  std::int64_t pid = 0;
  auto [end, error] = std::from_chars(job_id.data(), job_id.data() + job_id.size(), pid);
  if (error != std::errc() || end != job_id.data() + job_id.size() || pid <= 0)
    return std::nullopt;
  return pid;
}

// Whether the process of that id is the job's own, not a later one given
// the same id (Windows gives a freed id again at once; any system after a
// restart): the job's process started before the job recorded its start.
bool same_run(std::int64_t pid, const JobFacts& facts) {
  if (!facts.started_ms) return true;  // starting now: nothing recorded yet
  std::optional<std::int64_t> process_started = platform::process_start_ms(pid);
  return !process_started || *process_started <= *facts.started_ms;
}

class LocalScheduler : public Scheduler {
 public:
  std::string where() const override { return "local"; }

  Submitted submit(const JobRequest& job) override {
    Submitted submitted;
    const JobScriptKind kind = host_job_script_kind();
    JobScript script = write_job_script(kind, job);
    if (!script.status) {
      submitted.status = script.status;
      return submitted;
    }
    platform::StartedProcess started = platform::start_detached_process(script.path, job.run_folder);
    if (!started.status) {
      submitted.status = started.status;
      return submitted;
    }
    submitted.job_id = std::to_string(started.pid);
    return submitted;
  }

  std::vector<JobReport> states(const std::vector<JobRef>& jobs) override {
    std::vector<JobReport> reports;
    reports.reserve(jobs.size());
    for (const JobRef& job : jobs) reports.push_back(state(job));
    return reports;
  }

  Status cancel(const JobRef& job) override {
    if (read_job_facts(job.run_folder, job.step).ended) return Status::success();
    std::optional<std::int64_t> pid = process_id(job.job_id);
    if (!pid) return Status::failure("\"" + job.job_id + "\" is not a process id of this machine.");
    const bool was_running = platform::process_alive(*pid);
    if (was_running) {
      Status stopped = platform::stop_process_group(*pid);
      if (!stopped) return stopped;
    }
    // A POSIX job script records its own stop; a batch file cannot, and a
    // lost job no longer can.
    if (host_job_script_kind() == JobScriptKind::windows_batch || !was_running)
      return record_stopped(job.run_folder, job.step);
    return Status::success();
  }

 private:
  static JobReport state(const JobRef& job) {
    JobReport report;
    JobFacts facts = read_job_facts(job.run_folder, job.step);
    if (report_from_facts(facts, report)) return report;
    std::optional<std::int64_t> pid = process_id(job.job_id);
    if (pid && platform::process_alive(*pid) && same_run(*pid, facts)) {
      report.state = JobState::running;
      return report;
    }
    // It may have recorded its end just before it went.
    facts = read_job_facts(job.run_folder, job.step);
    if (report_from_facts(facts, report)) return report;
    report.state = JobState::lost;
    report.detail = "its process " + job.job_id + " is gone and it recorded no end";
    return report;
  }
};

}  // namespace

std::unique_ptr<Scheduler> make_local_scheduler() { return std::make_unique<LocalScheduler>(); }

}  // namespace quorbit::cluster
