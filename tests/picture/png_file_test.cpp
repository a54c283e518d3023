// PNG files as written and read back by libpng's own reader, and the
// failures that must leave no file behind (and an older one as it was).
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace quorbit::picture
