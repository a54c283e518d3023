// FileLock with flock(2). The lock belongs to the open file, so the kernel
// drops it when the process dies.
//
// The holder removes the lock file before it lets go, so that a clean run
// leaves nothing behind. Someone who opened the file just before that
// removal may then lock a name that no longer exists; such a lock is
// recognised (the name now leads to another file, or to none) and taken again.
//
// A folder may be shared by several users, and a killed holder's file stays
// with its owner's permissions. So a new lock file may be read and written
// by everyone who may write in the folder, and a file that cannot be opened
// for writing is opened for reading: flock locks through either.
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorbit::platform {

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool names_this_file(const std::string& path, int fd) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The read and write permissions of the file's folder, for the file: the
// umask of whoever made it first must not keep the folder's other users out.
void share_like_folder(const std::string& path, int fd) {
  struct stat folder {};
  if (stat(folder_of(path).c_str(), &folder) != 0) return;
  fchmod(fd, (folder.st_mode & 0666) | 0600);
}

// Opens the lock file, making it when missing; -1 with errno set on failure.
int open_lock_file(const std::string& path) {
  // The file may go between the two opens, as its holder leaves.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (fd >= 0) {
      share_like_folder(path, fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open(path.c_str(), O_RDWR | kOpenFlags);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {
  // Each round that loses the file to a leaving holder means another run
  // got through in between; a few rounds are plenty.
  for (int round = 0; round < 16; ++round) {
    const int fd = open_lock_file(path_);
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
