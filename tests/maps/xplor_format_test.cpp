// The X-PLOR number field, the section layout and the reader's handling of
// what writers produce: touching fields, CR LF, plus signs, subnormals.
#include "maps/xplor_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "map_test_support.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;

// What "%13.5E" prints, as a 12-character field: the sign or a blank, and two
// exponent digits where the C library prints three.
std::string printf_field(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%13.5E", static_cast<double>(value));
  std::string body = text;
  // The width of 13 pads on the left, so 12.3456 arrives as two blanks and "1.23456E+01". Dropping
  // the blanks, and then any minus, puts the exponent at the same index for both signs.
  body.erase(0, body.find_first_not_of(' '));
  char sign = ' ';
  if (body[0] == '-') {
    sign = '-';
    body.erase(0, 1);
  }
  // A two-digit exponent leaves 11 characters, so 12 means three digits. In "1.23456E+001" index 9
  // is the first exponent digit, and erasing it gives "1.23456E+01". The '0' check keeps a
  // hundreds digit that carries meaning from being dropped.
  if (body.size() == 12 && body[9] == '0') body.erase(9, 1);
  return sign + body;
}

TEST(NumberField, KnownValues) {
  const struct {
    float value;
    const char* field;
  } cases[] = {
      {12.3456f, " 1.23456E+01"},         {-0.0045f, "-4.50000E-03"},
      {0.0f, " 0.00000E+00"},             {90.0f, " 9.00000E+01"},
      {99999.95f, " 1.00000E+05"},        {1e12f, " 1.00000E+12"},
      {3e-11f, " 3.00000E-11"},           {1.5e-12f, " 1.50000E-12"},
      {2.5e15f, " 2.50000E+15"},          {-2.5e15f, "-2.50000E+15"},
      {9.999995e5f, " 1.00000E+06"},      {-9.9999949e-5f, "-9.99999E-05"},
      {FLT_MAX, " 3.40282E+38"},          {-FLT_MAX, "-3.40282E+38"},
      {FLT_MIN, " 1.17549E-38"},          {std::numeric_limits<float>::denorm_min(), " 1.40130E-45"},
      {-1e-40f, "-9.99995E-41"},          {-0.0f, "-0.00000E+00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_field(c.value), c.field) << c.value;
    EXPECT_EQ(printf_field(c.value), c.field) << c.value;
  }
}

// Every finite float's field, as the C library rounds it: random bit
// patterns cover every exponent, subnormals included, plus rounding carries.
std::vector<float> many_values() {
  std::vector<float> values;
  // The standard fixes the output sequence of mt19937, so this seed gives the same bit patterns on
  // each run and platform, and a mismatch can be reproduced.
  std::mt19937 random(20261217);
  while (values.size() < 200000) {
    std::uint32_t bits = random();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Patterns whose exponent bits are all ones, one in 256, are NaN or infinity. They have no
    // number field and SectionWriter refuses them, so they must stay out of the list.
    if (std::isfinite(v)) values.push_back(v);
  }
  // Steps through each neighbouring float, some 320 of them, around the point where the field
  // rolls over from 9.99999E-03 to 1.00000E-02.
  for (float v = 9.99990e-3f; v < 1.00002e-2f; v = std::nextafter(v, 1.0f)) values.push_back(v);
  // A mantissa of 9.999995 lies on the edge between staying at 9.99999 and carrying into the next
  // exponent. The stored float falls slightly to one side or the other, depending on e. The loop
  // stops at 37 because 9.999995e38 would overflow to infinity.
  for (int e = -45; e <= 37; ++e) values.push_back(std::strtof(("9.999995e" + std::to_string(e)).c_str(), nullptr));
  return values;
}

TEST(NumberField, MatchesPrintfForEveryKindOfFloat) {
  // Counts all differences but prints only the first nine, so a general fault does not flood the
  // log with up to 200000 lines.
  int mismatches = 0;
  for (float v : many_values())
    if (format_field(v) != printf_field(v) && ++mismatches < 10)
      ADD_FAILURE() << format_field(v) << " != " << printf_field(v);
  EXPECT_EQ(mismatches, 0);
}

// Writes `values` as one section through the shared writer.
std::string write_section(const TempFolder& temp, std::int64_t number, const std::vector<float>& values) {
  const std::string path = temp.file("section.txt");
  std::FILE* file = platform::open_file(path, "wb");
  {
    // The scope ends the writers while the stream is still open. Inside it the order matters too:
    // end() finishes the last line, flush() hands over the buffered text, and only then may fclose
    // run.
    TextOutput out(file);
    SectionWriter writer(out);
    writer.begin(number);
    for (float v : values) EXPECT_TRUE(writer.add(v));
    writer.end();
    EXPECT_TRUE(out.flush());
  }
  std::fclose(file);
  return read_file(path);
}

TEST(SectionLayout, SixFieldsToALineAndAClosedShortLine) {
  TempFolder temp;
  const std::string six = " 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00 5.00000E+00 6.00000E+00\n";
  // A short last line needs its break from end(), but a full one must not be followed by an empty
  // line: 12 values give exactly two lines, and 13 give a third with one field.
  const struct {
    size_t count;
    std::string text;
  } cases[] = {
      {0, "       7\n"},
      {1, "       7\n 1.00000E+00\n"},
      {6, "       7\n" + six},
      {12, "       7\n" + six + six},
      {13, "       7\n" + six + six + " 1.00000E+00\n"},
  };
  for (const auto& c : cases) {
    std::vector<float> values;
    // Values run 1 to 6 along each line, so a field in the wrong column shows in the text. Value
    // 13 is 1 again.
    for (size_t i = 0; i < c.count; ++i) values.push_back(static_cast<float>(i % 6 + 1));
    EXPECT_EQ(write_section(temp, 7, values), on_disk(c.text)) << c.count << " values";
  }
}

TEST(SectionLayout, NegativeFieldsTouchAndNonFiniteValuesAreRefused) {
  TempFolder temp;
  // The section number is padded to 8 characters, but this one needs 9 and must come out whole. A
  // field's first character is its sign or a blank, so a negative field leaves no gap after the
  // one before it.
  EXPECT_EQ(write_section(temp, -12345678, {-1.0f, -2.5f}),
            on_disk("-12345678\n-1.00000E+00-2.50000E+00\n"));
  std::FILE* file = platform::open_file(temp.file("x.txt"), "wb");
  {
    TextOutput out(file);
    SectionWriter writer(out);
    // A refused value must leave no partial field behind, which the empty file confirms.
    EXPECT_FALSE(writer.add(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(writer.add(-std::numeric_limits<float>::infinity()));
    out.flush();
  }
  std::fclose(file);
  EXPECT_EQ(read_file(temp.file("x.txt")), "");
}

// Runs of every length from 1 to 13 and long ones, starting at every column
// of a line, and enough of them to cross the output buffer's end several
// times, give the text of the same values added one by one.
TEST(SectionLayout, RunsGiveTheTextOfSingleValues) {
  TempFolder temp;
  const std::vector<float> values = many_values();
  const std::string path = temp.file("runs.txt");
  std::FILE* file = platform::open_file(path, "wb");
  {
    TextOutput out(file);
    SectionWriter writer(out);
    writer.begin(0);
    // One round of these lengths adds up to 24187 values, which is 1 more than a multiple of 6.
    // Each round therefore starts one column further along, and after six rounds each length has
    // started at all six columns. The list of just over 200000 values gives eight full rounds.
    // Changing a length can break this.
    const std::int64_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 4096, 20000};
    std::int64_t done = 0, total = static_cast<std::int64_t>(values.size());
    for (size_t k = 0; done < total; ++k) {
      const std::int64_t n = std::min(lengths[k % std::size(lengths)], total - done);
      EXPECT_EQ(writer.add(values.data() + done, n), n);
      done += n;
    }
    writer.end();
    EXPECT_TRUE(out.flush());
  }
  std::fclose(file);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, about 2.4 MB
  // each.
  EXPECT_TRUE(read_file(path) == write_section(temp, 0, values));

  const float with_nan[] = {1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f};
  file = platform::open_file(path, "wb");
  {
    TextOutput out(file);
    SectionWriter writer(out);
    // A run stops at the first non-finite value and returns how many were written before it, so
    // the 4.0 after the NaN is not written either. Without end() the line stays open.
    EXPECT_EQ(writer.add(with_nan, 4), 2);
    out.flush();
  }
  std::fclose(file);
  EXPECT_EQ(read_file(path), " 1.00000E+00 2.00000E+00");
}

// Text through a writer that puts each line break as `line_break`.
std::string write_with_breaks(const TempFolder& temp, const char* line_break, const std::vector<float>& values) {
  const std::string path = temp.file("breaks.txt");
  std::FILE* file = platform::open_file(path, "wb");
  {
    TextOutput out(file, line_break);
    out.text("\n       1\n REMARKS two\nlines\n");
    // The width of 6 counts the line break as one character, giving two blanks before ZYX. That
    // padding must stay the same when the break is written as CR LF.
    out.right_aligned("ZYX\n", 6);
    SectionWriter writer(out);
    writer.begin(3);
    EXPECT_EQ(writer.add(values.data(), static_cast<std::int64_t>(values.size())),
              static_cast<std::int64_t>(values.size()));
    // A single value after a run must continue at the column where the run stopped: after seven
    // values it is the second field of the second line.
    writer.add(-2.0f);
    writer.end();
    out.text("   -9999\n  0.00000E+00 1.00000E+00");
    EXPECT_TRUE(out.flush());
  }
  std::fclose(file);
  return read_file(path);
}

// On every platform the writer puts each line break as it is told, in
// header text, value lines and trailer alike, also where a line break
// falls at the end of the buffer: CR LF to a binary stream gives the bytes
// that a text-mode stream used to give on Windows.
TEST(SectionLayout, LineBreaksAreWrittenAsGiven) {
  TempFolder temp;
  const std::string expected =
      "\n       1\n REMARKS two\nlines\n  ZYX\n       3\n"
      " 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00 1.00000E+00\n 1.00000E+00-2.00000E+00\n"
      "   -9999\n  0.00000E+00 1.00000E+00";
  EXPECT_EQ(write_with_breaks(temp, "\n", std::vector<float>(7, 1.0f)), expected);
  EXPECT_EQ(write_with_breaks(temp, "\r\n", std::vector<float>(7, 1.0f)), to_crlf(expected));
  const std::vector<float> values = many_values();
  EXPECT_TRUE(write_with_breaks(temp, "\r\n", values) == to_crlf(write_with_breaks(temp, "\n", values)));
}

#ifndef _WIN32
TEST(SectionLayout, AFailedWriteIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  TextOutput out(full);
  SectionWriter writer(out);
  writer.begin(0);
  // The fields come to 2.4 MB, so the buffer is written out, and fails, long before the end. The
  // results of add() are ignored here, and flush() must still report the failure.
  for (int i = 0; i < 200000; ++i) writer.add(1.0f);
  EXPECT_FALSE(out.flush());
  std::fclose(full);
}
#endif

// Reads values in one run with a reader positioned at the start of `text`.
struct ReadBack {
  std::vector<float> values;
  std::string problem;
};
ReadBack read_values(const TempFolder& temp, const std::string& text, size_t count) {
  const std::string path = temp.file("values.txt");
  write_file(path, text);
  std::FILE* file = platform::open_file(path, "rb");
  XplorReader reader(file, path);
  ReadBack result;
  result.values.resize(count);
  const std::int64_t got = reader.read_values(result.values.data(), static_cast<std::int64_t>(count));
  // Cuts the list to what was really read, so the zeros that resize() put in are not mistaken for
  // values. The reader is asked for its problem only when the run came up short.
  result.values.resize(static_cast<size_t>(got));
  if (result.values.size() < count) result.problem = reader.problem();
  std::fclose(file);
  return result;
}

TEST(Reader, ReadsBackEveryFieldTheWriterProduces) {
  TempFolder temp;
  const std::vector<float> values = many_values();
  // Skips the section number line, since read_values expects to start at a value. The length is
  // taken through on_disk because a line break may take more than one byte.
  const std::string text = write_section(temp, 0, values).substr(on_disk("       0\n").size());
  ReadBack back = read_values(temp, text, values.size());
  ASSERT_EQ(back.problem, "");
  ASSERT_EQ(back.values.size(), values.size());
  int mismatches = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string field = format_field(values[i]);
    // The expected value comes from the field, not from the float written, because six digits do
    // not preserve each float: 99999.95f reads back as 100000.
    const float expected = std::strtof(field.c_str(), nullptr);  // subnormals set ERANGE but are exact
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    if (std::memcmp(&back.values[i], &expected, sizeof expected) != 0 && ++mismatches < 10)
      ADD_FAILURE() << field << " read as " << back.values[i];
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Reader, TakesFreeFormatNumbersAsPercentE) {
  TempFolder temp;
  // A sign that cannot belong to the current number starts the next one, so "1.0E+00+2.0E+00" is
  // two values. Numbers too small for a float become zero with their sign kept, and 2.5e-45 rounds
  // to twice the smallest subnormal.
  const struct {
    const char* text;
    std::vector<float> values;
  } cases[] = {
      {"-1.00000E+00-2.00000E+00 3.0E+00\n", {-1.0f, -2.0f, 3.0f}},
      {"\r\n  +1.5 +.5e1\r\n\r\n-7\n", {1.5f, 5.0f, -7.0f}},
      {"1e-50 -1e-60 2.5e-45", {0.0f, -0.0f, 2.802597e-45f}},
      {"1.0E+00+2.0E+00", {1.0f, 2.0f}},
  };
  for (const auto& c : cases) {
    ReadBack back = read_values(temp, c.text, c.values.size());
    EXPECT_EQ(back.problem, "") << c.text;
    ASSERT_EQ(back.values.size(), c.values.size()) << c.text;
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(back.values[i], c.values[i]) << c.text;
      EXPECT_EQ(std::signbit(back.values[i]), std::signbit(c.values[i])) << c.text;
    }
  }
}

// Without a header the reader knows no sections, so it counts values only.
TEST(Reader, NamesWhatCannotBeRead) {
  TempFolder temp;
  const std::string path = temp.file("values.txt");
  // Three values are asked for in each case. Text that is not a number and a number outside the
  // float range get different messages, and a last value ended by the end of the file is accepted.
  const struct {
    const char* text;
    std::string problem;
  } cases[] = {
      {"1.0 2.0", "The X-PLOR map " + path + " ends before value 3."},
      {"1.0 abc 3.0", "The X-PLOR map " + path + " holds \"abc\" where value 2 should be."},
      {"1.0 +-2 3.0", "The X-PLOR map " + path + " holds \"+-2\" where value 2 should be."},
      {"1.0 1.0.0 3.0", "The X-PLOR map " + path + " holds \"1.0.0\" where value 2 should be."},
      {"1.0 2.0E+00x 3.0", "The X-PLOR map " + path + " holds \"2.0E+00x\" where value 2 should be."},
      {"1.0 1e50 3.0",
       "The X-PLOR map " + path + " holds \"1e50\" as value 2, which is not a finite single-precision density value."},
      {"1.0 nan 3.0",
       "The X-PLOR map " + path + " holds \"nan\" as value 2, which is not a finite single-precision density value."},
      {"1.0 2.0 3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_values(temp, c.text, 3).problem, c.problem) << c.text;
}

// CR LF, and the CR CR LF of a file converted to CR LF twice, end lines as
// a line feed does.
TEST(Reader, HeaderPiecesAreTheSameFromLfCrLfAndCrCrLf) {
  TempFolder temp;
  const std::string map =
      "\n       2 (note)\n first title\n second title\n"
      "      64       0       1      64      -5      -4      64      10      11\n"
      " 5.00000E+01 5.00000E+01 5.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n"
      "       0\n 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00\n"
      "       1\n-1.00000E+00-2.00000E+00-3.00000E+00-4.00000E+00\n"
      "   -9999\n  0.00000E+00 1.00000E+00";
  for (const std::string& text : {map, testing::to_crlf(map), testing::to_crlf(testing::to_crlf(map))}) {
    write_file(temp.file("m.map"), text);
    std::FILE* file = platform::open_file(temp.file("m.map"), "rb");
    XplorReader reader(file, "m.map");
    XplorHeader header;
    ASSERT_TRUE(reader.read_header(header));
    EXPECT_EQ(header.first_line, "\n");
    EXPECT_EQ(header.count_piece, "       2");
    EXPECT_EQ(header.count_rest, " (note)\n");
    EXPECT_EQ(header.title_lines, " first title\n second title\n");
    EXPECT_EQ(header.grid, (std::array<std::int32_t, 9>{64, 0, 1, 64, -5, -4, 64, 10, 11}));
    EXPECT_EQ(header.cell_text,
              "5.00000E+01 5.00000E+01 5.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\n");
    EXPECT_EQ(header.axis_order, "ZYX");
    // The grid holds a point count, first and last index for each axis. The third axis runs from
    // 10 to 11, giving 2 sections, and the others from 0 to 1 and -5 to -4, giving 2 x 2 values in
    // each.
    EXPECT_EQ(header.sections(), 2);
    EXPECT_EQ(header.values_per_section(), 4);
    // The second pass shows that rewind_to_data also resets the reader's place among the sections,
    // not just the file position.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(reader.rewind_to_data());
      std::vector<float> values;
      for (std::int32_t expected_number : {0, 1}) {
        std::int32_t number;
        ASSERT_TRUE(reader.read_section_number(number));
        EXPECT_EQ(number, expected_number);
        for (int i = 0; i < 4; ++i) {
          float v;
          ASSERT_TRUE(reader.read_value(v)) << reader.problem();
          values.push_back(v);
        }
      }
      EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, -1, -2, -3, -4}));
    }
    // The trailer can be read only once the last value has been taken. Its first piece is the
    // break that ends the last value line, and all three file forms give it as a plain line feed.
    EXPECT_EQ(reader.read_trailer(),
              (std::array<std::string, 3>{"\n", "   -9999\n", "  0.00000E+00 1.00000E+00"}));
    std::fclose(file);
  }
}

}  // namespace
}  // namespace quorbit::maps
