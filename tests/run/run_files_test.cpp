// The setup input file and both script dialects, byte for byte.
#include "run/run_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

// Compares the generated input text and scripts with literal expected texts, then writes them to a
// temporary folder and compares the bytes on disk. The text builders take the script dialect as an
// argument, so batch and shell texts are both checked on any platform. The writing tests use the
// host's dialect, and their expected contents come from the same builders that the earlier tests
// pin down. A last test makes one of the three targets impossible to write and checks that the
// folder is left as it was.
TEST(SetupInputText, MapNameNoAndCutoffWithOneDecimal) {
  // The last two cases tell float from double: as doubles, 1.45 lies just below the half and would
  // print 1.4, and 1.05 lies just above it and would print 1.1. The expected text has no newline
  // after the cutoff.
  const struct {
    float cutoff;
    const char* text;
  } cases[] = {
      {1.4f, "m.map\nno\n1.4"}, {1.0f, "m.map\nno\n1.0"}, {2.0f, "m.map\nno\n2.0"},
      {1.2f, "m.map\nno\n1.2"}, {1.7f, "m.map\nno\n1.7"},
      // narrowed to single precision first: 1.45f is 1.4500000477, 1.05f is 1.0499999523
      {1.45f, "m.map\nno\n1.5"}, {1.05f, "m.map\nno\n1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_input_text("m.map", c.cutoff), c.text) << c.cutoff;
}

// Both folders are given without a trailing separator, and the builders add it. A root is
// therefore what remains once its separator is gone: "C:" on Windows, the empty string on POSIX.
struct ScriptCase {
  const char* map_folder;
  const char* program_folder;
  const char* setup;
  const char* complete;
};

// The cd line needs /d because plain cd does not switch drives. It has to come first, since the
// input and log files are named relative to the map folder. Setup is given the bare id run1, while
// complete is given run1.zarn. The batch texts end without a newline, unlike the shell texts.
TEST(WindowsScripts, ExactBatchTexts) {
  const ScriptCase cases[] = {
      {R"(C:\data\maps)", R"(C:\Program Files\Quorbit)",
       R"(cd /d "C:\data\maps\"
"C:\Program Files\Quorbit\zarnbatch.exe" run1 setup < zarnsetup.inp > zarnsetup.log)",
       R"(cd /d "C:\data\maps\"
start taskmgr
"C:\Program Files\Quorbit\zarnbatch.exe" run1.zarn complete > zarncomplete.log)"},
      // a map at a drive root: the cd line names the root
      {"C:", R"(C:\Q)",
       R"(cd /d "C:\"
"C:\Q\zarnbatch.exe" run1 setup < zarnsetup.inp > zarnsetup.log)",
       R"(cd /d "C:\"
start taskmgr
"C:\Q\zarnbatch.exe" run1.zarn complete > zarncomplete.log)"},
      // "%" would start a variable, even inside quotes
      {R"(D:\100% maps\%TEMP%)", R"(E:\my tools\50%)",
       R"(cd /d "D:\100%% maps\%%TEMP%%\"
"E:\my tools\50%%\zarnbatch.exe" run1 setup < zarnsetup.inp > zarnsetup.log)",
       R"(cd /d "D:\100%% maps\%%TEMP%%\"
start taskmgr
"E:\my tools\50%%\zarnbatch.exe" run1.zarn complete > zarncomplete.log)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup_script_text(ScriptDialect::windows_batch, c.map_folder, c.program_folder, "run1"),
              c.setup);
    EXPECT_EQ(
        complete_script_text(ScriptDialect::windows_batch, c.map_folder, c.program_folder, "run1"),
        c.complete);
  }
}

// Single quotes keep the shell from expanding anything inside them, so only the single quote
// itself needs care: it closes the string, adds an escaped quote and reopens it, turning it's into
// 'it'\''s'. The "|| exit 1" stops the script when the folder cannot be entered; otherwise the
// program would run, and leave its log, in whatever folder was current.
TEST(PosixScripts, ExactShellTexts) {
  const ScriptCase cases[] = {
      {"/data/maps", "/opt/quorbit",
       R"(#!/bin/sh
cd '/data/maps/' || exit 1
'/opt/quorbit/zarnbatch' 'run1' setup < zarnsetup.inp > zarnsetup.log
)",
       R"(#!/bin/sh
cd '/data/maps/' || exit 1
'/opt/quorbit/zarnbatch' 'run1.zarn' complete > zarncomplete.log
)"},
      // a map at the root: the folder is empty
      {"", "/q",
       R"(#!/bin/sh
cd '/' || exit 1
'/q/zarnbatch' 'run1' setup < zarnsetup.inp > zarnsetup.log
)",
       R"(#!/bin/sh
cd '/' || exit 1
'/q/zarnbatch' 'run1.zarn' complete > zarncomplete.log
)"},
      // blanks, quotes, "$", "`", "%" and ";" stay plain characters
      {"/data/it's my $HOME; `x` 100%", "/opt/o'brien tools",
       R"(#!/bin/sh
cd '/data/it'\''s my $HOME; `x` 100%/' || exit 1
'/opt/o'\''brien tools/zarnbatch' 'run1' setup < zarnsetup.inp > zarnsetup.log
)",
       R"(#!/bin/sh
cd '/data/it'\''s my $HOME; `x` 100%/' || exit 1
'/opt/o'\''brien tools/zarnbatch' 'run1.zarn' complete > zarncomplete.log
)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup_script_text(ScriptDialect::posix_shell, c.map_folder, c.program_folder, "run1"),
              c.setup);
    EXPECT_EQ(complete_script_text(ScriptDialect::posix_shell, c.map_folder, c.program_folder, "run1"),
              c.complete);
  }
}

TEST(ScriptNames, FollowTheDialect) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(setup_script_name(ScriptDialect::windows_batch), "zarnsetup.bat");
  EXPECT_STREQ(complete_script_name(ScriptDialect::windows_batch), "zarncomplete.bat");
  EXPECT_STREQ(batch_program_name(ScriptDialect::windows_batch), "zarnbatch.exe");
  EXPECT_STREQ(setup_script_name(ScriptDialect::posix_shell), "zarnsetup.sh");
  EXPECT_STREQ(complete_script_name(ScriptDialect::posix_shell), "zarncomplete.sh");
  EXPECT_STREQ(batch_program_name(ScriptDialect::posix_shell), "zarnbatch");
}

TEST(WriteRunFiles, WritesTheThreeFilesInTextMode) {
  testing::TempFolder folder;
  const ScriptDialect dialect = host_dialect();
  RunFiles files = write_run_files(dialect, {folder.str(), "m.map", "/opt/q", "run1", 1.4f});
  ASSERT_TRUE(files.status) << files.status.problem();
  EXPECT_EQ(files.setup_script_path, folder.file(setup_script_name(dialect)));
  EXPECT_EQ(files.complete_script_path, folder.file(complete_script_name(dialect)));
  // Text mode on Windows stores each newline as CR LF, so the expected text goes through on_disk
  // before the raw bytes are compared.
  EXPECT_EQ(testing::read_file(folder.file("zarnsetup.inp")), testing::on_disk("m.map\nno\n1.4"));
  EXPECT_EQ(testing::read_file(files.setup_script_path),
            testing::on_disk(setup_script_text(dialect, folder.str(), "/opt/q", "run1")));
  EXPECT_EQ(testing::read_file(files.complete_script_path),
            testing::on_disk(complete_script_text(dialect, folder.str(), "/opt/q", "run1")));
}

TEST(WriteRunFiles, PutsNoneInPlaceWhenOneCannotBeWrittenAndNamesIt) {
  testing::TempFolder folder;
  const ScriptDialect dialect = host_dialect();
  // A folder where the setup script should be: the three files go in
  // together or not at all, so the input file stays out too.
  std::filesystem::create_directory(folder.file(setup_script_name(dialect)));
  // The blocked name is the setup script of the same dialect that is passed here; with another
  // dialect the names would differ and nothing would fail.
  RunFiles files = write_run_files(dialect, {folder.str(), "m.map", "/opt/q", "run1", 1.4f});
  ASSERT_FALSE(files.status);
  EXPECT_NE(files.status.problem().find(setup_script_name(dialect)), std::string::npos)
      << files.status.problem();
  // The whole listing is compared, so a leftover temporary file would fail the test just as a
  // stray input file or complete script would.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{setup_script_name(dialect)});
}

}  // namespace
}  // namespace quorbit::run
