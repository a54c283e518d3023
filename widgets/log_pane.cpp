// LogPane: Fl_Multiline_Output that wraps, breaks over-wide words and
// scrolls to its newest line.
#include "widgets/log_pane.h"

#include <algorithm>
#include <string_view>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// How a problem's line starts in every log text.
constexpr std::string_view kProblemMark = "PROBLEM:";

// The byte length of the longest start of `word` (whole UTF-8 characters)
// that is at most `room` pixels wide in the current font. It ends just after
// a folder separator when one lies in the second half of the line, so paths
// break between folder names where they can. At least one character.
size_t piece_length(const std::string& word, size_t from, double room) {
  size_t end = from, after_separator = 0;
  while (end < word.size()) {
    const int length = std::max(1, fl_utf8len1(word[end]));
    const size_t next = std::min(word.size(), end + static_cast<size_t>(length));
    const double width = fl_width(word.data() + from, static_cast<int>(next - from));
    if (end > from && width > room) break;
    if ((word[end] == '/' || word[end] == '\\') && width >= room / 2) after_separator = next;
    end = next;
  }
  if (end < word.size() && after_separator > from) end = after_separator;
  return end - from;
}

}  // namespace

LogPane::LogPane(int x, int y, int w, int h, const char* label)
    : Fl_Multiline_Output(x, y, w, h, label) {
  type(FL_MULTILINE_OUTPUT_WRAP);
}

void LogPane::show_text(const std::string& text) {
  text_ = text;
  shown_ = broken_for_display(text);
  value(shown_.c_str());
  scroll_to_end();
  // FLTK redraws an input from its first changed character only, and so
  // would leave the mark of the old cursor, which sat before the old
  // text's final line break, in the unchanged part. The pane is small: draw
  // it all.
  redraw();
}

std::string LogPane::broken_for_display(const std::string& text) const {
  fl_font(textfont(), textsize());
  // A little short of the wrap width, so a piece never reaches it.
  const double room = line_room() - 2;
  std::string shown;
  shown.reserve(text.size() + text.size() / 32);
  size_t at = 0;
  while (at < text.size()) {
    if (is_blank(text[at])) {
      shown += text[at++];
      continue;
    }
    size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    if (fl_width(word.data(), static_cast<int>(word.size())) <= room) {
      shown += word;  // the common case: FLTK's own wrapping will do
      at = end;
      continue;
    }
    for (size_t from = 0; from < word.size();) {
      const size_t length = piece_length(word, from, room);
      if (from > 0) shown += '\n';
      shown.append(word, from, length);
      from += length;
    }
    at = end;
  }
  return shown;
}

void LogPane::scroll_to_end() {
  const std::vector<int> starts = line_starts();
  const int lines = static_cast<int>(starts.size());
  const int end_top = std::max(0, lines * line_height() - view_height());
  int problem = -1;
  for (int i = lines - 1; i >= 0 && problem < 0; --i)
    if (std::string_view(value() + starts[i]).substr(0, kProblemMark.size()) == kProblemMark)
      problem = i;
  if (problem >= 0 && problem * line_height() < end_top) {
    // The cursor goes to the problem too: with the focus, the pane keeps
    // its cursor in sight and would scroll back to it.
    position(starts[problem], starts[problem]);
    yscroll(problem * line_height());
    return;
  }
  // A cursor at the end keeps the end in sight when the pane has the focus
  // too; a final line break would put it on an empty line of its own.
  const int last = size() > 0 && value()[size() - 1] == '\n' ? size() - 1 : size();
  position(last, last);
  yscroll(end_top);
}

std::vector<int> LogPane::line_starts() const {
  std::vector<int> starts;
  const int length = size();
  for (int start = 0; start < length;) {
    starts.push_back(start);
    const int end = line_end(start);
    if (end >= length) break;
    start = end + 1;  // the line break, or the blank the line was wrapped at
  }
  return starts;
}

std::vector<std::string> LogPane::laid_out_lines() const {
  std::vector<std::string> lines;
  const char* text = value();
  for (int start : line_starts()) lines.emplace_back(text + start, text + line_end(start));
  return lines;
}

std::vector<std::string> LogPane::visible_lines() const {
  const std::vector<std::string> lines = laid_out_lines();
  const int height = line_height();
  const int top = yscroll(), bottom = yscroll() + view_height();
  std::vector<std::string> seen;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int line_top = static_cast<int>(i) * height;
    if (line_top >= top && line_top + height <= bottom) seen.push_back(lines[i]);
  }
  return seen;
}

int LogPane::widest_line() const {
  fl_font(textfont(), textsize());
  double widest = 0;
  for (const std::string& line : laid_out_lines())
    widest = std::max(widest, fl_width(line.c_str(), static_cast<int>(line.size())));
  return static_cast<int>(widest + 0.999);
}

// Where Fl_Input_ wraps, found by measuring its lines: the widget's width
// less six pixels.
int LogPane::line_room() const { return w() - 6; }

int LogPane::line_height() const {
  fl_font(textfont(), textsize());
  return fl_height();
}

int LogPane::view_height() const { return h() - Fl::box_dh(box()); }

void LogPane::resize(int x, int y, int w, int h) {
  Fl_Multiline_Output::resize(x, y, w, h);
  // Lay the text out anew for the new width, unless someone has put another
  // text in through value().
  if (!text_.empty() && shown_ == value()) show_text(std::string(text_));
}
