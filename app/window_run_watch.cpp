// The complete run's lines in the main window's log pane.
#include "app/window_run_watch.h"

#include <utility>

#include <FL/Fl.H>

WindowRunWatch::WindowRunWatch(RunWatchView& view, std::string running_text,
                               std::unique_ptr<quorbit::run::CompleteRunWatch> watch)
    : view_(view), running_text_(std::move(running_text)), watch_(std::move(watch)) {
  shown_ = view_.log_text();
  show();
  Fl::add_timeout(kLookSeconds, on_timeout, this);
}

WindowRunWatch::~WindowRunWatch() { Fl::remove_timeout(on_timeout, this); }

void WindowRunWatch::on_timeout(void* data) {
  auto* self = static_cast<WindowRunWatch*>(data);
  self->look_now();
  if (!self->watch_->ended()) Fl::repeat_timeout(kLookSeconds, on_timeout, data);
}

void WindowRunWatch::look_now() {
  watch_->look(quorbit::run::Clock::now());
  show();
}

// Only while the pane still shows what this object last put there: once
// the user has moved on (a new map, a new Prepare Files), the pane is theirs.
void WindowRunWatch::show() {
  if (view_.log_text() != shown_) return;
  std::string text = running_text_ + watch_->text();
  if (warned_) text += quorbit::run::kRewriteWarningLine;
  if (text == shown_) return;
  view_.show_log_text(text);
  shown_ = text;
}

bool WindowRunWatch::hold_prepare(const std::string& chosen_map_path) {
  if (warned_ || !quorbit::run::would_rewrite_input(*watch_, chosen_map_path)) {
    warned_ = false;
    return false;
  }
  // The warning goes under whatever the pane shows now, and stays with the
  // run's lines while the pane is still theirs.
  const bool pane_is_ours = view_.log_text() == shown_;
  warned_ = true;
  if (pane_is_ours) {
    show();
  } else {
    view_.show_log_text(view_.log_text() + quorbit::run::kRewriteWarningLine);
  }
  return true;
}
