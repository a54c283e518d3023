// GridSpinner: the arrows stay on the 0.1 grid, reach both ends and wrap
// only beyond them.
#include "widgets/grid_spinner.h"

#include <memory>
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
  const char* shown() { return static_cast<Fl_Input*>(spinner_->child(0))->value(); }

  std::unique_ptr<Fl_Window> window_;
  GridSpinner* spinner_ = nullptr;
};

TEST_F(GridSpinnerTest, UpReachesTwoThenWrapsToOne) {
  EXPECT_EQ(presses(true, 7), (std::vector<double>{1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 1.0}));
  EXPECT_STREQ(shown(), "1");
}

TEST_F(GridSpinnerTest, DownReachesOneThenWrapsToTwo) {
  EXPECT_EQ(presses(false, 5), (std::vector<double>{1.3, 1.2, 1.1, 1.0, 2.0}));
  EXPECT_STREQ(shown(), "2");
}

TEST_F(GridSpinnerTest, TenRoundsStayOnTheGrid) {
  for (int round = 0; round < 10; ++round) presses(true, 11);
  EXPECT_EQ(spinner_->value(), 1.4);
}

TEST(GridSpinnerTyping, TypedValuesAreKeptOrClampedAsFltkDoes) {
  struct Case {
    const char* typed;
    double expected;
  };
  const Case cases[] = {{"1.45", 1.45}, {"7", 2.0}, {"0.2", 1.0}, {"1.2", 1.2}};
  Fl_Window window(200, 80, "GridSpinner typing");
  GridSpinner spinner(20, 20, 60, 40);
  window.end();
  spinner.value(1.4);
  spinner.maximum(2.0);
  spinner.minimum(1.0);
  spinner.step(0.1);
  window.show();
  Fl::check();
  auto* input = static_cast<Fl_Input*>(spinner.child(0));
  for (const Case& c : cases) {
    input->take_focus();
    input->position(0, input->size());
    type_text(c.typed);
    press_key(FL_Enter);
    EXPECT_EQ(spinner.value(), c.expected) << c.typed;
  }
  window.hide();
}

}  // namespace
