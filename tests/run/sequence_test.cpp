// Sequence cleaning and the sequence file, byte for byte.
#include "run/sequence.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

struct CleaningCase {
  const char* pasted;
  const char* cleaned;
};

TEST(CleanSequence, KeepsOnlyTheTwentyLettersUpperCased) {
  const CleaningCase cases[] = {
      {"mkv", "MKV"},
      {"MKV 123 lg*", "MKVLG"},
      {"MKV12 ", "MKV"},
      {"BXZJOU", ""},
      {"", ""},
      {"MK\nV\tL\r\nG", "MKVLG"},
      {"ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVWY"},
      {"M\xC3\xA9K\xCE\xB1V", "MKV"},  // UTF-8 é and α go, their bytes are no letters
      {"-M-K-", "MK"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_sequence(c.pasted), c.cleaned) << c.pasted;
}

TEST(CleanSequence, DropsFastaTitleLines) {
  const CleaningCase cases[] = {
      {">sp|P69905|HBA_HUMAN Hemoglobin alpha\nMVLSPADK\nTNVKAAW", "MVLSPADKTNVKAAW"},
      {">title\r\nmvl\r\n>second chain\r\nGSH", "MVLGSH"},
      {">only a title", ""},
      {"MKV>gs", "MKVGS"},      // not at a line start
      {" >gs\nmkv", "GSMKV"},  // a blank first: no title
  };
  for (const auto& c : cases) EXPECT_EQ(clean_sequence(c.pasted), c.cleaned) << c.pasted;
}

TEST(SequenceFileText, OneLineThenSixtyLettersToALine) {
  const std::string sixty(60, 'A');
  const struct {
    std::string cleaned;
    std::string file;
  } cases[] = {
      {"", "1\n"},
      {"MKV", "1\nMKV\n"},
      {sixty, "1\n" + sixty + "\n"},
      {sixty + "G", "1\n" + sixty + "\nG\n"},
      {sixty + sixty, "1\n" + sixty + "\n" + sixty + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sequence_file_text(c.cleaned), c.file) << c.cleaned;
}

TEST(WriteSequenceFile, WritesTheFileInTextMode) {
  testing::TempFolder folder;
  ASSERT_TRUE(write_sequence_file(folder.str(), "run1", "MKV"));
  EXPECT_EQ(testing::read_file(folder.file("run1.zarnpdbsequence")), testing::on_disk("1\nMKV\n"));
}

TEST(WriteSequenceFile, NamesTheFileWhenTheFolderIsMissing) {
  testing::TempFolder folder;
  const std::string missing = folder.file("gone");
  Status status = write_sequence_file(missing, "run1", "MKV");
  ASSERT_FALSE(status);
  EXPECT_NE(status.problem().find("run1.zarnpdbsequence"), std::string::npos) << status.problem();
}

}  // namespace
}  // namespace quorbit::run
