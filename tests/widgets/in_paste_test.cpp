// InPaste: the right-button menu pastes the clipboard; everything else is
// Fl_Input's own behaviour.
#include "widgets/in_paste.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
// After gtest, whose names X's macros (None) would otherwise replace.
#define FL_INTERNALS  // fl_message_window
#include <FL/x.H>

#include "tests/widgets/fltk_events.h"

namespace {

using quorbit::testing::click;
using quorbit::testing::hide_all_windows;
using quorbit::testing::press_key;
using quorbit::testing::wait_until;

extern "C" char** environ;

// Another program holding the clipboard or the selection: xclip, serving
// `text` until it is stopped. Texts of more than about 1 MB go out in the
// incremental transfer (INCR), as from any real program.
class OtherProgramsText {
 public:
  // `target`: the one form xclip offers the text in (UTF8_STRING or STRING,
  // which is Latin-1).
  OtherProgramsText(const std::string& text, const char* selection,
                    const char* target = "UTF8_STRING") {
    std::ofstream(path_, std::ios::binary) << text;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, path_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"xclip", "-quiet", "-i", "-selection", selection, "-target", target,
                          nullptr};
    spawned_ =
        posix_spawnp(&pid_, "xclip", &files, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    const Atom name = XInternAtom(fl_display, selection == std::string("primary") ? "PRIMARY"
                                                                                  : "CLIPBOARD",
                                  False);
    held_ = spawned_ && wait_until([name] {
      const Window owner = XGetSelectionOwner(fl_display, name);
      return owner != None && owner != fl_message_window && !fl_find(owner);
    });
  }
  ~OtherProgramsText() {
    if (spawned_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(path_.c_str());
  }
  bool held() const { return held_; }

 private:
  std::string path_ = ::testing::TempDir() + "in_paste_other_text";
  pid_t pid_ = 0;
  bool spawned_ = false, held_ = false;
};

std::string residues(size_t count) {
  const std::string twenty = "ACDEFGHIKLMNPQRSTVWY";
  std::string text;
  text.reserve(count);
  while (text.size() < count) text.append(twenty, 0, std::min(twenty.size(), count - text.size()));
  return text;
}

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

// Pastes from another program, as large as the sequence field's room of
// ten million characters, arrive whole by every way of pasting; FLTK 1.3's
// own receiving crashed on those of more than about 1 MB.
TEST_F(InPasteTest, LargePastesFromAnotherProgramArriveWhole) {
  struct Case {
    const char* how;
    size_t length;
    const char* selection;
    std::function<void()> paste;
  };
  const std::vector<Case> cases = {
      {"Control V", 2'000'000, "clipboard", [] { press_key('v', FL_CTRL); }},
      {"Shift Insert", 1'200'000, "clipboard",
       [] { press_key(FL_Insert, FL_SHIFT); }},
      {"the menu", 3'000'000, "clipboard",
       [this] { right_click_then({FL_Down, FL_Enter}); }},
      {"the middle button", 1'500'000, "primary",
       [this] { click(input_, FL_MIDDLE_MOUSE); }},
      {"the whole room", 10'000'000, "clipboard", [] { press_key('v', FL_CTRL); }},
      {"a small one", 5, "clipboard", [] { press_key('v', FL_CTRL); }},
  };
  input_->maximum_size(10'000'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string text = residues(c.length);
    OtherProgramsText other(text, c.selection);
    ASSERT_TRUE(other.held());
    input_->value("");
    input_->take_focus();
    changes_ = 0;
    c.paste();
    // A paste that came later, through the event loop, would count too.
    wait_until([this] { return changes_ > 0; });
    EXPECT_EQ(input_->size(), static_cast<int>(c.length));
    EXPECT_TRUE(input_->value() == text);
    EXPECT_EQ(changes_, 1);
  }
}

TEST_F(InPasteTest, UnicodeFromAnotherProgramArrivesAsUtf8) {
  const std::string text = "donn\xc3\xa9" "es \xce\xb1\xce\xb2 " + residues(1'100'000);
  OtherProgramsText other(text, "clipboard");
  ASSERT_TRUE(other.held());
  input_->maximum_size(2'000'000);
  input_->value("");
  input_->take_focus();
  press_key('v', FL_CTRL);
  wait_until([this] { return input_->size() > 0; });
  EXPECT_TRUE(input_->value() == text);
}

TEST_F(InPasteTest, Latin1FromAnotherProgramArrivesAsUtf8) {
  for (size_t length : {10u, 1'100'000u}) {  // in one piece, and in chunks
    SCOPED_TRACE(length);
    OtherProgramsText other("donn\xe9" "es " + residues(length), "clipboard", "STRING");
    ASSERT_TRUE(other.held());
    input_->maximum_size(2'000'000);
    input_->value("");
    input_->take_focus();
    press_key('v', FL_CTRL);
    wait_until([this] { return input_->size() > 0; });
    EXPECT_TRUE(input_->value() == "donn\xc3\xa9" "es " + residues(length));
  }
}

// Too long for the room: refused whole, counted where it could be received,
// and not even received when it is longer than any text that could fit.
TEST_F(InPasteTest, PasteFromAnotherProgramBeyondTheRoomIsRefusedWhole) {
  struct Case {
    long room;
    size_t length;
    long reported;
  };
  const std::vector<Case> cases = {
      {10'000'000, 10'000'001, 10'000'001},
      {10'000'000, 12'000'000, 12'000'000},
      {100'000, 1'000'000, InPaste::kUncounted},  // more than four bytes a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::pair<long, long>> refused;
    input_->on_paste_refused([&](long pasted, long room) { refused.push_back({pasted, room}); });
    input_->maximum_size(static_cast<int>(c.room));
    input_->value("ABCD");
    input_->take_focus();
    input_->position(3, 1);  // "A" and "D" stay
    changes_ = 0;
    OtherProgramsText other(residues(c.length), "clipboard");
    ASSERT_TRUE(other.held());
    press_key('v', FL_CTRL);
    wait_until([&] { return !refused.empty() || changes_ > 0; });
    EXPECT_STREQ(input_->value(), "ABCD");
    EXPECT_EQ(changes_, 0);
    EXPECT_EQ(refused, (std::vector<std::pair<long, long>>{{c.reported, c.room - 2}}));
  }
}

}  // namespace
