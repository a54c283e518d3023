// FileLock on Windows: the lock file is opened with no sharing at all, so a
// second open fails with a sharing violation, and deleted when its handle is
// closed. Windows closes the handles of a process that ends or is killed,
// so the lock and its file never outlive the holder.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace quorbit::platform {

FileLock::FileLock(std::string path) : path_(std::move(path)) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE handle;
  if (windows::is_ascii(path_)) {
    handle = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         flags, nullptr);
  } else {
    handle = CreateFileW(windows::widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, flags, nullptr);
  }
  if (handle != INVALID_HANDLE_VALUE) {
    handle_ = handle;
    outcome_ = Outcome::held;
    return;
  }
  const DWORD error = GetLastError();
  // A lock file whose holder is closing it is still there but cannot be
  // opened (access denied): that holder is only now leaving.
  const bool still_there =
      GetFileAttributesW(windows::widen(path_).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && still_there)) {
    outcome_ = Outcome::busy;
    return;
  }
  problem_ = "Cannot create the lock file " + path_ + ": " + windows::system_error_text(error) + ".";
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (!handle_) return;
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace quorbit::platform
