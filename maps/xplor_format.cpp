// The X-PLOR ASCII map: writing fields and sections, and reading a map back
// piece by piece.
#include "maps/xplor_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace quorbit::maps {

namespace {

constexpr size_t kOutputBufferSize = size_t{1} << 20;
constexpr size_t kInputBufferSize = size_t{1} << 20;

// Header lines longer than these are split by the reading rules.
constexpr size_t kCountPiece = 8;
constexpr size_t kCountRest = 9;
constexpr size_t kTitleLine = 299;
constexpr size_t kCellLine = 99;
constexpr size_t kAxisWord = 15;
constexpr size_t kTrailerMarker = 19;
constexpr size_t kTrailerStatistics = 29;

// The title count as "%d"-like conversion takes it from the 8-column piece:
// blanks, an optional sign, then digits up to the first other character.
std::int64_t title_count(const std::string& piece) {
  size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  bool negative = i < piece.size() && piece[i] == '-';
  if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) ++i;
  std::int64_t count = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
    count = count * 10 + (piece[i] - '0');
  return negative ? -count : count;
}

// A few characters of the text at `p`, for a message. Anything but printable
// ASCII shows as "?": a NUL would end the text in the log pane, and a stray
// byte is no character there.
std::string token_at(const char* p, const char* end) {
  const char* stop = p;
  while (stop != end && stop - p < 24 && !std::isspace(static_cast<unsigned char>(*stop))) ++stop;
  std::string token(p, stop);
  for (char& c : token)
    if (c < '!' || c > '~') c = '?';
  return token;
}

// A value's field: its text and the blanks before it on its line.
struct Field {
  std::string text;
  size_t width = 0;
  std::int64_t line = 0;  // counted in the text looked at
};

// The number-like words of `text` with their fields, split at white space
// and where a sign follows a digit (fields that touch). The first word is
// left out when the text may begin inside it.
std::vector<Field> fields_of(std::string_view text, bool starts_whole) {
  std::vector<Field> fields;
  size_t blanks = 0;
  std::int64_t line = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == ' ' || (c >= '\t' && c <= '\r')) {
      in_word = false;
      if (c == '\n') ++line, blanks = 0;
      if (c == ' ' || c == '\t') ++blanks;
      continue;
    }
    const bool touching = in_word && (c == '-' || c == '+') && std::isdigit(static_cast<unsigned char>(text[i - 1]));
    if (in_word && !touching) {
      fields.back().text += c;
      ++fields.back().width;
      continue;
    }
    fields.push_back(Field{std::string(1, c), blanks + 1, line});
    blanks = 0;
    in_word = true;
  }
  if (!starts_whole && !fields.empty()) fields.erase(fields.begin());
  return fields;
}

// The fields before the last value that show the map's layout: those on its
// line, or, when it begins a line, those of the line before, all values of
// the same section (`values_before` of them precede it there).
std::vector<Field> fields_before_last(const std::vector<Field>& fields, std::int64_t values_before) {
  const std::int64_t n = static_cast<std::int64_t>(fields.size()) - 1;
  const std::int64_t first = std::max<std::int64_t>(0, n - values_before);
  std::vector<Field> before;
  for (std::int64_t line : {fields.back().line, fields.back().line - 1}) {
    for (std::int64_t i = first; i < n; ++i)
      if (fields[static_cast<size_t>(i)].line == line) before.push_back(fields[static_cast<size_t>(i)]);
    if (!before.empty()) break;
  }
  return before;
}

}  // namespace

std::string format_field(float value) {
  char field[kFieldWidth];
  format_field(value, field);
  return std::string(field, kFieldWidth);
}

// ---------------------------------------------------------------- output

TextOutput::TextOutput(std::FILE* stream, std::string_view line_break)
    : stream_(stream), line_break_{'\n', '\n'},
      line_break_size_(std::clamp<size_t>(line_break.size(), 1, size_t{kMostLineBreakBytes})),
      buffer_(kOutputBufferSize), pos_(buffer_.data()), limit_(buffer_.data() + buffer_.size()) {
  std::memcpy(line_break_, line_break.data(), std::min(line_break.size(), size_t{kMostLineBreakBytes}));
}

void TextOutput::text(std::string_view piece) {
  while (!piece.empty()) {
    if (piece.front() == '\n') {
      line_break();
      piece.remove_prefix(1);
      continue;
    }
    reserve(1);
    const size_t line = std::min(piece.find('\n'), piece.size());
    const size_t n = std::min(line, static_cast<size_t>(limit_ - pos_));
    std::memcpy(pos_, piece.data(), n);
    pos_ += n;
    piece.remove_prefix(n);
  }
}

void TextOutput::integer(std::int64_t number, int width) {
  char digits[24];
  char* stop = std::to_chars(digits, digits + sizeof digits, number).ptr;
  right_aligned(std::string_view(digits, static_cast<size_t>(stop - digits)),
                static_cast<size_t>(width));
}

void TextOutput::right_aligned(std::string_view piece, size_t width) {
  if (piece.size() < width) text(std::string(width - piece.size(), ' '));
  text(piece);
}

void TextOutput::write_text(const char* bytes, size_t size) {
  const bool large = size >= buffer_.size() / 4;  // not worth a copy into the buffer
  if (large || static_cast<size_t>(limit_ - pos_) < size) {
    drain();
    if (large) {
      if (!failed_ && std::fwrite(bytes, 1, size, stream_) != size) failed_ = true;
      return;
    }
  }
  std::memcpy(pos_, bytes, size);
  pos_ += size;
}

void TextOutput::drain() {
  size_t n = static_cast<size_t>(pos_ - buffer_.data());
  if (n > 0 && !failed_ && std::fwrite(buffer_.data(), 1, n, stream_) != n) failed_ = true;
  pos_ = buffer_.data();
}

bool TextOutput::flush() {
  drain();
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
  return !failed_;
}

std::int64_t TextOutput::position() {
  const std::int64_t at = flush() ? position_of(stream_) : -1;
  if (at < 0) failed_ = true;
  return at;
}

void TextOutput::move_to(std::int64_t position) {
  drain();
  ++moves_;
  if (!failed_ && !seek_to(stream_, position)) failed_ = true;
}

void SectionWriter::begin(std::int64_t section_number) {
  out_.integer(section_number);
  out_.line_break();
  column_ = 0;
}

std::int64_t SectionWriter::add(const float* values, std::int64_t count, float* read_back) {
  const std::int64_t n = std::find_if(values, values + count, [](float v) { return !std::isfinite(v); }) - values;
  auto one = [&](std::int64_t i) {
    if (read_back) {
      char field[kFieldWidth];
      read_back[i] = field_value(format_field(values[i], field) - kFieldWidth);
    }
    add(values[i]);
  };
  std::int64_t i = 0;
  while (i < n && column_ != 0) one(i++);  // the rest of a line begun earlier
  for (; n - i >= kFieldsPerLine; i += kFieldsPerLine)
    if (read_back)
      out_.line(values + i, kFieldsPerLine, read_back + i);
    else
      out_.line(values + i, kFieldsPerLine);
  while (i < n) one(i++);
  return n;
}

void SectionWriter::end() {
  if (column_ != 0) out_.line_break();
  column_ = 0;
}

std::int64_t xplor_map_bytes(std::string_view title_block, const std::array<std::int64_t, 9>& grid,
                             std::string_view trailer, int line_break_bytes) {
  auto text = [line_break_bytes](std::string_view piece) {
    const auto breaks = std::count(piece.begin(), piece.end(), '\n');
    return std::int64_t(piece.size()) + breaks * (line_break_bytes - 1);
  };
  const std::int64_t along[3] = {grid[2] - grid[1] + 1, grid[5] - grid[4] + 1, grid[8] - grid[7] + 1};
  const std::int64_t values = along[0] * along[1];
  const std::int64_t lines = (values + kFieldsPerLine - 1) / kFieldsPerLine;
  const std::int64_t section = 8 + line_break_bytes + values * kFieldWidth + lines * line_break_bytes;
  const std::int64_t header = text(title_block) + 9 * 8 + line_break_bytes + 6 * kFieldWidth + text("\nZYX\n");
  return header + along[2] * section + text(trailer);
}

// ---------------------------------------------------------------- input

XplorReader::XplorReader(std::FILE* stream, std::string path)
    : stream_(stream), path_(std::move(path)), buffer_(kInputBufferSize),
      pos_(buffer_.data()), end_(buffer_.data()) {}

bool XplorReader::fill() {
  if (at_end_) return false;
  size_t kept = static_cast<size_t>(end_ - pos_);
  buffer_offset_ += pos_ - buffer_.data();
  std::memmove(buffer_.data(), pos_, kept);
  pos_ = buffer_.data();
  end_ = pos_ + kept;
  size_t got = std::fread(end_, 1, buffer_.size() - kept, stream_);
  end_ += got;
  if (got < buffer_.size() - kept) {
    at_end_ = true;
    read_error_ = std::ferror(stream_) != 0;
  }
  return got > 0;
}

void XplorReader::skip_space_slowly() {
  for (;;) {
    while (pos_ != end_ && is_space(*pos_)) ++pos_;
    if (end_ - pos_ >= kLookahead || !fill()) return;
  }
}

bool XplorReader::fail(std::string sentence) {
  problem_ = read_error_ ? "Cannot read the map " + path_ + ": " + platform::last_error_text() + "."
                         : std::move(sentence);
  return false;
}

std::string XplorReader::read_line(size_t limit) {
  std::string line;
  while (line.size() < limit) {
    if (pending_returns_ > 0) {
      --pending_returns_;
      line += '\r';
      continue;
    }
    if (!have_char()) break;
    char c = *pos_++;
    if (c == '\r') {
      std::int64_t run = 1;
      while (have_char() && *pos_ == '\r') ++pos_, ++run;
      if (have_char() && *pos_ == '\n') {
        ++pos_;
        c = '\n';
      } else {
        pending_returns_ = run - 1;
      }
    }
    line += c;
    if (c == '\n') break;
  }
  return line;
}

std::string XplorReader::read_word(size_t limit) {
  skip_space();
  std::string word;
  while (word.size() < limit && (pos_ != end_ || fill()) && !is_space(*pos_)) word += *pos_++;
  return word;
}

bool XplorReader::read_integer(std::int32_t& number) {
  const char* p = skip_space();
  if (p != end_ && *p == '+' && end_ - p > 1 && p[1] >= '0' && p[1] <= '9') ++p;
  auto [next, ec] = std::from_chars(p, end_, number);
  if (ec != std::errc() || (next == end_ && !at_end_)) return false;
  pos_ = const_cast<char*>(next);
  return true;
}

std::string XplorReader::section_place() const {
  std::string place = "section " + std::to_string(section_);
  return layout_known_ ? place + " of " + std::to_string(sections_) : place;
}

std::string XplorReader::value_place(std::int64_t number) const {
  std::string place = "value " + std::to_string(number);
  return layout_known_ ? place + " of " + section_place() : place;
}

bool XplorReader::read_section_number(std::int32_t& number) {
  ++section_;
  value_in_section_ = 0;
  const char* start = skip_space();
  if (start == end_) return fail("The X-PLOR map " + path_ + " ends before " + section_place() + ".");
  if (!read_integer(number) || !ends_token(pos_)) {
    pos_ = const_cast<char*>(start);
    return fail("The X-PLOR map " + path_ + " holds \"" + token_at(start, end_) +
                "\" where the section number of " + section_place() + " should be.");
  }
  return !at_data_end() || read_data_end();
}

std::int64_t XplorReader::read_values(float* into, std::int64_t count) {
  std::int64_t i = 0;
  while (i < count) {
    // The common case: a number with room after it, which from_chars reads
    // as "%E" would; the position stays in a register meanwhile.
    const char* p = pos_;
    const char* const end = end_;
    for (; i < count; ++i) {
      while (p != end && is_space(*p)) ++p;
      if (end - p < kLookahead || *p == '+') break;
      auto [next, ec] = std::from_chars(p, end, into[i], std::chars_format::general);
      if (ec != std::errc() || !ends_number(next) || next == end || !std::isfinite(into[i])) break;
      p = next;
    }
    pos_ = const_cast<char*>(p);
    if (i == count) break;
    if (!read_value_slowly(into[i], value_in_section_ + i + 1)) break;
    ++i;
  }
  value_in_section_ += i;
  if (i == count && count > 0 && at_data_end() && !read_data_end()) return i - 1;
  return i;
}

bool XplorReader::read_value_slowly(float& value, std::int64_t number) {
  const char* start = skip_space();
  if (start == end_) return fail("The X-PLOR map " + path_ + " ends before " + value_place(number) + ".");
  const char* p = start;
  if (*p == '+' && end_ - p > 1 && (std::isdigit(static_cast<unsigned char>(p[1])) || p[1] == '.'))
    ++p;  // "%E" takes a plus sign; from_chars does not
  auto [next, ec] = std::from_chars(p, end_, value, std::chars_format::general);
  if (ec == std::errc::invalid_argument || (next == end_ && !at_end_) || !ends_number(next))
    return fail("The X-PLOR map " + path_ + " holds \"" + token_at(start, end_) + "\" where " +
                value_place(number) + " should be.");
  if (ec == std::errc::result_out_of_range) {
    // Too small for a float reads as a signed zero, as strtof gives it.
    const char* e = std::find_if(p, next, [](char c) { return c == 'e' || c == 'E'; });
    bool tiny = e != next && e + 1 != next && e[1] == '-';
    value = tiny ? (*p == '-' ? -0.0f : 0.0f) : HUGE_VALF;
  }
  if (!std::isfinite(value))
    return fail("The X-PLOR map " + path_ + " holds \"" + token_at(start, end_) + "\" as " +
                value_place(number) + ", which is not a finite single-precision density value.");
  pos_ = const_cast<char*>(next);
  return true;
}

// After the last value of the last section comes "-9999" or the end of the
// file; a value, section or anything more means the grid line does not
// describe the data. Reads the trailer lines on the way.
bool XplorReader::read_data_end() {
  constexpr size_t kIndent = 10;
  constexpr char kMarker[] = "-9999";
  constexpr std::ptrdiff_t kMarkerSize = sizeof kMarker - 1;
  trailer_ = {};
  std::string indent;  // the blanks before the marker on its own line
  const std::int64_t value_end = position();
  pending_returns_ = 0;
  while (have_char() && is_space(*pos_)) {
    const char c = *pos_++;
    if (c == '\n' && trailer_[0].empty()) trailer_[0] = "\n";
    if (c == '\n' || c == '\r')
      indent.clear();
    else if (indent.size() < kIndent)
      indent += c;
  }
  const char* p = skip_space();
  if (p == end_) {
    if (read_error_) return fail("The X-PLOR map " + path_ + " cannot be read to its end.");
    return !last_value_cut_short(value_end);
  }
  if (end_ - p < kMarkerSize || std::memcmp(p, kMarker, kMarkerSize) != 0 || !ends_token(p + kMarkerSize)) {
    const std::string place = !layout_known_ || sections_ == 0 ? "after its section-order line"
                              : sections_ == 1 ? "after its only section"
                                               : "after the last of its " + std::to_string(sections_) + " sections";
    return fail("The X-PLOR map " + path_ + " holds \"" + token_at(p, end_) + "\" " + place +
                ", where \"-9999\" or the end of the file should be.");
  }
  pos_ += kMarkerSize;
  trailer_[1] = indent + kMarker + read_line(kTrailerMarker - indent.size() - kMarkerSize);
  trailer_[2] = read_line(kTrailerStatistics);
  return true;
}

// A map that ends with no trailer may have been cut inside its last value:
// in the fixed fields that X-PLOR maps are written in, the last value is
// then narrower than the fields before it. Maps in free format, whose
// values differ in width anyway, are taken as they stand: only fields of
// one width in exponent form show a layout to hold the last value to.
bool XplorReader::last_value_cut_short(std::int64_t value_end) {
  if (!layout_known_ || sections_ == 0 || values_per_section_ == 0) return false;
  constexpr std::int64_t kTail = 512;
  const std::int64_t start = std::max(data_start_, value_end - kTail);
  std::string tail(static_cast<size_t>(value_end - start), '\0');
  if (!seek_to(stream_, start) || std::fread(tail.data(), 1, tail.size(), stream_) != tail.size())
    return !fail("The X-PLOR map " + path_ + " cannot be read to its end.");
  const std::vector<Field> fields = fields_of(tail, start == data_start_);
  if (fields.empty()) return false;
  const std::vector<Field> before = fields_before_last(fields, values_per_section_ - 1);
  if (before.empty()) return false;
  const size_t width = before.front().width;
  for (const Field& field : before)
    if (field.width != width || field.text.find_first_of("Ee") == std::string::npos) return false;
  const Field& last = fields.back();
  if (last.width >= width) return false;
  return !fail("The X-PLOR map " + path_ + " was cut short: its last value, \"" + token_at(last.text.data(),
               last.text.data() + last.text.size()) + "\", is narrower than the " + std::to_string(width) +
               "-character fields before it, and no \"-9999\" line follows it.");
}

Status XplorReader::read_header(XplorHeader& header) {
  auto problem = [this](const std::string& what) {
    fail("The X-PLOR map " + path_ + " " + what + ".");
    return Status::failure(problem_);
  };
  layout_known_ = false;
  header.first_line = read_line(1);
  if (header.first_line.empty()) return problem("is empty");
  header.count_piece = read_line(kCountPiece);
  header.count_rest = read_line(kCountRest);
  header.title_lines.clear();
  const std::int64_t titles = title_count(header.count_piece);
  for (std::int64_t i = 0; i < titles; ++i) {
    const std::string title = read_line(kTitleLine);
    if (title.empty()) return problem("ends inside its " + std::to_string(titles) + " title lines");
    header.title_lines += title;
  }
  for (std::int32_t& number : header.grid)
    if (!read_integer(number) || !ends_number(pos_))
      return problem("has no grid line of nine whole numbers after its title lines");
  skip_space();
  header.cell_text = read_line(kCellLine);
  if (header.cell_text.empty()) return problem("ends before its cell line");
  header.axis_order = read_word(kAxisWord);
  if (header.axis_order.empty()) return problem("ends before its section-order line");
  data_start_ = position();
  if (read_error_) return problem("cannot be read");
  layout_known_ = true;
  sections_ = header.sections();
  values_per_section_ = header.values_per_section();
  section_ = value_in_section_ = 0;
  if (sections_ == 0 && !read_data_end()) return Status::failure(problem_);
  return Status::success();
}

Status XplorReader::rewind_to_data() {
  if (!seek_to(stream_, data_start_))
    return Status::failure("Cannot read the map " + path_ + ": " + platform::last_error_text() + ".");
  buffer_offset_ = data_start_;
  pos_ = end_ = buffer_.data();
  at_end_ = false;
  pending_returns_ = 0;
  section_ = value_in_section_ = 0;
  return Status::success();
}

bool seek_to(std::FILE* stream, std::int64_t position) {
#ifdef _WIN32
  return _fseeki64(stream, position, SEEK_SET) == 0;
#else
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

std::int64_t position_of(std::FILE* stream) {
#ifdef _WIN32
  return _ftelli64(stream);
#else
  return ftello(stream);
#endif
}

std::int64_t file_size(std::FILE* stream) {
#ifdef _WIN32
  if (_fseeki64(stream, 0, SEEK_END) != 0) return -1;
  std::int64_t size = _ftelli64(stream);
#else
  if (fseeko(stream, 0, SEEK_END) != 0) return -1;
  std::int64_t size = ftello(stream);
#endif
  return seek_to(stream, 0) ? size : -1;
}

}  // namespace quorbit::maps
