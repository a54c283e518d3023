// Files by UTF-8 path and complete-or-nothing output.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorbit::platform {

namespace {

#ifdef _WIN32
using windows::is_ascii;
using windows::widen;

// Empty on success, else why the move failed. MoveFileEx reports through
// GetLastError, not errno.
std::string move_over(const std::string& from, const std::string& to) {
  BOOL moved;
  std::wstring wfrom, wto;
  if (!is_ascii(from) || !is_ascii(to)) {
    wfrom = widen(from);
    wto = widen(to);
  }
  if (wfrom.empty() || wto.empty())
    moved = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  else
    moved = MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING);
  return moved ? std::string() : windows::system_error_text(GetLastError());
}

// UTF-8 to a Windows code page, such as the console (OEM) one in which cmd
// reads batch files. False when a character has no place there.
bool to_code_page(const std::string& text, UINT code_page, std::string& converted) {
  if (is_ascii(text) || code_page == CP_UTF8) {
    converted = text;
    return true;
  }
  std::wstring wide = widen(text);
  if (wide.empty()) return false;
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
  if (n <= 0 || lost) return false;
  converted.assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                      static_cast<int>(wide.size()), converted.data(), n, nullptr, nullptr);
  return true;
}

void remove_path(const std::string& path) {
  std::wstring wide = is_ascii(path) ? std::wstring() : widen(path);
  if (wide.empty())
    DeleteFileA(path.c_str());
  else
    DeleteFileW(wide.c_str());
}
#else
std::string move_over(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : last_error_text();
}

void remove_path(const std::string& path) { std::remove(path.c_str()); }

// A plain open for reading waits for a writer when the path is a FIFO, for
// ever if none comes; O_NONBLOCK opens at once, and is dropped again so that
// reading works as usual.
std::FILE* open_for_reading(const std::string& path, const char* mode) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, mode);
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
#endif

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  std::string path = folder;
  path += kFolderSeparator;
  path += name;
  return path;
}

std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  if (!is_ascii(path)) {
    std::wstring wide = widen(path);
    std::wstring wide_mode = widen(mode);
    if (!wide.empty()) return _wfopen(wide.c_str(), wide_mode.c_str());
  }
#else
  if (mode[0] == 'r' && !std::strchr(mode, '+')) return open_for_reading(path, mode);
#endif
  return std::fopen(path.c_str(), mode);
}

bool same_file(const std::string& path, const std::string& other) {
  if (other.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::u8path(path), std::filesystem::u8path(other), error);
}

PathKind path_kind(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(fs::u8path(path), error);
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
    return PathKind::missing;
  if (status.type() == fs::file_type::regular) return PathKind::regular_file;
  if (status.type() == fs::file_type::directory) return PathKind::folder;
  return PathKind::other;
}

std::string last_error_text() { return std::strerror(errno); }

std::string temporary_path(const std::string& final_path, const std::string& purpose) {
  return final_path + (purpose.empty() ? std::string() : "." + purpose) + ".part";
}

void remove_temporary(const std::string& final_path, const std::string& purpose) {
  remove_path(temporary_path(final_path, purpose));
}

namespace {

// Opens a temporary under its fixed name, first removing a file of that name
// that a killed run left.
#ifdef _WIN32
// A new file for "w", "wb" or "w+b", created with CREATE_NEW; null when the
// name is taken or the file cannot be made. The C runtime's own "w" asks for
// CREATE_ALWAYS, which Wine carries out as an ftruncate to 0 of the file it
// made, and ext4 then writes such a file out to disk in the close itself:
// a fifth of a second for each big map, and all of it for a scratch file
// that is deleted unread on disk.
std::FILE* create_new_file(const std::string& path, const char* mode) {
  const bool reading = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  std::wstring wide = widen(path);
  if (wide.empty()) return nullptr;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | (reading ? GENERIC_READ : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                 (reading ? _O_RDWR : _O_WRONLY) | (binary ? _O_BINARY : _O_TEXT));
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (!file) _close(fd);
  return file;
}
#endif

std::FILE* open_temporary(const std::string& path, const char* mode) {
  remove_path(path);
#ifdef _WIN32
  // A temporary that could not be removed is opened the usual way, which
  // replaces it or tells why it cannot.
  if (std::FILE* file = create_new_file(path, mode)) return file;
#endif
  return open_file(path, mode);
}

}  // namespace

OutputFile::OutputFile(std::string final_path, bool text_mode)
    : final_path_(std::move(final_path)), temp_path_(temporary_path(final_path_)) {
  stream_ = open_temporary(temp_path_, text_mode ? "w" : "wb");
  if (stream_) return;
  const std::string reason = last_error_text();
  // The system's reason ("Is a directory") would be about a name the user
  // never gave.
  if (path_kind(temp_path_) == PathKind::folder)
    open_status_ = Status::failure("Cannot create " + final_path_ + ": its temporary name " + temp_path_ +
                                   " is taken by a folder; move that folder away.");
  else
    open_status_ = Status::failure("Cannot create " + final_path_ + ": " + reason + ".");
}

OutputFile::~OutputFile() { discard(); }

std::FILE* OutputFile::binary_stream() {
#ifdef _WIN32
  if (stream_) {
    std::fflush(stream_);  // text written so far goes out as text
    _setmode(_fileno(stream_), _O_BINARY);
  }
#endif
  return stream_;
}

void OutputFile::discard() {
  if (stream_) std::fclose(stream_);
  if (stream_ || finished_) remove_path(temp_path_);
  stream_ = nullptr;
  finished_ = false;
}

Status OutputFile::finish() {
  if (finished_) return Status::success();
  if (!stream_) return open_status_.ok() ? Status::failure("Cannot write " + final_path_ + ": it was already closed.") : open_status_;
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  std::string reason = written ? std::string() : last_error_text();
  bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed) {
    if (reason.empty()) reason = last_error_text();
    remove_path(temp_path_);
    return Status::failure("Cannot write " + final_path_ + ": " + reason + ".");
  }
  finished_ = true;
  return Status::success();
}

Status OutputFile::commit() {
  if (Status done = finish(); !done) return done;
  finished_ = false;
  std::string why = move_over(temp_path_, final_path_);
  if (!why.empty()) {
    remove_path(temp_path_);
    return Status::failure("Cannot replace " + final_path_ + ": " + why + ".");
  }
  return Status::success();
}

ScratchFile::ScratchFile(const std::string& output_path, const std::string& purpose)
    : path_(temporary_path(output_path, purpose)) {
  stream_ = open_temporary(path_, "w+b");
  if (!stream_)
    open_status_ = Status::failure("Cannot create the scratch file " + path_ + ": " + last_error_text() + ".");
}

ScratchFile::~ScratchFile() {
  if (!stream_) return;
  std::fclose(stream_);
  remove_path(path_);
}

#ifdef _WIN32
namespace {

// `content` in `code_page`; a character that has no place there fails with
// "Cannot write <path>: " and `why`, followed by the code page.
Status in_code_page(const std::string& path, const std::string& content, UINT code_page,
                    const std::string& why, const std::string& after, std::string& converted) {
  if (!to_code_page(content, code_page, converted))
    return Status::failure("Cannot write " + path + ": " + why + " (code page " +
                           std::to_string(code_page) + ")" + after);
  return Status::success();
}

}  // namespace
#endif

Status StagedFiles::stage_text(const std::string& path, const std::string& content) {
  // Found now, while nothing is in place yet, rather than at the rename.
  if (path_kind(path) == PathKind::folder)
    return Status::failure("Cannot write " + path + ": a folder of that name is in the way.");
  auto out = std::make_unique<OutputFile>(path, true);
  if (!out->open_status()) return out->open_status();
  std::fwrite(content.data(), 1, content.size(), out->stream());
  Status written = out->finish();
  if (written) files_.push_back(std::move(out));
  return written;
}

Status StagedFiles::stage_script(const std::string& path, const std::string& content) {
#ifdef _WIN32
  std::string converted;
  Status fits = in_code_page(path, content, GetOEMCP(),
                             "the Windows command interpreter cannot read some characters of "
                             "the folder names in it",
                             ".", converted);
  return fits ? stage_text(path, converted) : fits;
#else
  return stage_text(path, content);
#endif
}

Status StagedFiles::stage_narrow_program_input(const std::string& path, const std::string& content) {
#ifdef _WIN32
  std::string converted;
  Status fits = in_code_page(path, content, GetACP(),
                             "Windows programs such as zarnbatch.exe cannot read some "
                             "characters of the file name in it",
                             "; please give the map a name without them.", converted);
  return fits ? stage_text(path, converted) : fits;
#else
  return stage_text(path, content);
#endif
}

Status StagedFiles::commit() {
  Status committed = Status::success();
  for (auto& file : files_) {
    if (!committed) break;
    committed = file->commit();
  }
  files_.clear();  // the ones not committed remove their temporaries
  return committed;
}

std::vector<std::string> StagedFiles::final_paths() const {
  std::vector<std::string> paths;
  for (const auto& file : files_) paths.push_back(file->final_path());
  return paths;
}

namespace {

#ifdef _WIN32
// What keeps the existing file at `path` from being replaced by a rename:
// the read-only attribute, or any open handle to it. Windows does not
// replace a file that is open, whatever sharing its opener allowed; an open
// that shares nothing fails for just those files.
Replaceable replaceable_on_windows(const std::string& path, DWORD attributes) {
  Replaceable result;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    result.status = Status::failure("Cannot replace " + path + ": it is read-only. Nothing was changed.");
    return result;
  }
  const std::wstring wide = is_ascii(path) ? std::wstring() : widen(path);
  HANDLE file = wide.empty() ? CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                             : CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return result;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return result;
  result.in_use = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  result.status = Status::failure(
      "Cannot replace " + path + ": " +
      (result.in_use ? std::string("another program has it open, such as a run still going on in this folder")
                     : windows::system_error_text(error)) +
      ". Nothing was changed.");
  return result;
}

DWORD file_attributes(const std::string& path) {
  const std::wstring wide = is_ascii(path) ? std::wstring() : widen(path);
  return wide.empty() ? GetFileAttributesA(path.c_str()) : GetFileAttributesW(wide.c_str());
}
#endif

Replaceable replaceable(const std::string& path) {
  Replaceable result;
  if (path_kind(path) == PathKind::folder) {
    result.status = Status::failure("Cannot replace " + path +
                                    ": a folder of that name is in the way. Nothing was changed.");
    return result;
  }
#ifdef _WIN32
  const DWORD attributes = file_attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return replaceable_on_windows(path, attributes);
#endif
  return result;
}

}  // namespace

Replaceable check_replaceable(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (Replaceable result = replaceable(path); !result.status) return result;
  return Replaceable{};
}

Status write_text_file(const std::string& path, const std::string& content) {
  StagedFiles file;
  Status staged = file.stage_text(path, content);
  return staged ? file.commit() : staged;
}

Status write_script_file(const std::string& path, const std::string& content) {
  StagedFiles file;
  Status staged = file.stage_script(path, content);
  return staged ? file.commit() : staged;
}

Status write_narrow_program_input(const std::string& path, const std::string& content) {
  StagedFiles file;
  Status staged = file.stage_narrow_program_input(path, content);
  return staged ? file.commit() : staged;
}

SharedFile link_or_copy(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  SharedFile shared;
  const std::string temp = temporary_path(to);
  remove_path(temp);
  std::error_code error;
  fs::create_hard_link(fs::u8path(from), fs::u8path(temp), error);
  shared.linked = !error;
  if (error) {
    error.clear();
    fs::copy_file(fs::u8path(from), fs::u8path(temp), fs::copy_options::overwrite_existing, error);
  }
  if (error) {
    remove_path(temp);
    shared.status = Status::failure("Cannot put " + from + " also at " + to + ": " +
                                    error.message() + ".");
    return shared;
  }
  if (std::string moved = move_over(temp, to); !moved.empty()) {
    remove_path(temp);
    shared.status = Status::failure("Cannot put " + from + " also at " + to + ": " + moved + ".");
  }
  return shared;
}

}  // namespace quorbit::platform
