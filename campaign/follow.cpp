// The complete runs of a campaign followed through run::RunFollower, which
// the single run uses too.
#include "campaign/follow.h"

#include "platform/files.h"
#include "run/complete_run.h"

namespace quorbit::campaign {

namespace {

// Turns repeated looks at the runs into only the lines not told before. look() compares each run's
// state with the one last told, then look_at_run() feeds that run's follower the folder listing
// and takes the follower's text from lines_told on. Both maps are keyed by run folder and carry
// over between calls, so one CampaignFollow must see every look. all_finished_well() only reads
// the followers that look() has made.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace

std::vector<std::string> CampaignFollow::look_at_run(const RunStatus& s, run::Clock::time_point now) {
  std::vector<std::string> lines;
  if (!s.complete_job || (s.state == "queued")) return lines;
  Followed& f = followed_[s.record.run_folder];
  if (!f.follower) {
    const run::Clock::time_point started =
        s.started ? run::Clock::from_time_t(static_cast<std::time_t>(*s.started)) : now;
    f.follower = std::make_unique<run::RunFollower>(s.record.run_id, started, run::FolderListing{});
  }
  if (f.follower->ended()) return lines;
  if (s.state == "cancelled" || s.state == "lost") {
    f.follower->lose(now, "The run was " + s.state_text + ".");
  } else {
    std::optional<int> exit_status;
    // An unset status means the job is still going, so an ended job without one is passed as -1 to
    // let the follower learn of the end.
    if (s.ended) exit_status = s.exit_status.value_or(-1);
    for (const std::string& name :
         f.follower->look(now, run::list_folder(s.record.run_folder), exit_status)) {
      // The map's symmetry is read once, at the run's first reported file, so the line on an
      // assumed space group is added once too.
      if (!f.map) {
        f.map = run::read_map_symmetry(s.record.map_path);
        if (f.map->status && f.map->space_group_assumed)
          f.follower->add_line(run::kAssumedSpaceGroupLine);
      }
      f.follower->add_line(
          run::make_coot_ready_copy(platform::join_path(s.record.run_folder, name), *f.map, s.record.map_path)
              .line);
    }
  }
  // Every line but the state line, which is told only at the end.
  std::vector<std::string> all = lines_of(f.follower->text());
  // While the run goes on, the last line is held back. A text of 5 lines gives the first 4, a
  // later one of 7 gives the 5th and 6th, and an ended one of 8 gives the 7th and 8th.
  const std::size_t told_until = f.follower->ended() ? all.size() : all.size() - 1;
  for (std::size_t i = f.lines_told; i < told_until; ++i) lines.push_back(s.record.run_id + ": " + all[i]);
  f.lines_told = std::max(f.lines_told, told_until);
  return lines;
}

std::vector<std::string> CampaignFollow::look(const std::vector<RunStatus>& statuses,
                                              run::Clock::time_point now) {
  std::vector<std::string> lines;
  for (const RunStatus& s : statuses) {
    // The suffix makes "running" of the setup job differ from "running" of the complete run, so
    // passing from one to the other is told as a change.
    const std::string state = s.state + (s.complete_job ? "" : " setup");
    std::string& told = states_told_[s.record.run_folder];
    // The end of a complete run is left to the follower's own lines, which would otherwise tell it
    // a second time.
    if (told != state && !(s.complete_job && s.ended)) {
      lines.push_back(s.record.run_id + ": " + s.state_text);
    }
    told = state;
    for (std::string& line : look_at_run(s, now)) lines.push_back(std::move(line));
  }
  return lines;
}

// A run that no look has given a follower counts as not finished, and so does an empty list.
bool CampaignFollow::all_finished_well(const std::vector<RunStatus>& statuses) const {
  for (const RunStatus& s : statuses) {
    const auto f = followed_.find(s.record.run_folder);
    if (f == followed_.end() || !f->second.follower || !f->second.follower->finished_well())
      return false;
  }
  return !statuses.empty();
}

}  // namespace quorbit::campaign
