// The window icon as the program's module carries it: icon group 101 with
// images of 16, 32, 48, 64 and 256 pixels a side and 32 bits per pixel,
// which LoadIconA finds the way the main window asks for it, and from which
// Windows takes the size each place shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

constexpr int kIconGroup = 101;

#pragma pack(push, 2)
// One entry of an icon group resource, as the resource compiler lays it out.
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colour_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
  IconGroupEntry entries[1];
};
#pragma pack(pop)

const IconGroupHeader* icon_group() {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(kIconGroup), MAKEINTRESOURCEA(14));
  if (!found) return nullptr;
  return static_cast<const IconGroupHeader*>(LockResource(LoadResource(nullptr, found)));
}

constexpr int kSides[] = {16, 32, 48, 64, 256};

TEST(IconResource, GroupHoldsEverySizeWith32BitsPerPixel) {
  const IconGroupHeader* group = icon_group();
  ASSERT_NE(group, nullptr) << "no icon group " << kIconGroup << " in the module";
  ASSERT_EQ(group->count, std::size(kSides));
  for (size_t i = 0; i < std::size(kSides); ++i) {
    const int side = kSides[i] % 256;  // 0 stands for 256
    EXPECT_EQ(group->entries[i].width, side) << kSides[i];
    EXPECT_EQ(group->entries[i].height, side) << kSides[i];
    EXPECT_EQ(group->entries[i].bit_count, 32) << kSides[i];
  }
}

TEST(IconResource, LoadsAsTheWindowLoadsItAndAtEverySize) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  EXPECT_NE(LoadIconA(module, MAKEINTRESOURCEA(kIconGroup)), nullptr);

  for (int side : kSides) {
    SCOPED_TRACE(side);
    HICON icon = static_cast<HICON>(
        LoadImageA(module, MAKEINTRESOURCEA(kIconGroup), IMAGE_ICON, side, side, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour = {};
    ASSERT_TRUE(GetObjectA(info.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, side);
    EXPECT_EQ(colour.bmHeight, side);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
