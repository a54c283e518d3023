// quorbit-prepare's progress line: each report rewrites the one line, and
// clearing leaves the terminal at the start of a blank line.
#include "app/cli/console_progress.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

TEST(ConsoleProgress, RewritesOneLineAndClearsIt) {
  std::ostringstream out;
  ConsoleProgress progress(out);
  progress.clear();
  EXPECT_EQ(out.str(), "") << "nothing to clear";

  const std::string log = "Selected: m.map\nMap folder: /data\n";
  progress.show(log + "Converting m.map to X-PLOR: 9%\n");
  progress.show(log + "Converting m.map to X-PLOR: 10%\n");
  progress.show(log + "Measuring run1_xplor.map: 5%\n");
  progress.show("Rescaling run1_xplor.map: 100%\n");
  progress.clear();
  EXPECT_EQ(out.str(),
            "\rConverting m.map to X-PLOR: 9%"
            "\rConverting m.map to X-PLOR: 10%"
            "\rMeasuring run1_xplor.map: 5%" + std::string(3, ' ') + "\rMeasuring run1_xplor.map: 5%"
            "\rRescaling run1_xplor.map: 100%"
            "\r" + std::string(30, ' ') + "\r");
}

}  // namespace
