// The help button: a new plain window each press, holding the whole text,
// scrolled where the window is too short for it.
#include "app/help_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/app/window_fixture.h"
#include "tests/widgets/fltk_events.h"
#include "app/help_window.h"
// Last: Xlib's macros (Status, None) would replace names in the headers above.
#include <FL/x.H>
#include <X11/Xutil.h>

namespace quorbit::testing {
namespace {

constexpr char kHelpTitle[] = " Help on Quorbit";

TEST(HelpText, IsTheElevenParagraphsWithTheirExactEnds) {
  const std::string text = kHelpText;
  EXPECT_EQ(text.size(), 2480u);
  EXPECT_EQ(text.rfind("- The main steps in running Quorbit -\n\n1. Firstly, select the map file ",
                       0),
            0u);
  const std::string last =
      "\n\n8. To help Coot display PDB files produced by ZARN, you may need to renumber all of "
      "the residues with PDBSET and add the appropriate unit cell and symmetry information.";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Ten paragraph breaks; the second to the tenth paragraph end with a blank.
  size_t breaks = 0, with_blank = 0;
  for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) {
    ++breaks;
    if (text[at - 1] == ' ') ++with_blank;
  }
  EXPECT_EQ(breaks, 10u);
  EXPECT_EQ(with_blank, 9u);
  EXPECT_EQ(text.find('\n'), text.find("\n\n")) << "no line break inside a paragraph";
}

// Where the steps send the user to other programs, the added section tells
// what this version does itself, in the steps' own form: paragraphs that
// end with a blank before the break, the last with its full stop.
TEST(HelpText, AfterTheStepsSaysWhatThisVersionDoesItself) {
  const std::string shown = help_window_text();
  ASSERT_EQ(shown, std::string(kHelpText) + "\n\n" + kHelpThisVersionText);
  const std::string added = kHelpThisVersionText;
  EXPECT_EQ(added.rfind("- What this version of Quorbit does itself -\n\n", 0), 0u);
  for (const char* told : {"\"Map...\"", "a box around a model", "PHENIX or CCP4",
                           "Map coefficients", "MTZ", "the log follows the complete run",
                           "Task Manager", "Coot-ready copy", "PDBSET", "map-model correlation",
                           "\"Runs...\"", "best models"}) {
    EXPECT_NE(added.find(told), std::string::npos) << told;
  }
  size_t breaks = 0, with_blank = 0;
  for (size_t at = added.find("\n\n"); at != std::string::npos; at = added.find("\n\n", at + 2)) {
    ++breaks;
    if (added[at - 1] == ' ') ++with_blank;
  }
  EXPECT_EQ(breaks, 5u);
  EXPECT_EQ(with_blank, 4u) << "all but the title end with a blank";
  EXPECT_EQ(added.back(), '.');
  EXPECT_EQ(added.find('\n'), added.find("\n\n")) << "no line break inside a paragraph";
}

int help_windows_shown() {
  int count = 0;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && std::string(w->label()) == kHelpTitle) ++count;
  return count;
}

using HelpWindowTest = WindowTest;

// The help window's scrolling view and the box whose label is the text.
struct HelpView {
  Fl_Scroll* view = nullptr;
  Fl_Box* text = nullptr;
};
HelpView help_view(Fl_Window* help) {
  HelpView found;
  if (help->children() != 1) return found;
  found.view = dynamic_cast<Fl_Scroll*>(help->child(0));
  for (int i = 0; found.view && i < found.view->children(); ++i)
    if (auto* box = dynamic_cast<Fl_Box*>(found.view->child(i))) found.text = box;
  return found;
}

// The whole text, wrapped at the view's width less its scroll bar, in a
// readable size, its first line at the top and its last line reached by
// scrolling to the end.
void expect_whole_text_readable(const HelpView& help) {
  Fl_Box* box = help.text;
  int width = box->w(), height = 0;  // wrapped at the box's width, as drawn
  box->measure_label(width, height);
  EXPECT_EQ(box->w(), help.view->w() - Fl::scrollbar_size());
  EXPECT_LE(height, box->h());
  EXPECT_LE(width, box->w());
  EXPECT_GE(box->labelsize(), 10) << "still readable";
  EXPECT_EQ(box->label(), help_window_text());
  EXPECT_EQ(box->align(), FL_ALIGN_WRAP);
  help.view->scroll_to(0, std::max(0, box->h() - help.view->h()));
  Fl::check();
  EXPECT_EQ(box->y() + box->h(), help.view->y() + help.view->h())
      << "scrolled to the end, the last line shows";
  help.view->scroll_to(0, 0);
  Fl::check();
  EXPECT_EQ(box->y(), help.view->y());
}

TEST_F(HelpWindowTest, EachPressOpensAWindowWithTheWrappedText) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->w(), 640);
  EXPECT_EQ(help->h(), 660);
  EXPECT_FALSE(help->modal());
  const HelpView shown = help_view(help);
  ASSERT_NE(shown.view, nullptr);
  ASSERT_NE(shown.text, nullptr);
  EXPECT_EQ(shown.view->x(), 10);
  EXPECT_EQ(shown.view->y(), 10);
  EXPECT_EQ(shown.view->w(), 620);
  EXPECT_EQ(shown.view->h(), 640);
  EXPECT_EQ(shown.text->box(), FL_NO_BOX);
  EXPECT_EQ(shown.text->x(), 10);
  EXPECT_EQ(shown.text->y(), 10);
  EXPECT_EQ(shown.text->label(), help_window_text()) << "the label refers to the constant";
  EXPECT_EQ(shown.text->labelsize(), FL_NORMAL_SIZE);
  EXPECT_GT(shown.text->h(), shown.view->h()) << "the steps and what this version does";
  EXPECT_EQ(help->resizable(), shown.view);

  click(window_->help_button);
  EXPECT_EQ(help_windows_shown(), 2);
  EXPECT_TRUE(window_->shown());
}

TEST_F(HelpWindowTest, WholeTextCanBeReadAtEverySize) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  const HelpView shown = help_view(help);
  ASSERT_NE(shown.text, nullptr);
  struct Size {
    int w, h;
  };
  // As opened, taller than the text, narrower, and both.
  for (Size size : {Size{640, 660}, Size{640, 1400}, Size{480, 660}, Size{900, 500}}) {
    help->size(size.w, size.h);
    Fl::check();
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    expect_whole_text_readable(shown);
  }
}

// The minimum size the window asks the window manager for.
struct MinimumSize {
  bool set;
  int w, h;
};
MinimumSize minimum_size(Fl_Window* window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(fl_display, fl_xid(window), &hints, &supplied) ||
      !(hints.flags & PMinSize))
    return {false, 0, 0};
  return {true, hints.min_width, hints.min_height};
}

// Below about 500 x 400 the text used to be cut off: the window has a
// minimum size, and at that size and every larger one the whole text can
// be read.
TEST_F(HelpWindowTest, HasAMinimumSizeAtWhichTheWholeTextCanBeRead) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  const HelpView shown = help_view(help);
  ASSERT_NE(shown.text, nullptr);
  const MinimumSize least = minimum_size(help);
  ASSERT_TRUE(least.set) << "the window manager is told a minimum size";
  EXPECT_LE(least.w, 640);
  EXPECT_LE(least.h, 660);
  struct Size {
    int w, h;
  };
  for (Size size : {Size{least.w, least.h}, Size{least.w, least.h + 1}, Size{least.w + 1, least.h},
                    Size{least.w + 150, least.h}, Size{1200, least.h}, Size{least.w, 1000}}) {
    help->size(size.w, size.h);
    Fl::check();
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    expect_whole_text_readable(shown);
  }
}

}  // namespace
}  // namespace quorbit::testing
