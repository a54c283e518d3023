// Starting the model builder's scripts, hidden, and finding our own folder.
#pragma once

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

}  // namespace quorbit::platform
