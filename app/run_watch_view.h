// The run watch's view of the window it shows the complete run in: the log
// pane's text, to read and to replace. The main window provides it, so the
// run watch knows nothing of the window's widgets.
#pragma once

#include <string>

class RunWatchView {
 public:
  virtual ~RunWatchView() = default;

  // The whole text the log pane holds now.
  virtual const std::string& log_text() const = 0;
  // Replaces the whole text of the log pane; the pane shows its end.
  virtual void show_log_text(const std::string& text) = 0;
};
