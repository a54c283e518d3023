// The X-PLOR reader's rules for the data (section numbers are whole numbers,
// a value ends where a number ends, and after the last section comes only
// "-9999" or the end of the file), the layouts other programs write that
// must still read, and the rewrite, whose header reads back as it was read.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "map_test_support.h"
#include "maps/map_handlers.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;

// Four values a section (X 0..3), two sections (Z 0..1).
const std::string kHeader =
    "\n       1\n REMARKS small\n"
    "       4       0       3       1       0       0       2       0       1\n"
    " 1.00000E+01 1.00000E+01 1.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n";
const std::string kFirst = " 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00\n";
const std::string kSecond = " 5.00000E+00 6.00000E+00 7.00000E+00 8.00000E+00\n";
const std::string kTrailer = "   -9999\n  0.00000E+00 1.00000E+00";

struct WholeRead {
  std::string problem;  // empty when every section and value was read
  std::vector<float> values;
  std::array<std::string, 3> trailer;
};

// Reads the map at `path` as the normaliser walks it.
WholeRead read_whole_map(const std::string& path) {
  WholeRead result;
  std::FILE* file = platform::open_file(path, "rb");
  XplorReader reader(file, path);
  XplorHeader header;
  Status status = reader.read_header(header);
  result.problem = status.problem();
  for (std::int64_t s = 0; status && s < header.sections(); ++s) {
    std::int32_t number;
    std::vector<float> run(static_cast<size_t>(header.values_per_section()));
    if (!reader.read_section_number(number) ||
        reader.read_values(run.data(), header.values_per_section()) != header.values_per_section()) {
      result.problem = reader.problem();
      break;
    }
    result.values.insert(result.values.end(), run.begin(), run.end());
  }
  result.trailer = reader.read_trailer();
  std::fclose(file);
  return result;
}

WholeRead read_text(const TempFolder& temp, const std::string& text) {
  write_file(temp.file("m.map"), text);
  return read_whole_map(temp.file("m.map"));
}

// Maps that once went through as if whole, giving a normalised map with
// shifted values and section numbers: each is refused, naming the place.
TEST(StrictReader, RefusesDataTheGridLineDoesNotDescribe) {
  TempFolder temp;
  const std::string map = "The X-PLOR map " + temp.file("m.map");
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {kHeader + kFirst + kSecond + kTrailer,
       map + " holds \"1.00000E+00\" where the section number of section 1 of 2 should be."},
      {kHeader + "       0\n" + kFirst + " 9.00000E+00\n       1\n" + kSecond + " 9.00000E+00\n" + kTrailer,
       map + " holds \"9.00000E+00\" where the section number of section 2 of 2 should be."},
      {kHeader + "       0\n 1.00000E+00 2.00000E+00 1.0.0.0.0 4.00000E+00\n       1\n" + kSecond + kTrailer,
       map + " holds \"1.0.0.0.0\" where value 3 of section 1 of 2 should be."},
      {kHeader + "       0\n" + kFirst + "       1\n" + kSecond + " 9.00000E+00\n" + kTrailer,
       map + " holds \"9.00000E+00\" after the last of its 2 sections, where \"-9999\" or the end of the "
             "file should be."},
      {kHeader + "       0\n" + kFirst + "     1.0\n" + kSecond + kTrailer,
       map + " holds \"1.0\" where the section number of section 2 of 2 should be."},
      {kHeader + "       0\n" + kFirst + "      1e0\n" + kSecond + kTrailer,
       map + " holds \"1e0\" where the section number of section 2 of 2 should be."},
      {kHeader + "       0\n" + kFirst + "       1\n" + kSecond + " -9999.0\n",
       map + " holds \"-9999.0\" after the last of its 2 sections, where \"-9999\" or the end of the file "
             "should be."},
      {kHeader + "       0\n" + kFirst, map + " ends before section 2 of 2."},
      {kHeader + "       0\n" + kFirst + "       1\n 5.0 6.0\n", map + " ends before value 3 of section 2 of 2."},
      {kHeader + "       0\n 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00x\n",
       map + " holds \"4.00000E+00x\" where value 4 of section 1 of 2 should be."},
      {kHeader + "       0\n 1.00000E+00 2.00000E+00 3.0" + std::string(2, '\0') + "\n",
       map + " holds \"3.0??\" where value 3 of section 1 of 2 should be."},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(temp, c.text).problem, c.problem) << c.text;
}

// A map with no trailer that ends inside its last value: the cut number
// once went into the rescaled map as if whole.
TEST(StrictReader, RefusesAMapCutInsideItsLastValue) {
  TempFolder temp;
  const std::string map = "The X-PLOR map " + temp.file("m.map");
  auto cut = [&](const std::string& value, int width) {
    return map + " was cut short: its last value, \"" + value + "\", is narrower than the " + std::to_string(width) +
           "-character fields before it, and no \"-9999\" line follows it.";
  };
  // One section of 3 x 2 values, cut after "6.1" (as reported).
  const std::string reported =
      "\n       1\n REMARKS t\n"
      "       3       0       2       2       0       1       1       0       0\n"
      " 5.00000E+01 5.00000E+01 5.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n"
      "       0\n 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00 5.00000E+00 6.1";
  const std::string second = kHeader + "       0\n" + kFirst + "       1\n";
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {reported, cut("6.1", 12)},
      {to_crlf(reported), cut("6.1", 12)},
      {second + " 5.00000E+00 6.00000E+00 7.00000E+00 8.00000E+0", cut("8.00000E+0", 12)},
      {second + " 5.00000E+00 6.00000E+00 7.00000E+00-8.0000\n", cut("-8.0000", 12)},
      {second + "-5.00000E+00-6.00000E+00-7.00000E+00-8.0", cut("-8.0", 12)},
      {second + " 5.00000E+00 6.00000E+00 7.00000E+00\n 8.0", cut("8.0", 12)},  // begins its line
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(temp, c.text).problem, c.problem) << c.text;
}

TEST(StrictReader, RefusedMapGivesNoNormalisedMap) {
  TempFolder temp;
  write_file(temp.file("m.map"), kHeader + kFirst + kSecond + kTrailer);
  std::string map_path = temp.file("m.map"), file_name = "m.map";
  Status status = xplor_map_handler(map_path, temp.str(), "run1", file_name);
  EXPECT_EQ(status.problem(), "The X-PLOR map " + temp.file("m.map") +
                                  " holds \"1.00000E+00\" where the section number of section 1 of 2 should be.");
  EXPECT_EQ(file_name, "m.map");
  EXPECT_EQ(temp.entries(), std::vector<std::string>{"m.map"});
}

// What other programs write within the layout reads as the same values.
TEST(StrictReader, ReadsTheLayoutAsOthersWriteIt) {
  TempFolder temp;
  const std::string ours = kHeader + "       0\n" + kFirst + "       1\n" + kSecond;
  std::string one_a_line = kHeader;
  for (int s = 0; s < 2; ++s) {
    one_a_line += std::to_string(s) + "\n";
    for (int i = 1; i <= 4; ++i) one_a_line += "    " + std::to_string(4 * s + i) + ".000000000E+00\n";
  }
  const struct {
    std::string text;
    std::array<std::string, 3> trailer;
  } cases[] = {
      {ours + kTrailer, {"\n", "   -9999\n", "  0.00000E+00 1.00000E+00"}},
      {to_crlf(ours + kTrailer + "\n"), {"\n", "   -9999\n", "  0.00000E+00 1.00000E+00\n"}},
      {one_a_line + "-9999\n 0.0 1.0\n", {"\n", "-9999\n", " 0.0 1.0\n"}},
      {ours, {"\n", "", ""}},
      {ours.substr(0, ours.size() - 1), {"", "", ""}},
      {ours + "\n\n      -9999  \n", {"\n", "      -9999  \n", ""}},
      {kHeader + "0\n1 2 3 4\n1\n5 6 7 8", {"", "", ""}},
      {kHeader + "0\n 1.0 2.0 3.0 4.0\n 1\n 5.0 6.0 7.0 8", {"", "", ""}},
      {kHeader + "0\n1e0 2e0 3e0 4e0\n1\n5e0 6e0 7e0 8", {"", "", ""}},
      {kHeader + "       0\n" + kFirst + "       1\n 5.00000E+00 6.00000E+00 7.00000E+00\n 8.00000E+00",
       {"", "", ""}},
      {kHeader + "       0\n1.0E+00+2.0E+00 3.0E+00+4.0E+00\n       1\n 5.0 6.0 7.0 8.0 -9999", {"", " -9999", ""}},
  };
  for (const auto& c : cases) {
    const WholeRead read = read_text(temp, c.text);
    EXPECT_EQ(read.problem, "") << c.text;
    EXPECT_EQ(read.values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8})) << c.text;
    EXPECT_EQ(read.trailer, c.trailer) << c.text;
  }
}

// A grid with no sections or no values a section: what follows the header
// or the last section number is still "-9999" or nothing.
TEST(StrictReader, EmptyGridsEndTheSameWay) {
  TempFolder temp;
  const std::string cell =
      " 1.00000E+01 1.00000E+01 1.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n";
  const std::string no_sections = "\n       0\n       4       0       3       1       0       0       2       1       0\n" + cell;
  const std::string no_values = "\n       0\n       4       0       3       1       0      -1       2       0       0\n" + cell;
  const std::string map = "The X-PLOR map " + temp.file("m.map");
  EXPECT_EQ(read_text(temp, no_sections + kTrailer).problem, "");
  EXPECT_EQ(read_text(temp, no_values + "       0\n" + kTrailer).problem, "");
  EXPECT_EQ(read_text(temp, no_sections + "       0\n" + kTrailer).problem,
            map + " holds \"0\" after its section-order line, where \"-9999\" or the end of the file should be.");
  EXPECT_EQ(read_text(temp, no_values + "       0\n 1.0\n" + kTrailer).problem,
            map + " holds \"1.0\" after its only section, where \"-9999\" or the end of the file should be.");
}

#ifndef _WIN32
// A title count far beyond the title lines present: reading them costs
// memory near the size of their text, where a string for each empty line
// once cost some thirty times that. The child reads with its data limited.
TEST(StrictReader, TitleMemoryStaysNearTheTitleText) {
  TempFolder temp;
  write_file(temp.file("m.map"), "\n99999999\n" + std::string(3000000, '\n'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{rlim_t{64} << 20, rlim_t{64} << 20};
    setrlimit(RLIMIT_DATA, &limit);
    std::FILE* file = platform::open_file(temp.file("m.map"), "rb");
    XplorReader reader(file, "m.map");
    XplorHeader header;
    const Status status = reader.read_header(header);
    _exit(status.problem() == "The X-PLOR map m.map ends inside its 99999999 title lines." ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
#endif

// The header of `text` as read, and of its normalised map as read back.
struct HeaderPair {
  XplorHeader before, after;
  std::string written;
};
HeaderPair rewrite_and_read_back(const TempFolder& temp, const std::string& text) {
  HeaderPair pair;
  write_file(temp.file("in.map"), text);
  std::string map_path = temp.file("in.map"), file_name = "in.map";
  Status status = xplor_map_handler(map_path, temp.str(), "run1", file_name);
  EXPECT_TRUE(status) << status.problem();
  EXPECT_EQ(file_name, "run1_normalised.map");
  read_xplor_values(temp.file("in.map"), pair.before);
  read_xplor_values(temp.file("run1_normalised.map"), pair.after);
  pair.written = read_file(temp.file("run1_normalised.map"));
  return pair;
}

void expect_same_header(const XplorHeader& a, const XplorHeader& b, const std::string& what) {
  EXPECT_EQ(a.first_line, b.first_line) << what;
  EXPECT_EQ(a.count_piece, b.count_piece) << what;
  EXPECT_EQ(a.count_rest, b.count_rest) << what;
  EXPECT_EQ(a.title_lines, b.title_lines) << what;
  EXPECT_EQ(a.grid, b.grid) << what;
  EXPECT_EQ(a.cell_text, b.cell_text) << what;
  EXPECT_EQ(a.axis_order, b.axis_order) << what;
}

// Carriage returns in the header, at line ends and cut by the line reads'
// limits, come out so that every header piece reads back as it was read.
TEST(XplorRewrite, HeaderPiecesReadBackAsTheyWereRead) {
  const std::string grid_and_cell = kHeader.substr(kHeader.find("       4"));
  const std::string data = "       0\n" + kFirst + "       1\n" + kSecond + kTrailer;
  const std::string heads[] = {
      "\n\r\r\r\r\r\r\r\r\r\n \r\n",                                      // count line of nine CRs
      "\n       1\n REMARKS \r\r\n",                                      // title ending CR CR LF
      "\n       1\n REMARKS \r\r\r\r\r\r\r\r\r\t" + std::string(3, '\0') + "\r\r\r\n",
      "\n       1abcdefgh\r\rX\n",                                        // count-line rest cut in CRs
      "\n       3\n" + std::string(298, 'x') + "\r\r\n" + std::string(299, '\r') + "y\n",  // cut CR run
      "\r\r\n       0\r\r\r\r\n",
  };
  for (const std::string& head : heads) {
    TempFolder temp;
    const HeaderPair pair = rewrite_and_read_back(temp, head + grid_and_cell + data);
    expect_same_header(pair.before, pair.after, head);
  }
}

// The kept fuzz finding from a count line of nine carriage returns, with
// data a grid line describes: the carriage returns before the line feed go
// with the line break, and the normalised map starts with plain lines.
TEST(XplorRewrite, CountLineOfCarriageReturnsFinding) {
  TempFolder temp;
  const std::string head = "\n\r\r\r\r\r\r\r\r\r\n \r\n";
  const HeaderPair pair = rewrite_and_read_back(temp, head + kHeader.substr(kHeader.find("       4")) +
                                                          "       0\n" + kFirst + "       1\n" + kSecond + kTrailer);
  EXPECT_EQ(pair.before.count_piece, "\n");
  EXPECT_EQ(pair.before.count_rest, " \n");
  EXPECT_EQ(pair.written.substr(0, on_disk("\n\n \n       4").size()), on_disk("\n\n \n       4"));
  expect_same_header(pair.before, pair.after, head);

  // The finding itself ends in text after its only section: refused whole.
  const std::string finding =
      "\n\r\r\r\r\r\r\r\r\r\n \r\n            0001 0       0      64       0       1      64       0       0\n"
      " 5.00+01 5.00000E+01 9.000     0      0       1      64       0       0\n"
      " 5.00+01       0\n 5.0\n0     )5.0\n0     )0\xd0 ";
  write_file(temp.file("finding.map"), finding);
  std::string map_path = temp.file("finding.map"), file_name = "finding.map";
  Status status = xplor_map_handler(map_path, temp.str(), "run2", file_name);
  EXPECT_EQ(status.problem(), "The X-PLOR map " + temp.file("finding.map") +
                                  " holds \")5.0\" after its only section, where \"-9999\" or the end of "
                                  "the file should be.");
  EXPECT_FALSE(std::filesystem::exists(temp.file("run2_normalised.map")));
}

// The kept fuzz finding of a title ending in CR CR LF: its title comes back
// whole in a rewrite (above); the map itself ends in text after its only
// section and is refused, the stray bytes shown as "?".
TEST(XplorRewrite, TitleEndingInCrCrLfFinding) {
  const char finding[] =
      "\n"
      "       1\n"
      " REMARKS \r\r\r\r\r\r\r\r\r\t\000\000\000\r\r\r\r\r\r\r\r\r\r\r\n"
      " \r\n"
      "            0000000004584   0       0      64       0       1      64       0       0\n"
      " 5.00+01 5.00000E+01 9.000     0       1      64       0       1      \000\000\000\000\000\000\000\000\000"
      "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\00064       0       0\n"
      " 5.0\n"
      "0      0\320 ";
  TempFolder temp;
  write_file(temp.file("finding.map"), std::string(finding, sizeof finding - 1));
  std::string map_path = temp.file("finding.map"), file_name = "finding.map";
  Status status = xplor_map_handler(map_path, temp.str(), "run1", file_name);
  EXPECT_EQ(status.problem(), "The X-PLOR map " + temp.file("finding.map") +
                                  " holds \"0?\" after its only section, where \"-9999\" or the end of the "
                                  "file should be.");
  EXPECT_EQ(temp.entries(), std::vector<std::string>{"finding.map"});
}

}  // namespace
}  // namespace quorbit::maps
