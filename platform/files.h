// Files by UTF-8 path, and output that appears under its final name only
// when it is complete.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
// with errno set. Opening for reading never waits: a FIFO without a writer
// opens at once (and reads as empty) instead of blocking for ever.
std::FILE* open_file(const std::string& path, const char* mode);

// What lies at a path (symbolic links followed), so that a pipe, a device
// or a folder can be refused before it is opened.
enum class PathKind { missing, regular_file, folder, other };
PathKind path_kind(const std::string& path);

// True when both paths name one existing file (by links too), so that an
// output that would take the place of an input can be refused; false when
// `other` is empty.
bool same_file(const std::string& path, const std::string& other);

// A short description of the last error (errno), such as "Permission denied".
std::string last_error_text();

// The temporary name of a file on its way to `final_path`: the same for every
// run, so that a run which was killed before it could clean up leaves at most
// one such file per output, which the next run for that output replaces.
// `purpose` tells apart several temporaries of one output ("" for the output
// itself).
std::string temporary_path(const std::string& final_path, const std::string& purpose = "");

// Removes a temporary of `final_path` that a killed run may have left, for a
// run that does not need that temporary this time.
void remove_temporary(const std::string& final_path, const std::string& purpose);

// Writes a file under its temporary name beside `final_path`; commit() moves
// it over the final name, replacing an older file only once the new one is
// complete. Without a successful commit the temporary file is removed and
// any older file of the final name is left as it was.
class OutputFile {
 public:
  // What "\n" becomes in a file written in text mode.
#ifdef _WIN32
  static constexpr char kTextLineBreak[] = "\r\n";
#else
  static constexpr char kTextLineBreak[] = "\n";
#endif
  static constexpr int kTextLineBreakBytes = sizeof kTextLineBreak - 1;

  // `text_mode` writes "\n" as CR LF on Windows, as every text file should.
  // A temporary left by an earlier run that was killed is replaced.
  OutputFile(std::string final_path, bool text_mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Failure names the file and the reason; stream() is then null.
  const Status& open_status() const { return open_status_; }
  std::FILE* stream() const { return stream_; }
  // The stream switched to binary mode, for a writer that puts each line
  // break as kTextLineBreak itself: on Windows the C runtime's text mode
  // passes text on to the file in pieces of 2 KB, which makes a big map
  // slow to write. Null where stream() is.
  std::FILE* binary_stream();
  const std::string& final_path() const { return final_path_; }
  // Where the content is until commit(); after finish() it can be read there.
  const std::string& temp_path() const { return temp_path_; }

  // Flushes and closes, keeping the content under its temporary name; any
  // write error seen on the stream fails it (and removes the temporary).
  Status finish();
  // Finishes if not yet done, then renames over the final name.
  Status commit();

 private:
  void discard();

  std::string final_path_;
  std::string temp_path_;
  std::FILE* stream_ = nullptr;
  bool finished_ = false;
  Status open_status_ = Status::success();
};

// A binary scratch file that belongs to an output, open for writing and then
// reading back, named temporary_path(output, purpose) and removed when the
// object goes, so that no run leaves more than one behind.
class ScratchFile {
 public:
  ScratchFile(const std::string& output_path, const std::string& purpose);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const Status& open_status() const { return open_status_; }
  std::FILE* stream() const { return stream_; }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
  Status open_status_ = Status::success();
};

// Text files written under their temporary names and put in place together
// once every one of them is complete: a failure while any of them is being
// written leaves every older file of those names as it was, and the
// temporaries go with this object unless committed. The stage_ calls take
// the same content, and refuse the same characters, as the write_ calls below.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  Status stage_text(const std::string& path, const std::string& content);
  Status stage_script(const std::string& path, const std::string& content);
  Status stage_narrow_program_input(const std::string& path, const std::string& content);

  // Moves each staged file over its final name, in the order staged. Only a
  // rename can fail here; the files after the one that failed are not put
  // in place.
  Status commit();

  // The final names of the files staged so far, in the order staged.
  std::vector<std::string> final_paths() const;

 private:
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// Whether every file that exists among `paths` can be replaced now. Asked
// before the first of a set of files that belong together is put in place,
// so that a refusal leaves all of them as they were rather than some new and
// some old. A folder in the way is refused; on Windows so are a read-only
// file and one that a program holds open, as the command interpreter holds
// the script it is running.
struct Replaceable {
  Status status = Status::success();  // failure names the first such file and why
  bool in_use = false;                // another program holds that file
};
Replaceable check_replaceable(const std::vector<std::string>& paths);

// Puts the file at `from` also at `to`, replacing a file there only once
// the new one is whole: a hard link where the file system allows one (the
// bytes are then stored once), a copy otherwise.
struct SharedFile {
  Status status = Status::success();  // failure names both files and why
  bool linked = false;                // a hard link, not a copy
};
SharedFile link_or_copy(const std::string& from, const std::string& to);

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
