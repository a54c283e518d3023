// The main-window fixture: a fresh window, and the chooser answered from a
// timeout that fires inside the handler's own event loop.
#include "tests/app/window_fixture.h"

#include <algorithm>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "tests/widgets/fltk_events.h"
#include "widgets/log_pane.h"

namespace quorbit::testing {

namespace {

constexpr char kChooserTitle[] = " Select map (must be CCP4 or X-PLOR/CNS ASCII format)";

struct PendingAnswer {
  std::function<void(Fl_File_Chooser&)> answer;
  bool answered = false;
};

void answer_chooser(void* data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  Fl_Window* shown = find_window(kChooserTitle);
  ASSERT_NE(shown, nullptr) << "the map chooser is not shown";
  // FLTK's chooser makes itself the user data of its window.
  pending->answer(*static_cast<Fl_File_Chooser*>(shown->user_data()));
  pending->answered = true;
}

}  // namespace

void WindowTest::SetUp() {
  window_ = std::make_unique<SimpleWindow>(600, 400, " Quorbit");
  Fl::check();
}

void WindowTest::TearDown() {
  hide_all_windows();
  window_.reset();
}

void WindowTest::choose(const std::function<void(Fl_File_Chooser&)>& answer) {
  PendingAnswer pending{answer};
  // The handler shows the chooser before it first waits for events, so this
  // fires with the chooser on screen.
  Fl::add_timeout(0.0, answer_chooser, &pending);
  click(window_->chooser_button);
  Fl::remove_timeout(answer_chooser, &pending);
  ASSERT_TRUE(pending.answered);
}

void WindowTest::choose_map(const std::string& path) {
  choose([&](Fl_File_Chooser& chooser) {
    chooser.value(path.c_str());
    Fl_Widget* ok = find_widget(find_window(kChooserTitle), "OK");
    ASSERT_NE(ok, nullptr);
    ok->do_callback();
  });
}

void WindowTest::cancel_chooser() {
  choose([](Fl_File_Chooser&) {
    Fl_Widget* cancel = find_widget(find_window(kChooserTitle), "Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->do_callback();
  });
}

::testing::AssertionResult problem_in_sight(LogPane& pane) {
  pane.redraw();
  Fl::check();  // laid out and scrolled as the user sees it
  const std::vector<std::string> lines = pane.laid_out_lines();
  const std::vector<std::string> seen = pane.visible_lines();
  std::string shown;
  for (const std::string& line : seen) shown += "  |" + line + "|\n";
  size_t first = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("PROBLEM:", 0) == 0) first = i;
  if (first == lines.size()) return ::testing::AssertionFailure() << "no PROBLEM line in " << pane.text();
  const std::vector<std::string> problem(lines.begin() + static_cast<long>(first), lines.end());
  const bool whole = seen.size() >= problem.size() &&
                     std::equal(problem.begin(), problem.end(),
                                seen.end() - static_cast<long>(problem.size()));
  // A problem taller than the pane is read from its first line down.
  const bool from_its_start = seen.size() < problem.size() && !seen.empty() &&
                              std::equal(seen.begin(), seen.end(), problem.begin());
  if (!whole && !from_its_start)
    return ::testing::AssertionFailure() << "the pane shows only\n" << shown;
  if (pane.widest_line() > pane.line_room())
    return ::testing::AssertionFailure() << "a line of " << pane.widest_line()
                                         << " pixels runs past the pane's " << pane.line_room();
  return ::testing::AssertionSuccess();
}

void WindowTest::retype(Fl_Widget* input, const std::string& text) {
  auto* field = static_cast<Fl_Input*>(input);
  click(field);
  field->position(field->size(), 0);
  if (field->size() > 0) press_key(FL_BackSpace);
  type_text(text);
}

}  // namespace quorbit::testing
