// The POSIX process layer: hidden setup runs waited for while the loop is
// served, detached runs that leave nothing behind, and our own folder.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using quorbit::platform::SetupRun;
using quorbit::testing::read_file;
using quorbit::testing::wait_for_file;
using quorbit::testing::write_file;

namespace {

// Scripts, and the files they write as evidence, lie in one temporary folder per test. The scripts
// report what they see of their surroundings into files, and the test reads these once the run has
// ended.
class ProcessTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.file(name); }
  // Each call overwrites the same script.sh, so a test has one script at a time.
  std::string script(const std::string& text) const {
    write_file(path("script.sh"), text);
    return path("script.sh");
  }
  // With WNOHANG, waitpid gives 0 while a child still runs and a process id for one that has ended
  // unreaped. Only -1 with ECHILD means that there is no child of either kind.
  static bool no_children_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

  quorbit::testing::TempFolder folder_;
};

// Serves "events": returns early twice, as a loop may, then creates the file
// the script waits for and blocks until the descriptor is readable.
class EventLoopStandIn : public quorbit::platform::EventLoop {
 public:
  explicit EventLoopStandIn(std::string event_file) : event_file_(std::move(event_file)) {}
  // The first two returns come with nothing to read, so the caller must look again and not take a
  // return for the end of the run. The script can end only after the third call has written its
  // file.
  void wait_until_readable(int fd) override {
    if (++calls < 3) return;
    write_file(event_file_, "served");
    pollfd watched{fd, POLLIN, 0};
    // poll gives -1 when a signal interrupts it, so the wait is taken up again.
    while (poll(&watched, 1, -1) < 0) {
    }
  }
  int calls = 0;

 private:
  std::string event_file_;
};

TEST_F(ProcessTest, SetupRunGivesTheScriptsExitStatus) {
  const struct {
    const char* text;
    // A run ended by a signal is expected as 128 plus the signal's number, as shells report it:
    // SIGKILL is 9, which gives 137. An empty script counts as success.
    int status;
  } cases[] = {{"exit 0\n", 0}, {"exit 5\n", 5}, {"kill -9 $$\n", 128 + 9}, {"", 0}};
  for (const auto& c : cases) {
    SetupRun run = quorbit::platform::run_setup_and_wait(script(c.text), nullptr);
    EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << c.text;
    EXPECT_EQ(run.exit_status, c.status) << c.text;
  }
  EXPECT_TRUE(no_children_left());
}

TEST_F(ProcessTest, SetupRunServesTheLoopAndReturnsOnlyAfterTheEnd) {
  EventLoopStandIn loop(path("event"));
  // "ended" is written just before the exit, so finding it after the return shows that the call
  // waited for the script's end and not merely for the event.
  std::string text = "while [ ! -e '" + path("event") + "' ]; do sleep 0.01; done\n"
                     "echo ended > '" + path("ended") + "'\nexit 3\n";
  SetupRun run = quorbit::platform::run_setup_and_wait(script(text), &loop);
  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_GE(loop.calls, 3);
  EXPECT_EQ(read_file(path("ended")), "ended\n");
  EXPECT_TRUE(no_children_left());
}

TEST_F(ProcessTest, SetupRunIsHiddenAndInheritsNothing) {
  // Without O_CLOEXEC the descriptor would survive exec, so the runner itself has to keep it from
  // the script. The script looks for this very number under /proc/$$/fd.
  int inherited = open(path("script.sh").c_str(), O_WRONLY | O_CREAT, 0644);  // no O_CLOEXEC
  ASSERT_GE(inherited, 0);
  // cat returns only at end of file, so the script would hang on an open input. /dev/tty can be
  // opened only with a controlling terminal, and field 6 of /proc/$$/stat is the session.
  std::string text = "cat > '" + path("input") + "'\n"
                     "tty > '" + path("tty") + "'\n"
                     "(: < /dev/tty) 2>/dev/null || echo none > '" + path("terminal") + "'\n"
                     "cut -d' ' -f6 /proc/$$/stat > '" + path("session") + "'\n"
                     "[ -e /proc/$$/fd/" + std::to_string(inherited) + " ] && echo open > '" +
                     path("inherited") + "'\nexit 0\n";
  SetupRun run = quorbit::platform::run_setup_and_wait(script(text), nullptr);
  close(inherited);
  ASSERT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(read_file(path("input")), "");
  EXPECT_EQ(read_file(path("tty")), "not a tty\n");
  EXPECT_EQ(read_file(path("terminal")), "none\n");
  EXPECT_NE(std::stol(read_file(path("session"))), static_cast<long>(getsid(0)));
  EXPECT_FALSE(fs::exists(path("inherited")));
}

TEST_F(ProcessTest, SetupScriptThatCannotBeRunIsNotStarted) {
  // folder.sh exists, so a check for existence alone would let it through.
  fs::create_directory(path("folder.sh"));
  for (const std::string& bad : {path("gone.sh"), path("folder.sh")}) {
    EventLoopStandIn loop(path("event"));
    SetupRun run = quorbit::platform::run_setup_and_wait(bad, &loop);
    EXPECT_EQ(run.outcome, SetupRun::Outcome::not_started) << bad;
    EXPECT_NE(run.problem.find(bad), std::string::npos) << run.problem;
    // With no run to wait for, the loop must not be entered at all.
    EXPECT_EQ(loop.calls, 0);
  }
  EXPECT_TRUE(no_children_left());
}

TEST_F(ProcessTest, DetachedRunStartsInItsFolderInASessionOfItsOwn) {
  fs::create_directory(path("maps"));
  // done.txt is written last: once it is there, the other files are complete and can be read
  // without waiting.
  std::string text = "pwd > pwd.txt\ncat > input.txt\n"
                     "cut -d' ' -f6 /proc/$$/stat > session.txt\n"
                     "echo done > done.txt\n";
  ASSERT_TRUE(quorbit::platform::start_detached(script(text), path("maps")));
  EXPECT_TRUE(no_children_left());  // nothing to reap, no zombie later
  EXPECT_EQ(wait_for_file(path("maps/done.txt")), "done\n");
  EXPECT_EQ(read_file(path("maps/pwd.txt")), path("maps") + "\n");
  EXPECT_EQ(read_file(path("maps/input.txt")), "");
  EXPECT_NE(std::stol(read_file(path("maps/session.txt"))), static_cast<long>(getsid(0)));
}

TEST_F(ProcessTest, DetachedRunThatCannotStartIsReported) {
  // The script is good here and only the working folder is missing, so the problem has to name the
  // folder.
  quorbit::Status no_folder = quorbit::platform::start_detached(script("exit 0\n"), path("gone"));
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.problem().find(path("gone")), std::string::npos) << no_folder.problem();

  quorbit::Status no_script = quorbit::platform::start_detached(path("gone.sh"), path(""));
  ASSERT_FALSE(no_script);
  EXPECT_NE(no_script.problem().find("gone.sh"), std::string::npos) << no_script.problem();
  EXPECT_TRUE(no_children_left());
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  quorbit::platform::ProgramFolder program = quorbit::platform::program_folder();
  ASSERT_TRUE(program.status) << program.status.problem();
  // Both sides are made canonical, so a symbolic link on the way to the folder makes no
  // difference.
  EXPECT_EQ(fs::canonical(program.folder), fs::canonical(QUORBIT_TEST_FOLDER));
}

}  // namespace
