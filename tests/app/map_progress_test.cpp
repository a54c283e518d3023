// The window during long map work: the progress text shows, the window
// serves its events, the chooser is held off, and closing the window stops
// the work. The map work here is a stand-in that reports as the map steps do.
#include "app/window_prepare_view.h"

#include <functional>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <gtest/gtest.h>

#include "tests/app/window_fixture.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/log_pane.h"

namespace quorbit::testing {
namespace {

constexpr char kOpening[] = "Selected: /data/run1.map\nMap folder: /data\n";

std::string progress_text(int percent) {
  return std::string(kOpening) + "Converting run1.map to X-PLOR: " + std::to_string(percent) +
         "%\n";
}

// Reports 0% to 100% in steps of ten as a map step would, running `during`
// before each report; stops at the first report the view turns down.
// Returns how many reports were made.
int stand_in_map_work(WindowPrepareView& view, const std::function<void(int)>& during) {
  int reports = 0;
  for (int percent = 0; percent <= 100; percent += 10) {
    during(percent);
    ++reports;
    if (!view.show_progress(progress_text(percent))) break;
  }
  return reports;
}

using MapProgressTest = WindowTest;

TEST_F(MapProgressTest, ProgressShowsAndTheWindowAnswersMeanwhile) {
  WindowPrepareView view(window_->prepare_widgets());
  view.show_log(kOpening);
  int timeouts_run = 0;
  bool chooser_held = true, chooser_opened = false;
  const int reports = stand_in_map_work(view, [&](int percent) {
    if (percent == 50) {
      Fl::add_timeout(0.0, [](void* count) { ++*static_cast<int*>(count); }, &timeouts_run);
    }
    if (percent == 60) {
      EXPECT_EQ(window_->log_output->text(), progress_text(50));
      chooser_held = !window_->chooser_button->active();
      window_->chooser_button->do_callback();  // a press that reaches it anyway
      chooser_opened = find_window(" Select map (must be CCP4 or X-PLOR/CNS ASCII format)");
    }
  });
  EXPECT_EQ(reports, 11);
  EXPECT_EQ(timeouts_run, 1) << "events were served during the work";
  EXPECT_TRUE(chooser_held);
  EXPECT_FALSE(chooser_opened);
  EXPECT_EQ(window_->log_output->text(), progress_text(100));

  view.event_loop();  // the setup run begins: the chooser is free again
  EXPECT_TRUE(window_->chooser_button->active());
  EXPECT_FALSE(window_->map_work);
}

TEST_F(MapProgressTest, ClosingTheWindowStopsTheWork) {
  int reports = 0;
  {
    WindowPrepareView view(window_->prepare_widgets());
    reports = stand_in_map_work(view, [&](int percent) {
      if (percent == 30)
        Fl::add_timeout(0.0, [](void* w) { click(static_cast<SimpleWindow*>(w)->quit_button); },
                        window_.get());
    });
    EXPECT_FALSE(view.show_progress(progress_text(40))) << "stays stopped";
  }
  EXPECT_EQ(reports, 4) << "the report during which the window closed was the last";
  EXPECT_FALSE(window_->shown());
  EXPECT_TRUE(window_->chooser_button->active()) << "released when Prepare Files ends";
  EXPECT_FALSE(window_->map_work);
}

}  // namespace
}  // namespace quorbit::testing
