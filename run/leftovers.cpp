// Temporaries of killed preparations, found by their names and removed under
// their identifier's lock.
#include "run/leftovers.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "run/run_identifier.h"

namespace quorbit::run {

namespace {

namespace fs = std::filesystem;

// The endings of the temporaries that a preparation writes under its
// identifier's names: the map steps' outputs, the converter's scratch copy
// and the sequence file. Other ".part" files (a Coot-ready copy that a
// follower is writing, say) are not a preparation's, nor guarded by its lock.
constexpr const char* kTemporaryEndings[] = {"_xplor.map.part", "_xplor.map.values.part",
                                             "_normalised.map.part", ".zarnpdbsequence.part"};

// The identifier whose temporary `name` is; empty for any other name.
std::string identifier_of(const std::string& name) {
  for (const char* ending : kTemporaryEndings) {
    const std::string tail = ending;
    if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string id = name.substr(0, name.size() - tail.size());
    return check_run_id(id) ? id : std::string();
  }
  return std::string();
}

// The temporaries in `map_folder`, by identifier.
std::map<std::string, std::vector<std::string>> temporaries_by_identifier(const std::string& map_folder) {
  std::map<std::string, std::vector<std::string>> found;
  std::error_code error;
  for (fs::directory_iterator entry(fs::u8path(map_folder), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().u8string();
    if (std::string id = identifier_of(name); !id.empty()) found[id].push_back(name);
  }
  return found;
}

void remove_files(const std::string& map_folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::error_code ignored;
    fs::remove(fs::u8path(platform::join_path(map_folder, name)), ignored);
  }
}

}  // namespace

std::string identifier_lock_path(const std::string& map_folder, const std::string& run_id) {
  return platform::join_path(map_folder, run_id + ".quorbit-lock");
}

void remove_leftover_temporaries(const std::string& map_folder, const std::string& own_run_id) {
  for (const auto& [id, names] : temporaries_by_identifier(map_folder)) {
    if (id == own_run_id) {
      remove_files(map_folder, names);
      continue;
    }
    // Held here only when no preparation of that identifier is under way;
    // the lock file goes with the lock.
    const platform::FileLock lock(identifier_lock_path(map_folder, id));
    if (lock.outcome() == platform::FileLock::Outcome::held) remove_files(map_folder, names);
  }
}

}  // namespace quorbit::run
