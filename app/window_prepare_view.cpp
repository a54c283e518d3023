// The window side of Prepare Files, including the live window during long
// map work.
#include "app/window_prepare_view.h"

#include <algorithm>
#include <cstdlib>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include "widgets/in_paste.h"
#include "widgets/log_pane.h"

namespace {

// Often enough for a window that answers at once, rarely enough that the
// event checks cost the map work nothing worth measuring.
constexpr std::chrono::milliseconds kServeEvery{20};

}  // namespace

WindowPrepareView::WindowPrepareView(const PrepareWidgets& widgets) : widgets_(widgets) {}

WindowPrepareView::~WindowPrepareView() { release_chooser(); }

void WindowPrepareView::show_log(const std::string& text) {
  release_chooser();
  progress_shown_.clear();  // the pane no longer shows it
  log_shown_ = text;
  widgets_.log.show_text(text);
  // The map steps keep the event loop away for a while, and on Windows the
  // setup run's wait only dispatches messages: draw the text (and the held
  // buttons) now rather than when the work is over.
  Fl::flush();
}

void WindowPrepareView::show_sequence(const std::string& cleaned) {
  widgets_.sequence.value(cleaned.c_str());
}

bool WindowPrepareView::show_progress(const std::string& text) {
  if (!widgets_.window.shown()) return false;
  hold_chooser();
  const auto now = std::chrono::steady_clock::now();
  const bool changed = text != progress_shown_;
  if (changed) {
    progress_shown_ = text;
    widgets_.log.show_text(text);
  }
  if (changed || now - last_served_ >= kServeEvery) {
    Fl::check();
    last_served_ = std::chrono::steady_clock::now();
  }
  if (const int pause = progress_pause_ms())
    serve_events_for(std::chrono::milliseconds(pause));
  return widgets_.window.shown();
}

quorbit::platform::EventLoop* WindowPrepareView::event_loop() {
  // The map work is over: the chooser is free again for the setup run, and
  // the pane shows the log text again, not the last step's progress.
  release_chooser();
  if (!progress_shown_.empty()) {
    progress_shown_.clear();
    widgets_.log.show_text(log_shown_);
  }
  // On Windows the setup run's wait only dispatches messages, which draws
  // nothing the toolkit has merely marked for drawing: show the chooser
  // active now, not once the run is over.
  Fl::flush();
  return &loop_;
}

int WindowPrepareView::progress_pause_ms() {
  static const int pause = [] {
    const char* text = std::getenv("QUORBIT_TEST_PROGRESS_PAUSE_MS");
    return text ? std::clamp(std::atoi(text), 0, kMaxPauseMs) : 0;
  }();
  return pause;
}

void WindowPrepareView::hold_chooser() {
  if (chooser_held_) return;
  chooser_held_ = true;
  widgets_.map_work = true;
  chooser_was_active_ = widgets_.chooser.active() != 0;
  widgets_.chooser.deactivate();
}

void WindowPrepareView::release_chooser() {
  if (!chooser_held_) return;
  chooser_held_ = false;
  widgets_.map_work = false;
  if (chooser_was_active_) widgets_.chooser.activate();
}

void WindowPrepareView::serve_events_for(std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (auto now = std::chrono::steady_clock::now(); now < until && widgets_.window.shown();
       now = std::chrono::steady_clock::now())
    Fl::wait(std::chrono::duration<double>(until - now).count());
}
