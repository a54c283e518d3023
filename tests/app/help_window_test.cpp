// The help button: a new plain window each press, holding the whole text.
#include "app/help_text.h"

#include <cstring>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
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

int help_windows_shown() {
  int count = 0;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && std::string(w->label()) == kHelpTitle) ++count;
  return count;
}

using HelpWindowTest = WindowTest;

TEST_F(HelpWindowTest, EachPressOpensAWindowWithTheWrappedText) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->w(), 640);
  EXPECT_EQ(help->h(), 660);
  EXPECT_FALSE(help->modal());
  ASSERT_EQ(help->children(), 1);
  auto* box = dynamic_cast<Fl_Box*>(help->child(0));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->box(), FL_NO_BOX);
  EXPECT_EQ(box->x(), 10);
  EXPECT_EQ(box->y(), 10);
  EXPECT_EQ(box->w(), 620);
  EXPECT_EQ(box->h(), 640);
  EXPECT_EQ(box->align(), FL_ALIGN_WRAP);
  EXPECT_EQ(box->label(), kHelpText) << "the label refers to the constant";
  EXPECT_EQ(help->resizable(), box);

  click(window_->help_button);
  EXPECT_EQ(help_windows_shown(), 2);
  EXPECT_TRUE(window_->shown());
}

TEST_F(HelpWindowTest, WholeTextFitsAtEverySizeInAReadableFont) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  auto* box = static_cast<Fl_Box*>(help->child(0));
  struct Size {
    int w, h;
  };
  // As opened, taller, narrower, and both.
  for (Size size : {Size{640, 660}, Size{640, 1000}, Size{480, 660}, Size{900, 500}}) {
    help->size(size.w, size.h);
    Fl::check();
    int width = box->w(), height = 0;  // wrapped at the box's width, as drawn
    box->measure_label(width, height);
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + " at size " +
                 std::to_string(box->labelsize()));
    EXPECT_LE(height, box->h());
    EXPECT_LE(width, box->w());
    EXPECT_GE(box->labelsize(), 10) << "still readable";
    EXPECT_EQ(box->label(), kHelpText);
    EXPECT_EQ(box->align(), FL_ALIGN_WRAP);
  }
  help->size(640, 1000);
  Fl::check();
  EXPECT_EQ(box->labelsize(), FL_NORMAL_SIZE) << "the default size where it fits";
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

// Below about 500 x 400 the text used to be cut off: the window now cannot
// be made smaller than the whole text needs in a readable size, and at that
// size and every larger one the text fits.
TEST_F(HelpWindowTest, CannotBeMadeSmallerThanTheWholeTextNeeds) {
  click(window_->help_button);
  Fl_Window* help = find_window(kHelpTitle);
  ASSERT_NE(help, nullptr);
  auto* box = static_cast<Fl_Box*>(help->child(0));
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
    int width = box->w(), height = 0;
    box->measure_label(width, height);
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    EXPECT_LE(height, box->h());
    EXPECT_LE(width, box->w());
    EXPECT_GE(box->labelsize(), kHelpSmallestFontSize);
  }
}

}  // namespace
}  // namespace quorbit::testing
