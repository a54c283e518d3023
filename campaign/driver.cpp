// Looking at a campaign's jobs, submitting the next ones and cancelling.
#include "campaign/driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "campaign/judged_runs.h"
#include "run/run_files.h"

namespace quorbit::campaign {

namespace {

using cluster::JobState;

// Only these two phases have a job to ask the scheduler about. reports_of tests this in both of
// its passes, so that they pick the same runs.
bool submitted(const RunRecord& run) {
  return run.phase == Phase::setup || run.phase == Phase::complete;
}

cluster::JobRef job_of(const RunRecord& run) {
  if (run.phase == Phase::complete) return cluster::JobRef{run.complete_job, run.run_folder, "complete"};
  return cluster::JobRef{run.setup_job, run.run_folder, "setup"};
}

// The reports of the submitted runs, in the order of the campaign's runs
// (empty reports for the others), from one ask.
std::vector<std::optional<cluster::JobReport>> reports_of(const Campaign& campaign,
                                                          cluster::Scheduler& scheduler) {
  std::vector<cluster::JobRef> jobs;
  for (const RunRecord& run : campaign.runs)
    if (submitted(run)) jobs.push_back(job_of(run));
  std::vector<cluster::JobReport> reports = jobs.empty() ? std::vector<cluster::JobReport>()
                                                         : scheduler.states(jobs);
  // Reports are matched by position, so states() must keep the order of the jobs: with runs in
  // waiting, setup and complete, the first report goes to the second run and the second to the
  // third. There is one entry for each run, which lets callers index by run; if the answer is
  // short, the remaining runs get none.
  std::vector<std::optional<cluster::JobReport>> by_run;
  std::size_t next = 0;
  for (const RunRecord& run : campaign.runs)
    by_run.push_back(submitted(run) && next < reports.size()
                         ? std::optional<cluster::JobReport>(reports[next++])
                         : std::nullopt);
  return by_run;
}

bool going(JobState state) { return state == JobState::queued || state == JobState::running; }

// Hours are not wrapped into days and seconds are dropped: 93784 s gives 26:03. A negative time,
// from a start later than now, shows as 0:00.
std::string hours_minutes(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60));
  return text;
}

std::string status_number(int status) { return std::to_string(status); }

// The run's state from its record and its job's report.
void describe(RunStatus& s, const std::optional<cluster::JobReport>& report, std::int64_t now) {
  // The phase decides first; the report counts only for setup and complete, the phases with a job.
  // The caller must have filled in s.record.
  const RunRecord& run = s.record;
  const bool in_setup = run.phase == Phase::setup;
  switch (run.phase) {
    case Phase::waiting:
      s.state = s.state_text = "queued";
      return;
    case Phase::ready:
      // A finished setup ends the run only if no main run is to follow; otherwise its complete job
      // is still to be submitted, and it counts as queued.
      s.state = s.state_text = run.main_run ? "queued" : "set up";
      s.ended = !run.main_run;
      return;
    case Phase::not_submitted:
      s.state = "not submitted";
      s.state_text = "not submitted: " + run.note;
      s.ended = true;
      return;
    case Phase::cancelled:
      s.state = s.state_text = "cancelled";
      s.ended = true;
      return;
    case Phase::setup:
    case Phase::complete:
      break;
  }
  s.complete_job = !in_setup;
  const cluster::JobReport r = report.value_or(cluster::JobReport{});
  s.exit_status = r.exit_status;
  s.started = r.started;
  const std::string of_setup = in_setup ? " (setup)" : "";
  switch (r.state) {
    case JobState::queued:
      s.state = s.state_text = "queued";
      return;
    case JobState::running:
      s.state = "running";
      s.running_seconds = r.started ? now - *r.started : 0;
      s.state_text = "running for " + hours_minutes(*s.running_seconds) + of_setup;
      return;
    case JobState::finished:
      // The record can still say setup after the job has finished, since only advance() moves it
      // to ready; the words here match those of the ready phase above.
      if (in_setup) {
        s.state = s.state_text = run.main_run ? "queued" : "set up";
        s.ended = !run.main_run;
      } else {
        s.state = s.state_text = "finished";
        s.ended = true;
      }
      return;
    case JobState::failed:
      s.state = "FAILED";
      s.state_text = "FAILED with status " + (r.exit_status ? status_number(*r.exit_status) : "?") + of_setup;
      break;
    case JobState::cancelled:
      s.state = "cancelled";
      s.state_text = "cancelled" + of_setup;
      break;
    case JobState::lost:
      s.state = "lost";
      s.state_text = "lost" + of_setup + (r.detail.empty() ? std::string() : ": " + r.detail);
      break;
  }
  // Reached by failed, cancelled and lost alone; the other states have returned.
  s.ended = true;
}

std::string json_text(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string map_name(const std::string& path) {
  return std::filesystem::u8path(path).filename().u8string();
}

cluster::JobRequest job_request(const RunRecord& run, bool complete) {
  const run::ScriptDialect dialect = run::host_dialect();
  cluster::JobRequest job;
  job.name = run.run_id + (complete ? "-complete" : "-setup");
  job.run_folder = run.run_folder;
  job.script = complete ? run::complete_script_name(dialect) : run::setup_script_name(dialect);
  job.step = complete ? "complete" : "setup";
  return job;
}

}  // namespace

// Judges progress by the model files in the folder, not by the job, so it works in any phase. The
// error-code calls end the loop instead of throwing, and a folder that cannot be opened gives the
// stage none.
run::Stage stage_reached(const std::string& run_folder, const std::string& run_id) {
  namespace fs = std::filesystem;
  run::Stage stage = run::Stage::none;
  std::error_code error;
  for (fs::directory_iterator it(fs::u8path(run_folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    const std::size_t n = run_id.size();
    // Accepts names that start with the run id and an underscore and end in .pdb, except those
    // ending in _coot.pdb. The underscore keeps run1 from taking the files of run10. The length
    // test comes first, so that name[n] and the comparison of the last four characters stay within
    // the name.
    if (name.size() <= n + 4 || name.compare(0, n, run_id) != 0 || name[n] != '_' ||
        name.compare(name.size() - 4, 4, ".pdb") != 0 ||
        (name.size() >= 9 && name.compare(name.size() - 9, 9, "_coot.pdb") == 0))
      continue;
    // max needs the values of Stage to stand in order of progress.
    stage = std::max(stage, run::stage_of(name.substr(n)));
  }
  return stage;
}

std::vector<RunStatus> look_at_runs(const Campaign& campaign, cluster::Scheduler& scheduler,
                                    std::int64_t now) {
  const auto reports = reports_of(campaign, scheduler);
  std::vector<RunStatus> statuses;
  for (std::size_t i = 0; i < campaign.runs.size(); ++i) {
    RunStatus s;
    s.record = campaign.runs[i];
    s.where = campaign.where;
    describe(s, reports[i], now);
    s.stage = stage_reached(s.record.run_folder, s.record.run_id);
    statuses.push_back(std::move(s));
  }
  return statuses;
}

// One round: finished setups become ready, due runs are submitted in campaign order as far as the
// slots allow, and then the end is judged. A setup found finished here can have its complete job
// submitted in the same round. When changed is set the campaign must be saved, or the new job ids
// are lost.
Advanced advance(Campaign& campaign, cluster::Scheduler& scheduler) {
  Advanced advanced;
  const auto reports = reports_of(campaign, scheduler);
  int going_now = 0;
  for (std::size_t i = 0; i < campaign.runs.size(); ++i) {
    RunRecord& run = campaign.runs[i];
    if (!reports[i]) continue;
    if (run.phase == Phase::setup && reports[i]->state == JobState::finished) {
      run.phase = Phase::ready;
      advanced.changed = true;
    } else if (going(reports[i]->state)) {
      ++going_now;
    }
  }
  // This machine runs `jobs` at once; a scheduler queues what it is given.
  int free_slots = campaign.where == "local" ? campaign.jobs - going_now
                                             : std::numeric_limits<int>::max();
  std::string refusal;
  for (RunRecord& run : campaign.runs) {
    const bool due = run.phase == Phase::waiting || (run.phase == Phase::ready && run.main_run);
    if (!due) continue;
    // After one refusal the later due runs are not tried; each is marked with the same reason,
    // even when no slot was free for it.
    if (!refusal.empty()) {
      run.phase = Phase::not_submitted;
      run.note = refusal;
      continue;
    }
    // Without a slot the run keeps its phase and stays due for a later round. With jobs at 4 and 3
    // going, one run is submitted and the other due runs stop here.
    if (free_slots <= 0) continue;
    const bool complete = run.phase == Phase::ready;
    const cluster::Submitted job = scheduler.submit(job_request(run, complete));
    advanced.changed = true;
    if (!job.status) {
      refusal = job.status.problem();
      advanced.status = Status::failure(run.run_id + " was not submitted: " + refusal);
      run.phase = Phase::not_submitted;
      run.note = refusal;
      continue;
    }
    (complete ? run.complete_job : run.setup_job) = job.job_id;
    run.phase = complete ? Phase::complete : Phase::setup;
    --free_slots;
  }
  // Ended: nothing due, nothing going. Runs just submitted are going.
  advanced.ended = true;
  // After a change the first reports are out of date: a run just submitted has none, and one moved
  // on to its complete job would be judged by the report of its setup.
  const auto after = advanced.changed ? reports_of(campaign, scheduler) : reports;
  for (std::size_t i = 0; i < campaign.runs.size(); ++i) {
    RunStatus s;
    s.record = campaign.runs[i];
    // Only ended is read from this status, so a time of 0 will do.
    describe(s, after[i], 0);
    if (!s.ended) advanced.ended = false;
  }
  return advanced;
}

Status cancel_runs(Campaign& campaign, cluster::Scheduler& scheduler,
                   const std::vector<std::string>& run_ids, std::vector<std::string>& cancelled) {
  // The ids are all checked before anything is stopped, so a mistyped one changes nothing. An
  // empty list passes and selects the whole campaign below.
  for (const std::string& id : run_ids)
    if (std::none_of(campaign.runs.begin(), campaign.runs.end(),
                     [&](const RunRecord& run) { return run.run_id == id; }))
      return Status::failure("The campaign " + campaign.path + " has no run " + id + ".");
  const auto reports = reports_of(campaign, scheduler);
  for (std::size_t i = 0; i < campaign.runs.size(); ++i) {
    RunRecord& run = campaign.runs[i];
    if (!run_ids.empty() && std::find(run_ids.begin(), run_ids.end(), run.run_id) == run_ids.end())
      continue;
    if (run.phase == Phase::waiting || run.phase == Phase::ready ||
        run.phase == Phase::not_submitted) {
      if (run.phase == Phase::ready && !run.main_run) continue;  // set up, nothing to stop
      // No job is going in these phases, so changing the record is enough: advance() no longer
      // finds the run due.
      run.phase = Phase::cancelled;
      cancelled.push_back(run.run_id);
    } else if (submitted(run) && reports[i] && going(reports[i]->state)) {
      // The phase stays setup or complete here, so the run's later state still comes from the
      // scheduler's report. A failure returns at once, with the runs stopped before it already
      // listed in cancelled.
      if (Status stopped = scheduler.cancel(job_of(run)); !stopped)
        return Status::failure(run.run_id + " was not cancelled: " + stopped.problem());
      cancelled.push_back(run.run_id);
    }
  }
  return Status::success();
}

std::vector<std::string> status_lines(const std::vector<RunStatus>& statuses) {
  std::size_t id_width = 2, map_width = 3, where_width = 5, state_width = 5;
  for (const RunStatus& s : statuses) {
    id_width = std::max(id_width, s.record.run_id.size());
    map_width = std::max(map_width, map_name(s.record.map_path).size());
    where_width = std::max(where_width, s.where.size());
    state_width = std::max(state_width, s.state_text.size());
  }
  auto pad = [](std::string text, std::size_t width) {
    // The max keeps resize from cutting a text longer than its column, such as a cutoff of four
    // characters in a width of three.
    text.resize(std::max(width, text.size()), ' ');
    return text;
  };
  std::vector<std::string> lines;
  for (const RunStatus& s : statuses) {
    std::string line = pad(s.record.run_id, id_width) + "  " + pad(s.record.cutoff, 3) + "  " +
                       pad(map_name(s.record.map_path), map_width) + "  " + pad(s.where, where_width) +
                       "  " + pad(s.state_text, state_width) + "  " + stage_word(s.stage);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

namespace {

// The list must be sorted best first, since the position gives the rank: index 0 is rank 1. Id and
// folder must both match, which keeps runs of the same id in different folders apart.
std::string best_json(const RunRecord& record, const std::vector<JudgedRun>& judged) {
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const JudgedRun& r = judged[i];
    if (r.record.run_id != record.run_id || r.record.run_folder != record.run_folder) continue;
    if (r.stage == run::Stage::none || !r.figures.problem.empty()) return "null";
    const ModelFigures& f = r.figures;
    const bool sequence = f.sequence_length > 0;
    char coverage[32] = "null", correlation[32] = "null";
    // Covering 150 of 400 positions gives 0.375. Without a sequence the text stays null, which
    // also avoids a division by zero.
    if (sequence) std::snprintf(coverage, sizeof coverage, "%.3f", double(f.covered_positions) / f.sequence_length);
    if (f.correlated) std::snprintf(correlation, sizeof correlation, "%.3f", f.correlation);
    return "{\"rank\": " + std::to_string(i + 1) + ", \"stage\": " + json_text(stage_word(r.stage)) +
           ", \"residues\": " + std::to_string(f.residues) + ", \"fragments\": " + std::to_string(f.fragments) +
           ", \"longest_fragment\": " + std::to_string(f.longest_fragment) +
           ", \"matched_residues\": " + (sequence ? std::to_string(f.matched_residues) : "null") +
           ", \"sequence_length\": " + (sequence ? std::to_string(f.sequence_length) : "null") +
           ", \"sequence_coverage\": " + coverage + ", \"correlation\": " + correlation + "}";
  }
  return "null";
}

}  // namespace

std::string status_json(const std::vector<RunStatus>& statuses, const std::vector<JudgedRun>* judged) {
  std::string json = "[";
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const RunStatus& s = statuses[i];
    json += i ? ",\n " : "\n ";
    // The cutoff goes in unquoted, so its text must be a valid JSON number.
    json += "{\"id\": " + json_text(s.record.run_id) + ", \"cutoff\": " + s.record.cutoff +
            ", \"map\": " + json_text(s.record.map_path) + ", \"folder\": " +
            json_text(s.record.run_folder) + ", \"where\": " + json_text(s.where) +
            ", \"state\": " + json_text(s.state) + ", \"state_text\": " + json_text(s.state_text);
    json += ", \"step\": " + json_text(s.complete_job ? "complete" : "setup");
    json += ", \"exit_status\": " + (s.exit_status ? std::to_string(*s.exit_status) : "null");
    json += ", \"running_seconds\": " + (s.running_seconds ? std::to_string(*s.running_seconds) : "null");
    json += ", \"stage\": " + (s.stage == run::Stage::none ? std::string("null") : json_text(stage_word(s.stage)));
    json += ", \"setup_job\": " + json_text(s.record.setup_job) + ", \"complete_job\": " +
            json_text(s.record.complete_job);
    // A null pointer leaves the key out altogether, while a run that is not in the list gets the
    // value null.
    if (judged) json += ", \"best\": " + best_json(s.record, *judged);
    json += "}";
  }
  return json + (statuses.empty() ? "]\n" : "\n]\n");
}

}  // namespace quorbit::campaign
