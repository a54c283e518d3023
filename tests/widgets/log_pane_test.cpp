// LogPane: long lines wrap, over-wide words break, and the newest lines are
// the ones in sight after every write.
#include "widgets/log_pane.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_utf8.h>
#include <gtest/gtest.h>
// After gtest: on X11 it brings Xlib's macros, which gtest's own names clash with.
#include <FL/fl_draw.H>

#include "tests/widgets/fltk_events.h"

namespace {

using quorbit::testing::hide_all_windows;

// Each test writes into one pane, 540 wide and 120 tall, in a window really shown, then reads back
// what was laid out and what is in sight.
class LogPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Fl_Window>(600, 400, "LogPane test");
    // Created between the window's constructor and end(), so the window becomes its parent and
    // deletes it; pane_ only borrows it.
    pane_ = new LogPane(30, 230, 540, 120, "Log");
    window_->end();
    window_->show();
    Fl::check();
  }
  void TearDown() override { hide_all_windows(); }

  // Reads the visible lines only after redraw() and Fl::check() have had the pane drawn with the
  // new text. The forced whole redraw would hide faults of a partial update, so the drawing test
  // calls show_text itself.
  std::vector<std::string> show(const std::string& text) {
    pane_->show_text(text);
    pane_->redraw();
    Fl::check();
    return pane_->visible_lines();
  }

  std::unique_ptr<Fl_Window> window_;
  LogPane* pane_ = nullptr;
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(LogPaneTest, ShortTextIsShownWholeFromTheTop) {
  EXPECT_EQ(show("Selected: /data/m.map\nMap folder: /data\n"),
            (std::vector<std::string>{"Selected: /data/m.map", "Map folder: /data"}));
  EXPECT_STREQ(pane_->value(), "Selected: /data/m.map\nMap folder: /data\n");
}

TEST_F(LogPaneTest, NewestLinesAreInSightAfterEachWrite) {
  for (int count : {8, 20, 200}) {
    const std::vector<std::string> seen = show(numbered_lines(count));
    ASSERT_GE(seen.size(), 6u) << count;
    EXPECT_EQ(seen.back(), "line " + std::to_string(count));
    EXPECT_EQ(seen.front(), "line " + std::to_string(count - static_cast<int>(seen.size()) + 1));
  }
  EXPECT_EQ(show("one\n"), std::vector<std::string>{"one"}) << "a short text scrolls back up";
}

TEST_F(LogPaneTest, LongSentencesWrapAtBlanksWithinThePane) {
  std::string sentence = "PROBLEM:";
  for (int i = 0; i < 40; ++i) sentence += " word" + std::to_string(i);
  const std::vector<std::string> seen = show(sentence);
  EXPECT_GT(seen.size(), 2u);
  EXPECT_LE(pane_->widest_line(), pane_->line_room());
  // text() gives back what was written, while value() may also hold line breaks the pane added;
  // here both must equal the sentence.
  EXPECT_EQ(pane_->text(), sentence);
  EXPECT_EQ(pane_->value(), sentence) << "blank-separated words need no break of ours";
}

TEST_F(LogPaneTest, OverWideWordsBreakBetweenWholeCharacters) {
  const std::vector<std::string> words = {
      "/home/crystallographer/" + std::string(20, 'x') + "/projects/complex_with_long_loop/"
          "refinement/round_12/maps/2fofc_after_round_12.map",
      "C:\\Users\\crystallographer\\" + std::string(120, 'y') + "\\m.map",
      std::string(150, 'z'),
      // Two-byte characters, which must not be cut in half.
      [] { std::string s; for (int i = 0; i < 120; ++i) s += "\xc3\xa9"; return s; }(),
  };
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const std::string text = "Selected: " + word + "\n";
    show(text);
    EXPECT_EQ(pane_->text(), text);
    EXPECT_LE(pane_->widest_line(), pane_->line_room());
    std::string joined;
    for (const std::string& line : pane_->laid_out_lines()) {
      // fl_utf8test returns 0 for malformed UTF-8, so a line ending in \xc3 with its \xa9 on the
      // next would fail here.
      EXPECT_EQ(fl_utf8test(line.c_str(), static_cast<unsigned>(line.size())) > 0 || line.empty(),
                true)
          << "a line of whole UTF-8 characters: " << line;
      joined += line;
    }
    std::string expected = text;
    // Blanks and line breaks are dropped from both sides, since a wrap may fall at the blank after
    // "Selected:". What is left must match in content and order.
    expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(joined, expected) << "only line breaks were added";
  }
}

// Here the newest lines give way: a problem too tall for the pane must start at the top, whether
// nothing, 3 lines or 40 come before it.
TEST_F(LogPaneTest, ProblemTallerThanThePaneIsShownFromItsStart) {
  const std::string problem = "PROBLEM: The file /data/" + std::string(226, 'd') +
                              "/picture.map is neither an X-PLOR map nor a CCP4 map: choose "
                              "a CCP4 map or an X-PLOR (CNS) ASCII map.\n";
  for (const std::string& before : {std::string(), numbered_lines(3), numbered_lines(40)}) {
    const std::vector<std::string> seen = show(before + "\n" + problem);
    ASSERT_FALSE(seen.empty());
    // rfind with position 0 can match only at the start, so this asks whether the first visible
    // line begins with the words.
    EXPECT_EQ(seen.front().rfind("PROBLEM: The file", 0), 0u) << seen.front();
    Fl::focus(pane_);  // its cursor in sight does not move it away
    pane_->redraw();
    Fl::check();
    EXPECT_EQ(pane_->visible_lines().front().rfind("PROBLEM: The file", 0), 0u);
  }
  // One that fits is shown whole at the end, as any text.
  const std::vector<std::string> seen = show(numbered_lines(40) + "\nPROBLEM: short.\n");
  EXPECT_EQ(seen.back(), "PROBLEM: short.");
}

TEST_F(LogPaneTest, PathsBreakAfterAFolderSeparatorWhereTheyCan) {
  show("/home/crystallographer/projects/complex_with_the_long_loop_in_chain_b/refinement/"
       "round_12/maps/2fofc.map");
  const std::vector<std::string> lines = pane_->laid_out_lines();
  // With a single line there would be no break to judge, and lines[0] needs at least one.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].back(), '/');
}

TEST_F(LogPaneTest, ResizingLaysTheTextOutAnew) {
  const std::string text = "Selected: /home/" + std::string(70, 'q') + "/m.map\n";
  show(text);
  const size_t lines_at_540 = pane_->laid_out_lines().size();
  // Making the window its own resizable scales its children with it: from 600 to 1200 wide, the
  // pane goes from 540 to 1080, so the path needs fewer lines.
  window_->resizable(window_.get());
  window_->size(1200, 800);
  Fl::check();
  EXPECT_LT(pane_->laid_out_lines().size(), lines_at_540);
  EXPECT_LE(pane_->widest_line(), pane_->line_room());
  EXPECT_EQ(pane_->text(), text);
}

// The pane's pixels as they are on the screen now.
std::vector<unsigned char> pane_pixels(Fl_Window& window, const LogPane& pane) {
  // fl_read_image reads from the current window, so this comes first. Given no buffer it allocates
  // one with new[], three bytes a pixel, which is freed here after copying.
  window.make_current();
  uchar* rgb = fl_read_image(nullptr, pane.x(), pane.y(), pane.w(), pane.h());
  std::vector<unsigned char> pixels(rgb, rgb + 3 * pane.w() * pane.h());
  delete[] rgb;
  return pixels;
}

TEST_F(LogPaneTest, ANewTextIsDrawnAsAWholeRedrawWouldDrawIt) {
  // With the focus, a read-only input marks its cursor; the old text's
  // cursor sits before its final line break, in the part the new text keeps.
  Fl::focus(pane_);
  show("Selected: /data/m.map\nMap folder: /data\n");
  // Called without redraw(), so the pane itself decides what to repaint. Its pixels must be taken
  // before the redraw() below, which paints everything afresh as the reference.
  pane_->show_text("Selected: /data/m.map\nMap folder: /data\nConverting m.map: 42%\n");
  Fl::check();
  const std::vector<unsigned char> updated = pane_pixels(*window_, *pane_);
  pane_->redraw();
  Fl::check();
  EXPECT_TRUE(updated == pane_pixels(*window_, *pane_)) << "no trace of the old cursor is left";
}

}  // namespace
