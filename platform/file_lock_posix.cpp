// FileLock with flock(2). The lock belongs to the open file, so the kernel
// drops it when the process dies.
//
// The holder removes the lock file before it lets go, so that a clean run
// leaves nothing behind. Someone who opened the file just before that
// removal may then lock a name that no longer exists; such a lock is
// recognised (the name now leads to another file, or to none) and taken again.
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorbit::platform {

namespace {

bool names_this_file(const std::string& path, int fd) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {
  // Each round that loses the file to a leaving holder means another run
  // got through in between; a few rounds are plenty.
  for (int round = 0; round < 16; ++round) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
      problem_ = "Cannot create the lock file " + path_ + ": " + std::strerror(errno) + ".";
      return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) {
        outcome_ = Outcome::busy;
      } else {
        problem_ = "Cannot lock " + path_ + ": " + std::strerror(error) + ".";
      }
      return;
    }
    if (names_this_file(path_, fd)) {
      fd_ = fd;
      outcome_ = Outcome::held;
      return;
    }
    close(fd);
  }
  problem_ = "Cannot lock " + path_ + ": other runs keep taking it.";
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  unlink(path_.c_str());  // while still locked: see the top of the file
  close(fd_);
  fd_ = -1;
}

}  // namespace quorbit::platform
