// A benchmark round in a child process of its own: each round then starts
// from a fresh process, so the peak resident memory it reports is its own
// and not the largest of every round before it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>

namespace quorbit::bench {

// Runs `work` in a forked child and returns its Round, passed back through a
// pipe. Round is plain data with a `bool ok`, which is false when the child
// could not be started or did not report.
template <typename Round, typename Work>
Round in_child(const Work& work) {
  static_assert(std::is_trivially_copyable_v<Round>, "a Round crosses a pipe as bytes");
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Round r = work();
    _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  Round r;
  if (read(fds[0], &r, sizeof r) != sizeof r) r.ok = false;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace quorbit::bench
