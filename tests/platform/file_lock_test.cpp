// The lock that keeps two preparations of one identifier apart: refused to a
// second holder, in this process or another, and free again once its holder
// lets go or is killed, with no lock file left behind.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/test_files.h"

namespace {

using quorbit::platform::FileLock;
using Outcome = quorbit::platform::FileLock::Outcome;

// The holder's side: takes the lock named in QUORBIT_TEST_LOCK, then makes
// the file QUORBIT_TEST_LOCK_HELD and waits to be killed.
constexpr char kLockVariable[] = "QUORBIT_TEST_LOCK";
constexpr char kHeldVariable[] = "QUORBIT_TEST_LOCK_HELD";

[[noreturn]] void hold_until_killed(const std::string& lock_path, const std::string& held) {
  FileLock lock(lock_path);
  quorbit::testing::write_file(held, lock.outcome() == Outcome::held ? "held" : "not held");
  for (;;) {
#ifdef _WIN32
    Sleep(1000);
#else
    pause();
#endif
  }
}

// Another process that holds the lock until kill() ends it.
class LockHolder {
 public:
  LockHolder(const std::string& lock_path, const std::string& held) {
#ifdef _WIN32
    SetEnvironmentVariableA(kLockVariable, lock_path.c_str());
    SetEnvironmentVariableA(kHeldVariable, held.c_str());
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=LockHolderProcess.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // none: its report would mix with this one's
    PROCESS_INFORMATION info{};
    started_ = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info) != 0;
    SetEnvironmentVariableA(kLockVariable, nullptr);
    SetEnvironmentVariableA(kHeldVariable, nullptr);
    if (started_) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
#else
    pid_ = fork();
    if (pid_ == 0) hold_until_killed(lock_path, held);
    started_ = pid_ > 0;
#endif
  }
  ~LockHolder() { kill(); }

  bool started() const { return started_; }

  // Ends the holder as a crash would, and waits until it is gone.
  void kill() {
#ifdef _WIN32
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
    process_ = nullptr;
#else
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
#endif
  }

 private:
  bool started_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
};

#ifdef _WIN32
// Runs only as the holder that the Windows test starts.
TEST(LockHolderProcess, HoldsTheLockUntilKilled) {
  const char* lock_path = std::getenv(kLockVariable);
  const char* held = std::getenv(kHeldVariable);
  if (!lock_path || !held) GTEST_SKIP() << "run by FileLock.AnotherProcessHoldsItUntilKilled";
  hold_until_killed(lock_path, held);
}
#endif

TEST(FileLock, SecondHolderIsRefusedAndTheFileGoesWithTheFirst) {
  quorbit::testing::TempFolder folder;
  const std::string path = folder.file("run1.quorbit-lock");
  {
    FileLock first(path);
    ASSERT_EQ(first.outcome(), Outcome::held) << first.problem();
    FileLock second(path);
    EXPECT_EQ(second.outcome(), Outcome::busy);
    EXPECT_EQ(second.problem(), "");
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{});
  FileLock again(path);
  EXPECT_EQ(again.outcome(), Outcome::held);
}

TEST(FileLock, FolderThatIsMissingIsNamed) {
  quorbit::testing::TempFolder folder;
  const std::string path = folder.file("gone/run1.quorbit-lock");
  FileLock lock(path);
  EXPECT_EQ(lock.outcome(), Outcome::failed);
  EXPECT_EQ(lock.problem().rfind("Cannot create the lock file " + path + ": ", 0), 0u) << lock.problem();
}

TEST(FileLock, AnotherProcessHoldsItUntilKilled) {
  quorbit::testing::TempFolder folder;
  const std::string path = folder.file("run1.quorbit-lock");
  LockHolder holder(path, folder.file("held"));
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(quorbit::testing::wait_for_file(folder.file("held")), "held");

  EXPECT_EQ(FileLock(path).outcome(), Outcome::busy);
  holder.kill();
  {
    FileLock after(path);
    EXPECT_EQ(after.outcome(), Outcome::held) << after.problem();
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"held"});
}

#ifndef _WIN32
// A folder shared by several users: whoever can write in it can use its
// lock files, whoever made them, and a killed holder's file does not keep
// the others out.

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr uid_t kFirstUser = 65533;  // the user whose run was killed

mode_t permissions(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The lock's outcome (and problem) as kOtherUser, in a process of its own.
std::string outcome_as_other_user(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string said = "cannot become the other user";
    if (setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0) {
      FileLock lock(path);
      said = lock.outcome() == Outcome::held ? "held" : lock.outcome() == Outcome::busy ? "busy" : lock.problem();
    }
    if (write(out[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  waitpid(child, nullptr, 0);
  return said;
}

TEST(FileLockSharedFolder, ANewLockFileIsOpenToTheFoldersWriters) {
  const struct {
    mode_t folder;
    mode_t file;
  } cases[] = {{0777, 0666}, {01777, 0666}, {0775, 0664}, {0755, 0644}, {0700, 0600}};
  for (const auto& c : cases) {
    quorbit::testing::TempFolder folder;
    chmod(folder.str().c_str(), c.folder);
    const std::string path = folder.file("run1.quorbit-lock");
    FileLock lock(path);
    ASSERT_EQ(lock.outcome(), Outcome::held) << lock.problem();
    EXPECT_EQ(permissions(path), c.file) << std::oct << c.folder;
  }
}

TEST(FileLockSharedFolder, AKilledHoldersFileOfAnotherUserIsTakenAndAHeldOneIsBusy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const struct {
    mode_t folder;
    bool held_by_first_user;
    std::string outcome;
    std::vector<std::string> left;  // in the folder afterwards
  } cases[] = {
      {0777, false, "held", {}},
      // The sticky bit keeps others from removing the file; it stays, and
      // is taken again by the next run.
      {01777, false, "held", {"run1.quorbit-lock"}},
      {0777, true, "busy", {}},
  };
  for (const auto& c : cases) {
    quorbit::testing::TempFolder folder;
    ASSERT_EQ(chmod(folder.str().c_str(), c.folder), 0);
    const std::string path = folder.file("run1.quorbit-lock");
    // As an older Quorbit or a umask of 022 left it: the others may only read.
    quorbit::testing::write_file(path, "");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chown(path.c_str(), kFirstUser, kFirstUser), 0);
    std::optional<FileLock> first;
    if (c.held_by_first_user) first.emplace(path);  // root stands in for that user
    ASSERT_EQ(permissions(folder.str()), c.folder) << "the test folder's parents must let others in";

    EXPECT_EQ(outcome_as_other_user(path), c.outcome) << std::oct << c.folder;
    if (!c.held_by_first_user) {
      EXPECT_EQ(outcome_as_other_user(path), c.outcome) << "again";
    }
    first.reset();
    EXPECT_EQ(folder.entries(), c.left) << std::oct << c.folder;
  }
}
#endif

}  // namespace
