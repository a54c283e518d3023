// The main window as built: widgets, geometry, labels, initial states, Tab
// order, resizing, the icon, and how the program ends.
#include "app/simple_window.h"

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <gtest/gtest.h>

#include "tests/app/window_fixture.h"
#include "tests/app/window_icon_property.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"
#include "widgets/log_pane.h"

namespace quorbit::testing {
namespace {

// One expected child of the main window. The position and size are those at the unscaled 600 by
// 400, and the label is compared as text, so its trailing spaces and line breaks count.
struct WidgetRow {
  const char* field;
  // Takes the window as an argument because the table outlives each test's window, so a row must
  // not hold a widget pointer.
  std::function<Fl_Widget*(SimpleWindow&)> get;
  std::function<bool(Fl_Widget*)> has_class;
  int x, y, w, h;
  const char* label;
};

// Accepts T and anything derived from it, unlike plain_button.
template <class T>
bool is_a(Fl_Widget* w) {
  return dynamic_cast<T*>(w) != nullptr;
}
// Compares the exact dynamic type, so a subclass of Fl_Button does not pass. It dereferences w,
// which is why the geometry test asserts that the widget is not null before it calls has_class.
bool plain_button(Fl_Widget* w) { return typeid(*w) == typeid(Fl_Button); }

// The order of the rows matters: row i is compared with the window's child(i), and the Tab tests
// expect the same sequence. A widget added to the window needs its row at the matching place, a
// new child count, and its name in both Tab lists.
const std::vector<WidgetRow>& widget_table() {
  static const std::vector<WidgetRow> rows = {
      {"chooser_button", [](SimpleWindow& s) -> Fl_Widget* { return s.chooser_button; },
       plain_button, 30, 15, 430, 30, "Click to choose map file (CCP4 or X-PLOR/CNS ASCII format)"},
      {"help_button", [](SimpleWindow& s) -> Fl_Widget* { return s.help_button; }, plain_button,
       490, 40, 80, 70, "Help"},
      {"id_input", [](SimpleWindow& s) -> Fl_Widget* { return s.id_input; }, is_a<InPaste>, 270,
       60, 100, 30, "Identifier for this run "},
      {"cutoff_spinner", [](SimpleWindow& s) -> Fl_Widget* { return s.cutoff_spinner; },
       is_a<Fl_Spinner>, 400, 100, 60, 40,
       "Electron density cutoff for map skeletonisation  \n e.g. 1.4 for good maps, 1.2 for poor "
       "maps  "},
      {"sequence_input", [](SimpleWindow& s) -> Fl_Widget* { return s.sequence_input; },
       is_a<InPaste>, 170, 160, 400, 50, "Paste the sequence in\n single letter code here"},
      {"log_output", [](SimpleWindow& s) -> Fl_Widget* { return s.log_output; },
       is_a<LogPane>, 30, 230, 540, 120,
       "Log"},
      {"prepare_button", [](SimpleWindow& s) -> Fl_Widget* { return s.prepare_button; },
       plain_button, 240, 360, 120, 30, "Prepare Files"},
      {"mainrun_button", [](SimpleWindow& s) -> Fl_Widget* { return s.mainrun_button; },
       plain_button, 430, 360, 120, 30, "Main Run"},
      {"quit_button", [](SimpleWindow& s) -> Fl_Widget* { return s.quit_button; }, plain_button,
       50, 360, 120, 30, "Quit"},
      // Beyond the nine: the map window's button, last in the Tab order.
      {"map_button", [](SimpleWindow& s) -> Fl_Widget* { return s.map_button; },
       plain_button, 490, 115, 80, 30, "Map..."},
      // And the runs window's, right of the identifier, after it.
      {"runs_button", [](SimpleWindow& s) -> Fl_Widget* { return s.runs_button; },
       plain_button, 385, 60, 90, 30, "Runs..."},
  };
  return rows;
}

using SimpleWindowTest = WindowTest;

TEST_F(SimpleWindowTest, HasTheNineWidgetsAndTheMapButtonInOrderWithGeometryAndLabels) {
  EXPECT_EQ(window_->w(), 600);
  EXPECT_EQ(window_->h(), 400);
  EXPECT_STREQ(window_->label(), " Quorbit");
  EXPECT_TRUE(window_->shown());
  // An assertion that stops the test, since the loop below asks for child(i) once for each of the
  // eleven rows and would index past the end of a smaller window.
  ASSERT_EQ(window_->children(), 11);
  for (size_t i = 0; i < widget_table().size(); ++i) {
    const WidgetRow& row = widget_table()[i];
    Fl_Widget* w = row.get(*window_);
    SCOPED_TRACE(row.field);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_->child(static_cast<int>(i)), w) << "creation order";
    EXPECT_TRUE(row.has_class(w));
    EXPECT_EQ(w->x(), row.x);
    EXPECT_EQ(w->y(), row.y);
    EXPECT_EQ(w->w(), row.w);
    EXPECT_EQ(w->h(), row.h);
    EXPECT_STREQ(w->label(), row.label);
    const std::string field = row.field;
    // The spinner and the log are exempt from this check; the other nine widgets must carry the
    // window as their user data.
    if (field != "cutoff_spinner" && field != "log_output") {
      EXPECT_EQ(w->user_data(), window_.get()) << "callbacks get the window";
    }
  }
}

TEST_F(SimpleWindowTest, StartsWithRunButtonsInactiveAndTheSpinnerAtOnePointFour) {
  for (const WidgetRow& row : widget_table()) {
    const std::string field = row.field;
    const bool run_button = field == "prepare_button" || field == "mainrun_button";
    EXPECT_EQ(row.get(*window_)->active() != 0, !run_button) << field;
  }
  // These are exact comparisons of doubles, so a value that is merely close to 1.4 fails.
  EXPECT_EQ(window_->cutoff_spinner->value(), 1.4);
  EXPECT_EQ(window_->cutoff_spinner->minimum(), 1.0);
  EXPECT_EQ(window_->cutoff_spinner->maximum(), 2.0);
  EXPECT_EQ(window_->cutoff_spinner->step(), 0.1);
  EXPECT_EQ(window_->id_input->when(), FL_WHEN_CHANGED);
  EXPECT_EQ(window_->sequence_input->when(), FL_WHEN_CHANGED);
  EXPECT_EQ(window_->log_output->size(), 0);
  // A group that is its own resizable makes FLTK scale all its children in proportion, which
  // ResizingScalesEveryWidget depends on.
  EXPECT_EQ(window_->resizable(), window_.get());
  EXPECT_TRUE(window_->chosen_map_path.empty());
}

TEST_F(SimpleWindowTest, SpinnerArrowsReachBothEnds) {
  Fl_Widget* up = window_->cutoff_spinner->child(1);
  Fl_Widget* down = window_->cutoff_spinner->child(2);
  // Six steps of 0.1 lead from 1.4 to 2.0. The comparison is exact, so rounding error left over
  // from repeated adding would fail it. The next click up wraps to 1.0, and one down from there
  // wraps back to 2.0.
  for (int i = 0; i < 6; ++i) click(up);
  EXPECT_EQ(window_->cutoff_spinner->value(), 2.0);
  click(up);
  EXPECT_EQ(window_->cutoff_spinner->value(), 1.0);
  click(down);
  EXPECT_EQ(window_->cutoff_spinner->value(), 2.0);
}

// The cut-off field shows one decimal always, as the setup input file and
// the log give the value: 1.0 and 2.0, never 1 and 2.
TEST_F(SimpleWindowTest, TheCutOffFieldShowsOneDecimal) {
  // An Fl_Spinner's children are its text input, then the up button, then the down button.
  auto* field = static_cast<Fl_Input*>(window_->cutoff_spinner->child(0));
  EXPECT_STREQ(field->value(), "1.4");
  Fl_Widget* up = window_->cutoff_spinner->child(1);
  Fl_Widget* down = window_->cutoff_spinner->child(2);
  for (int i = 0; i < 6; ++i) click(up);
  EXPECT_STREQ(field->value(), "2.0") << "the arrows at the top";
  click(up);
  EXPECT_STREQ(field->value(), "1.0") << "wrapped to the bottom";
  click(up);
  EXPECT_STREQ(field->value(), "1.1");
  click(down);
  EXPECT_STREQ(field->value(), "1.0");
  // A typed whole number is checked only after Tab has left the field: "2" must then read "2.0".
  for (const char* typed : {"2", "1"}) {
    retype(field, typed);
    press_key(FL_Tab);
    EXPECT_EQ(std::string(field->value()), std::string(typed) + ".0");
  }
}

// Which field holds the keyboard focus (the spinner's focus is its input).
std::string focused_field(SimpleWindow& window) {
  for (const WidgetRow& row : widget_table()) {
    Fl_Widget* w = row.get(window);
    // Fl::focus() is null when nothing has the focus, hence the test before parent(). Only the
    // direct parent is looked at, so a focused widget nested deeper gives "?".
    if (Fl::focus() == w || (Fl::focus() && Fl::focus()->parent() == w)) return row.field;
  }
  return "?";
}

// Starts from the chooser button, which is not itself recorded. With as many presses as there are
// active widgets, the last entry is the chooser button again, which shows that the round closes.
std::vector<std::string> tab_round(SimpleWindow& window, int presses) {
  window.chooser_button->take_focus();
  std::vector<std::string> seen;
  for (int i = 0; i < presses; ++i) {
    press_key(FL_Tab);
    seen.push_back(focused_field(window));
  }
  return seen;
}

TEST_F(SimpleWindowTest, TabFollowsTheTableAndPassesOverInactiveButtons) {
  // Nine presses: eleven widgets less the two inactive run buttons.
  EXPECT_EQ(tab_round(*window_, 9),
            (std::vector<std::string>{"help_button", "id_input", "cutoff_spinner", "sequence_input",
                                      "log_output", "quit_button", "map_button", "runs_button",
                                      "chooser_button"}));
  window_->prepare_button->activate();
  window_->mainrun_button->activate();
  EXPECT_EQ(tab_round(*window_, 11),
            (std::vector<std::string>{"help_button", "id_input", "cutoff_spinner", "sequence_input",
                                      "log_output", "prepare_button", "mainrun_button",
                                      "quit_button", "map_button", "runs_button", "chooser_button"}));
}

TEST_F(SimpleWindowTest, ResizingScalesEveryWidget) {
  // Exactly double the 600 by 400 size, so no coordinate needs rounding: the chooser button goes
  // from 30, 15, 430 by 30 to 60, 30, 860 by 60.
  window_->size(1200, 800);
  for (const WidgetRow& row : widget_table()) {
    Fl_Widget* w = row.get(*window_);
    EXPECT_EQ(w->x(), 2 * row.x) << row.field;
    EXPECT_EQ(w->y(), 2 * row.y) << row.field;
    EXPECT_EQ(w->w(), 2 * row.w) << row.field;
    EXPECT_EQ(w->h(), 2 * row.h) << row.field;
  }
}

TEST_F(SimpleWindowTest, WindowManagerGetsTheSixtyFourPixelIcon) {
  const std::vector<unsigned long> icon = window_icon_property(window_.get());
  // The property holds width, height, then one element per pixel, 4098 in all. Stopping here on a
  // wrong size keeps the indexing below in range.
  ASSERT_EQ(icon.size(), 2u + 64 * 64);
  EXPECT_EQ(icon[0], 64u);
  EXPECT_EQ(icon[1], 64u);
  // Pixels are stored row by row after the two sizes, with alpha in the top byte of each; pixel
  // (32, 32) is element 2 + 32 * 64 + 32 = 2082.
  auto alpha = [&](int x, int y) { return (icon[2 + y * 64 + x] >> 24) & 0xff; };
  EXPECT_EQ(alpha(0, 0), 0u) << "the corners are transparent";
  EXPECT_EQ(alpha(32, 32), 255u);
}

TEST_F(SimpleWindowTest, QuitCloseBoxAndEscapeEachHideTheWindow) {
  const std::vector<std::pair<const char*, std::function<void(SimpleWindow&)>>> ways = {
      {"Quit", [](SimpleWindow& w) { click(w.quit_button); }},
      {"close box", [](SimpleWindow& w) { w.do_callback(); }},
      {"Escape",
       [](SimpleWindow& w) {
         // Escape is sent while a text field has the focus, so the field must not keep the key to
         // itself.
         w.id_input->take_focus();
         press_key(FL_Escape);
       }},
  };
  for (const auto& [name, hide_it] : ways) {
    // The turn before left the window hidden, so each way starts by showing it again.
    window_->show();
    Fl::check();
    ASSERT_TRUE(window_->shown());
    hide_it(*window_);
    EXPECT_FALSE(window_->shown()) << name;
  }
}

TEST_F(SimpleWindowTest, EventLoopEndsWithZeroOnceTheWindowIsHidden) {
  // The click is queued so that it happens inside Fl::run(), which returns once no window is
  // shown. FLTK takes a plain function pointer, so the lambda captures nothing and gets the window
  // through the data argument.
  Fl::add_timeout(0.0, [](void* w) { click(static_cast<SimpleWindow*>(w)->quit_button); },
                  window_.get());
  EXPECT_EQ(Fl::run(), 0);
  EXPECT_FALSE(window_->shown());
}

// The first timeout opens the help window and quits, which leaves help as the only window shown.
// The loop must still be alive 0.05 seconds later for the second timeout to run, and hiding help
// there lets Fl::run() return.
TEST_F(SimpleWindowTest, OpenHelpWindowKeepsTheProgramRunningUntilItCloses) {
  struct Run {
    SimpleWindow* window;
    bool ran_after_quit = false;
  } run{window_.get()};
  Fl::add_timeout(0.0, [](void* data) {
    auto* r = static_cast<Run*>(data);
    click(r->window->help_button);
    click(r->window->quit_button);
    Fl::add_timeout(0.05, [](void* d) {
      auto* rr = static_cast<Run*>(d);
      // Set before the search for the help window, so a failed search is not mistaken for a loop
      // that ended early.
      rr->ran_after_quit = true;
      Fl_Window* help = find_window(" Help on Quorbit");
      ASSERT_NE(help, nullptr);
      help->hide();
    }, r);
  }, &run);
  EXPECT_EQ(Fl::run(), 0);
  EXPECT_TRUE(run.ran_after_quit) << "the loop ended while the help window was shown";
  EXPECT_EQ(Fl::first_window(), nullptr);
}

TEST_F(SimpleWindowTest, PasteTooLongForTheSequenceFieldIsReportedInTheLog) {
  // The real limit is checked before the next line replaces it with a small one.
  EXPECT_EQ(window_->sequence_input->maximum_size(), SimpleWindow::kSequenceRoom);
  window_->sequence_input->maximum_size(5);  // as if a paste beyond the room came
  // With the identifier filled in here and a sequence typed at the end, a chosen map is all that
  // is lacking when the Prepare Files button is checked.
  retype(window_->id_input, "run1");
  click(window_->sequence_input);
  // The last argument selects the clipboard, which Ctrl+V pastes from, rather than the selection.
  // Eight characters exceed the limit of five, and the field must refuse them whole instead of
  // keeping the first five.
  Fl::copy("MKVLATGG", 8, 1);
  press_key('v', FL_CTRL);
  EXPECT_EQ(window_->sequence_input->size(), 0) << "nothing pasted, nothing cut";
  EXPECT_NE(window_->log_output->text().find("8 characters"), std::string::npos)
      << window_->log_output->text();
  EXPECT_TRUE(problem_in_sight(*window_->log_output));
  // Three characters fit within the limit of five, so typing still works after the refused paste.
  type_text("MKV");
  EXPECT_FALSE(window_->prepare_button->active()) << "the problem line is no chosen map";
}

}  // namespace
}  // namespace quorbit::testing
