// The main window's view of the complete run after Main Run: once a second,
// from a toolkit timeout, one look at the run, and its lines under the Main
// Run text in the log pane, which it reaches through RunWatchView alone.
// No thread, no busy wait; the window may close at any moment (the timeout
// goes with this object).
#pragma once

#include <memory>
#include <string>

#include "app/run_watch_view.h"
#include "run/complete_run.h"

class WindowRunWatch {
 public:
  // `running_text` is the log text Main Run showed; the run's lines follow it.
  WindowRunWatch(RunWatchView& view, std::string running_text,
                 std::unique_ptr<quorbit::run::CompleteRunWatch> watch);
  ~WindowRunWatch();
  WindowRunWatch(const WindowRunWatch&) = delete;
  WindowRunWatch& operator=(const WindowRunWatch&) = delete;

  // Called by Prepare Files for the chosen map: true when it must stop, the
  // first time it is pressed for the folder of the run still going, after
  // showing the warning; a second press goes on.
  bool hold_prepare(const std::string& chosen_map_path);

  // One look now; the timeout makes one a second.
  void look_now();
  const quorbit::run::CompleteRunWatch& watch() const { return *watch_; }

  static constexpr double kLookSeconds = 1.0;

 private:
  static void on_timeout(void* data);
  void show();

  RunWatchView& view_;
  std::string running_text_;
  std::unique_ptr<quorbit::run::CompleteRunWatch> watch_;
  std::string shown_;  // the last text this object put in the pane
  bool warned_ = false;
};
