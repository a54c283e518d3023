// Output files appear whole or not at all.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/test_files.h"

using quorbit::platform::OutputFile;
using quorbit::testing::on_disk;
using quorbit::testing::read_file;
using quorbit::testing::write_file;

namespace {

// Each test runs on its own fixture object and so in its own TempFolder. entries() counts
// everything in that folder, which is how the tests catch a temporary left beside the output: one
// output file must mean one entry.
class OutputFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return folder_.file(name); }
  size_t entries() const { return folder_.entries().size(); }

  quorbit::testing::TempFolder folder_;
};

TEST_F(OutputFileTest, CommitReplacesOlderFileWhole) {
  write_file(path("a.txt"), "old");
  ASSERT_TRUE(quorbit::platform::write_text_file(path("a.txt"), "new\ntext"));
  EXPECT_EQ(read_file(path("a.txt")), on_disk("new\ntext"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AbandonedOutputLeavesOlderFileAndNoTemporary) {
  write_file(path("a.txt"), "old");
  {
    // out lives only in this block and is never committed, so leaving the block has to discard the
    // half-written text and its temporary.
    OutputFile out(path("a.txt"), true);
    ASSERT_TRUE(out.open_status());
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(read_file(path("a.txt")), "old");
  EXPECT_EQ(entries(), 1u);
}

// A run killed while writing leaves "<final>.part"; the next output of the
// same name writes over it and leaves nothing of it. A finished output waits
// under that name until it is committed, and goes if it never is.
TEST_F(OutputFileTest, TemporaryOfAKilledRunIsReplacedAndAFinishedOneWaits) {
  // Both leftovers carry exactly the names the new output and its scratch file will use, so the
  // new run meets them instead of writing beside them.
  write_file(path("a.txt.part"), "half written by a killed run");
  write_file(path("a.txt.values.part"), "scratch of a killed run");
  {
    OutputFile out(path("a.txt"), true);
    ASSERT_TRUE(out.open_status());
    EXPECT_EQ(out.temp_path(), quorbit::platform::temporary_path(path("a.txt")));
    std::fputs("new", out.stream());
    quorbit::platform::ScratchFile scratch(path("a.txt"), "values");
    ASSERT_TRUE(scratch.open_status());
    // Text put into a stdio stream may sit in its buffer; only after finish() can the temporary be
    // read back whole. The name a.txt itself is still absent at this point.
    ASSERT_TRUE(out.finish());
    EXPECT_EQ(read_file(out.temp_path()), "new");
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"a.txt.part", "a.txt.values.part"}));
    // commit() leaves a.txt in place of a.txt.part. The scratch file is never committed and goes
    // with its object at the end of the block.
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.txt"});
  {
    OutputFile out(path("b.txt"), true);
    // Finished but not committed: b.txt.part has to go at the end of the block, and b.txt must not
    // appear.
    ASSERT_TRUE(out.finish());
  }
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"a.txt"});
}

TEST_F(OutputFileTest, MissingFolderIsNamedInTheSentence) {
  std::string target = path("no-such-folder/a.txt");
  quorbit::Status status = quorbit::platform::write_text_file(target, "x");
  ASSERT_FALSE(status);
  EXPECT_NE(status.problem().find(target), std::string::npos) << status.problem();
  // The missing folder is not created on the way either.
  EXPECT_EQ(entries(), 0u);
}

// The files of one preparation go in place together or not at all.
TEST_F(OutputFileTest, StagedFilesGoInPlaceOnlyTogether) {
  write_file(path("a.txt"), "old a");
  // A folder takes the name c.txt, so the third staging fails after two have succeeded. The block
  // then ends without commit(): a.txt keeps its old text and b.txt never appears.
  std::filesystem::create_directory(path("c.txt"));
  {
    quorbit::platform::StagedFiles staged;
    ASSERT_TRUE(staged.stage_text(path("a.txt"), "new a"));
    ASSERT_TRUE(staged.stage_script(path("b.txt"), "new b"));
    EXPECT_EQ(staged.stage_text(path("c.txt"), "c").problem(),
              "Cannot write " + path("c.txt") + ": a folder of that name is in the way.");
  }
  EXPECT_EQ(read_file(path("a.txt")), "old a");
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"a.txt", "c.txt"}));

  quorbit::platform::StagedFiles staged;
  ASSERT_TRUE(staged.stage_text(path("a.txt"), "new a"));
  ASSERT_TRUE(staged.stage_narrow_program_input(path("b.txt"), "new b"));
  // Staging alone changes nothing under the final names; commit() does.
  EXPECT_EQ(read_file(path("a.txt")), "old a");
  ASSERT_TRUE(staged.commit());
  EXPECT_EQ(read_file(path("a.txt")), on_disk("new a"));
  EXPECT_EQ(read_file(path("b.txt")), on_disk("new b"));
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

#ifndef _WIN32
// A FIFO without a writer used to keep open() waiting for ever.
TEST_F(OutputFileTest, OpeningAFifoForReadingDoesNotWait) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::FILE* file = quorbit::platform::open_file(path("pipe"), "rb");
  ASSERT_NE(file, nullptr);
  char byte;
  // Reading a FIFO that nobody has open for writing gives end of file at once, hence zero bytes.
  EXPECT_EQ(std::fread(&byte, 1, 1, file), 0u);
  std::fclose(file);
  EXPECT_EQ(quorbit::platform::path_kind(path("pipe")), quorbit::platform::PathKind::other);
}
#endif

TEST(JoinPath, UsesThePlatformSeparator) {
#ifdef _WIN32
  // The separator is added even after a bare drive. "C:m.map" would mean a file in the current
  // folder of that drive.
  EXPECT_EQ(quorbit::platform::join_path("C:", "m.map"), "C:\\m.map");
#else
  EXPECT_EQ(quorbit::platform::join_path("/data", "m.map"), "/data/m.map");
#endif
}

}  // namespace
