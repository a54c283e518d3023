// Sequence cleaning and the sequence file, byte for byte.
#include "run/sequence.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

// Follows a sequence from pasted or file text to the file written for the model builder.
// clean_sequence reduces text to the twenty amino-acid letters, and check_cleaned_sequence then
// refuses an empty result. read_sequence_text does no cleaning: it returns a file's bytes
// unchanged or a sentence saying why they are no sequence. sequence_file_text lays out cleaned
// letters in lines, and write_sequence_file stores that layout under the run's name.
struct CleaningCase {
  const char* pasted;
  const char* cleaned;
};

// Letters outside the twenty are dropped, not replaced: B, X, Z, J, O and U leave nothing.
// Everything else goes too, so "MKV 123 lg*" loses its blanks, digits and star and becomes MKVLG.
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

// A ">" at the start of a line drops everything up to the line's end, or to the end of the text
// when no newline follows. Without this rule the letters of ">title" would pass as the residues
// TITLE. Anywhere else only the ">" itself goes, so "MKV>gs" gives MKVGS.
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

TEST(CheckCleanedSequence, RefusesASequenceWithoutLetters) {
  EXPECT_TRUE(check_cleaned_sequence("M"));
  EXPECT_EQ(check_cleaned_sequence(clean_sequence("12345 *")).problem(),
            "The sequence holds none of the twenty amino-acid letters (ACDEFGHIKLMNPQRSTVWY): paste "
            "the protein's sequence in one-letter code.");
}

// What the headless command reads as --sequence: text up to the window's
// room, and never a map or an endless device.
TEST(ReadSequenceText, ReadsTextAndRefusesWhatIsNoSequence) {
  // The length 4 is given because the literal holds NULs, at the first of which the string would
  // otherwise end. With no MAP tag at offset 208, this is refused for its NUL bytes and not named
  // as a CCP4 map.
  const std::string ccp4_head = std::string("\x02\x00\x00\x00", 4) + "MAP DA";
  // 208 + 6 + 810 bytes make 1024, the size of a CCP4 header, with the MAP tag at offset 208 where
  // the format puts it.
  const std::string tagged_ccp4 = std::string(208, '\0') + "MAP DA" + std::string(810, '\0');
  const std::string xplor =
      "\n       2\n REMARKS FILENAME=\"\"\n REMARKS DATE:18-Dec-2026\n"
      "      24       0      23      24       0      23      24       0      23\n"
      " 3.00000E+01 3.00000E+01 3.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n       0\n"
      " 1.00000E+00-2.00000E+00\n   -9999\n";
  const std::string pdb =
      "REMARK   1 MADE BY HAND\r\n"
      "CRYST1   30.000   30.000   30.000  90.00  90.00  90.00 P 1           1\r\n"
      "ATOM      1  O   HOH A   1       1.000   2.000   3.000  1.00 20.00           O\r\n";
  const std::string named = " is %s, not a sequence: give the sequence as text, in one-letter code.";
  // A deque leaves its elements in place when it grows at the end, so pointers from earlier calls
  // stay valid. A vector could move the strings and leave the table with dangling pointers.
  std::deque<std::string> kept;  // the table points into it
  const auto is = [&named, &kept](const char* kind) {
    std::string text = named;
    text.replace(text.find("%s"), 2, kind);
    return kept.emplace_back(text).c_str();
  };
  // The order of the checks shows in the results. A recognised format is named even if it holds
  // NUL bytes, as the MTZ and tagged CCP4 cases do, or exceeds the length limit, as the lengthened
  // X-PLOR case does. The limit itself is inclusive: exactly kMaxSequenceCharacters is read, one
  // more is refused.
  const struct {
    std::string bytes;
    const char* problem;  // after "The sequence file s.txt"; null: read as it is
  } cases[] = {
      {">chain A\nmkv gs\n", nullptr},
      {"M\xC3\xA9K \xCE\xB1\xCE\xB2 \xE2\x82\xAC\r\n", nullptr},  // UTF-8 is text
      {std::string(run::kMaxSequenceCharacters, 'A'), nullptr},
      {"", " is empty."},
      {ccp4_head, " holds NUL bytes, so it is not text (is it a map?): give the sequence as text, "
                  "in one-letter code."},
      {"\x89PNG\x1a\xff\xfe\x80\x81\x01\x02GA", " is mostly not text (is it a map?): give the "
                                                      "sequence as text, in one-letter code."},
      {std::string(run::kMaxSequenceCharacters + 1, 'A'),
       " holds more than ten million characters, more than a sequence field takes: give the "
       "sequence as text, in one-letter code."},
      // What else lies in a crystallographer's folder, told by its first lines or bytes.
      {xplor, is("an X-PLOR map")},
      {xplor + std::string(run::kMaxSequenceCharacters, '1'), is("an X-PLOR map")},
      {"\r\n       1 !NTITLE\r\n REMARKS\r\n       2       0       1       2       0       1       2       0       1\r\n",
       is("an X-PLOR map")},  // as CNS writes it, with CR LF
      {pdb, is("a PDB coordinate file")},
      {"\nATOM      1  CA  GLY A   1", is("a PDB coordinate file")},  // a whole file's last line counts
      {"END\n", is("a PDB coordinate file")},
      {"# written by hand\ndata_model\n_cell.length_a 30\n", is("an mmCIF file")},
      {std::string("MTZ \x40\x00\x00\x00" "DA", 10), is("an MTZ file")},
      {tagged_ccp4, is("a CCP4 map")},
      // Sequences that merely resemble them.
      {"HELIXAGLIVE\nATOMS\n", nullptr},
      {"\n  12\nMKVLAAG\n", nullptr},
      {">data_1\nMKV\n", nullptr},
      {"\n       1\n REMARKS\n  1 2 3 4 5 6 7 8\n", nullptr},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    testing::write_file(folder.file("s.txt"), c.bytes);
    // Binary mode keeps CR LF as written, which the byte comparison below relies on.
    std::FILE* file = std::fopen(folder.file("s.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    SequenceText read = read_sequence_text(file, "The sequence file s.txt");
    // The caller opened the file and closes it; read_sequence_text only reads from it.
    std::fclose(file);
    // Some cases run past ten million characters, so a failure message shows just the first 16.
    const std::string shown = c.bytes.substr(0, 16);
    if (c.problem) {
      EXPECT_EQ(read.status.problem(), std::string("The sequence file s.txt") + c.problem) << shown;
    } else {
      EXPECT_TRUE(read.status) << shown << ": " << read.status.problem();
      EXPECT_EQ(read.text, c.bytes) << shown;
    }
  }
}

// A full line is closed by one newline and no empty line follows: 60 letters give one line, 61
// give a second line holding only G, and 120 give exactly two.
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
  // A path inside the fresh temporary folder is certain not to exist, and the expected failure
  // shows that the writer does not create the folder.
  const std::string missing = folder.file("gone");
  Status status = write_sequence_file(missing, "run1", "MKV");
  ASSERT_FALSE(status);
  EXPECT_NE(status.problem().find("run1.zarnpdbsequence"), std::string::npos) << status.problem();
}

}  // namespace
}  // namespace quorbit::run
