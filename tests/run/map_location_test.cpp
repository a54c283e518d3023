// The run identifier rule, where the map lies, what kind it is, and the
// fixed log texts built from them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// A line feed echoed as it is would break the sentence over two lines.
TEST(RunIdentifier, SentenceShowsControlCharactersEscaped) {
  const struct {
    std::string id;
    const char* shown;
  } cases[] = {
      {"run\n1", "run\\n1"},
      {"a\tb\r", "a\\tb\\r"},
      {"x\x1b[2J\x7f", "x\\x1b[2J\\x7f"},
      {std::string(100, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_run_id(c.id).problem(),
              std::string("The identifier \"") + c.shown +
                  "\" is not a short word: use up to 40 letters, digits, \"_\", \"-\" or \".\", "
                  "without blanks, and not starting with \".\" or \"-\".");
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

// A CCP4 header with NC = `first_word` (little-endian, on every host we
// build for), the axis words and MODE given, and the "MAP " tag or none.
std::string ccp4_header(int first_word, std::array<int, 3> axes = {2, 1, 3}, int mode = 2, bool tag = true) {
  std::string header(1024, '\0');
  std::memcpy(&header[0], &first_word, 4);
  std::memcpy(&header[12], &mode, 4);                    // MODE
  std::memcpy(&header[64], axes.data(), 12);             // MAPC, MAPR, MAPS
  if (tag) std::memcpy(&header[208], "MAP ", 4);
  return header;
}

// An X-PLOR map whose third title line puts "MAP " at byte 208 of the file.
std::string xplor_with_tag_at_208() {
  std::string text = "\n       3\n REMARKS one\n REMARKS two\n";
  text += " REMARKS " + std::string(208 - text.size() - 9, 'x') + "MAP of the density\n";
  return text + "       2       0       1       2       0       1       1       0       0\n";
}

TEST(MapKind, FirstLineBreakUnlessTagAndHeaderSayCcp4) {
  ASSERT_EQ(xplor_with_tag_at_208().substr(208, 4), "MAP ");
  const struct {
    std::string bytes;
    MapKind kind;
    const char* what;
  } cases[] = {
      {"\n       1\n REMARKS\n", MapKind::xplor, "X-PLOR, LF"},
      {"\r\n       1\r\n", MapKind::xplor, "X-PLOR, CR LF"},
      {"\r\r\n       1\r\r\n", MapKind::xplor, "X-PLOR, CR CR LF"},
      {"\n", MapKind::xplor, "a line break alone"},
      {"\n" + std::string(300, ' '), MapKind::xplor, "X-PLOR longer than the tag offset"},
      {xplor_with_tag_at_208(), MapKind::xplor, "X-PLOR with \"MAP \" at byte 208"},
      {ccp4_header(10), MapKind::ccp4, "CCP4 with 10 columns: first byte LF"},
      {ccp4_header(266, {3, 1, 2}, 0), MapKind::ccp4, "CCP4 with 266 columns: first byte LF"},
      {ccp4_header(10, {1, 1, 3}), MapKind::xplor, "first byte LF, tag, axes no permutation"},
      {ccp4_header(10, {2, 1, 3}, 5), MapKind::xplor, "first byte LF, tag, unknown mode"},
      {ccp4_header(64), MapKind::ccp4, "CCP4"},
      {ccp4_header(64, {1, 1, 3}), MapKind::ccp4, "CCP4 tag, axes no permutation: the converter refuses"},
      {ccp4_header(64, {1, 2, 3}, 2, false), MapKind::ccp4, "CCP4 without the tag, sensible header"},
      {std::string("MTZ \0\0\0\0DA", 10), MapKind::coefficients, "map coefficients"},
      {"MTZ ", MapKind::coefficients, "map coefficients, the stamp alone"},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.file("map");
    testing::write_file(path, c.bytes);
    MapKindTest test = test_map_kind(path);
    ASSERT_TRUE(test.status) << c.what << ": " << test.status.problem();
    EXPECT_EQ(test.kind, c.kind) << c.what;
  }
}

// Files that are no map get a sentence on what they are not and what is
// accepted, before any converter sees them.
TEST(MapKind, FilesThatAreNoMapAreNamed) {
  testing::TempFolder folder;
  const std::string path = folder.file("picture.map");
  const std::string neither = "The file " + path +
                              " is neither an X-PLOR map (its first line is not empty) nor a CCP4 map (it "
                              "has no \"MAP \" tag and no sensible CCP4 header): choose a CCP4 map or an "
                              "X-PLOR (CNS) ASCII map.";
  const struct {
    std::string bytes;
    std::string problem;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(2000, '\x7f'), neither},
      {"REMARKS a text file\n       1\n", neither},
      {"\r       1\r", neither},
      {ccp4_header(64, {1, 2, 3}, 2, false).replace(64, 4, "abcd"), neither},
      {"", "The map file " + path + " is empty: choose a CCP4 map or an X-PLOR (CNS) ASCII map."},
  };
  for (const auto& c : cases) {
    testing::write_file(path, c.bytes);
    EXPECT_EQ(test_map_kind(path).status.problem(), c.problem) << c.bytes.substr(0, 20);
  }
}

TEST(MapLocationCheck, RefusesControlCharactersInTheNameOrFolder) {
  EXPECT_TRUE(check_map_location({"/data/maps with blanks/ü", "m (1).map"}));
  EXPECT_EQ(check_map_location({"/data", "a\nb.map"}).problem(),
            "The map file name \"a?b.map\" holds a control character (shown as \"?\"), which cannot go "
            "into the setup input file: rename the map file.");
  EXPECT_EQ(check_map_location({"/da\tta/x\x7f", "m.map"}).problem(),
            "The map folder \"/da?ta/x?\" holds a control character (shown as \"?\"), which cannot go "
            "into the run scripts: move the map to a folder without one.");
  EXPECT_FALSE(check_map_location({"C:\\maps", std::string("m\0.map", 6)}));
  EXPECT_FALSE(check_map_location({"C:\\maps", "m\r.map"}));
}

// A FIFO would block the open for ever, waiting for a writer.
TEST(MapKind, WhatIsNotARegularFileIsRefusedWithoutOpeningIt) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder.file("folder.map"));
  MapKindTest test = test_map_kind(folder.file("folder.map"));
  EXPECT_EQ(test.status.problem(), "The map " + folder.file("folder.map") +
                                       " is a folder, not a map file: choose a CCP4 map or an X-PLOR "
                                       "(CNS) ASCII map.");
#ifndef _WIN32
  ASSERT_EQ(mkfifo(folder.file("pipe.map").c_str(), 0600), 0);
  test = test_map_kind(folder.file("pipe.map"));
  EXPECT_EQ(test.status.problem(), "The map " + folder.file("pipe.map") +
                                       " is not a regular file (a pipe or a device), not a map "
                                       "file: choose a CCP4 map or an X-PLOR (CNS) ASCII map.");
#endif
}

TEST(MapKind, AMissingMapIsAFailureThatNamesIt) {
  testing::TempFolder folder;
  MapKindTest test = test_map_kind(folder.file("gone.map"));
  ASSERT_FALSE(test.status);
  EXPECT_NE(test.status.problem().find("gone.map"), std::string::npos) << test.status.problem();
}

TEST(LogTexts, OpeningTextSaysPreparedOnlyOnceTheFilesAreThere) {
  MapLocation location = split_map_path("C:/data/maps/m.ccp4", PathForm::windows);
  const std::string head =
      "Selected: C:/data/maps/m.ccp4\nMap folder: C:\\data\\maps\nMap file: m.ccp4\n";
  const struct {
    Preparation preparation;
    const char* last_line;
  } cases[] = {
      {Preparation::under_way, "The ZARN files are being prepared in C:\\data\\maps\n"},
      {Preparation::done, "The ZARN files have been prepared in C:\\data\\maps\n"},
      {Preparation::not_done, "The ZARN files were not prepared in C:\\data\\maps\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(opening_log_text("C:/data/maps/m.ccp4", location.map_folder, location.map_file_name,
                               c.preparation),
              head + c.last_line);
}

TEST(LogTexts, ClosingTextNamesTheMapZarnReadsAndTheCutoff) {
  const std::string xplor = "The map is in X-PLOR format and will be normalised, if necessary.\n";
  const struct {
    bool ccp4;
    MapForZarn map;
    const char* file;
    std::string status;
  } cases[] = {
      {false, MapForZarn::chosen_map, "m.map",
       xplor + "ZARN will read the map as it is, m.map: it needs no normalisation.\n"},
      {false, MapForZarn::normalised_map, "run1_normalised.map",
       xplor + "ZARN will read the normalised map, run1_normalised.map.\n"},
      {true, MapForZarn::normalised_map, "run1_normalised.map",
       "The map will be converted from CCP4 to X-PLOR format and normalised.\n"
       "ZARN will read the normalised map, run1_normalised.map.\n"},
      {true, MapForZarn::converted_map, "run1_xplor.map",
       "The map will be converted from CCP4 to X-PLOR format; it needs no normalisation.\n"
       "ZARN will read the converted map, run1_xplor.map.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_status_text(c.ccp4, c.map, c.file), c.status) << c.file;
  EXPECT_EQ(closing_log_text("opening\n", "status\n", 1.45f),
            "opening\nstatus\nZARN will use the density cut-off 1.5.\n"
            "Check new files in the map folder before clicking the Main Run button.\n");
}

TEST(LogTexts, RefusalTextIsFollowedByTheReason) {
  EXPECT_EQ(refusal_text(axis_order_sentence({1, 1, 3})),
            std::string(kRefusalText) +
                "\n\nPROBLEM: The map's axis order is (1, 1, 3), not an order of 1, 2 and 3.");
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
