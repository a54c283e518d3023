// Submitting a campaign's first runs and leaving the rest to a driver.
#include "campaign/background.h"

#include <filesystem>
#include <set>

#include "campaign/driver.h"
#include "campaign/record.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quorbit::campaign {

namespace {

// In a POSIX shell everything between single quotes is literal, so only a single quote needs care:
// it closes the quoting, adds an escaped quote and reopens it, and it's becomes 'it'\''s'.
std::string quoted_for_script(const std::string& text) {
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

}  // namespace

Status submit_now(const std::vector<std::string>& campaign_files, cluster::Scheduler& scheduler) {
  Status first = Status::success();
  for (const std::string& file : campaign_files) {
    Status refused = Status::success();
    Status updated = update_campaign(file, [&](Campaign& c) {
      Advanced advanced = advance(c, scheduler);
      if (!advanced.status) refused = advanced.status;
      return advanced.changed;
    });
    // A failure of the update itself replaces a refusal noted inside it.
    if (!updated) refused = updated;
    // Keeps the earliest refusal while the loop still serves the other files: if the second and
    // third of three are refused, the second's status is returned.
    if (!refused && first) first = refused;
  }
  return first;
}

Status start_driver(const std::string& map_folder, const std::string& program_folder) {
#ifdef _WIN32
  const std::string script = platform::join_path(map_folder, ".quorbit-drive.bat");
  const std::string text =
      quoted_for_script(platform::join_path(program_folder, "quorbit-prepare.exe")) + " --drive " +
      quoted_for_script(map_folder) + "\n";
#else
  const std::string script = platform::join_path(map_folder, ".quorbit-drive.sh");
  // exec replaces the shell with the driver, so no shell stays behind waiting for it.
  const std::string text = "#!/bin/sh\nexec " +
                           quoted_for_script(platform::join_path(program_folder, "quorbit-prepare")) +
                           " --drive " + quoted_for_script(map_folder) + "\n";
#endif
  if (Status written = platform::write_script_file(script, text); !written) return written;
  return platform::start_detached(script, map_folder);
}

std::vector<std::string> folders_of(const std::vector<std::string>& campaign_files) {
  // The set drops duplicates and sorts, so the folders come back in path order, not in the order
  // of the files.
  std::set<std::string> folders;
  for (const std::string& file : campaign_files)
    folders.insert(std::filesystem::u8path(file).parent_path().u8string());
  return {folders.begin(), folders.end()};
}

}  // namespace quorbit::campaign
