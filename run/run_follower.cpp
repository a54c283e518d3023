// The complete run's lines in the log: its files as they appear, how long
// it has gone on, and how it ended.
#include "run/run_follower.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace quorbit::run {

namespace {

std::string lower_case(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ends_with(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

const char* stage_word(Stage stage) {
  switch (stage) {
    case Stage::trace: return "trace";
    case Stage::extend: return "extend";
    case Stage::expand: return "expand";
    case Stage::none: break;
  }
  return "";
}

// The local time of day, "14:03:22".
std::string clock_text(Clock::time_point when) {
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string new_file_line(const std::string& name, Clock::time_point when) {
  const Stage stage = stage_of(name);
  std::string line = "New PDB file at " + clock_text(when) + ": " + name;
  if (stage != Stage::none) line += std::string(" (\"") + stage_word(stage) + "\")";
  return line + "\n";
}

// How far the run got, in words: "it reached the last stage, "expand"" and so on.
std::string stage_reached(Stage stage) {
  switch (stage) {
    case Stage::expand: return "it reached its last stage, \"expand\"";
    case Stage::extend: return "it reached \"extend\" but wrote no \"expand\" file";
    case Stage::trace: return "it reached \"trace\" only, with no \"extend\" or \"expand\" file";
    case Stage::none: break;
  }
  return "it wrote no PDB file";
}

// Windows gives a crash's status as an NTSTATUS code, such as 0xC0000005,
// which reads as a negative int; it is known by its hexadecimal form.
std::string status_text(int status) {
  if (status >= 0) return std::to_string(status);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

Stage stage_of(const std::string& file_name) {
  const std::string name = lower_case(file_name);
  for (Stage stage : {Stage::expand, Stage::extend, Stage::trace})
    if (name.find(stage_word(stage)) != std::string::npos) return stage;
  return Stage::none;
}

std::string duration_text(std::chrono::seconds elapsed) {
  long long total = elapsed.count() < 0 ? 0 : elapsed.count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

RunFollower::RunFollower(std::string run_id, Clock::time_point started, const FolderListing& before)
    : run_id_(std::move(run_id)), started_(started), last_look_(started), before_(before.entries) {}

// A PDB file that carries the run's identifier as its prefix (a whole word:
// "run10_trace.pdb" is not run1's), is not one of our own copies, and is
// new or changed since the run was started.
bool RunFollower::is_run_file(const FolderEntry& entry) const {
  const std::string name = lower_case(entry.name);
  if (entry.name.compare(0, run_id_.size(), run_id_) != 0 || !ends_with(name, ".pdb") ||
      ends_with(name, "_coot.pdb") || std::isalnum(static_cast<unsigned char>(name[run_id_.size()])))
    return false;
  for (const FolderEntry& old : before_)
    if (old.name == entry.name) return old.size != entry.size || old.modified != entry.modified;
  return true;
}

void RunFollower::note_listing_problem(const FolderListing& listing) {
  if (listing.status) {
    listing_problem_.clear();
    return;
  }
  if (listing.status.problem() == listing_problem_) return;
  listing_problem_ = listing.status.problem();
  lines_.push_back(listing_problem_ + "\n");
}

std::vector<std::string> RunFollower::look(Clock::time_point now, const FolderListing& listing,
                                           std::optional<int> exit_status) {
  std::vector<std::string> ready;
  if (ended_) return ready;
  last_look_ = now;
  note_listing_problem(listing);

  // New files in the order of their stages, so files that appeared between
  // two looks are listed as the run wrote them.
  std::vector<const FolderEntry*> run_files;
  for (const FolderEntry& entry : listing.entries)
    if (is_run_file(entry)) run_files.push_back(&entry);
  std::sort(run_files.begin(), run_files.end(), [](const FolderEntry* a, const FolderEntry* b) {
    Stage sa = stage_of(a->name), sb = stage_of(b->name);
    return sa != sb ? sa < sb : a->name < b->name;
  });
  for (const FolderEntry* entry : run_files) {
    auto known = std::find_if(seen_.begin(), seen_.end(),
                              [&](const Seen& seen) { return seen.name == entry->name; });
    if (known == seen_.end()) {
      seen_.push_back(Seen{entry->name, entry->size, entry->modified, false});
      lines_.push_back(new_file_line(entry->name, now));
      stage_ = std::max(stage_, stage_of(entry->name));
    } else if (known->size != entry->size || known->modified != entry->modified) {
      *known = Seen{entry->name, entry->size, entry->modified, false};
    } else if (!known->handed_out && entry->ends_with_end) {
      ready.push_back(known->name);
      known->handed_out = true;
    }
  }
  if (exit_status) {
    ended_ = true;
    exit_status_ = *exit_status;
    for (Seen& seen : seen_)
      if (!seen.handed_out) {
        ready.push_back(seen.name);
        seen.handed_out = true;
      }
  }
  return ready;
}

void RunFollower::lose(Clock::time_point now, const std::string& problem) {
  if (ended_) return;
  last_look_ = now;
  ended_ = true;
  lost_problem_ = problem;
}

void RunFollower::add_line(const std::string& line) { lines_.push_back(line + "\n"); }

// While the run goes on its line changes once a minute: the pane is not
// rewritten (and scrolled to its end) every second under a reader's eyes.
std::string RunFollower::state_line() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(last_look_ - started_);
  if (!ended_) {
    const long long minutes = seconds.count() < 0 ? 0 : seconds.count() / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
    return std::string("Complete run: running for ") + text + ".\n";
  }
  const std::string elapsed = duration_text(seconds);
  if (!lost_problem_.empty())
    return "Complete run: watched for " + elapsed + ". " + lost_problem_ + "\n";
  const char* verdict = exit_status_ != 0       ? "FAILED"
                        : stage_ == Stage::expand ? "finished"
                                                  : "ended without its last file";
  return std::string("Complete run: ") + verdict + " after " + elapsed + " with exit status " +
         status_text(exit_status_) + "; " + stage_reached(stage_) + ".\n";
}

std::string RunFollower::text() const {
  std::string text;
  for (const std::string& line : lines_) text += line;
  return text + state_line();
}

}  // namespace quorbit::run
