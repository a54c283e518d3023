// The log pane: a read-only text that wraps its lines to the pane's width
// and shows its newest lines, so the last thing written is in sight; a
// problem too long for the pane is shown from its "PROBLEM:" line instead.
#pragma once

#include <string>
#include <vector>

#include <FL/Fl_Multiline_Output.H>

class LogPane : public Fl_Multiline_Output {
 public:
  LogPane(int x, int y, int w, int h, const char* label = nullptr);

  // Replaces the whole text and scrolls to its end, or, when the last line
  // that starts with "PROBLEM:" would then lie above the pane, to that line,
  // so a problem is always read from its start. Lines are wrapped at
  // blanks; a word wider than the pane (a long path) is broken after a
  // folder separator, or between characters when it has none, by a line
  // break in the shown value. text() keeps the text as it was given.
  void show_text(const std::string& text);
  const std::string& text() const { return text_; }

  // The lines as the pane lays them out at its present size, and those of
  // them that lie wholly inside the pane at its present scroll position:
  // what a reader sees without scrolling.
  std::vector<std::string> laid_out_lines() const;
  std::vector<std::string> visible_lines() const;

  // The widest line in pixels and the width a line may take, in the pane's
  // font, both measured by FLTK.
  int widest_line() const;
  int line_room() const;

  void resize(int x, int y, int w, int h) override;

 private:
  std::string broken_for_display(const std::string& text) const;
  void scroll_to_end();
  // Where each laid-out line starts in value().
  std::vector<int> line_starts() const;
  int line_height() const;
  int view_height() const;

  std::string text_;
  std::string shown_;  // text_ with the breaks of over-wide words
};
