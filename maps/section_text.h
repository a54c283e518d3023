// The section blocks of an X-PLOR map formatted on two cores: the values go
// into chunks of text that a worker thread and the calling thread format
// side by side, while the calling thread alone writes the chunks, in order,
// and reports the progress. The text is byte for byte SectionWriter's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "maps/progress_meter.h"
#include "maps/xplor_format.h"
#include "platform/hand_over.h"

namespace quorbit::maps {

// 2 where the machine has two cores or more, else 1.
int default_formatting_threads();

// How the text is formatted; the bytes never depend on it.
struct TextFormatting {
  // Threads that format: 1, the calling thread alone; 2, it and a worker.
  int threads = default_formatting_threads();
  // Values in one chunk of text. A text of fewer values than a chunk
  // holds, as of a small map, is formatted by the calling thread alone, and
  // no thread is started.
  std::int64_t chunk_values = std::int64_t{1} << 16;
};

// The values that went to a copy stream: their count, and their sum in
// double precision in the order they went there, which is the copy's file
// order unless the writing moved about in it; a measuring pass over the
// copy would find the same sum, so it can be spared.
struct CopyTotal {
  std::int64_t count = 0;
  double sum = 0.0;
  bool in_file_order = true;
};

// Used like SectionWriter, with every value also going to the progress meter
// once written and, with a copy stream, the values as their fields read back
// going there in the same order. Nothing reaches the output before it is
// written in turn, so text before and after the sections goes through
// `out` as usual, once finish() has written the sections.
class SectionText {
 public:
  SectionText(TextOutput& out, std::FILE* copy, ProgressMeter& meter, const TextFormatting& formatting);
  ~SectionText();  // drops text not yet written and stops the worker
  SectionText(const SectionText&) = delete;
  SectionText& operator=(const SectionText&) = delete;

  void begin(std::int64_t section_number);
  // Goes on with a section of which `written` values were written before.
  void resume(std::int64_t written);
  // Takes values up to the first that has no field (NaN, infinity); returns
  // how many.
  std::int64_t add(const float* values, std::int64_t count);
  void end();
  // The text from here on goes at `text_position` of the output (a file
  // position) and, with a copy, its values at byte `copy_position` of it.
  void move_to(std::int64_t text_position, std::int64_t copy_position);

  // Formats and writes everything taken so far; false when stopped or when
  // a write has failed.
  bool finish();
  // The progress callback asked to stop.
  bool stopped() const { return meter_.stopped(); }
  bool copy_failed() const { return copy_failed_; }
  // What went to the copy stream so far, which started at its byte 0.
  const CopyTotal& copy_total() const { return copy_total_; }
  bool going() const { return !stopped() && !copy_failed_ && !out_.failed(); }

 private:
  struct Chunk;

  Chunk& filling();
  void mark(int kind, std::int64_t number, std::int64_t room);
  void submit();
  void format(Chunk& chunk) const;
  bool write_formatted();
  void step();
  void write(Chunk& chunk);
  void add_to_total(const Chunk& chunk);
  Chunk* oldest_queued();
  void work();

  TextOutput& out_;
  std::FILE* copy_;
  ProgressMeter& meter_;
  const int threads_;
  const std::int64_t chunk_values_;
  const std::int64_t text_capacity_;
  char line_break_[2];
  size_t line_break_size_;

  std::vector<std::unique_ptr<Chunk>> chunks_;  // a ring, in the order of their numbers
  std::int64_t submitted_ = 0;                  // chunks handed on; the one filled next has this number
  std::int64_t written_ = 0;                    // chunks written; the one written next has this number
  std::int64_t values_submitted_ = 0;
  bool have_filling_ = false;
  int column_ = 0;  // fields on the current line, after everything taken
  std::int64_t move_text_ = -1, move_copy_ = -1;
  bool copy_failed_ = false;
  CopyTotal copy_total_;

  platform::HandOverMutex mutex_;
  platform::HandOverCondition work_;  // a chunk to format, or the end
  platform::HandOverCondition done_;  // a chunk formatted
  bool quit_ = false;
  bool no_worker_ = false;
  std::thread worker_;
};

}  // namespace quorbit::maps
