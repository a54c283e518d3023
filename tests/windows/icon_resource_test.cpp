// The window icon as the program's module carries it: icon group 101 with
// one 64 x 64 image of 32 bits per pixel, which LoadIconA finds the way the
// main window asks for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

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

TEST(IconResource, GroupHoldsOne64By64ImageWith32BitsPerPixel) {
  const IconGroupHeader* group = icon_group();
  ASSERT_NE(group, nullptr) << "no icon group " << kIconGroup << " in the module";
  ASSERT_EQ(group->count, 1);
  EXPECT_EQ(group->entries[0].width, 64);
  EXPECT_EQ(group->entries[0].height, 64);
  EXPECT_EQ(group->entries[0].bit_count, 32);
}

TEST(IconResource, LoadsAsTheWindowLoadsIt) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  EXPECT_NE(LoadIconA(module, MAKEINTRESOURCEA(kIconGroup)), nullptr);

  HICON full_size = static_cast<HICON>(
      LoadImageA(module, MAKEINTRESOURCEA(kIconGroup), IMAGE_ICON, 64, 64, 0));
  ASSERT_NE(full_size, nullptr);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(full_size, &info));
  BITMAP colour = {};
  ASSERT_TRUE(GetObjectA(info.hbmColor, sizeof colour, &colour));
  EXPECT_EQ(colour.bmWidth, 64);
  EXPECT_EQ(colour.bmHeight, 64);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(full_size);
}

}  // namespace
