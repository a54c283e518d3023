// Process services on POSIX systems (Linux): our own folder from
// /proc/self/exe, the setup run waited for through a pidfd that the window's
// event loop watches, and the complete run detached in a session of its own.
//
// Both runs start /bin/sh with the script, in a new session (no terminal),
// with standard input, output and error on /dev/null: the scripts redirect
// what the batch program reads and writes. Every other descriptor is closed
// at exec, so no run keeps this program's window connection open. A pipe
// that closes at exec tells the parent whether the exec happened.
#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorbit::platform {

namespace {

constexpr char kShell[] = "/bin/sh";

std::string errno_text(int error) { return std::strerror(error); }

// What a child reports through the exec pipe before it gives up.
struct ChildFailure {
  int stage = 0;  // one of the Stage values
  int error = 0;
};
enum Stage { kFork = 1, kFolder = 2, kExec = 3 };

// Returns the file descriptors of a pipe whose ends close at exec.
bool make_exec_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

[[noreturn]] void report_and_exit(int fd, int stage) {
  ChildFailure failure{stage, errno};
  ssize_t ignored = write(fd, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// In the child, after fork: only async-signal-safe calls.
void mark_descriptors_close_on_exec() {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In the child: hidden, terminal-less start of the shell on the script.
[[noreturn]] void exec_script(const char* script, int null_fd, int report_fd) {
  dup2(null_fd, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  dup2(null_fd, STDERR_FILENO);
  mark_descriptors_close_on_exec();
  char shell_name[] = "sh";
  char* const arguments[] = {shell_name, const_cast<char*>(script), nullptr};
  execv(kShell, arguments);
  report_and_exit(report_fd, kExec);
}

// Reads the child's report; false with `failure` set when it did not exec.
bool child_reached_exec(int read_fd, ChildFailure& failure) {
  ssize_t got;
  do {
    got = read(read_fd, &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  return got != static_cast<ssize_t>(sizeof failure);
}

std::string start_problem(const std::string& script, const ChildFailure& failure,
                          const std::string& folder) {
  if (failure.stage == kFolder)
    return "The script " + script + " could not be started in " + folder + ": " +
           errno_text(failure.error) + ".";
  return "The script " + script + " could not be started: " + errno_text(failure.error) + ".";
}

// Why the script cannot be run by the shell; empty when it can.
std::string script_problem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0)
    return "The script " + path + " could not be started: " + errno_text(errno) + ".";
  if (!S_ISREG(info.st_mode)) return "The script " + path + " could not be started: it is not a file.";
  return std::string();
}

int open_null() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

pid_t wait_for(pid_t pid, int& status, int flags) {
  pid_t done;
  do {
    done = waitpid(pid, &status, flags);
  } while (done < 0 && errno == EINTR);
  return done;
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A descriptor that becomes readable when `pid` ends; -1 where the kernel
// has no pidfd.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Waits for the script's process, serving the window meanwhile when a loop
// is given. Without a pidfd the wait blocks without serving.
SetupRun wait_for_setup(pid_t pid, EventLoop* loop) {
  SetupRun run;
  int status = 0;
  int pidfd = loop ? open_pidfd(pid) : -1;
  pid_t done = 0;
  if (pidfd >= 0) {
    // A wake-up before the end (the loop may return early) waits again.
    while ((done = wait_for(pid, status, WNOHANG)) == 0) loop->wait_until_readable(pidfd);
    close(pidfd);
  } else {
    done = wait_for(pid, status, 0);
  }
  if (done < 0) {
    run.outcome = SetupRun::Outcome::wait_failed;
    run.problem = "The wait for the setup run failed: " + errno_text(errno) + ".";
    return run;
  }
  run.outcome = SetupRun::Outcome::ended;
  run.exit_status = exit_status_of(status);
  return run;
}

SetupRun not_started(const std::string& problem) {
  SetupRun run;
  run.outcome = SetupRun::Outcome::not_started;
  run.problem = problem;
  return run;
}

// A child forked to start a script: its process and the read end of the
// pipe on which it reports a failure before exec; `problem` instead when
// the pipe, /dev/null or the fork failed.
struct ForkedStart {
  pid_t pid = -1;
  int report = -1;
  std::string problem;
};

// What every start does first: the exec pipe, /dev/null for the child's
// standard streams, and the fork. In the child, `child` is given /dev/null
// and the pipe's write end, and must exec or exit.
template <typename Child>
ForkedStart fork_for_script(const std::string& script_path, const Child& child) {
  ForkedStart started;
  int report[2];
  if (!make_exec_pipe(report)) {
    started.problem =
        "The script " + script_path + " could not be started: " + errno_text(errno) + ".";
    return started;
  }
  int null_fd = open_null();
  pid_t pid = null_fd < 0 ? -1 : fork();
  if (pid == 0) {
    child(null_fd, report[1]);
    _exit(127);  // not reached: the child execs or exits
  }
  int start_error = errno;
  close(report[1]);
  close_quietly(null_fd);
  if (pid < 0) {
    close(report[0]);
    started.problem =
        "The script " + script_path + " could not be started: " + errno_text(start_error) + ".";
    return started;
  }
  started.pid = pid;
  started.report = report[0];
  return started;
}

// Reads and closes the child's report; false with `failure` set when it
// did not exec.
bool reached_exec(const ForkedStart& started, ChildFailure& failure) {
  bool execed = child_reached_exec(started.report, failure);
  close(started.report);
  return execed;
}

}  // namespace

ProgramFolder program_folder() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return ProgramFolder{
          Status::failure("Cannot find this program's own folder: " + errno_text(errno) + "."),
          std::string()};
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      return ProgramFolder{Status::success(), path.substr(0, path.find_last_of('/'))};
    }
    buffer.resize(buffer.size() * 2);  // the path may have been cut: try again
  }
}

SetupRun run_setup_and_wait(const std::string& script_path, EventLoop* loop) {
  std::string problem = script_problem(script_path);
  if (!problem.empty()) return not_started(problem);
  const ForkedStart started = fork_for_script(script_path, [&](int null_fd, int report) {
    setsid();
    exec_script(script_path.c_str(), null_fd, report);
  });
  if (!started.problem.empty()) return not_started(started.problem);
  ChildFailure failure;
  if (!reached_exec(started, failure)) {
    int ignored;
    wait_for(started.pid, ignored, 0);
    return not_started(start_problem(script_path, failure, std::string()));
  }
  return wait_for_setup(started.pid, loop);
}

Status start_detached(const std::string& script_path, const std::string& working_folder) {
  std::string problem = script_problem(script_path);
  if (!problem.empty()) return Status::failure(problem);
  // An empty folder is the root, as join_path has it.
  const std::string folder = working_folder.empty() ? "/" : working_folder;
  const ForkedStart started = fork_for_script(script_path, [&](int null_fd, int report) {
    // The middle child leads a new session and leaves at once, so the run
    // is adopted by init: no zombie here, and no terminal can be regained.
    setsid();
    pid_t run = fork();
    if (run < 0) report_and_exit(report, kFork);
    if (run > 0) _exit(0);
    if (chdir(folder.c_str()) != 0) report_and_exit(report, kFolder);
    exec_script(script_path.c_str(), null_fd, report);
  });
  if (!started.problem.empty()) return Status::failure(started.problem);
  int ignored;
  wait_for(started.pid, ignored, 0);
  ChildFailure failure;
  if (!reached_exec(started, failure))
    return Status::failure(start_problem(script_path, failure, folder));
  return Status::success();
}

WatchedStart start_watched(const std::string& script_path, const std::string& working_folder) {
  WatchedStart started;
  std::string problem = script_problem(script_path);
  if (!problem.empty()) {
    started.status = Status::failure(problem);
    return started;
  }
  const std::string folder = working_folder.empty() ? "/" : working_folder;
  const ForkedStart forked = fork_for_script(script_path, [&](int null_fd, int report) {
    setsid();
    if (chdir(folder.c_str()) != 0) report_and_exit(report, kFolder);
    exec_script(script_path.c_str(), null_fd, report);
  });
  if (!forked.problem.empty()) {
    started.status = Status::failure(forked.problem);
    return started;
  }
  ChildFailure failure;
  if (!reached_exec(forked, failure)) {
    int ignored;
    wait_for(forked.pid, ignored, 0);
    started.status = Status::failure(start_problem(script_path, failure, folder));
    return started;
  }
  started.run = std::make_unique<WatchedRun>(static_cast<std::intptr_t>(forked.pid));
  return started;
}

StartedProcess start_detached_process(const std::string& script_path,
                                      const std::string& working_folder) {
  StartedProcess started;
  std::string problem = script_problem(script_path);
  if (!problem.empty()) {
    started.status = Status::failure(problem);
    return started;
  }
  const std::string folder = working_folder.empty() ? "/" : working_folder;
  // The middle child writes the run's process id here before it leaves.
  int id_pipe[2];
  if (!make_exec_pipe(id_pipe)) {
    started.status = Status::failure("The script " + script_path + " could not be started: " +
                                     errno_text(errno) + ".");
    return started;
  }
  const ForkedStart forked = fork_for_script(script_path, [&](int null_fd, int report) {
    // The middle child hands over the run's id and leaves at once, so the
    // run is adopted by init; the run leads a session and process group of
    // its own, which stop_process_group signals whole.
    close(id_pipe[0]);
    pid_t run = fork();
    if (run < 0) report_and_exit(report, kFork);
    if (run > 0) {
      ssize_t ignored = write(id_pipe[1], &run, sizeof run);
      (void)ignored;
      _exit(0);
    }
    setsid();
    if (chdir(folder.c_str()) != 0) report_and_exit(report, kFolder);
    exec_script(script_path.c_str(), null_fd, report);
  });
  close(id_pipe[1]);
  if (!forked.problem.empty()) {
    close(id_pipe[0]);
    started.status = Status::failure(forked.problem);
    return started;
  }
  int ignored;
  wait_for(forked.pid, ignored, 0);
  pid_t run = 0;
  ssize_t got;
  do {
    got = read(id_pipe[0], &run, sizeof run);
  } while (got < 0 && errno == EINTR);
  close(id_pipe[0]);
  ChildFailure failure;
  if (!reached_exec(forked, failure)) {
    started.status = Status::failure(start_problem(script_path, failure, folder));
  } else if (got != static_cast<ssize_t>(sizeof run) || run <= 0) {
    started.status = Status::failure("The script " + script_path +
                                     " was started, but its process id could not be read.");
  } else {
    started.pid = run;
  }
  return started;
}

bool process_alive(std::int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; its parent has only not collected it yet. The state
  // is the word after the parenthesised command name in /proc/<pid>/stat.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::string::size_type close_paren = line.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= line.size() ||
         line[close_paren + 2] != 'Z';
}

// Field 22 of /proc/<pid>/stat is the start in clock ticks after boot;
// /proc/stat's "btime" is the boot in whole seconds since the epoch.
std::optional<std::int64_t> process_start_ms(std::int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  std::string::size_type close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close_paren + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number < 22) continue;
    std::ifstream system_stat("/proc/stat");
    std::string key;
    long long boot = -1;
    while (system_stat >> key)
      if (key == "btime" && system_stat >> boot) break;
    long ticks = sysconf(_SC_CLK_TCK);
    if (boot < 0 || ticks <= 0) return std::nullopt;
    return boot * 1000 + std::stoll(field) * 1000 / ticks;
  }
  return std::nullopt;
}

Status stop_process_group(std::int64_t pid) {
  if (pid <= 1 || pid > INT_MAX)
    return Status::failure("There is no process " + std::to_string(pid) + " to stop.");
  if (kill(-static_cast<pid_t>(pid), SIGTERM) == 0 || errno == ESRCH) return Status::success();
  return Status::failure("The run (process " + std::to_string(pid) + ") could not be stopped: " +
                         errno_text(errno) + ".");
}

// An unreaped run stays a child until this program ends; init then adopts
// and reaps it, so nothing is done here.
WatchedRun::~WatchedRun() = default;

std::int64_t WatchedRun::process_id() const { return static_cast<std::int64_t>(process_); }

RunCheck WatchedRun::check() {
  if (ended_) return last_;
  int status = 0;
  pid_t done = wait_for(static_cast<pid_t>(process_), status, WNOHANG);
  if (done == 0) return last_;
  ended_ = true;
  if (done < 0) {
    last_.state = RunCheck::State::lost;
    last_.problem = "Lost track of the complete run: " + errno_text(errno) + ".";
  } else {
    last_.state = RunCheck::State::ended;
    last_.exit_status = exit_status_of(status);
  }
  return last_;
}

}  // namespace quorbit::platform
