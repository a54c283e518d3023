// A CCP4 map made word by word, for the map tests and the fuzz seeds: any
// size, axis order, mode, byte order and machine stamp, with symmetry records.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quorbit::testing {

// A CCP4 map made word by word. Words are numbered from 1 as in the format's
// documentation; values are given in file order (columns fastest).
struct Ccp4Fixture {
  std::array<std::int32_t, 256> words{};
  std::vector<float> values;
  std::int32_t mode = 2;
  bool big_endian = false;
  enum class Stamp { right, none, wrong } stamp = Stamp::right;  // word 54, MACHST
  std::vector<unsigned char> symmetry;  // NSYMBT bytes of symmetry records

  Ccp4Fixture(std::int32_t nc, std::int32_t nr, std::int32_t ns, std::array<std::int32_t, 3> axes) {
    set(1, nc), set(2, nr), set(3, ns), set(4, 2);              // NC, NR, NS, MODE
    set(8, 64), set(9, 64), set(10, 64);                          // NX, NY, NZ
    for (int w = 11; w <= 13; ++w) set_float(w, 50.0f);           // cell edges
    for (int w = 14; w <= 16; ++w) set_float(w, 90.0f);           // cell angles
    set(17, axes[0]), set(18, axes[1]), set(19, axes[2]);         // MAPC, MAPR, MAPS
    std::memcpy(&words[52], "MAP ", 4);                           // MAP
  }
  void set(int word, std::int32_t value) { words[word - 1] = value; }
  void set_float(int word, float value) { std::memcpy(&words[word - 1], &value, 4); }

  std::string bytes() const {
    std::string out;
    auto put = [&](std::uint32_t v, int size) {
      for (int i = 0; i < size; ++i) {
        int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
        out += static_cast<char>((v >> shift) & 0xff);
      }
    };
    std::array<std::int32_t, 256> w = words;
    w[3] = mode;                                       // MODE
    w[23] = static_cast<std::int32_t>(symmetry.size());  // NSYMBT
    for (int i = 0; i < 256; ++i) {
      if (i == 52) {
        out.append("MAP ", 4);
      } else if (i == 53) {
        const bool big = stamp == Stamp::wrong ? !big_endian : big_endian;
        const char* s = stamp == Stamp::none ? "\0\0\0\0" : big ? "\x11\x11\0\0" : "\x44\x41\0\0";
        out.append(s, 4);
      } else {
        put(static_cast<std::uint32_t>(w[i]), 4);
      }
    }
    out.append(symmetry.begin(), symmetry.end());
    for (float v : values) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      if (mode == 0) put(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 1);
      else if (mode == 1 || mode == 6) put(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 2);
      else put(bits, 4);
    }
    return out;
  }
  void write(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes(); }
};

}  // namespace quorbit::testing
