// Files by UTF-8 path, and output that appears under its final name only
// when it is complete.
#pragma once

#include <cstdio>
#include <string>

#include "platform/status.h"

namespace quorbit::platform {

// The separator that this platform puts between a folder and a file name.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// folder + separator + name. A folder that is a drive ("C:") still gets the
// separator, which names the drive's root.
std::string join_path(const std::string& folder, const std::string& name);

// fopen for a UTF-8 path (wide-character API on Windows). Null on failure,
// with errno set.
std::FILE* open_file(const std::string& path, const char* mode);

// A short description of the last error (errno), such as "Permission denied".
std::string last_error_text();

// Writes a file under a temporary name beside `final_path`; commit() moves it
// over the final name, replacing an older file only once the new one is
// complete. Without a successful commit the temporary file is removed and
// any older file of the final name is left as it was.
class OutputFile {
 public:
  // `text_mode` writes "\n" as CR LF on Windows, as every text file should.
  OutputFile(std::string final_path, bool text_mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Failure names the file and the reason; stream() is then null.
  const Status& open_status() const { return open_status_; }
  std::FILE* stream() const { return stream_; }
  const std::string& final_path() const { return final_path_; }

  // Flushes, closes and renames; any write error seen on the stream fails it.
  Status commit();

 private:
  void discard();

  std::string final_path_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
  Status open_status_ = Status::success();
};

// Writes `content` as the whole of the file at `path` (text mode) through an
// OutputFile, so a failure leaves no partial file.
Status write_text_file(const std::string& path, const std::string& content);

// Like write_text_file, for a script that the system's command interpreter
// reads. On Windows cmd reads a batch file in the console code page, not in
// UTF-8, so the text is written in that code page; a character that has no
// place in it fails, naming the file, as cmd could not find that folder.
Status write_script_file(const std::string& path, const std::string& content);

// Like write_text_file, for an input file whose lines name files for a
// narrow-character program, such as the model builder's batch program. On
// Windows such a program opens names in the ANSI code page (GetACP), so the
// text is written in that code page; a character that has no place in it
// fails, naming the file, as the program could not open that file.
Status write_narrow_program_input(const std::string& path, const std::string& content);

}  // namespace quorbit::platform
