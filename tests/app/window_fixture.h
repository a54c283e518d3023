// A shown main window for each test, and a way to answer its modal chooser.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/simple_window.h"

class Fl_File_Chooser;
class LogPane;

namespace quorbit::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Presses the map button; `answer` then runs on the open chooser, and must
  // close it. Returns once the window's handler has finished.
  void choose(const std::function<void(Fl_File_Chooser&)>& answer);
  // The user types `path` into the chooser and presses OK.
  void choose_map(const std::string& path);
  void cancel_chooser();

  // Replaces the text of `input` as a user would: select all, type.
  void retype(Fl_Widget* input, const std::string& text);

  std::unique_ptr<SimpleWindow> window_;
};

// Success when the pane's text holds a line starting "PROBLEM:" and every
// line from the last such line to the end lies wholly inside the pane, as
// drawn now, or, for a problem taller than the pane, when the pane is
// filled with the problem from that line down; and no line is wider than
// the pane. A user reads the whole problem without scrolling, or from its
// start. The failure message shows what the pane shows.
::testing::AssertionResult problem_in_sight(LogPane& pane);

}  // namespace quorbit::testing
