// PNG files as written and read back by libpng's own reader, and the
// failures that must leave no file behind (and an older one as it was).
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "picture/map_picture_image.h"
#include "tests/support/test_files.h"

namespace quorbit::picture {
namespace {

using quorbit::testing::TempFolder;

// 5 x 3 pixels, each of its own colour.
RgbImage small_image() {
  RgbImage image;
  image.width = 5;
  image.height = 3;
  for (int i = 0; i < 15; ++i)
    image.pixels.insert(image.pixels.end(), {static_cast<unsigned char>(i * 17),
                                             static_cast<unsigned char>(255 - i * 3),
                                             static_cast<unsigned char>(i * i)});
  return image;
}

// The file's pixels as 8-bit RGB, through libpng's simplified reader.
RgbImage read_png(const std::string& path) {
  const std::string bytes = quorbit::testing::read_file(path);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  RgbImage image;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    ADD_FAILURE() << path << ": " << png.message;
    return image;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
    ADD_FAILURE() << path << ": " << png.message;
  return image;
}

TEST(WritePng, ReadsBackPixelForPixel) {
  TempFolder folder;
  const std::string path = folder.file("sheet.png");
  ASSERT_TRUE(write_png(small_image(), path).ok());
  const RgbImage back = read_png(path);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pixels, small_image().pixels);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"sheet.png"});
}

TEST(WritePng, ReplacesAnOlderFile) {
  TempFolder folder;
  const std::string path = folder.file("sheet.png");
  quorbit::testing::write_file(path, "older");
  ASSERT_TRUE(write_png(small_image(), path).ok());
  EXPECT_EQ(read_png(path).pixels, small_image().pixels);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"sheet.png"});
}

TEST(WritePng, AFolderThatIsNotThereGivesASentenceAndNoFile) {
  TempFolder folder;
  const std::string path = folder.file("missing") + "/sheet.png";
  const Status status = write_png(small_image(), path);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.problem().rfind("Cannot create " + path + ": ", 0), 0u) << status.problem();
  EXPECT_EQ(status.problem().back(), '.');
  EXPECT_TRUE(folder.entries().empty());
}

// libpng refuses an image wider than its limit of a million pixels once the
// file is open: the half-made file goes and the older one stays.
TEST(WritePng, ALibpngFailureLeavesTheOlderFileAsItWas) {
  TempFolder folder;
  const std::string path = folder.file("sheet.png");
  quorbit::testing::write_file(path, "older");
  RgbImage wide;
  wide.width = 1000001;
  wide.height = 1;
  wide.pixels.assign(static_cast<std::size_t>(wide.width) * 3, 0);
  const Status status = write_png(wide, path);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.problem().rfind("Cannot write " + path + ": ", 0), 0u) << status.problem();
  EXPECT_EQ(quorbit::testing::read_file(path), "older");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"sheet.png"});
}

TEST(WritePng, AnEmptyImageIsRefusedBeforeAnyFile) {
  TempFolder folder;
  const std::string path = folder.file("sheet.png");
  const Status status = write_png(RgbImage{}, path);
  EXPECT_EQ(status.problem(), "Cannot write " + path + ": there is no picture to write.");
  EXPECT_TRUE(folder.entries().empty());
}

// The picture is renamed over its path, which would put a PNG file in place
// of whatever is there: only a missing or regular file is taken.
TEST(WritePng, RefusesAPathThatIsNoFileAndLeavesItAsItWas) {
  namespace fs = std::filesystem;
  TempFolder folder;
  fs::create_directory(folder.file("shown.png"));
  const std::string over_folder = " would be written over a folder; please give another name.";
  const std::string over_device = " would be written over a device or a pipe, which is no file; please give another name.";
  struct Case {
    std::string name;
    std::string problem;  // after "The picture <path>"
  };
  std::vector<Case> cases = {{"shown.png", over_folder}};
#ifndef _WIN32
  ASSERT_EQ(mkfifo(folder.file("pipe.png").c_str(), 0600), 0);
  fs::create_symlink(folder.file("pipe.png"), folder.file("to_pipe.png"));
  fs::create_symlink("/dev/null", folder.file("to_null.png"));
  fs::create_directory_symlink(folder.file("shown.png"), folder.file("to_folder.png"));
  // A link to a file would be replaced, not written through; so would one
  // to nothing.
  quorbit::testing::write_file(folder.file("older.png"), "older");
  fs::create_symlink(folder.file("older.png"), folder.file("to_file.png"));
  fs::create_symlink(folder.file("gone.png"), folder.file("to_nothing.png"));
  const std::string over_link = " would be written over a symbolic link; please give another name.";
  cases.insert(cases.end(), {{"pipe.png", over_device},
                             {"to_pipe.png", over_device},
                             {"to_null.png", over_device},
                             {"to_folder.png", over_folder},
                             {"to_file.png", over_link},
                             {"to_nothing.png", over_link}});
#endif
  const std::vector<std::string> before = folder.entries();
  for (const Case& c : cases) {
    const std::string path = folder.file(c.name);
    const fs::file_status was = fs::symlink_status(path);
    EXPECT_EQ(write_png(small_image(), path).problem(), "The picture " + path + c.problem);
    EXPECT_EQ(check_picture_path(path).problem(), "The picture " + path + c.problem);
    EXPECT_EQ(fs::symlink_status(path).type(), was.type()) << c.name;
  }
  EXPECT_EQ(folder.entries(), before);
#ifndef _WIN32
  EXPECT_EQ(quorbit::testing::read_file(folder.file("older.png")), "older");
#endif
  EXPECT_TRUE(check_picture_path(folder.file("new.png")).ok());
}

// A folder in the way of the temporary name (left by hand, or by a program
// that made one of that name) is named as the fault, not the picture.
TEST(WritePng, AFolderInTheWayOfTheTemporaryNameIsNamed) {
  TempFolder folder;
  const std::string path = folder.file("sheet.png");
  std::filesystem::create_directory(path + ".part");
  quorbit::testing::write_file(path + ".part/kept", "kept");
  EXPECT_EQ(write_png(small_image(), path).problem(),
            "Cannot create " + path + ": its temporary name " + path +
                ".part is taken by a folder; move that folder away.");
  EXPECT_EQ(quorbit::testing::read_file(path + ".part/kept"), "kept");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"sheet.png.part"});
}

}  // namespace
}  // namespace quorbit::picture
