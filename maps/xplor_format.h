// The X-PLOR ASCII map: the 12-character number field, the buffered text
// output and section writer that both map writers share, and the reader that
// takes a map apart again (header, section values, trailer).
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "maps/number_field.h"
#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::maps {

inline constexpr int kFieldWidth = 12;
inline constexpr int kFieldsPerLine = 6;

// Writes finite `value` as one number field at `out` and returns out + 12:
// a blank or a minus sign, then the value as "%.5E" rounds it, always with
// two exponent digits (every finite float's exponent has two).
inline char* format_field_exactly(float value, char* out) {
  out[0] = ' ';  // to_chars puts the minus sign over it; no branch on the sign
  std::to_chars(out + !std::signbit(value), out + kFieldWidth, value, std::chars_format::scientific, 5);
  out[8] = 'E';  // to_chars writes a lower-case exponent letter
  return out + kFieldWidth;
}

// The same field, the quick way where it can tell (see number_field.h).
inline char* format_field(float value, char* out) {
  if (!format_field_quickly(value, out)) format_field_exactly(value, out);
  return out + kFieldWidth;
}

std::string format_field(float value);

// The float nearest `mantissa` x 10^`exponent`, as from_chars finds it,
// where one rounded operation gives it: mantissas below 2^24 times powers of
// ten up to 10^10 are exact in single precision, so for the usual exponents
// one multiply or divide does. False for the other exponents.
inline bool decimal_value_quickly(int mantissa, int exponent, float& value) {
  static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                           1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (exponent >= 0 && exponent <= 10)
    value = static_cast<float>(mantissa) * kPowersOfTen[exponent];
  else if (exponent < 0 && exponent >= -10)
    value = static_cast<float>(mantissa) / kPowersOfTen[-exponent];
  else
    return false;
  return true;
}

// The value that reading back a field written by format_field gives: the
// float nearest its six-digit decimal, as from_chars finds it.
inline float field_value(const char* field) {
  const int mantissa = (field[1] - '0') * 100000 + (field[3] - '0') * 10000 + (field[4] - '0') * 1000 +
                       (field[5] - '0') * 100 + (field[6] - '0') * 10 + (field[7] - '0');
  const int exponent = ((field[10] - '0') * 10 + (field[11] - '0')) * (field[9] == '-' ? -1 : 1) - 5;
  float value;
  if (!decimal_value_quickly(mantissa, exponent, value))
    std::from_chars(field + 1, field + kFieldWidth, value, std::chars_format::scientific);
  return field[0] == '-' ? -value : value;
}

// Writes the field of finite `value` at `out`, as format_field does, and
// returns what it reads back as, as field_value gives it: on the quick way
// from the digits and exponent at hand rather than from the text.
inline float format_field_reading_back(float value, char* out) {
  FieldParts parts;
  if (field_parts(value, parts)) {
    write_field_parts(parts, out);
    float back;
    if (decimal_value_quickly(static_cast<int>(parts.digits), parts.exponent - 5, back))
      return parts.negative ? -back : back;
    return field_value(out);
  }
  format_field_exactly(value, out);
  return field_value(out);
}

// The grid line's numbers are written "%8d". A number of eight characters
// would touch the one before it and read back as part of it, so only
// numbers that leave a blank in front fit.
inline bool fits_grid_field(std::int64_t number) { return number >= -999999 && number <= 9999999; }

// The bytes of an X-PLOR map as the writers here lay it out: `title_block`
// (the empty line, the count line and the title lines), the grid, cell and
// "ZYX" lines, the sections of `grid` (NA, AMIN, AMAX, ...), then `trailer`,
// each "\n" taking `line_break_bytes`.
std::int64_t xplor_map_bytes(std::string_view title_block, const std::array<std::int64_t, 9>& grid,
                             std::string_view trailer,
                             int line_break_bytes = platform::OutputFile::kTextLineBreakBytes);

// A fixed block of memory for text on its way to or from a file, left
// uninitialised: zeroing a megabyte costs more than reading a small map.
class TextBuffer {
 public:
  explicit TextBuffer(size_t size) : data_(new char[size]), size_(size) {}
  char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_;
};

// Text to a stdio stream through a buffer of our own, so that a value costs
// no library call, and the text goes to the file in large writes. Every
// "\n" of the text is put as `line_break`, by default as a text file holds
// it on this platform (CR LF on Windows), so the stream should be in binary
// mode (OutputFile::binary_stream). Remembers a failed write; flush()
// reports it.
class TextOutput {
 public:
  explicit TextOutput(std::FILE* stream,
                      std::string_view line_break = platform::OutputFile::kTextLineBreak);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void text(std::string_view piece);
  // "%8d", and "%<width>s" for a text shorter than the width.
  void integer(std::int64_t number, int width = 8);
  void right_aligned(std::string_view piece, size_t width);
  void field(float value) {
    reserve(kFieldWidth);
    pos_ = format_field(value, pos_);
  }
  void line_break() {
    reserve(kMostLineBreakBytes);
    put_line_break();
  }
  // At most six fields and a line break, with one check of the room left
  // while there is room for a whole line; near the end of the buffer, field
  // by field, so that the buffer is handed on at the very same bytes.
  void line(const float* values, int count) {
    if (limit_ - pos_ < kFieldWidth * kFieldsPerLine + kMostLineBreakBytes) {
      for (int i = 0; i < count; ++i) field(values[i]);
      line_break();
      return;
    }
    for (int i = 0; i < count; ++i) pos_ = format_field(values[i], pos_);
    put_line_break();
  }
  // The same, also putting into `read_back` what each field reads back as.
  void line(const float* values, int count, float* read_back) {
    reserve(kFieldWidth * kFieldsPerLine + kMostLineBreakBytes);
    for (int i = 0; i < count; ++i) {
      read_back[i] = format_field_reading_back(values[i], pos_);
      pos_ += kFieldWidth;
    }
    put_line_break();
  }

  // Text already laid out as the stream takes it, line breaks and all; a
  // large piece goes to the stream in one write.
  void write_text(const char* bytes, size_t size);
  // What each "\n" is put as.
  std::string_view line_break_text() const { return std::string_view(line_break_, line_break_size_); }

  // Hands the buffer to the stream; false when any write has failed.
  bool flush();
  // Where the stream stands after all text so far (flushed); -1 when that
  // cannot be told.
  std::int64_t position();
  // Goes on writing at `position` of the stream (a file position, as
  // position() gives), after handing on the text so far.
  void move_to(std::int64_t position);
  // Bytes that each "\n" takes in the stream.
  std::int64_t line_break_bytes() const { return static_cast<std::int64_t>(line_break_size_); }
  // How often move_to has moved, for the benchmark's figures.
  std::int64_t moves() const { return moves_; }
  bool failed() const { return failed_; }

 private:
  void reserve(size_t n) {
    if (static_cast<size_t>(limit_ - pos_) < n) drain();
  }
  void drain();
  static constexpr int kMostLineBreakBytes = 2;
  void put_line_break() {
    pos_[0] = line_break_[0];
    pos_[1] = line_break_[1];  // a second byte, or one the next text overwrites
    pos_ += line_break_size_;
  }

  std::FILE* stream_;
  char line_break_[kMostLineBreakBytes];
  size_t line_break_size_;
  TextBuffer buffer_;
  char* pos_;
  char* limit_;
  std::int64_t moves_ = 0;
  bool failed_ = false;
};

// One section block: its number line, then six fields to a line, a line
// break after every sixth field and after a short last line.
class SectionWriter {
 public:
  explicit SectionWriter(TextOutput& out) : out_(out) {}

  void begin(std::int64_t section_number);
  // Goes on with a section of which `written` values were written before,
  // wherever the stream now stands.
  void resume(std::int64_t written) { column_ = static_cast<int>(written % kFieldsPerLine); }
  // False, writing nothing, for a value that has no field (NaN, infinity).
  bool add(float value) {
    if (!std::isfinite(value)) return false;
    out_.field(value);
    if (++column_ == kFieldsPerLine) {
      out_.line_break();
      column_ = 0;
    }
    return true;
  }
  // Adds values up to the first that has no field; returns how many. With
  // `read_back`, also puts there what each written field reads back as.
  std::int64_t add(const float* values, std::int64_t count, float* read_back = nullptr);
  void end();

 private:
  TextOutput& out_;
  int column_ = 0;
};

// The header of an X-PLOR map, each piece as read, so that a rewrite can put
// back what it does not change.
struct XplorHeader {
  std::string first_line;           // the empty first line
  std::string count_piece;          // first 8 characters of the title count line
  std::string count_rest;           // the rest of that line, with its line break
  // Every title line as read, each with its line break, in one text: the
  // memory for titles grows with the text present, never with the count.
  std::string title_lines;
  // NA, AMIN, AMAX, NB, BMIN, BMAX, NC, CMIN, CMAX
  std::array<std::int32_t, 9> grid{};
  std::string cell_text;   // from its first non-blank character, with its line break
  std::string axis_order;  // the section-order word, e.g. "ZYX"

  // Counts from the grid line; 0 where a maximum is below its minimum.
  std::int64_t sections() const { return extent(7); }
  // Saturates rather than overflow for an absurd grid line; reading such a
  // map runs out of data long before.
  std::int64_t values_per_section() const {
    std::int64_t rows = extent(4), columns = extent(1);
    if (rows > 0 && columns > INT64_MAX / rows) return INT64_MAX;
    return rows * columns;
  }

 private:
  std::int64_t extent(int min_index) const {
    std::int64_t n = std::int64_t{grid[min_index + 1]} - grid[min_index] + 1;
    return n > 0 ? n : 0;
  }
};

// Reads a map opened in binary mode through a large buffer. A line ends at
// a line feed; carriage returns directly before it belong to the line break
// (CR LF, and the CR CR LF of a file converted twice), so every header
// piece written back with a plain line break reads back the same. A lone
// CR elsewhere is an ordinary character.
class XplorReader {
 public:
  XplorReader(std::FILE* stream, std::string path);
  XplorReader(const XplorReader&) = delete;
  XplorReader& operator=(const XplorReader&) = delete;

  // Reads everything before the first section and remembers where the
  // sections start and how many values they hold.
  Status read_header(XplorHeader& header);
  Status rewind_to_data();

  // Free-format reads as "%d" and "%E" take them: white space first, then a
  // number that ends where its text can no longer go on. The text must end
  // there too: a section number is a whole token, and a value is followed by
  // white space, the end of the file or the sign of the next value. On
  // false, problem() says what was wrong, naming the file and, after
  // read_header, the section and value.
  bool read_section_number(std::int32_t& number);
  // Reads up to `count` values into `into`; returns how many it read, fewer
  // only when one could not be read (problem() then says why). After
  // read_header, reading the last value of the last section also reads what
  // follows: "-9999" and the trailer, or the end of the file; anything else
  // leaves that last value unread.
  std::int64_t read_values(float* into, std::int64_t count);
  bool read_value(float& value) { return read_values(&value, 1) == 1; }
  const std::string& problem() const { return problem_; }

  // The three trailer lines after the last value, as read when the data
  // ended: the rest of the last data line, the "-9999" line and the mean and
  // sd line. A line that is not there is left empty.
  std::array<std::string, 3> read_trailer() const { return trailer_; }

 private:
  static constexpr std::ptrdiff_t kLookahead = 128;

  std::string read_line(size_t limit);
  std::string read_word(size_t limit);
  bool read_integer(std::int32_t& number);
  bool read_value_slowly(float& value, std::int64_t number);
  bool read_data_end();
  bool last_value_cut_short(std::int64_t value_end);
  bool at_data_end() const {
    return layout_known_ && section_ == sections_ && value_in_section_ == values_per_section_;
  }
  std::string section_place() const;
  std::string value_place(std::int64_t number) const;
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  // Where a number may end: white space, the end of the text, or the sign
  // that starts the next number of touching fields.
  bool ends_number(const char* p) const {
    return p == end_ || is_space(*p) || *p == '-' || *p == '+';
  }
  bool ends_token(const char* p) const { return p == end_ || is_space(*p); }
  bool have_char() { return pos_ != end_ || fill(); }
  // Moves past white space and, short of the end of the file, keeps at least
  // kLookahead characters buffered after it, so a number is never cut.
  const char* skip_space() {
    pending_returns_ = 0;
    while (pos_ != end_ && is_space(*pos_)) ++pos_;
    if (end_ - pos_ < kLookahead) skip_space_slowly();
    return pos_;
  }
  void skip_space_slowly();
  bool fill();  // false at the end of the file or on a read error
  std::int64_t position() const { return buffer_offset_ + (pos_ - buffer_.data()); }
  bool fail(std::string sentence);

  std::FILE* stream_;
  std::string path_;
  TextBuffer buffer_;
  char* pos_;
  char* end_;
  std::int64_t buffer_offset_ = 0;  // file position of buffer_[0]
  std::int64_t data_start_ = 0;
  bool at_end_ = false;
  bool read_error_ = false;
  // Carriage returns already passed that belong to the text before pos_: a
  // run of them that did not end a line, cut by a line read's limit.
  std::int64_t pending_returns_ = 0;
  // The layout from the header, counted while the sections are read.
  bool layout_known_ = false;
  std::int64_t sections_ = 0;
  std::int64_t values_per_section_ = 0;
  std::int64_t section_ = 0;           // sections begun since the data start
  std::int64_t value_in_section_ = 0;  // values read in the current section
  std::array<std::string, 3> trailer_;
  std::string problem_;
};

// 64-bit positioning on every platform.
bool seek_to(std::FILE* stream, std::int64_t position);
std::int64_t position_of(std::FILE* stream);  // -1 when unknown
std::int64_t file_size(std::FILE* stream);  // -1 when unknown

}  // namespace quorbit::maps
