// Prepare Files' view of the main window: the log pane, the sequence field,
// the progress of long map work and the event loop of the setup run.
#pragma once

#include <chrono>
#include <string>

#include "app/fltk_event_loop.h"
#include "run/workflow.h"

class Fl_Button;
class Fl_Window;
class InPaste;
class LogPane;

// The parts of the main window that Prepare Files reaches: given by the
// window itself, so this view needs nothing else of it.
struct PrepareWidgets {
  Fl_Window& window;
  LogPane& log;
  InPaste& sequence;
  Fl_Button& chooser;
  bool& map_work;  // set while map work holds the chooser off
};

class WindowPrepareView : public quorbit::run::PrepareView {
 public:
  explicit WindowPrepareView(const PrepareWidgets& widgets);
  ~WindowPrepareView() override;
  WindowPrepareView(const WindowPrepareView&) = delete;
  WindowPrepareView& operator=(const WindowPrepareView&) = delete;

  void show_log(const std::string& text) override;
  void show_sequence(const std::string& cleaned) override;
  // Shows the text and serves the window's events, so it repaints and
  // answers during the map work. The map chooser is held off meanwhile, as
  // the run buttons are for the whole of Prepare Files. False once the main
  // window has been closed: the map work is to stop.
  bool show_progress(const std::string& text) override;
  quorbit::platform::EventLoop* event_loop() override;

  // Test hook: QUORBIT_TEST_PROGRESS_PAUSE_MS=n makes each progress report
  // serve events for n more milliseconds (at most kMaxPause), so a test can
  // watch slow map work on a small map. It only ever slows the map work.
  static constexpr int kMaxPauseMs = 250;
  static int progress_pause_ms();

 private:
  void hold_chooser();
  void release_chooser();
  void serve_events_for(std::chrono::milliseconds pause);

  PrepareWidgets widgets_;
  FltkEventLoop loop_;
  bool chooser_held_ = false;
  bool chooser_was_active_ = false;
  std::string progress_shown_;
  std::string log_shown_;  // the last log text, which progress lines follow
  std::chrono::steady_clock::time_point last_served_{};
};
