// Normalisation: the decision, the statistics, the rewrite's exact layout,
// the round trip from a CCP4 map, and every failure leaving no file.
#include "maps/normaliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map_test_support.h"
#include "maps/ccp4_map.h"
#include "maps/map_handlers.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;

const char kCell[] = " 5.00000E+01 5.00000E+01 5.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\n";

// An X-PLOR map with no titles, one row per section and the given values.
std::string one_row_map(const std::vector<std::string>& sections) {
  size_t per_section = 0;
  std::string data;
  for (size_t s = 0; s < sections.size(); ++s) {
    data += "       " + std::to_string(s) + "\n" + sections[s] + "\n";
    per_section = 0;
    for (size_t i = 0; i < sections[s].size(); ++i)
      if (sections[s][i] != ' ' && (i == 0 || sections[s][i - 1] == ' ')) ++per_section;
  }
  char grid[80];
  std::snprintf(grid, sizeof grid, "%8zu%8d%8zu%8d%8d%8d%8zu%8d%8zu\n", per_section, 0, per_section - 1, 1, 0,
                0, sections.size(), 0, sections.size() - 1);
  return std::string("\n       0\n") + grid + kCell + "ZYX\n" + data + "   -9999\n  1.00000E+00 2.00000E+00\n";
}

struct Normalised {
  Status status = Status::success();
  std::string file_name = "chosen.map";
  std::string output;  // the normalised map, empty when none was written
};

Normalised normalise(const TempFolder& temp, const std::string& input) {
  Normalised result;
  std::string map_path = input;
  result.status = xplor_map_handler(map_path, temp.str(), "run1", result.file_name);
  EXPECT_EQ(map_path, input);
  result.output = read_file(temp.file("run1_normalised.map"));
  return result;
}

Normalised normalise_text(const TempFolder& temp, const std::string& text) {
  write_file(temp.file("in.map"), text);
  return normalise(temp, temp.file("in.map"));
}

TEST(Normaliser, DecisionUsesSinglePrecisionDistances) {
  const struct {
    float mean, sd;
    bool rescale;
  } cases[] = {
      {0.0f, 1.0f, false},       {0.1f, 1.0f, true},        {-0.1f, 1.0f, true},
      {0.0999999f, 1.0f, false}, {0.0f, 1.1f, true},        {0.0f, 0.9f, true},
      {0.0f, 1.0999999f, false}, {0.0f, 0.9000001f, false}, {std::nanf(""), std::nanf(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_rescaling(c.mean, c.sd), c.rescale) << c.mean << " " << c.sd;
}

TEST(Normaliser, PopulationSdAndTheWholeRewrittenText) {
  TempFolder temp;
  const std::string map =
      "\n       0\n       4       0       3       1       0       0       1       5       5\n" +
      std::string(kCell) + "ZYX\n       5\n 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00\n"
      "   -9999\n  2.50000E+00 1.29100E+00\n";
  write_file(temp.file("in.map"), map);
  Normalisation n = normalise_xplor_map(temp.file("in.map"), temp.file("out.map"));
  ASSERT_TRUE(n.status) << n.status.problem();
  EXPECT_EQ(n.statistics.count, 4);
  EXPECT_EQ(n.statistics.mean, 2.5f);
  EXPECT_EQ(format_field(n.statistics.sd), " 1.11803E+00");
  EXPECT_EQ(read_file(temp.file("out.map")),
            on_disk("\n       0\n       4       0       3       1       0       0       1       5       5\n" +
                    std::string(kCell) +
                    "ZYX\n       5\n-1.34164E+00-4.47214E-01 4.47214E-01 1.34164E+00\n"
                    "   -9999\n  2.50000E+00 1.29100E+00\n"));
}

// Seven titles, a note after the count, 13 values a section, section numbers
// that are not 0 and 1, and the same map in CR LF: every line as read comes
// out again, values rescaled (mean 0, sd 2, so each is halved).
TEST(Normaliser, KeepsWhatItDoesNotRescaleFromLfAndCrLf) {
  std::string titles;
  for (int i = 1; i <= 7; ++i) titles += " REMARKS title " + std::to_string(i) + "\n";
  std::string values[2], halves[2];
  for (int i = 0; i < 13; ++i) {
    const char* v = i % 2 ? "-2.00000E+00" : " 2.00000E+00";
    const char* h = i % 2 ? "-1.00000E+00" : " 1.00000E+00";
    values[0] += v, values[1] += h[0] == '-' ? " 2.00000E+00" : "-2.00000E+00";
    halves[0] += h, halves[1] += h[0] == '-' ? " 1.00000E+00" : "-1.00000E+00";
    if (i % 6 == 5) values[0] += "\n", values[1] += "\n", halves[0] += "\n", halves[1] += "\n";
  }
  const std::string header_lines = "      13       0      12       1       7       7      40      -3      -2\n";
  const std::string in = "\n       7 (note)\n" + titles + header_lines + kCell + "ZYX\n" + "      -3\n" +
                         values[0] + "\n      99\n" + values[1] + "\n   -9999\n  1.00000E+00 2.00000E+00";
  const std::string expected = "\n       7 (note)\n" + titles + header_lines + kCell + "ZYX\n" + "      -3\n" +
                               halves[0] + "\n      99\n" + halves[1] + "\n   -9999\n  1.00000E+00 2.00000E+00";
  for (const std::string& text : {in, testing::to_crlf(in)}) {
    TempFolder temp;
    Normalised result = normalise_text(temp, text);
    ASSERT_TRUE(result.status) << result.status.problem();
    EXPECT_EQ(result.file_name, "run1_normalised.map");
    EXPECT_EQ(result.output, on_disk(expected));
  }
}

TEST(Normaliser, MapsCloseEnoughOrWithoutValuesAreLeftAlone) {
  const std::string cases[] = {
      one_row_map({" 1.00000E+00 -1.00000E+00 1.05000E+00 -1.05000E+00"}),
      std::string("\n       0\n       4       0       3       1       0      -1       1       0       0\n") +
          kCell + "ZYX\n       0\n   -9999\n  0.00000E+00 1.00000E+00\n",
  };
  for (const std::string& map : cases) {
    TempFolder temp;
    Normalised result = normalise_text(temp, map);
    EXPECT_TRUE(result.status) << result.status.problem();
    EXPECT_EQ(result.file_name, "chosen.map");
    EXPECT_EQ(temp.entries(), std::vector<std::string>{"in.map"});
  }
}

// In single precision, 2^24 + 1 + 1 + ... stays 2^24: the ones are lost and
// the mean comes out 0. The sums are kept in double precision.
TEST(Normaliser, SumsAreNotLostInSinglePrecision) {
  TempFolder temp;
  std::string row = " 1.6777216E+07";
  for (int i = 0; i < 1000; ++i) row += " 1.00000E+00";
  row += " -1.6777216E+07";
  write_file(temp.file("in.map"), one_row_map({row}));
  Normalisation n = normalise_xplor_map(temp.file("in.map"), temp.file("out.map"));
  ASSERT_TRUE(n.status) << n.status.problem();
  EXPECT_EQ(n.statistics.count, 1002);
  EXPECT_FLOAT_EQ(n.statistics.mean, 1000.0f / 1002.0f);
}

// CCP4 map to X-PLOR to normalised map, then read back: every value is the
// rescaled input to within the field's six digits.
TEST(Normaliser, RoundTripFromACcp4Map) {
  TempFolder temp;
  testing::Ccp4Fixture ccp4(7, 5, 3, {3, 1, 2});
  for (int i = 0; i < 7 * 5 * 3; ++i) ccp4.values.push_back(0.3f + 0.9f * std::sin(0.7f * i) * (i % 3 ? 1 : -2));
  ccp4.write(temp.file("in.ccp4"));
  std::string map_path = temp.file("in.ccp4"), file_name = "in.ccp4";
  ASSERT_TRUE(ccp4_map_handler(map_path, temp.str(), "run1", file_name));
  Normalised result = normalise(temp, map_path);
  ASSERT_TRUE(result.status) << result.status.problem();
  EXPECT_EQ(result.file_name, "run1_normalised.map");
  const std::string start = on_disk(
      "\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n");
  EXPECT_EQ(result.output.substr(0, start.size()), start);
  const std::string end = on_disk("\n   -9999\n  0.00000E+00 1.00000E+00");
  EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end);

  double sum = 0, squares = 0;
  for (float v : ccp4.values) sum += std::stof(format_field(v));
  const double mean = sum / ccp4.values.size();
  for (float v : ccp4.values) squares += std::pow(std::stof(format_field(v)) - mean, 2);
  const double sd = std::sqrt(squares / ccp4.values.size());
  XplorHeader header;
  std::vector<float> back = testing::read_xplor_values(temp.file("run1_normalised.map"), header);
  ASSERT_EQ(back.size(), ccp4.values.size());
  size_t i = 0;
  for (int z = 0; z < 7; ++z)  // columns along Z, rows along X, sections along Y
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x, ++i) {
        const double expected = (ccp4.values[z + 7 * (x + 5 * y)] - mean) / sd;
        EXPECT_NEAR(back[i], expected, 2e-5 * std::max(1.0, std::fabs(expected))) << i;
      }
}

// Each failure names the map and what is wrong, writes nothing, keeps an
// older normalised map and leaves the file name alone.
TEST(Normaliser, FailuresLeaveNoFileAndSaySoInASentence) {
  const std::string good = one_row_map({" 1.00000E+00 2.00000E+00 3.00000E+00", "-4.00000E+00 5.00000E+00 6.00000E+00"});
  auto cut = [&](const std::string& before) { return good.substr(0, good.find(before)); };
  auto swap = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    return s.replace(s.find(from), from.size(), to);
  };
  const struct {
    std::string text;
    std::string problem;  // after "The X-PLOR map <path> ", or a whole sentence
  } cases[] = {
      {"", "is empty."},
      {"\n       3\n one\n two\n", "ends inside its 3 title lines."},
      {swap("       3       0       2", "       3     0.5       2"), "has no grid line of nine whole numbers after its title lines."},
      {swap("       2       1", "       2 10000000"),
       "has the grid number 10000000, which is too long to be written back in its grid line."},
      {cut(" 5.00000E+01"), "ends before its cell line."},
      {cut("ZYX"), "ends before its section-order line."},
      {cut("       1\n-4.0"), "ends before section 2 of 2."},
      {swap("       1\n-4.0", "      x1\n-4.0"), "holds \"x1\" where the section number of section 2 of 2 should be."},
      {cut(" 6.00000E+00"), "ends before value 3 of section 2 of 2."},
      {swap("5.00000E+00", "5.0000OE+00"), "holds \"5.0000OE+00\" where value 2 of section 2 of 2 should be."},
      {swap("5.00000E+00", "5.00000E+99"),
       "holds \"5.00000E+99\" as value 2 of section 2 of 2, which is not a finite single-precision density value."},
      {swap(" 2.00000E+00", " Infinity"),
       "holds \"Infinity\" as value 2 of section 1 of 2, which is not a finite single-precision density value."},
      {one_row_map({" 3.00000E+00 3.00000E+00 3.00000E+00"}),
       "Every density value in the map <path> is the same, so it cannot be rescaled to a standard deviation of 1."},
      {one_row_map({" 3.00000E+38 -3.00000E+38 -3.00000E+38 -3.00000E+38"}),
       "Rescaling the map <path> gives a value too large for single precision."},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    write_file(temp.file("run1_normalised.map"), "the previous good map");
    Normalised result = normalise_text(temp, c.text);
    std::string expected = c.problem;
    if (expected.find("<path>") != std::string::npos)
      expected.replace(expected.find("<path>"), 6, temp.file("in.map"));
    else
      expected = "The X-PLOR map " + temp.file("in.map") + " " + expected;
    EXPECT_EQ(result.status.problem(), expected);
    EXPECT_EQ(result.file_name, "chosen.map");
    EXPECT_EQ(result.output, "the previous good map");
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.map", "run1_normalised.map"}));
  }
}

TEST(Normaliser, MissingMapAndUnwritableFolderAreReported) {
  TempFolder temp;
  Normalised missing = normalise(temp, temp.file("absent.map"));
  EXPECT_EQ(missing.status.problem().rfind("Cannot open the map " + temp.file("absent.map") + ": ", 0), 0u)
      << missing.status.problem();
  EXPECT_EQ(missing.file_name, "chosen.map");

  write_file(temp.file("in.map"), one_row_map({" 1.00000E+00 2.00000E+00"}));
  write_file(temp.file("not-a-folder"), "");
  std::string map_path = temp.file("in.map"), file_name = "chosen.map";
  Status status = xplor_map_handler(map_path, temp.file("not-a-folder"), "run1", file_name);
  const std::string output = platform::join_path(temp.file("not-a-folder"), "run1_normalised.map");
  EXPECT_EQ(status.problem().rfind("Cannot create " + output + ": ", 0), 0u) << status.problem();
  EXPECT_EQ(file_name, "chosen.map");
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.map", "not-a-folder"}));
}

#ifndef _WIN32
TEST(Normaliser, AFullDiskLeavesTheOlderFile) {
  TempFolder temp;
  testing::Ccp4Fixture ccp4(40, 30, 20, {2, 1, 3});
  for (int i = 0; i < 40 * 30 * 20; ++i) ccp4.values.push_back(static_cast<float>(i % 7));
  ccp4.write(temp.file("in.ccp4"));
  ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("in.map")).status);
  write_file(temp.file("run1_normalised.map"), "the previous good map");
  std::string map_path = temp.file("in.map"), file_name = "chosen.map";
  Status status = Status::success();
  {
    testing::FileSizeLimit full(64 * 1024);
    status = xplor_map_handler(map_path, temp.str(), "run1", file_name);
  }
  EXPECT_EQ(status.problem().rfind("Cannot write " + temp.file("run1_normalised.map") + ": ", 0), 0u)
      << status.problem();
  EXPECT_EQ(file_name, "chosen.map");
  EXPECT_EQ(read_file(temp.file("run1_normalised.map")), "the previous good map");
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "in.map", "run1_normalised.map"}));
}
#endif

}  // namespace
}  // namespace quorbit::maps
