// Starting the model builder's scripts, hidden, and finding our own folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/status.h"

namespace quorbit::platform {

// The folder of the running program's executable, without a trailing
// separator. Failure when the path cannot be had whole.
struct ProgramFolder {
  Status status;
  std::string folder;
};
ProgramFolder program_folder();

// Serves the window while the setup run lasts. On Linux the waiting side
// hands over a descriptor that becomes readable when the run has ended; the
// window blocks in its toolkit's event wait until then. Windows pumps its own
// message queue and only tells the loop when it has served messages.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Returns once `fd` is readable; window events are handled meanwhile.
  virtual void wait_until_readable(int fd) = 0;
  // Windows: called after each batch of dispatched messages. Dispatching
  // hands input to the toolkit, which may only mark what it changed for
  // drawing; this is where it draws.
  virtual void messages_served() {}
};

// How a setup run went.
struct SetupRun {
  enum class Outcome {
    ended,          // the script's process ended; exit_status holds its status
    not_started,    // the script could not be started; problem says why
    wait_failed,    // the wait itself failed; problem says why
  };
  Outcome outcome = Outcome::not_started;
  int exit_status = 0;
  std::string problem;
};

// Runs the script at `script_path` hidden (no console window or terminal),
// without arguments, and returns when its process has ended. With a null
// `loop` the wait simply blocks (no window to serve).
SetupRun run_setup_and_wait(const std::string& script_path, EventLoop* loop);

// Starts the script hidden in `working_folder` and returns at once. The run
// is detached: it outlives this program, and no handle or zombie is kept.
Status start_detached(const std::string& script_path,
                      const std::string& working_folder);

// How a watched run stands at one look.
struct RunCheck {
  enum class State {
    running,
    ended,  // exit_status holds its status
    lost,   // the run can no longer be watched; problem says why
  };
  State state = State::running;
  int exit_status = 0;
  std::string problem;
};

// A run started by start_watched. Looking never blocks, and letting the
// object go never stops the run: it goes on after this program has ended.
class WatchedRun {
 public:
  // `process`: the process id on POSIX, the process handle on Windows.
  explicit WatchedRun(std::intptr_t process) : process_(process) {}
  ~WatchedRun();
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  RunCheck check();
  // The run's process id, by which a later program can ask after it.
  std::int64_t process_id() const;

 private:
  std::intptr_t process_;
  bool ended_ = false;
  RunCheck last_;
};

struct WatchedStart {
  Status status = Status::success();
  std::unique_ptr<WatchedRun> run;  // set when started
};

// Starts the script hidden in `working_folder`, as start_detached does, and
// keeps what it takes to learn when the run ends and with which status. On
// POSIX the run is this program's child in a session of its own (reaped by
// check(), or adopted by init once this program has gone); on Windows the
// shell hands over the process handle.
WatchedStart start_watched(const std::string& script_path, const std::string& working_folder);

// A run started as start_detached does, whose process id is known, so that
// this or a later program can ask whether it still runs and stop it.
struct StartedProcess {
  Status status = Status::success();
  std::int64_t pid = 0;  // set when started
};
// On POSIX the run leads a process group of its own (its id is the pid),
// which everything it starts joins.
StartedProcess start_detached_process(const std::string& script_path,
                                      const std::string& working_folder);

// Whether a process of that id runs now (a zombie does not).
bool process_alive(std::int64_t pid);

// When the process of that id started, in milliseconds since the epoch,
// never later than it truly did (Linux knows the boot only to the second,
// and gives the time that much early); none when there is no such process
// or its start cannot be had. Tells a run's process from a later one that
// was given the same id.
std::optional<std::int64_t> process_start_ms(std::int64_t pid);

// Asks the run to stop: SIGTERM to its process group on POSIX, so the run
// can record that it was stopped; on Windows, where nothing can be asked,
// the process and every process it started are ended. Success also when
// the run had already ended.
Status stop_process_group(std::int64_t pid);

}  // namespace quorbit::platform
