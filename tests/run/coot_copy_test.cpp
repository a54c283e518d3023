// The Coot-ready copy of a model that another program may still be
// writing: made once the file ends with END or has stopped changing. The
// pauses between looks are the test's own steps, in which the "writer"
// adds its records, so no test waits for a clock.
#include "run/complete_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

constexpr char kAtom[] = "ATOM      1  CA  ALA A  15      11.639   6.071  -5.147  1.00 20.00           C\n";

TEST(WholeModel, IsWaitedForUntilItEndsWithEndOrStopsChanging) {
  const struct {
    const char* what;
    std::string at_first;
    std::vector<std::string> written_in_pauses;  // one record per pause, while there are any
    ModelEnd end;
    int pauses;
  } cases[] = {
      {"whole at once", std::string(kAtom) + "END\n", {}, ModelEnd::end_record, 0},
      {"trailing blanks and CR LF", std::string(kAtom) + "END   \r\n", {}, ModelEnd::end_record, 0},
      {"no END record, not written to", kAtom, {}, ModelEnd::stopped_changing, 1},
      {"END still to come", kAtom, {kAtom, kAtom, "END\n"}, ModelEnd::end_record, 3},
      {"ENDMDL is not the end", std::string("MODEL        1\n") + kAtom + "ENDMDL\n", {kAtom}, ModelEnd::stopped_changing, 2},
      {"written to, then left without END", kAtom, {kAtom, kAtom}, ModelEnd::stopped_changing, 3},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    const std::string path = folder.file("run1_trace.pdb");
    testing::write_file(path, c.at_first);
    std::string bytes = c.at_first;
    int pauses = 0;
    const ModelEnd end = wait_for_whole_model(path, [&] {
      if (pauses < static_cast<int>(c.written_in_pauses.size())) {
        bytes += c.written_in_pauses[static_cast<std::size_t>(pauses)];
        testing::write_file(path, bytes);
      }
      ++pauses;
    });
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(pauses, c.pauses) << c.what;
  }
  testing::TempFolder folder;
  int pauses = 0;
  EXPECT_EQ(wait_for_whole_model(folder.file("gone.pdb"), [&] { ++pauses; }), ModelEnd::unreadable);
  EXPECT_EQ(pauses, 0);
}

TEST(WholeModel, TheCopysLineSaysHowItWasFoundWhole) {
  const std::string line = "Coot-ready copy written: run1_trace_coot.pdb (P 1).";
  EXPECT_EQ(with_model_end(line, "/maps/run1_trace.pdb", ModelEnd::end_record),
            line + " run1_trace.pdb ends with END.");
  EXPECT_EQ(with_model_end(line, "/maps/run1_trace.pdb", ModelEnd::stopped_changing),
            line + " run1_trace.pdb had stopped changing (no END record).");
}

}  // namespace
}  // namespace quorbit::run
