// Watched runs on POSIX: a look never blocks, the end and its status are
// learnt, and the run goes on when the watcher goes.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/support/test_files.h"

namespace quorbit::platform {
namespace {

using testing::read_file;
using testing::write_file;

// The script waits for "go", then writes its working folder and ends with 7.
constexpr char kScript[] =
    "while [ ! -e go ]; do sleep 0.05; done\npwd > folder.txt\nexit 7\n";

RunCheck check_until_ended(WatchedRun& run) {
  RunCheck check;
  while ((check = run.check()).state == RunCheck::State::running)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return check;
}

TEST(WatchedRun, IsSeenRunningUntilItEndsAndThenGivesItsStatus) {
  testing::TempFolder folder;
  write_file(folder.file("script.sh"), kScript);
  WatchedStart started = start_watched(folder.file("script.sh"), folder.str());
  ASSERT_TRUE(started.status) << started.status.problem();
  // The run cannot end before "go" exists: every look says running.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(started.run->check().state, RunCheck::State::running);
  write_file(folder.file("go"), "");
  RunCheck ended = check_until_ended(*started.run);
  EXPECT_EQ(ended.state, RunCheck::State::ended);
  EXPECT_EQ(ended.exit_status, 7);
  EXPECT_EQ(read_file(folder.file("folder.txt")), folder.str() + "\n");
  // Reaped: no zombie is left, and a later look says the same.
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
  EXPECT_EQ(started.run->check().exit_status, 7);
}

TEST(WatchedRun, GoesOnWhenTheWatcherGoes) {
  testing::TempFolder folder;
  write_file(folder.file("script.sh"), kScript);
  WatchedStart started = start_watched(folder.file("script.sh"), folder.str());
  ASSERT_TRUE(started.status) << started.status.problem();
  started.run.reset();
  write_file(folder.file("go"), "");
  EXPECT_EQ(testing::wait_for_file(folder.file("folder.txt")), folder.str() + "\n");
}

TEST(WatchedRun, IsNotStartedWithoutItsScriptOrFolder) {
  testing::TempFolder folder;
  write_file(folder.file("script.sh"), kScript);
  const struct {
    std::string script, working_folder, problem;
  } cases[] = {
      {folder.file("none.sh"), folder.str(),
       "The script " + folder.file("none.sh") + " could not be started: No such file or directory."},
      {folder.file("script.sh"), folder.file("gone"),
       "The script " + folder.file("script.sh") + " could not be started in " + folder.file("gone") +
           ": No such file or directory."},
  };
  for (const auto& c : cases) {
    WatchedStart started = start_watched(c.script, c.working_folder);
    EXPECT_EQ(started.status.problem(), c.problem);
    EXPECT_FALSE(started.run);
  }
}

}  // namespace
}  // namespace quorbit::platform
