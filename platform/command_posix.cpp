// A program run without a shell, its two outputs read through pipes as they
// come (so that neither fills up while the other is read), within a time
// limit after which it is killed. A pipe that closes at exec tells whether
// the program started.
#include "platform/command.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorbit::platform {

namespace {

// Leaves -1 behind, so a second close of the same descriptor does nothing, and the read loop in
// run_command can tell a finished pipe by its negative value.
void close_quietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child, after fork: only async-signal-safe calls.
[[noreturn]] void exec_program(char* const* argv, int out_fd, int err_fd, int report_fd) {
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  // The copies made by dup2 do not carry O_CLOEXEC, so the standard descriptors stay open across
  // the exec while the pipe ends themselves close.
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  execvp(argv[0], argv);
  int error = errno;
  // Reached only when execvp failed: the parent takes a whole int on this pipe as the errno of the
  // failure.
  ssize_t ignored = write(report_fd, &error, sizeof error);
  (void)ignored;
  // _exit rather than exit, which would flush the stdio buffers copied from the parent a second
  // time.
  _exit(127);
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

CommandOutput run_command(const std::vector<std::string>& arguments, int limit_seconds) {
  CommandOutput output;
  if (arguments.empty() || arguments[0].empty()) {
    output.status = Status::failure("No program was given to run.");
    output.not_found = true;
    return output;
  }
  const std::string& program = arguments[0];
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0) {
    output.status = Status::failure(program + " could not be run: " + std::strerror(errno) + ".");
    // Pipes not yet made still hold -1 and are skipped.
    for (int* fds : {out_pipe, err_pipe, report}) {
      close_quietly(fds[0]);
      close_quietly(fds[1]);
    }
    return output;
  }
  pid_t pid = fork();
  if (pid == 0) exec_program(argv.data(), out_pipe[1], err_pipe[1], report[1]);
  // Saved before the closes below, which may change errno.
  int fork_error = errno;
  // The parent must give up its write ends: while it held them, the reads below would never see
  // end of file.
  close_quietly(out_pipe[1]);
  close_quietly(err_pipe[1]);
  close_quietly(report[1]);
  if (pid < 0) {
    output.status = Status::failure(program + " could not be run: " + std::strerror(fork_error) + ".");
    close_quietly(out_pipe[0]);
    close_quietly(err_pipe[0]);
    close_quietly(report[0]);
    return output;
  }
  int exec_error = 0;
  ssize_t got;
  // Blocks until the child's exec closes the pipe (0 bytes, started) or an errno arrives (not
  // started).
  do {
    got = read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  close_quietly(report[0]);
  bool started = got != static_cast<ssize_t>(sizeof exec_error);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  bool timed_out = false;
  while (started && (out_pipe[0] >= 0 || err_pipe[0] >= 0)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // poll ignores a negative descriptor and sets its revents to 0, so a closed pipe drops out
    // while the other is still read.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_pipe[0] : err_pipe[0];
      // A hang-up can come with data still in the pipe, so it is read until read returns 0.
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? output.out : output.err).append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        close_quietly(fd);
    }
  }
  close_quietly(out_pipe[0]);
  close_quietly(err_pipe[0]);
  int status = 0;
  // Also done when the exec failed, or the child would stay a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!started) {
    // Other reasons, such as EACCES, fail with not_found left false.
    output.not_found = exec_error == ENOENT;
    output.status = Status::failure(program + " could not be run: " + std::strerror(exec_error) + ".");
    return output;
  }
  output.exit_status = exit_status_of(status);
  // Output read before the limit stays in the result.
  if (timed_out)
    output.status = Status::failure(program + " did not answer within " +
                                    std::to_string(limit_seconds) + " seconds.");
  return output;
}

}  // namespace quorbit::platform
