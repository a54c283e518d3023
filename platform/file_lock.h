// An exclusive lock on a file name, held by the operating system for one
// process: released when the process ends, however it ends, so a killed
// holder never blocks the next one.
#pragma once

#include <string>

#include "platform/status.h"

namespace quorbit::platform {

class FileLock {
 public:
  enum class Outcome {
    held,    // this object holds the lock
    busy,    // another holder has it; nothing was changed
    failed,  // the lock file could not be made or locked; see problem()
  };

  // Takes the lock on `path` at once or not at all: never waits. The lock
  // file is created when missing and goes when the lock is released (on
  // Windows also when the holder is killed; on other systems the next holder
  // removes a file that a killed one left).
  explicit FileLock(std::string path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Outcome outcome() const { return outcome_; }
  // For failed: a sentence that names the lock file and the reason.
  const std::string& problem() const { return problem_; }

 private:
  void release();

  std::string path_;
  Outcome outcome_ = Outcome::failed;
  std::string problem_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace quorbit::platform
