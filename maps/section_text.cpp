// Section text on two cores: chunks of values, formatted by whichever thread
// is free, written in order by the calling thread.
#include "maps/section_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quorbit::maps {

namespace {

// Chunks in flight: one being filled, the rest queued, being formatted or
// waiting to be written. Four give the worker work while the calling
// thread writes or reads the map.
constexpr int kChunks = 4;

// Room that text can take, counted before it is formatted: a field, with
// its share of line breaks, at most 13 bytes, a run of fields 4 more (a line
// break's second byte may be written one past it); a section-number line
// at most 32, a section's last line break 4.
constexpr std::int64_t kFieldRoom = 13;
constexpr std::int64_t kRunRoom = 4;
constexpr std::int64_t kBeginRoom = 32;
constexpr std::int64_t kEndRoom = 4;

// Progress is told in steps of this many values at most, as a writer of
// small pieces would tell it, so that a small map still reports about
// every hundredth of its work.
constexpr std::int64_t kProgressValues = 1024;

enum Kind { kBegin, kEnd, kResume };

// Field `i` of `values` at `out`; with `read_back`, also what it reads back
// as. Returns the end of the field.
template <bool with_read_back>
inline char* put_field(const float* values, std::int64_t i, char* out, float* read_back) {
  if constexpr (with_read_back)
    read_back[i] = format_field_reading_back(values[i], out);
  else
    format_field(values[i], out);
  return out + kFieldWidth;
}

// A line break at `out` (its second byte, or one the next text overwrites);
// returns the end of it.
inline char* put_line_break(char* out, const char* line_break, size_t line_break_size) {
  out[0] = line_break[0];
  out[1] = line_break[1];
  return out + line_break_size;
}

// `count` fields from `values` on at `out`, going on from `column` fields on
// the line, a line break after every sixth; with `read_back`, also what each
// field reads back as.
template <bool with_read_back>
char* format_run(const float* values, std::int64_t count, int& column, char* out, const char* line_break,
                 size_t line_break_size, float* read_back) {
  std::int64_t i = 0;
  for (; i < count && column != 0; ++i) {  // the rest of a line begun earlier
    out = put_field<with_read_back>(values, i, out, read_back);
    if (++column == kFieldsPerLine) {
      out = put_line_break(out, line_break, line_break_size);
      column = 0;
    }
  }
  for (; count - i >= kFieldsPerLine; i += kFieldsPerLine) {
    for (int k = 0; k < kFieldsPerLine; ++k) out = put_field<with_read_back>(values, i + k, out, read_back);
    out = put_line_break(out, line_break, line_break_size);
  }
  for (; i < count; ++i) {
    out = put_field<with_read_back>(values, i, out, read_back);
    ++column;
  }
  return out;
}

// "%8d" and its line break.
char* format_section_number(std::int64_t number, char* out, const char* line_break, size_t line_break_size) {
  char digits[24];
  const char* stop = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const size_t size = static_cast<size_t>(stop - digits);
  if (size < 8) {
    std::memset(out, ' ', 8 - size);
    out += 8 - size;
  }
  std::memcpy(out, digits, size);
  out += size;
  out[0] = line_break[0];
  out[1] = line_break[1];
  return out + line_break_size;
}

}  // namespace

int default_formatting_threads() { return std::thread::hardware_concurrency() >= 2 ? 2 : 1; }

struct SectionText::Chunk {
  enum class State { free, filling, queued, formatting, formatted };
  // A section begins or ends, or goes on, before value `at` of the chunk.
  struct Mark {
    std::int64_t at;
    int kind;
    std::int64_t number;  // the section number, or the values written before
  };

  Chunk(std::int64_t values, std::int64_t text_bytes, bool read_back)
      : values(new float[static_cast<size_t>(values)]), text(new char[static_cast<size_t>(text_bytes)]),
        read_back(read_back ? new float[static_cast<size_t>(values)] : nullptr) {}

  State state = State::free;
  std::unique_ptr<float[]> values;
  std::int64_t count = 0;
  int column = 0;  // fields on the line before the chunk
  std::vector<Mark> marks;
  std::int64_t text_room = 0;
  std::int64_t text_at = -1, copy_at = -1;
  std::unique_ptr<char[]> text;
  size_t text_size = 0;
  std::unique_ptr<float[]> read_back;
};

SectionText::SectionText(TextOutput& out, std::FILE* copy, ProgressMeter& meter, const TextFormatting& formatting)
    : out_(out), copy_(copy), meter_(meter), threads_(std::max(1, formatting.threads)),
      chunk_values_(std::max<std::int64_t>(1, formatting.chunk_values)),
      text_capacity_(kFieldRoom * chunk_values_ + kRunRoom + kBeginRoom + kEndRoom), chunks_(kChunks) {
  const std::string_view line_break = out.line_break_text();
  line_break_size_ = line_break.size();
  line_break_[0] = line_break[0];
  line_break_[1] = line_break.size() > 1 ? line_break[1] : line_break[0];
}

SectionText::~SectionText() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<platform::HandOverMutex> lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  worker_.join();
}

// ---------------------------------------------------------------- taking values

SectionText::Chunk& SectionText::filling() {
  if (!have_filling_) {
    // The ring's next place is free once the chunk it held is written.
    while (submitted_ - written_ >= kChunks) step();
    const size_t place = static_cast<size_t>(submitted_ % kChunks);
    if (!chunks_[place]) {
      auto made = std::make_unique<Chunk>(chunk_values_, text_capacity_, copy_ != nullptr);
      std::lock_guard<platform::HandOverMutex> lock(mutex_);
      chunks_[place] = std::move(made);
    }
    Chunk& chunk = *chunks_[place];
    chunk.state = Chunk::State::filling;
    chunk.count = 0;
    chunk.column = column_;
    chunk.marks.clear();
    chunk.text_room = 0;
    chunk.text_at = move_text_, chunk.copy_at = move_copy_;
    move_text_ = move_copy_ = -1;
    have_filling_ = true;
  }
  return *chunks_[static_cast<size_t>(submitted_ % kChunks)];
}

void SectionText::mark(int kind, std::int64_t number, std::int64_t room) {
  if (filling().text_room + room > text_capacity_) submit();
  Chunk& chunk = filling();
  chunk.marks.push_back({chunk.count, kind, number});
  chunk.text_room += room;
}

void SectionText::begin(std::int64_t section_number) {
  mark(kBegin, section_number, kBeginRoom);
  column_ = 0;
}

void SectionText::resume(std::int64_t written) {
  mark(kResume, written, 0);
  column_ = static_cast<int>(written % kFieldsPerLine);
}

void SectionText::end() {
  mark(kEnd, 0, kEndRoom);
  column_ = 0;
}

std::int64_t SectionText::add(const float* values, std::int64_t count) {
  const std::int64_t n = std::find_if(values, values + count, [](float v) { return !std::isfinite(v); }) - values;
  for (std::int64_t i = 0; i < n;) {
    Chunk& chunk = filling();
    const std::int64_t room = (text_capacity_ - chunk.text_room - kRunRoom) / kFieldRoom;
    const std::int64_t m = std::min({n - i, chunk_values_ - chunk.count, room});
    if (m <= 0) {
      submit();
      continue;
    }
    std::memcpy(chunk.values.get() + chunk.count, values + i, static_cast<size_t>(m) * sizeof(float));
    chunk.count += m;
    chunk.text_room += kFieldRoom * m + kRunRoom;
    column_ = static_cast<int>((column_ + m) % kFieldsPerLine);
    i += m;
  }
  return n;
}

void SectionText::move_to(std::int64_t text_position, std::int64_t copy_position) {
  submit();
  move_text_ = text_position;
  move_copy_ = copy_position;
}

// Hands the chunk being filled on to be formatted, and writes what is ready.
void SectionText::submit() {
  if (!have_filling_) return;
  {
    std::lock_guard<platform::HandOverMutex> lock(mutex_);
    Chunk& chunk = *chunks_[static_cast<size_t>(submitted_ % kChunks)];
    chunk.state = Chunk::State::queued;
    values_submitted_ += chunk.count;
    ++submitted_;
  }
  have_filling_ = false;
  // A second chunk and a whole chunk's worth of values mean a text worth a
  // second thread; the many small pieces of a small map do not. Without
  // one (the system refused it) the calling thread formats everything.
  if (threads_ > 1 && !worker_.joinable() && !no_worker_ && submitted_ - written_ >= 2 &&
      values_submitted_ >= chunk_values_) {
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      no_worker_ = true;
    }
  }
  work_.notify_one();
  while (write_formatted()) {
  }
}

bool SectionText::finish() {
  submit();
  while (written_ < submitted_ && going()) step();
  return going();
}

// ---------------------------------------------------------------- formatting

void SectionText::format(Chunk& chunk) const {
  char* out = chunk.text.get();
  int column = chunk.column;
  std::int64_t i = 0;
  for (size_t m = 0; m <= chunk.marks.size(); ++m) {
    const std::int64_t stop = m < chunk.marks.size() ? chunk.marks[m].at : chunk.count;
    if (chunk.read_back)
      out = format_run<true>(&chunk.values[i], stop - i, column, out, line_break_, line_break_size_,
                             &chunk.read_back[i]);
    else
      out = format_run<false>(&chunk.values[i], stop - i, column, out, line_break_, line_break_size_, nullptr);
    i = stop;
    if (m == chunk.marks.size()) break;
    const Chunk::Mark& mark = chunk.marks[m];
    if (mark.kind == kBegin) {
      out = format_section_number(mark.number, out, line_break_, line_break_size_);
      column = 0;
    } else if (mark.kind == kEnd) {
      if (column != 0) {
        out[0] = line_break_[0];
        out[1] = line_break_[1];
        out += line_break_size_;
      }
      column = 0;
    } else {
      column = static_cast<int>(mark.number % kFieldsPerLine);
    }
  }
  chunk.text_size = static_cast<size_t>(out - chunk.text.get());
}

// The oldest chunk still to be formatted; the lock must be held.
SectionText::Chunk* SectionText::oldest_queued() {
  for (std::int64_t n = written_; n < submitted_; ++n) {
    Chunk& chunk = *chunks_[static_cast<size_t>(n % kChunks)];
    if (chunk.state == Chunk::State::queued) return &chunk;
  }
  return nullptr;
}

void SectionText::work() {
  std::unique_lock<platform::HandOverMutex> lock(mutex_);
  for (;;) {
    Chunk* chunk = nullptr;
    work_.wait(lock, [&] { return quit_ || (chunk = oldest_queued()) != nullptr; });
    if (quit_) return;
    chunk->state = Chunk::State::formatting;
    lock.unlock();
    format(*chunk);
    lock.lock();
    chunk->state = Chunk::State::formatted;
    done_.notify_one();
  }
}

// ---------------------------------------------------------------- writing

// Writes the next chunk if it is formatted; false when it is not.
bool SectionText::write_formatted() {
  Chunk* next = nullptr;
  {
    std::lock_guard<platform::HandOverMutex> lock(mutex_);
    if (written_ == submitted_) return false;
    next = chunks_[static_cast<size_t>(written_ % kChunks)].get();
    if (next->state != Chunk::State::formatted) return false;
  }
  write(*next);
  std::lock_guard<platform::HandOverMutex> lock(mutex_);
  next->state = Chunk::State::free;
  ++written_;
  return true;
}

// Brings the next chunk nearer its writing: writes it when it is formatted,
// or else formats the oldest chunk that no thread has taken, or else waits
// for the worker.
void SectionText::step() {
  if (write_formatted()) return;
  std::unique_lock<platform::HandOverMutex> lock(mutex_);
  if (Chunk* chunk = oldest_queued()) {
    chunk->state = Chunk::State::formatting;
    lock.unlock();
    format(*chunk);
    lock.lock();
    chunk->state = Chunk::State::formatted;
    return;
  }
  Chunk& next = *chunks_[static_cast<size_t>(written_ % kChunks)];
  done_.wait(lock, [&] { return next.state == Chunk::State::formatted; });
}

void SectionText::add_to_total(const Chunk& chunk) {
  CopyTotal& total = copy_total_;
  if (chunk.copy_at >= 0 && chunk.copy_at != 4 * total.count) total.in_file_order = false;
  if (total.in_file_order) {
    double sum = total.sum;
    for (std::int64_t i = 0; i < chunk.count; ++i) sum += chunk.read_back[i];
    total.sum = sum;
  }
  total.count += chunk.count;
}

void SectionText::write(Chunk& chunk) {
  if (!going()) return;  // the caller is on its way out
  if (chunk.text_at >= 0) out_.move_to(chunk.text_at);
  out_.write_text(chunk.text.get(), chunk.text_size);
  if (copy_) {
    const size_t n = static_cast<size_t>(chunk.count);
    if ((chunk.copy_at >= 0 && !seek_to(copy_, chunk.copy_at)) ||
        std::fwrite(chunk.read_back.get(), sizeof(float), n, copy_) != n)
      copy_failed_ = true;
    add_to_total(chunk);
  }
  for (std::int64_t done = 0; done < chunk.count && !meter_.stopped(); done += kProgressValues)
    meter_.advance(4 * std::min(kProgressValues, chunk.count - done));
}

}  // namespace quorbit::maps
