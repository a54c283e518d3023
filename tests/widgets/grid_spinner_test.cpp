// GridSpinner: the arrows stay on the 0.1 grid, reach both ends and wrap
// only beyond them.
#include "widgets/grid_spinner.h"

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/widgets/fltk_events.h"

namespace {

using quorbit::testing::click;
using quorbit::testing::hide_all_windows;
using quorbit::testing::press_key;
using quorbit::testing::type_text;

// EXPECT_EQ compares the doubles exactly. EXPECT_DOUBLE_EQ allows a few units in the last place
// and would pass 1.9000000000000004 as 1.9, the very error that snapping has to remove.
TEST(GridSpinnerSnap, PutsRoundingErrorsBackOnTheGrid) {
  struct Case {
    double value, step, expected;
  };
  const Case cases[] = {
      {1.9000000000000004, 0.1, 1.9}, {2.0000000000000004, 0.1, 2.0},
      {1.0999999999999996, 0.1, 1.1}, {0.30000000000000004, 0.1, 0.3},
      {1.45, 0.1, 1.45},  // typed off the grid: left alone
      {2.5, 0.5, 2.5},    {7.0000000001, 1.0, 7.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GridSpinner::snapped(c.value, c.step), c.expected) << c.value << " step " << c.step;
}

// The cut-off spinner of the main window: 1.4, from 1.0 to 2.0 by 0.1.
class GridSpinnerTest : public ::testing::Test {
 protected:
  // Widgets made before end() become children of the window, which deletes them, so spinner_ is a
  // plain pointer. The window is shown and its events served before a test sends any clicks.
  void SetUp() override {
    window_ = std::make_unique<Fl_Window>(200, 80, "GridSpinner test");
    spinner_ = new GridSpinner(20, 20, 60, 40);
    window_->end();
    spinner_->value(1.4);
    spinner_->maximum(2.0);
    spinner_->minimum(1.0);
    spinner_->step(0.1);
    window_->show();
    Fl::check();
  }
  void TearDown() override { hide_all_windows(); }

  // A mouse click on the up or the down arrow. (The arrow keys are taken by
  // the spinner's own input field in FLTK 1.3, so they step nothing.)
  void arrow(bool up) { click(spinner_->child(up ? 1 : 2)); }
  std::vector<double> presses(bool up, int count) {
    std::vector<double> seen;
    for (int i = 0; i < count; ++i) {
      arrow(up);
      seen.push_back(spinner_->value());
    }
    return seen;
  }
  // Child 0 is the text field, children 1 and 2 the up and down arrows. The pointer is to the
  // field's own text, so it is good only until that changes.
  const char* shown() { return static_cast<Fl_Input*>(spinner_->child(0))->value(); }

  std::unique_ptr<Fl_Window> window_;
  GridSpinner* spinner_ = nullptr;
};

// From 1.4, six presses reach 2.0 and the seventh wraps. The field then shows "1", without a
// decimal.
TEST_F(GridSpinnerTest, UpReachesTwoThenWrapsToOne) {
  EXPECT_EQ(presses(true, 7), (std::vector<double>{1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 1.0}));
  EXPECT_STREQ(shown(), "1");
}

TEST_F(GridSpinnerTest, DownReachesOneThenWrapsToTwo) {
  EXPECT_EQ(presses(false, 5), (std::vector<double>{1.3, 1.2, 1.1, 1.0, 2.0}));
  EXPECT_STREQ(shown(), "2");
}

// The range has eleven grid values, 1.0 to 2.0, and the wrap takes one press, so eleven presses
// lead from 1.4 back to 1.4. Over 110 steps, rounding errors left in the value would add up and
// fail the exact comparison.
TEST_F(GridSpinnerTest, TenRoundsStayOnTheGrid) {
  for (int round = 0; round < 10; ++round) presses(true, 11);
  EXPECT_EQ(spinner_->value(), 1.4);
}

TEST(GridSpinnerNearest, TakesTheNearestGridPointHalvesUp) {
  struct Case {
    double value, step, expected;
  };
  const Case cases[] = {{1.45, 0.1, 1.5}, {1.04, 0.1, 1.0}, {1.96, 0.1, 2.0}, {1.05, 0.1, 1.1},
                        {1.4, 0.1, 1.4},  {1.9000000000000004, 0.1, 1.9},     {2.5, 1.0, 3.0}};
  for (const Case& c : cases)
    EXPECT_EQ(GridSpinner::nearest_on_grid(c.value, c.step), c.expected) << c.value;
}

// The cut-off field as the user leaves it: with Tab to the next field, or
// with Enter. What it shows then is the value it holds.
class GridSpinnerTypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Fl_Window>(200, 120, "GridSpinner typing");
    spinner_ = new GridSpinner(20, 20, 60, 40);
    // Gives Tab another field to move to, so that the spinner's field really loses the focus.
    next_ = new Fl_Input(20, 70, 100, 30);
    window_->end();
    spinner_->value(1.4);
    spinner_->maximum(2.0);
    spinner_->minimum(1.0);
    spinner_->step(0.1);
    spinner_->on_not_a_number([this](const std::string& typed, double kept) {
      told_.push_back(typed + " " + std::to_string(kept).substr(0, 3));
    });
    window_->show();
    Fl::check();
  }
  void TearDown() override { hide_all_windows(); }

  // Replaces the field's text as a user would. position() selects all of it, so one Backspace
  // empties the field; without that, typing "" would leave the old number in place. Taking the
  // focus first matters because the keys go to the focused widget, which after a Tab is no longer
  // this field.
  void type_then(const std::string& typed, int leave_key) {
    auto* input = static_cast<Fl_Input*>(spinner_->child(0));
    input->take_focus();
    input->position(0, input->size());
    if (input->size() > 0) press_key(FL_BackSpace);
    type_text(typed);
    press_key(leave_key);
  }
  const char* shown() { return static_cast<Fl_Input*>(spinner_->child(0))->value(); }

  std::unique_ptr<Fl_Window> window_;
  GridSpinner* spinner_ = nullptr;
  Fl_Input* next_ = nullptr;
  // One entry for each text refused: the text as typed, a space and the first three characters of
  // the value kept, as in "1e 1.7".
  std::vector<std::string> told_;
};

TEST_F(GridSpinnerTypingTest, TypedValuesShowOnTheGridOnceTheFieldIsLeft) {
  struct Case {
    const char* typed;
    int leave_key;
    double expected;
    const char* shown;
  };
  // The cases run in turn on the same spinner, each starting from the value the last one left.
  // Typed numbers beyond the range stop at the nearer end, 7 at 2.0 and 0.2 at 1.0, where the
  // arrows would wrap.
  const Case cases[] = {
      {"1.45", FL_Tab, 1.5, "1.5"}, {"1.04", FL_Tab, 1.0, "1"},   {"1.96", FL_Tab, 2.0, "2"},
      {"1.2", FL_Tab, 1.2, "1.2"},  {"7", FL_Enter, 2.0, "2"},    {"0.2", FL_Enter, 1.0, "1"},
      {"1.45", FL_Enter, 1.5, "1.5"}, {" 1.7 ", FL_Tab, 1.7, "1.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_then(c.typed, c.leave_key);
    EXPECT_EQ(spinner_->value(), c.expected);
    EXPECT_STREQ(shown(), c.shown);
  }
  // Numbers off the grid or out of range are corrected without a call to on_not_a_number.
  EXPECT_TRUE(told_.empty());
}

TEST_F(GridSpinnerTypingTest, TextThatIsNoNumberKeepsTheValueAndIsTold) {
  // Moves the value away from the initial 1.4, so the checks below show that the last accepted
  // value is kept and not the one from SetUp.
  type_then("1.7", FL_Tab);
  for (const char* typed : {"", "-", "1e", "."}) {
    SCOPED_TRACE(typed);
    type_then(typed, FL_Tab);
    EXPECT_EQ(spinner_->value(), 1.7);
    EXPECT_STREQ(shown(), "1.7");
  }
  // Each text is told exactly once. The first entry starts with a space because the typed text was
  // empty.
  EXPECT_EQ(told_, (std::vector<std::string>{" 1.7", "- 1.7", "1e 1.7", ". 1.7"}));
}

TEST_F(GridSpinnerTypingTest, EveryNewValueIsToldOnTheGrid) {
  std::vector<double> seen;
  spinner_->on_change([&seen](double value) { seen.push_back(value); });
  click(spinner_->child(1));
  click(spinner_->child(2));
  click(spinner_->child(2));
  type_then("1.75", FL_Tab);
  type_then("x", FL_Tab);  // no number: no new value
  // From 1.4, one click up and two down give 1.5, 1.4 and 1.3, then 1.75 is told as 1.8. The exact
  // list also shows that nothing is told for the half-typed "1" or "1.7", nor for the "x".
  EXPECT_EQ(seen, (std::vector<double>{1.5, 1.4, 1.3, 1.8}));
}

}  // namespace
