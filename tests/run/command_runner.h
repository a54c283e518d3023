// Runs a built program as a script would, with its standard streams in
// files, for the tests of quorbit-prepare.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace quorbit::run {

struct Outcome {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Starts `program` with `arguments`, standard input read from the file `in`
// and standard output and error written to the files `out` and `err`;
// returns without waiting.
inline pid_t start_command(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& in, const std::string& out, const std::string& err) {
  pid_t child = fork();
  if (child == 0) {
    int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                 open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int i = 0; i < 3; ++i) dup2(fds[i], i);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  return child;
}

// Waits for a command started by start_command and reads what it wrote.
inline Outcome finish_command(pid_t child, const std::string& out, const std::string& err) {
  Outcome outcome;
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = testing::read_file(out);
  outcome.err = testing::read_file(err);
  return outcome;
}

}  // namespace quorbit::run
