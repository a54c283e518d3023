// The campaign file, a table of tab-separated columns after two lines that
// say what it is and how its runs are submitted.
#include "campaign/record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/file_lock.h"
#include "platform/files.h"

namespace quorbit::campaign {

namespace {

// Compared as a whole when a file is read, so changing this text makes the campaign files already
// on disk unreadable.
constexpr char kFirstLine[] = "Quorbit campaign 1";
// This line also marks where the settings end and the runs begin. The order of the nine names must
// match the order in which write_campaign writes the fields and read_campaign takes them up.
constexpr char kColumns[] =
    "id\tcutoff\tmap\tfolder\tmain_run\tphase\tsetup_job\tcomplete_job\tnote";
// The phases a file may name. One added to the enum must be added here and in phase_name too, or
// read_campaign refuses the file that holds it.
constexpr Phase kPhases[] = {Phase::waiting,  Phase::setup,         Phase::ready,
                             Phase::complete, Phase::not_submitted, Phase::cancelled};

// Tabs and line breaks would split the table; a sentence loses nothing by
// having blanks in their place.
std::string field(const std::string& text) {
  // The change cannot be undone on reading: a path with a tab in it comes back with a blank.
  std::string clean = text;
  for (char& c : clean)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return clean;
}

// Empty parts are kept, since the columns are told apart by position: "a\t\tb" gives three parts,
// and a line that ends in a tab gives an empty last one. Even an empty line gives one part, so the
// first part can be used without a test.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Takes LF and CR LF alike. The line break at the end of the text leaves one empty part behind it,
// which is dropped; empty lines further up stay, so that line numbers in messages are right. An
// empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// An empty file and one that cannot be opened both give an empty text; only ok tells them apart.
std::string read_whole(const std::string& path, bool& ok) {
  std::FILE* file = platform::open_file(path, "rb");
  ok = file != nullptr;
  std::string text;
  if (!file) return text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked which it
  // was, before it is closed.
  ok = !std::ferror(file);
  std::fclose(file);
  return text;
}

Status not_a_campaign(const std::string& path, const std::string& what) {
  return Status::failure("The campaign file " + path + " cannot be read: " + what + ".");
}

}  // namespace

// These words are also what the campaign file holds, so renaming one makes files with the old word
// unreadable. The switch has no default, which lets a compiler warn about a phase left out.
const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::waiting: return "waiting";
    case Phase::setup: return "setup";
    case Phase::ready: return "ready";
    case Phase::complete: return "complete";
    case Phase::not_submitted: return "not_submitted";
    case Phase::cancelled: return "cancelled";
  }
  return "";
}

std::string campaign_file_path(const std::string& map_folder, const std::string& name) {
  return platform::join_path(map_folder, name + kCampaignFileEnding);
}

// The resolution line is left out when there is none, so the column names are the fifth or the
// sixth line; read_campaign accepts just these two layouts.
Status write_campaign(const Campaign& c) {
  std::string text = std::string(kFirstLine) + "\nwhere\t" + field(c.where) + "\njobs\t" +
                     std::to_string(c.jobs) + "\nscheduler_options\t" +
                     field(c.scheduler_options) + "\n" +
                     (c.resolution.empty() ? "" : "resolution\t" + field(c.resolution) + "\n") +
                     kColumns + "\n";
  for (const RunRecord& r : c.runs)
    text += field(r.run_id) + "\t" + r.cutoff + "\t" + field(r.map_path) + "\t" +
            field(r.run_folder) + "\t" + (r.main_run ? "yes" : "no") + "\t" + phase_name(r.phase) +
            "\t" + field(r.setup_job) + "\t" + field(r.complete_job) + "\t" + field(r.note) + "\n";
  return platform::write_text_file(c.path, text);
}

ReadCampaign read_campaign(const std::string& path) {
  ReadCampaign read;
  read.campaign.path = path;
  bool ok = false;
  const std::vector<std::string> lines = lines_of(read_whole(path, ok));
  if (!ok) {
    read.status = not_a_campaign(path, platform::last_error_text());
    return read;
  }
  // The settings, a line each, down to the runs' column names: where,
  // jobs and scheduler_options always, resolution when one was given.
  const auto columns = std::find(lines.begin(), lines.end(), std::string(kColumns));
  // Index of the first run's line. With the first line, where, jobs and scheduler_options above
  // them, the column names have index 4 and this is 5; a resolution line makes it 6.
  const std::size_t first_run = static_cast<std::size_t>(columns - lines.begin()) + 1;
  if (lines.empty() || lines[0] != kFirstLine || first_run < 5 || first_run > 6) {
    read.status = not_a_campaign(path, "it is not a campaign file of this Quorbit");
    return read;
  }
  Campaign& c = read.campaign;
  // Goes over the lines between the first line and the column names. They are known by name, so
  // their order does not matter, and a name not listed here is passed over.
  for (std::size_t i = 1; i + 1 < first_run; ++i) {
    const std::vector<std::string> pair = split(lines[i], '\t');
    const std::string value = pair.size() > 1 ? pair[1] : std::string();
    // A number of jobs that is zero, negative or not a number becomes 1, as atoi gives 0 for text
    // it cannot read.
    if (pair[0] == "where") c.where = value;
    else if (pair[0] == "jobs") c.jobs = std::max(1, std::atoi(value.c_str()));
    else if (pair[0] == "scheduler_options") c.scheduler_options = value;
    else if (pair[0] == "resolution") c.resolution = value;
  }
  for (std::size_t i = first_run; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], '\t');
    // A run not yet submitted ends in three empty fields, both job ids and the note. Its line
    // still holds eight tabs, which split turns into nine parts. A failure here leaves the earlier
    // runs in read.campaign, so the status has to be looked at first.
    if (f.size() != 9) {
      read.status = not_a_campaign(path, "line " + std::to_string(i + 1) + " does not have 9 columns");
      return read;
    }
    // The values follow the order of RunRecord's members, so a member added in the middle there
    // shifts them. The phase is a placeholder until its word is looked up below, and the
    // campaign's one resolution is copied into each run.
    RunRecord r{f[0], f[1], f[2], f[3], f[4] == "yes", Phase::waiting, f[6], f[7], f[8], c.resolution};
    const auto phase = std::find_if(std::begin(kPhases), std::end(kPhases),
                                    [&](Phase p) { return f[5] == phase_name(p); });
    if (phase == std::end(kPhases)) {
      read.status = not_a_campaign(path, "line " + std::to_string(i + 1) + " has no known phase");
      return read;
    }
    r.phase = *phase;
    c.runs.push_back(std::move(r));
  }
  return read;
}

std::vector<std::string> campaign_files(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  const std::string ending = kCampaignFileEnding;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the list
  // early; neither throws.
  for (fs::directory_iterator it(fs::u8path(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    // A name must be longer than the ending, so a file called just ".quorbit-campaign" is not
    // taken. The lock files of update_campaign end in ".lock" and do not match either.
    if (name.size() > ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      files.push_back(platform::join_path(folder, name));
  }
  // A directory is listed in no fixed order, so the names are sorted to give the same list each
  // time.
  std::sort(files.begin(), files.end());
  return files;
}

Status update_campaign(const std::string& path, const std::function<bool(Campaign&)>& change) {
  // A changer holds the lock for a read, a few submissions and a write.
  for (int attempt = 0;; ++attempt) {
    platform::FileLock lock(path + ".lock");
    if (lock.outcome() == platform::FileLock::Outcome::failed) return Status::failure(lock.problem());
    if (lock.outcome() == platform::FileLock::Outcome::held) {
      // The file is read only once the lock is held. A copy read earlier could lack another
      // holder's change, and writing it back would undo that change.
      ReadCampaign read = read_campaign(path);
      if (!read.status) return read.status;
      // The change runs at most once, and under the lock, so other Quorbits wait for as long as it
      // takes. When it returns false the file stays untouched and the call still succeeds.
      if (!change(read.campaign)) return Status::success();
      return write_campaign(read.campaign);
    }
    // 600 waits of 100 ms each make about a minute before giving up.
    if (attempt >= 600)
      return Status::failure("The campaign file " + path +
                             " is being changed by another Quorbit; try again in a minute.");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Status record_main_run(const std::string& map_folder, const std::string& run_id,
                       const std::string& map_path, const std::string& job_id) {
  RunRecord run;
  run.run_id = run_id;
  bool ok = false;
  // The cut-off as zarnsetup.inp holds it: its third line.
  const std::vector<std::string> input = lines_of(read_whole(platform::join_path(map_folder, "zarnsetup.inp"), ok));
  // A file that cannot be read or has fewer than three lines leaves the cut-off empty; the run is
  // recorded all the same.
  run.cutoff = ok && input.size() >= 3 ? input[2] : std::string();
  run.map_path = map_path;
  run.run_folder = map_folder;
  run.main_run = true;
  // The complete run has been started already, so the record begins at the last step and has no
  // setup job.
  run.phase = Phase::complete;
  run.complete_job = job_id;
  const std::string path = campaign_file_path(map_folder, run_id);
  // update_campaign reads the file before changing it and would fail where there is none, so the
  // first record makes the file here.
  if (platform::path_kind(path) == platform::PathKind::missing) {
    Campaign campaign;
    campaign.path = path;
    campaign.runs.push_back(run);
    return write_campaign(campaign);
  }
  return update_campaign(path, [&](Campaign& c) {
    // Starting the same run again in the same folder replaces its record, so the file keeps one
    // line for it, with the latest job id. Other runs in the file are left alone.
    const auto same = std::find_if(c.runs.begin(), c.runs.end(),
                                   [&](const RunRecord& r) { return r.run_folder == map_folder && r.run_id == run_id; });
    if (same == c.runs.end())
      c.runs.push_back(run);
    else
      *same = run;
    return true;
  });
}

}  // namespace quorbit::campaign
