// The run identifier rule, where the map lies, what kind it is, and the
// fixed log texts built from them.
#include <gtest/gtest.h>

#include <cstring>

#include "run/log_texts.h"
#include "run/map_location.h"
#include "run/run_identifier.h"
#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

TEST(RunIdentifier, AcceptsShortWords) {
  for (const char* id : {"run1", "A", "my_run-2.b", "_x", "9lives", "cone", "COM", "nul_run",
                         "0123456789012345678901234567890123456789"})
    EXPECT_TRUE(check_run_id(id)) << id;
}

TEST(RunIdentifier, RefusesWhatWouldChangeAFileNameOrACommandLine) {
  for (const char* id : {"", "my run", "a/b", "a\\b", ".hidden", "-rf", "a;b", "a&b", "a%b%",
                         "it's", "a\"b", "a\tb", "caf\xC3\xA9", "CON", "nul.x", "com1", "Lpt9",
                         "01234567890123456789012345678901234567890"}) {
    Status status = check_run_id(id);
    EXPECT_FALSE(status) << id;
    EXPECT_FALSE(status.problem().empty());
  }
}

TEST(RunIdentifier, SentenceSaysWhatIsAccepted) {
  EXPECT_EQ(check_run_id("my run").problem(),
            "The identifier \"my run\" is not a short word: use up to 40 letters, digits, \"_\", "
            "\"-\" or \".\", without blanks, and not starting with \".\" or \"-\".");
  EXPECT_EQ(check_run_id("").problem(), "Please type an identifier for this run.");
}

TEST(SplitMapPath, WindowsFormSplitsAtEitherSeparatorAndUsesBackslashes) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:/data/maps/m.ccp4", "C:\\data\\maps", "m.ccp4"},
      {"C:\\data/maps\\m.map", "C:\\data\\maps", "m.map"},
      {"C:/data\\maps/m.map", "C:\\data\\maps", "m.map"},
      {"C:/m.map", "C:", "m.map"},
      {"\\\\server\\share\\m.map", "\\\\server\\share", "m.map"},
  };
  for (const auto& c : cases) {
    MapLocation location = split_map_path(c.path, PathForm::windows);
    EXPECT_EQ(location.map_folder, c.folder) << c.path;
    EXPECT_EQ(location.map_file_name, c.name) << c.path;
  }
}

TEST(SplitMapPath, PosixFormSplitsAtSlashOnly) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/data/maps/m.map", "/data/maps", "m.map"},
      {"/data/odd\\name.map", "/data", "odd\\name.map"},
      {"/m.map", "", "m.map"},
  };
  for (const auto& c : cases) {
    MapLocation location = split_map_path(c.path, PathForm::posix);
    EXPECT_EQ(location.map_folder, c.folder) << c.path;
    EXPECT_EQ(location.map_file_name, c.name) << c.path;
  }
}

TEST(AbsoluteMapPath, TakesARelativePathInTheWorkingFolder) {
  const std::string here = std::filesystem::current_path().u8string();
  const std::string named = absolute_map_path("m.map");
  EXPECT_EQ(split_map_path(named, host_path_form()).map_file_name, "m.map");
  EXPECT_EQ(std::filesystem::u8path(named), std::filesystem::u8path(here) / "m.map");
  const std::string absolute = (std::filesystem::u8path(here) / "x" / "m.map").u8string();
  EXPECT_EQ(absolute_map_path(absolute), absolute);
}

std::string ccp4_header(int first_word) {
  std::string header(1024, '\0');
  std::memcpy(&header[0], &first_word, 4);  // NC, little-endian on every host we build for
  std::memcpy(&header[208], "MAP ", 4);
  return header;
}

TEST(MapKind, TagFirstThenFirstLineBreak) {
  const struct {
    std::string bytes;
    MapKind kind;
    const char* what;
  } cases[] = {
      {"\n       1\n REMARKS\n", MapKind::xplor, "X-PLOR, LF"},
      {"\r\n       1\r\n", MapKind::xplor, "X-PLOR, CR LF"},
      {"\r       1\r", MapKind::ccp4, "lone CR"},
      {"", MapKind::ccp4, "empty file"},
      {"\n", MapKind::xplor, "a line break alone"},
      {ccp4_header(10), MapKind::ccp4, "CCP4 with 10 columns: first byte LF"},
      {ccp4_header(266), MapKind::ccp4, "CCP4 with 266 columns: first byte LF"},
      {ccp4_header(64), MapKind::ccp4, "CCP4"},
      {"\n" + std::string(300, ' '), MapKind::xplor, "X-PLOR longer than the tag offset"},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.file("map");
    testing::write_file(path, c.bytes);
    MapKindTest test = test_map_kind(path);
    ASSERT_TRUE(test.status) << c.what;
    EXPECT_EQ(test.kind, c.kind) << c.what;
  }
}

TEST(MapKind, AMissingMapIsAFailureThatNamesIt) {
  testing::TempFolder folder;
  MapKindTest test = test_map_kind(folder.file("gone.map"));
  ASSERT_FALSE(test.status);
  EXPECT_NE(test.status.problem().find("gone.map"), std::string::npos) << test.status.problem();
}

TEST(LogTexts, OpeningAndClosingTextsForAMapOnADrive) {
  MapLocation location = split_map_path("C:/data/maps/m.ccp4", PathForm::windows);
  const std::string opening =
      opening_log_text("C:/data/maps/m.ccp4", location.map_folder, location.map_file_name);
  EXPECT_EQ(opening,
            "Selected: C:/data/maps/m.ccp4\nMap folder: C:\\data\\maps\nMap file: m.ccp4\n"
            "The ZARN files have been prepared in C:\\data\\maps\n");
  EXPECT_EQ(closing_log_text(opening, kCcp4StatusMessage),
            opening +
                "The map will be converted from CCP4 to X-PLOR format and normalised.\n"
                "Check new files in the map folder before clicking the Main Run button.\n");
}

TEST(LogTexts, FixedTexts) {
  EXPECT_STREQ(kRefusalText,
               "\n\nPROBLEM: axes are in the wrong order or map file format is incorrect. \n\n"
               "Re-calculate the map with CCP4 defaults.");
  EXPECT_STREQ(kXplorStatusMessage,
               "The map is in X-PLOR format and will be normalised, if necessary.\n");
  EXPECT_STREQ(running_line(ScriptDialect::windows_batch),
               "zarnbatch.exe running & may take several hours - check Windows Task Manager.\n");
  EXPECT_STREQ(running_line(ScriptDialect::posix_shell),
               "zarnbatch running & may take several hours - check the system monitor.\n");
}

}  // namespace
}  // namespace quorbit::run
