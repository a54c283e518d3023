// Runs on a SLURM cluster: sbatch, one squeue for the states of all jobs,
// scancel. Every command gets its arguments as they are, never through a
// shell, so a scheduler option or a folder name cannot become a command.
//
// A job's own facts come first: once its job script recorded an end, that
// is its state. Before that, squeue tells queued, running or cancelled. A
// job squeue no longer lists that recorded no end is lost; so is one whose
// node failed. Quorbit's own cancel records the stop in the run folder as
// well, so a job cancelled while still queued (its script never ran) reads
// cancelled after SLURM has forgotten it; a running job cancelled with
// scancel from elsewhere records it itself, through its script's trap.
#include <algorithm>
#include <map>

#include "cluster/back_ends.h"
#include "cluster/job_facts.h"
#include "cluster/scheduler_text.h"
#include "platform/command.h"
#include "platform/files.h"

namespace quorbit::cluster {

namespace {

bool slurm_job_id(const std::string& id) {
  return !id.empty() && id.size() <= 20 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// squeue's compact state codes, by what they mean for a run.
JobState listed_state(const std::string& code, std::string& detail) {
  static const std::map<std::string, JobState> states = {
      {"PD", JobState::queued},  {"CF", JobState::queued},  {"RQ", JobState::queued},
      {"RH", JobState::queued},  {"RF", JobState::queued},  {"SE", JobState::queued},
      {"RD", JobState::queued},  {"R", JobState::running},  {"CG", JobState::running},
      {"S", JobState::running},  {"ST", JobState::running}, {"SI", JobState::running},
      {"SO", JobState::running}, {"RS", JobState::running}, {"CA", JobState::cancelled},
  };
  auto found = states.find(code);
  if (found != states.end()) {
    if (found->second == JobState::cancelled) detail = "cancelled in SLURM";
    return found->second;
  }
  static const std::map<std::string, std::string> ends = {
      {"NF", "its node failed"},
      {"TO", "it reached its time limit"},
      {"OOM", "it ran out of memory"},
      {"BF", "SLURM could not start it"},
      {"DL", "it reached its deadline"},
      {"PR", "it was preempted"},
  };
  auto end = ends.find(code);
  detail = end != ends.end() ? end->second
                             : "SLURM reports it ended (" + code + ") but it recorded no end";
  return JobState::lost;
}

struct Listing {
  bool asked = false;                        // false: SLURM could not be asked
  std::string problem;                       // why not
  std::map<std::string, std::string> codes;  // job id -> state code
};

Listing list_jobs(const std::vector<JobRef>& jobs) {
  Listing listing;
  std::string ids;
  for (const JobRef& job : jobs)
    if (slurm_job_id(job.job_id)) ids += (ids.empty() ? "" : ",") + job.job_id;
  if (ids.empty()) {
    listing.asked = true;
    return listing;
  }
  platform::CommandOutput out =
      platform::run_command({"squeue", "-h", "--states=all", "-o", "%i|%t", "--jobs=" + ids});
  if (!out.status) {
    listing.problem = out.status.problem();
    return listing;
  }
  // squeue refuses a list none of whose jobs it still knows.
  if (out.exit_status != 0 && out.err.find("Invalid job id") == std::string::npos) {
    listing.problem = "squeue failed: " + error_gist(out.err, out.exit_status);
    return listing;
  }
  listing.asked = true;
  each_line(out.out, [&](const std::string& line) {
    std::string::size_type bar = line.find('|');
    if (bar != std::string::npos) listing.codes[line.substr(0, bar)] = line.substr(bar + 1);
  });
  return listing;
}

class SlurmScheduler : public Scheduler {
 public:
  explicit SlurmScheduler(const SchedulerSettings& settings) : options_(settings.options) {}

  std::string where() const override { return "slurm"; }

  Submitted submit(const JobRequest& job) override {
    Submitted submitted;
    JobScript script = write_job_script(JobScriptKind::posix_shell, job);
    if (!script.status) {
      submitted.status = script.status;
      return submitted;
    }
    std::vector<std::string> command = {
        "sbatch",
        "--parsable",
        "--job-name=" + job.name,
        "--chdir=" + job.run_folder,
        "--output=" + platform::join_path(job.run_folder, job_output_name(job.step)),
        "--cpus-per-task=" + std::to_string(job.cores),
    };
    if (!job.memory.empty()) command.push_back("--mem=" + job.memory);
    if (!job.time.empty()) command.push_back("--time=" + job.time);
    command.insert(command.end(), options_.begin(), options_.end());
    command.push_back(script.path);
    submitted = submit_command(command, job.name);
    return submitted;
  }

  std::vector<JobReport> states(const std::vector<JobRef>& jobs) override {
    const Listing listing = list_jobs(jobs);
    std::vector<JobReport> reports;
    reports.reserve(jobs.size());
    for (const JobRef& job : jobs) reports.push_back(state(job, listing));
    return reports;
  }

  Status cancel(const JobRef& job) override {
    if (read_job_facts(job.run_folder, job.step).ended) return Status::success();
    if (!slurm_job_id(job.job_id))
      return Status::failure("\"" + job.job_id + "\" is not a SLURM job id.");
    platform::CommandOutput out = platform::run_command({"scancel", job.job_id});
    if (!out.status) return Status::failure("Job " + job.job_id + " was not cancelled: " +
                                            out.status.problem());
    if (out.exit_status != 0)
      return Status::failure("scancel did not cancel job " + job.job_id + ": " +
                             error_gist(out.err, out.exit_status));
    return record_stopped(job.run_folder, job.step);
  }

 private:
  static Submitted submit_command(const std::vector<std::string>& command,
                                  const std::string& name) {
    Submitted submitted;
    platform::CommandOutput out = platform::run_command(command);
    if (out.not_found) {
      submitted.status = Status::failure(
          "SLURM's sbatch is not installed on this machine (or not on the PATH), so job " + name +
          " was not submitted.");
    } else if (!out.status) {
      submitted.status = Status::failure("Job " + name + " was not submitted: " +
                                         out.status.problem());
    } else if (out.exit_status != 0) {
      submitted.status = Status::failure("sbatch refused job " + name + ": " +
                                         error_gist(out.err, out.exit_status));
    } else {
      // --parsable: "<id>" or "<id>;<cluster>".
      std::string id = first_line(out.out);
      id = id.substr(0, id.find(';'));
      if (slurm_job_id(id))
        submitted.job_id = id;
      else
        submitted.status = Status::failure("sbatch gave no job id for job " + name + " (it said \"" +
                                           first_line(out.out) + "\").");
    }
    return submitted;
  }

  static JobReport state(const JobRef& job, const Listing& listing) {
    JobReport report;
    JobFacts facts = read_job_facts(job.run_folder, job.step);
    auto listed = listing.codes.find(job.job_id);
    if (report_from_facts(facts, report)) {
      // A stop that SLURM itself made, after a time limit, is no cancel.
      if (report.state == JobState::cancelled && listed != listing.codes.end() &&
          listed->second == "TO") {
        report.state = JobState::failed;
        report.detail = "it reached its time limit";
      }
      return report;
    }
    if (!listing.asked) {
      report.state = facts.started ? JobState::running : JobState::queued;
      report.detail = "SLURM could not be asked: " + listing.problem;
      return report;
    }
    if (listed != listing.codes.end()) {
      report.state = listed_state(listed->second, report.detail);
      if (report.state != JobState::lost) return report;
    } else {
      report.state = JobState::lost;
      report.detail = slurm_job_id(job.job_id)
                          ? "SLURM no longer knows job " + job.job_id + " and it recorded no end"
                          : "\"" + job.job_id + "\" is not a SLURM job id";
    }
    // It may have recorded its end since SLURM was asked.
    JobReport late;
    if (report_from_facts(read_job_facts(job.run_folder, job.step), late)) return late;
    return report;
  }

  std::vector<std::string> options_;
};

}  // namespace

std::unique_ptr<Scheduler> make_slurm_scheduler(const SchedulerSettings& settings) {
  return std::make_unique<SlurmScheduler>(settings);
}

}  // namespace quorbit::cluster
