// InPaste: the right-button menu pastes the clipboard; everything else is
// Fl_Input's own behaviour.
#include "widgets/in_paste.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/widgets/fltk_events.h"

namespace {

using quorbit::testing::click;
using quorbit::testing::hide_all_windows;
using quorbit::testing::press_key;

class InPasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Fl_Window>(320, 120, "InPaste test");
    other_ = new Fl_Input(10, 10, 300, 30);
    input_ = new InPaste(10, 60, 300, 30);
    window_->end();
    input_->when(FL_WHEN_CHANGED);
    input_->callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &changes_);
    window_->show();
    Fl::check();
    other_->take_focus();
    input_->value("ABCD");
    input_->position(3, 1);  // "BC" selected, cursor after C
  }
  void TearDown() override { hide_all_windows(); }

  // A right click on the input, with `keys` pressed in the menu it opens.
  void right_click_then(std::initializer_list<int> keys) {
    menu_keys_ = keys;
    Fl::add_timeout(0.0, [](void* self) {
      for (int key : static_cast<InPasteTest*>(self)->menu_keys_) press_key(key);
    }, this);
    click(input_, FL_RIGHT_MOUSE);
  }

  std::unique_ptr<Fl_Window> window_;
  Fl_Input* other_ = nullptr;
  InPaste* input_ = nullptr;
  int changes_ = 0;
  std::initializer_list<int> menu_keys_;
};

TEST_F(InPasteTest, PasteFromTheMenuReplacesTheSelectionAndReportsTheChange) {
  Fl::copy("MKV", 3, 1);
  right_click_then({FL_Down, FL_Enter});
  EXPECT_STREQ(input_->value(), "AMKVD");
  EXPECT_EQ(changes_, 1);
}

TEST_F(InPasteTest, DismissedMenuChangesNothingAndTakesNoFocus) {
  Fl::copy("MKV", 3, 1);
  right_click_then({FL_Escape});
  EXPECT_STREQ(input_->value(), "ABCD");
  EXPECT_EQ(input_->position(), 3);
  EXPECT_EQ(input_->mark(), 1);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(Fl::focus(), other_);
}

TEST_F(InPasteTest, EmptyClipboardPastesNothing) {
  Fl::copy("", 0, 1);
  right_click_then({FL_Down, FL_Enter});
  EXPECT_STREQ(input_->value(), "ABCD");
  EXPECT_EQ(changes_, 0);
}

TEST_F(InPasteTest, KeyboardAndLeftButtonAreFlInputs) {
  Fl::copy("WY", 2, 1);
  input_->take_focus();
  input_->position(4);
  press_key('v', FL_CTRL);
  EXPECT_STREQ(input_->value(), "ABCDWY");
  EXPECT_EQ(changes_, 1);

  other_->take_focus();
  click(input_, FL_LEFT_MOUSE);
  EXPECT_EQ(Fl::focus(), input_);
}

TEST_F(InPasteTest, PasteThatWouldNotFitIsRefusedWholeAndReported) {
  std::vector<std::pair<long, long>> refused;
  input_->on_paste_refused([&](long pasted, long room) { refused.push_back({pasted, room}); });
  input_->maximum_size(10);  // "A" and "D" stay, so 8 more fit
  input_->take_focus();
  input_->position(3, 1);

  Fl::copy("MKVLATGGS", 9, 1);
  press_key('v', FL_CTRL);
  EXPECT_STREQ(input_->value(), "ABCD") << "not cut to what fits";
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(refused, (std::vector<std::pair<long, long>>{{9, 8}}));

  Fl::copy("MKVLATGG", 8, 1);
  press_key('v', FL_CTRL);
  EXPECT_STREQ(input_->value(), "AMKVLATGGD");
  EXPECT_EQ(refused.size(), 1u);
}

}  // namespace
