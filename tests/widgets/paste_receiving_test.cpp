// The program-wide receiving: large pastes and drops from another program
// into every kind of text field, which FLTK 1.3's own receiving crashed on.
#include "widgets/paste_receiving.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"
// After gtest, whose names X's macros (None) would otherwise replace.
#define FL_INTERNALS  // fl_message_window
#include <FL/x.H>

extern "C" char** environ;

namespace {

using quorbit::testing::click;
using quorbit::testing::hide_all_windows;
using quorbit::testing::press_key;
using quorbit::testing::wait_until;

std::string residues(size_t count) {
  const std::string twenty = "ACDEFGHIKLMNPQRSTVWY";
  std::string text;
  while (text.size() < count) text += twenty;
  text.resize(count);
  return text;
}

std::string digits(size_t count) {
  std::string text;
  while (text.size() < count) text += "1234567890";
  text.resize(count);
  return text;
}

// Another program handing `text` over: the tests' text source, offering it
// on the clipboard or the selection for one paste, or dropping it at a
// point of the screen. The window is served while it waits for it to end.
class TextSource {
 public:
  TextSource(const std::string& text, std::vector<std::string> how) {
    std::ofstream(path_, std::ios::binary) << text;
    how.insert(how.begin() + 1, path_);
    std::vector<char*> argv = {const_cast<char*>(QUORBIT_TEXT_SOURCE)};
    for (std::string& word : how) argv.push_back(word.data());
    argv.push_back(nullptr);
    spawned_ = posix_spawn(&pid_, QUORBIT_TEXT_SOURCE, nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~TextSource() {
    if (spawned_ && !ended_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(path_.c_str());
  }
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // Offering: once it holds the clipboard or the selection.
  bool holds(const char* selection) const {
    const Atom name = XInternAtom(fl_display, selection, False);
    return spawned_ && wait_until([name] {
      const Window owner = XGetSelectionOwner(fl_display, name);
      return owner != None && owner != fl_message_window && !fl_find(owner);
    });
  }
  // Its exit status once it has ended (-1 if it has not).
  int status() {
    int status = 0;
    if (spawned_ && !ended_)
      ended_ = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (ended_ && !status_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended_ ? *status_ : -1;
  }

 private:
  std::string path_ = ::testing::TempDir() + "paste_receiving_text";
  pid_t pid_ = 0;
  bool spawned_ = false, ended_ = false;
  std::optional<int> status_;
};

// Offered on the clipboard or the selection (PRIMARY) for one paste.
std::unique_ptr<TextSource> offered(const std::string& text, const char* selection) {
  auto source = std::make_unique<TextSource>(
      text, std::vector<std::string>{"offer", selection == std::string("PRIMARY") ? "primary"
                                                                                  : "clipboard"});
  EXPECT_TRUE(source->holds(selection));
  return source;
}

// Dropped at the middle of `widget`; the text source's exit status.
int drop_onto(Fl_Widget* widget, const std::string& text) {
  const Fl_Window* window = widget->window();
  TextSource source(text, {"drop", std::to_string(window->x() + widget->x() + widget->w() / 2),
                           std::to_string(window->y() + widget->y() + widget->h() / 2)});
  return source.status();
}

class PasteReceivingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quorbit::widgets::receive_pastes_safely();
    window_ = std::make_unique<Fl_Window>(320, 210, "Paste receiving test");
    plain_ = new Fl_Input(10, 10, 300, 30);
    number_ = new Fl_Float_Input(10, 60, 300, 30);
    file_name_ = new Fl_File_Input(10, 100, 300, 45);
    sequence_ = new InPaste(10, 160, 300, 30);
    window_->end();
    window_->position(100, 100);
    window_->show();
    Fl::check();
  }
  void TearDown() override { hide_all_windows(); }

  std::unique_ptr<Fl_Window> window_;
  Fl_Input* plain_ = nullptr;
  Fl_Float_Input* number_ = nullptr;
  Fl_File_Input* file_name_ = nullptr;
  InPaste* sequence_ = nullptr;
};

// Far more than a plain field's 32,767 characters: refused whole, the
// field as it was, and the window serving on.
TEST_F(PasteReceivingTest, LargePastesIntoPlainFieldsLeaveThemAsTheyWere) {
  struct Field {
    const char* name;
    Fl_Input_* input;
    const char* kept;
  };
  struct Way {
    const char* name;
    const char* selection;
    std::function<void(Fl_Input_*)> paste;
  };
  const std::vector<Field> fields = {{"plain", plain_, "model.pdb"},
                                     {"number", number_, "12.5"},
                                     {"file name", file_name_, "/tmp/maps/"}};
  const std::vector<Way> ways = {
      {"Control V", "CLIPBOARD", [](Fl_Input_*) { press_key('v', FL_CTRL); }},
      {"the middle button", "PRIMARY", [](Fl_Input_* input) { click(input, FL_MIDDLE_MOUSE); }},
  };
  for (const Field& field : fields) {
    for (const Way& way : ways) {
      for (size_t length : {2'000'000u, 12'000'000u}) {
        SCOPED_TRACE(std::string(field.name) + ", " + way.name + ", " + std::to_string(length));
        auto other = offered(digits(length), way.selection);
        field.input->value(field.kept);
        field.input->take_focus();
        field.input->position(field.input->size());
        way.paste(field.input);
        ASSERT_EQ(other->status(), 0) << "the whole text was taken";
        Fl::check();
        EXPECT_TRUE(std::string(field.input->value()) == field.kept)
            << field.input->size() << " characters in the field";
      }
    }
  }
  auto small = offered("7.25", "CLIPBOARD");
  number_->value("");
  number_->take_focus();
  press_key('v', FL_CTRL);
  ASSERT_EQ(small->status(), 0);
  EXPECT_TRUE(wait_until([this] { return number_->size() > 0; }));
  EXPECT_STREQ(number_->value(), "7.25");
}

// A field with the room takes a large paste whole, by the same receiving.
TEST_F(PasteReceivingTest, LargePasteIntoAFieldWithTheRoomArrivesWhole) {
  const std::string text = "donn\xc3\xa9" "es " + residues(2'000'000);
  auto other = offered(text, "CLIPBOARD");
  plain_->maximum_size(3'000'000);
  plain_->value("");
  plain_->take_focus();
  press_key('v', FL_CTRL);
  ASSERT_EQ(other->status(), 0);
  EXPECT_TRUE(wait_until([this] { return plain_->size() > 0; }));
  EXPECT_TRUE(plain_->value() == text);
}

// Drops from another program go through the same receiving: whole where
// they fit, refused whole (and told, in the sequence field) where not, and
// the dropping program is told each drop is done.
TEST_F(PasteReceivingTest, DropsFromAnotherProgramArriveWholeOrNotAtAll) {
  std::vector<long> refused;
  sequence_->on_paste_refused([&](long pasted, long) { refused.push_back(pasted); });
  struct Case {
    const char* what;
    Fl_Input_* input;
    int room;
    std::string dropped;
    bool arrives;
    std::vector<long> reported;  // by the sequence field
  };
  const std::vector<Case> cases = {
      {"2,000,000 residues into the sequence field", sequence_, 10'000'000,
       residues(2'000'000), true, {}},
      {"12,000,000 residues beyond its room", sequence_, 10'000'000, residues(12'000'000),
       false, {12'000'000}},
      {"more than it could ever take", sequence_, 100'000, residues(2'000'000), false,
       {InPaste::kUncounted}},
      {"2,000,000 characters into a plain field", plain_, 32767, digits(2'000'000), false, {}},
      {"a path into the file name", file_name_, 32767, "/tmp/maps/sample.map", true, {}},
      {"a number", number_, 32767, "3.5", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refused.clear();
    c.input->maximum_size(c.room);
    c.input->value("");
    EXPECT_EQ(drop_onto(c.input, c.dropped), 0);
    Fl::check();
    EXPECT_TRUE(c.input->value() == (c.arrives ? c.dropped : std::string()));
    EXPECT_EQ(refused, c.reported);
  }
}

}  // namespace
