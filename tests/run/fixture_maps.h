// Tiny maps for workflow tests, written by the test itself: an X-PLOR map of
// 2 x 2 x 1 points and CCP4 maps of a few points, with the values given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quorbit::testing {

// An X-PLOR map of four values (grid 0..1 along X and Y, one section).
inline std::string xplor_map(const std::vector<float>& four_values) {
  std::string text =
      "\n       1\n REMARKS test map\n"
      "       2       0       1       2       0       1       1       0       0\n"
      " 1.00000E+01 1.00000E+01 1.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\n"
      "ZYX\n       0\n";
  for (float value : four_values) {
    char field[32];
    std::snprintf(field, sizeof field, "%12.5E", static_cast<double>(value));
    text += field;
  }
  return text + "\n   -9999\n  0.00000E+00 1.00000E+00";
}

// A little-endian CCP4 map, mode 2, one section of `columns` x `rows`
// values, in axis order (mapc, mapr, maps).
inline std::string ccp4_map(int columns, int rows, const std::vector<float>& values,
                            int mapc = 2, int mapr = 1, int maps = 3) {
  std::string bytes(1024, '\0');
  auto put = [&bytes](int word, const void* value) {
    std::memcpy(&bytes[static_cast<std::size_t>(4 * (word - 1))], value, 4);
  };
  const std::int32_t ints[][2] = {{1, columns}, {2, rows}, {3, 1}, {4, 2},  {8, rows},
                                  {9, columns}, {10, 1},   {17, mapc}, {18, mapr}, {19, maps},
                                  {23, 1}};
  for (const auto& word : ints) put(word[0], &word[1]);
  const float cell[] = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f};
  for (int i = 0; i < 6; ++i) put(11 + i, &cell[i]);
  std::memcpy(&bytes[208], "MAP DA\0\0", 8);
  for (float value : values) bytes.append(reinterpret_cast<const char*>(&value), 4);
  return bytes;
}

}  // namespace quorbit::testing
