// Output files appear whole or not at all.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using quorbit::platform::OutputFile;

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorbit-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(OutputFileTest, CommitReplacesOlderFileWhole) {
  std::ofstream(path("a.txt")) << "old";
  ASSERT_TRUE(quorbit::platform::write_text_file(path("a.txt"), "new\ntext"));
#ifdef _WIN32
  EXPECT_EQ(read(path("a.txt")), "new\r\ntext");
#else
  EXPECT_EQ(read(path("a.txt")), "new\ntext");
#endif
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, AbandonedOutputLeavesOlderFileAndNoTemporary) {
  std::ofstream(path("a.txt")) << "old";
  {
    OutputFile out(path("a.txt"), true);
    ASSERT_TRUE(out.open_status());
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(read(path("a.txt")), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, MissingFolderIsNamedInTheSentence) {
  std::string target = path("no-such-folder/a.txt");
  quorbit::Status status = quorbit::platform::write_text_file(target, "x");
  ASSERT_FALSE(status);
  EXPECT_NE(status.problem().find(target), std::string::npos) << status.problem();
  EXPECT_EQ(entries(), 0u);
}

TEST(JoinPath, UsesThePlatformSeparator) {
#ifdef _WIN32
  EXPECT_EQ(quorbit::platform::join_path("C:", "m.map"), "C:\\m.map");
#else
  EXPECT_EQ(quorbit::platform::join_path("/data", "m.map"), "/data/m.map");
#endif
}

}  // namespace
