// --follow and --coot-ready of quorbit-prepare.
#include "app/cli/follow_command.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "app/cli/console_progress.h"
#include "platform/console.h"

namespace quorbit::cli {

namespace {

// The run's text without its state line, which is always the last line.
std::string lines_before_state(const std::string& text) {
  const std::size_t last = text.rfind('\n', text.size() - 2);
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string state_line(const std::string& text) {
  return text.substr(lines_before_state(text).size());
}

// A failure must never read as 0. Windows keeps an exit code's 32 bits, so
// the run's own code goes through whole, a crash code such as 0xC0000005
// (negative as an int) included; a POSIX shell sees the status modulo 256.
int command_status(const run::RunFollower& follower) {
  if (follower.finished_well()) return 0;
  const int status = follower.exit_status();
#ifdef _WIN32
  return status != 0 ? status : 1;
#else
  return status > 0 && status % 256 != 0 ? status : 1;
#endif
}

}  // namespace

int follow_complete_run(run::CompleteRunWatch& watch) {
  ConsoleProgress progress(std::cerr);
  const bool on_terminal = platform::standard_error_is_terminal();
  std::size_t printed = 0;  // bytes of the run's lines already on standard output
  std::cout << state_line(watch.text()) << std::flush;
  while (!watch.ended()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    watch.look(run::Clock::now());
    const std::string text = watch.text();
    const std::string lines = lines_before_state(text);
    if (lines.size() > printed) {
      progress.clear();
      std::cout << lines.substr(printed) << std::flush;
      printed = lines.size();
    }
    if (on_terminal && !watch.ended()) progress.show(state_line(text));
  }
  progress.clear();
  std::cout << state_line(watch.text()) << std::flush;
  return command_status(watch.follower());
}

int write_coot_ready_command(const std::string& pdb_path, const std::string& map_path) {
  const run::MapSymmetry map = run::read_map_symmetry(map_path);
  if (map.status && map.space_group_assumed) std::cout << run::kAssumedSpaceGroupLine << "\n";
  // A refusal that needs no look at the model comes at once.
  if (const std::string refused = run::coot_copy_refusal(pdb_path, map, map_path); !refused.empty()) {
    std::cerr << "quorbit-prepare: " << refused << "\n";
    return 1;
  }
  // The model may still be being written by the program that makes it: the
  // copy is made once the file is whole, and the line says how that was
  // seen. Looks a second apart, as --follow does.
  const run::ModelEnd end =
      run::wait_for_whole_model(pdb_path, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
  run::CootCopy copy = run::make_coot_ready_copy(pdb_path, map, map_path);
  if (copy.written) copy.line = run::with_model_end(copy.line, pdb_path, end);
  if (!copy.written) {
    std::cerr << "quorbit-prepare: " << copy.line << "\n";
    return 1;
  }
  std::cout << copy.line << "\n";
  return 0;
}

}  // namespace quorbit::cli
