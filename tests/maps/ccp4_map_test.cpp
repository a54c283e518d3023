// CCP4 to X-PLOR conversion: the exact output, the six axis orders, modes
// and byte orders, and every refusal and failure leaving no file.
#include "maps/ccp4_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "map_test_support.h"
#include "maps/map_handlers.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;
namespace fs = std::filesystem;

const char kTitle[] = "\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n";
const char kTrailer[] = "   -9999\n  0.00000E+00 1.00000E+00";

// A box of grid points and a density over it, stored in any axis order.
struct Box {
  std::array<std::int32_t, 3> size;   // along X, Y, Z
  std::array<std::int32_t, 3> start;  // along X, Y, Z
};

float density(const std::array<std::int32_t, 3>& p) {
  return 1.7f * std::sin(0.37f * p[0] + 0.11f * p[1]) + 0.013f * p[2] * p[2] - 0.25f;
}

// Columns, rows and sections lie along axes[0], axes[1], axes[2] (1 = X).
Ccp4Fixture stored(const Box& box, std::array<std::int32_t, 3> axes) {
  auto along = [&](int i) { return axes[i] - 1; };
  Ccp4Fixture map(box.size[along(0)], box.size[along(1)], box.size[along(2)], axes);
  for (int i = 0; i < 3; ++i) map.set(5 + i, box.start[along(i)]);  // NCSTART, NRSTART, NSSTART
  std::array<std::int32_t, 3> p;
  for (std::int32_t s = 0; s < box.size[along(2)]; ++s)
    for (std::int32_t r = 0; r < box.size[along(1)]; ++r)
      for (std::int32_t c = 0; c < box.size[along(0)]; ++c) {
        p[along(0)] = box.start[along(0)] + c;
        p[along(1)] = box.start[along(1)] + r;
        p[along(2)] = box.start[along(2)] + s;
        map.values.push_back(density(p));
      }
  return map;
}

// The handler's view of one conversion in a fresh folder.
struct Converted {
  Status status = Status::success();
  std::string map_path;
  std::string file_name = "chosen.map";
  std::string output;  // the X-PLOR file, empty when none was written
};

Converted convert(const TempFolder& temp, const std::string& input) {
  Converted result;
  result.map_path = input;
  result.status = ccp4_map_handler(result.map_path, temp.str(), "run1", result.file_name);
  result.output = read_file(temp.file("run1_xplor.map"));
  return result;
}

Converted convert(const TempFolder& temp, const Ccp4Fixture& map) {
  map.write(temp.file("in.ccp4"));
  return convert(temp, temp.file("in.ccp4"));
}

TEST(Ccp4Conversion, SmallMapGivesTheWholeExpectedText) {
  TempFolder temp;
  Ccp4Fixture map(2, 3, 2, {2, 1, 3});
  map.set(5, -1), map.set(6, 4), map.set(7, -10);  // NCSTART, NRSTART, NSSTART
  map.set_float(11, 52.3f), map.set_float(12, 60.1f), map.set_float(13, 71.25f);
  map.set_float(15, 100.5f);
  for (int i = 1; i <= 12; ++i) map.values.push_back(static_cast<float>(i) * (i % 5 ? 1.0f : -0.001f));
  Converted result = convert(temp, map);
  ASSERT_TRUE(result.status) << result.status.problem();
  EXPECT_EQ(result.map_path, platform::join_path(temp.str(), "run1_xplor.map"));
  EXPECT_EQ(result.file_name, "chosen.map");
  EXPECT_EQ(result.output,
            on_disk(std::string(kTitle) +
                    "      64       4       6      64      -1       0      64     -10      -9\n"
                    " 5.23000E+01 6.01000E+01 7.12500E+01 9.00000E+01 1.00500E+02 9.00000E+01\nZYX\n"
                    "       0\n 1.00000E+00 3.00000E+00-5.00000E-03 2.00000E+00 4.00000E+00 6.00000E+00\n"
                    "       1\n 7.00000E+00 9.00000E+00 1.10000E+01 8.00000E+00-1.00000E-02 1.20000E+01\n" +
                    kTrailer));
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_xplor.map"}));
}

const std::array<std::int32_t, 3> kAxisOrders[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},
                                                   {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};

// The example sizes: 30 along X from 0, 40 along Y from -5, 20 along Z from
// 10. The same density stored in each of the six axis orders converts to
// the same file, also when small buffers split the work into many passes.
TEST(Ccp4Conversion, EveryAxisOrderGivesTheSameFile) {
  TempFolder temp;
  const Box box{{30, 40, 20}, {0, -5, 10}};
  Converted yxz = convert(temp, stored(box, {2, 1, 3}));
  ASSERT_TRUE(yxz.status) << yxz.status.problem();
  const std::string lines = on_disk(
      std::string(kTitle) + "      64       0      29      64      -5      34      64      10      29\n");
  EXPECT_EQ(yxz.output.substr(0, lines.size()), lines);

  XplorHeader header;
  std::vector<float> values = read_xplor_values(temp.file("run1_xplor.map"), header);
  ASSERT_EQ(values.size(), 30u * 40 * 20);
  size_t i = 0;
  for (std::int32_t z = 10; z < 30; ++z)
    for (std::int32_t y = -5; y < 35; ++y)
      for (std::int32_t x = 0; x < 30; ++x, ++i)
        ASSERT_EQ(format_field(values[i]), format_field(density({x, y, z}))) << x << " " << y << " " << z;
  for (int s = 0; s < 20; ++s)  // 1200 values a section: 200 full lines each
    EXPECT_NE(yxz.output.find(on_disk("\n" + std::string(8 - std::to_string(s).size(), ' ') +
                                      std::to_string(s) + "\n")),
              std::string::npos);

  for (std::array<std::int32_t, 3> axes : kAxisOrders) {
    stored(box, axes).write(temp.file("in.ccp4"));
    // Default buffers; three sections and rows of seven values; the least.
    for (ConversionBuffers buffers : {ConversionBuffers{}, ConversionBuffers{4 * 1200 * 3, 4 * 20 * 7},
                                      ConversionBuffers{1, 1}}) {
      Conversion conversion = convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("other.map"), buffers);
      ASSERT_TRUE(conversion.status) << conversion.status.problem();
      EXPECT_EQ(read_file(temp.file("other.map")), yxz.output)
          << axes[0] << axes[1] << axes[2] << " " << buffers.section_block_bytes;
    }
  }
  // No scratch file stays behind.
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "other.map", "run1_xplor.map"}));
}

// A staged conversion to "other.map" with its copy of the values.
struct Staged {
  Conversion conversion;
  std::string output;
  std::vector<float> copied;
};

Staged convert_staged(const TempFolder& temp, const ConversionBuffers& buffers, size_t values) {
  Staged result;
  result.copied.resize(values + 1);
  {
    platform::OutputFile staged(temp.file("other.map"), true);
    platform::ScratchFile copy(temp.file("other.map"), "values");
    result.conversion = convert_ccp4_to_staged_xplor(temp.file("in.ccp4"), staged, copy.stream(), buffers);
    if (!result.conversion.status || !staged.commit()) return result;
    std::rewind(copy.stream());
    result.copied.resize(std::fread(result.copied.data(), sizeof(float), result.copied.size(), copy.stream()));
  }
  result.output = read_file(temp.file("other.map"));
  return result;
}

// When the columns lie along Z and the sections do not fit the block, each
// section is written a band of rows at a time, every piece at its place:
// here rows of 7 values begin pieces inside a line of six fields, and
// sections of 35 values end on a short line. The copy of the values that
// Prepare Files normalises from must be in file order all the same.
TEST(Ccp4Conversion, PiecesOfSectionsWrittenInPlaceGiveTheSameFileAndCopy) {
  TempFolder temp;
  const Box box{{7, 5, 3}, {2, -3, 1}};
  Converted yxz = convert(temp, stored(box, {2, 1, 3}));
  ASSERT_TRUE(yxz.status) << yxz.status.problem();
  XplorHeader header;
  const std::vector<float> values = read_xplor_values(temp.file("run1_xplor.map"), header);
  ASSERT_EQ(values.size(), 7u * 5 * 3);

  for (std::array<std::int32_t, 3> axes : {std::array<std::int32_t, 3>{3, 1, 2}, {3, 2, 1}}) {
    stored(box, axes).write(temp.file("in.ccp4"));
    // One row of every section a band, then two.
    for (ConversionBuffers buffers : {ConversionBuffers{1, 1}, ConversionBuffers{4 * 7 * 3 * 2, 4 * 3}}) {
      const Staged staged = convert_staged(temp, buffers, values.size());
      const std::string which = std::to_string(axes[0]) + std::to_string(axes[1]) + std::to_string(axes[2]) + " " +
                                std::to_string(buffers.section_block_bytes);
      ASSERT_TRUE(staged.conversion.status) << staged.conversion.status.problem();
      EXPECT_EQ(staged.conversion.input_passes, 1.0) << which;
      EXPECT_EQ(staged.output, yxz.output) << which;
      ASSERT_EQ(staged.copied.size(), values.size()) << which;
      EXPECT_EQ(std::memcmp(staged.copied.data(), values.data(), 4 * values.size()), 0) << which;
    }
  }
}

// A thin map of many small sections stored with its columns along Z is
// gathered whole sections at a time, each band from its stretch of every
// stored row, and written straight on: no move in the output for each
// section, however small the buffers, and the same file and copy.
TEST(Ccp4Conversion, ThinMapsWithColumnsAlongZAreWrittenStraightOn) {
  const struct {
    Box box;
    ConversionBuffers buffers;
  } cases[] = {
      {{{1, 1, 40}, {0, 0, -7}}, {1, 1}},                  // one value a section, the smallest buffers
      {{{2, 3, 40}, {1, -2, 3}}, {4 * 2 * 3 * 5, 4 * 2}},  // bands of 5 sections, stretches of 2 values
  };
  for (const auto& c : cases) {
    TempFolder temp;
    Converted yxz = convert(temp, stored(c.box, {2, 1, 3}));
    ASSERT_TRUE(yxz.status) << yxz.status.problem();
    XplorHeader header;
    const std::vector<float> values = read_xplor_values(temp.file("run1_xplor.map"), header);
    for (std::array<std::int32_t, 3> axes : {std::array<std::int32_t, 3>{3, 1, 2}, {3, 2, 1}}) {
      stored(c.box, axes).write(temp.file("in.ccp4"));
      const Staged staged = convert_staged(temp, c.buffers, values.size());
      const std::string which = std::to_string(axes[0]) + std::to_string(axes[1]) + std::to_string(axes[2]) + " " +
                                std::to_string(c.box.size[0]) + "x" + std::to_string(c.box.size[1]);
      ASSERT_TRUE(staged.conversion.status) << staged.conversion.status.problem();
      EXPECT_EQ(staged.conversion.output_moves, 0) << which;
      EXPECT_EQ(staged.conversion.input_passes, 1.0) << which;
      EXPECT_EQ(staged.output, yxz.output) << which;
      ASSERT_EQ(staged.copied.size(), values.size()) << which;
      EXPECT_EQ(std::memcmp(staged.copied.data(), values.data(), 4 * values.size()), 0) << which;
    }
  }
}

TEST(Ccp4Conversion, ValuesStartAfterTheSymmetryRecords) {
  TempFolder temp;
  Ccp4Fixture map = stored(Box{{3, 2, 2}, {0, 0, 0}}, {2, 1, 3});
  map.symmetry.assign(80, 0xff);  // would read as NaN if taken for values
  Converted with_records = convert(temp, map);
  ASSERT_TRUE(with_records.status) << with_records.status.problem();
  map.symmetry.clear();
  EXPECT_EQ(with_records.output, convert(temp, map).output);
}

TEST(Ccp4Conversion, ModesAndByteOrdersGiveTheStoredValues) {
  const struct {
    std::int32_t mode;
    std::vector<float> values;
  } modes[] = {
      {0, {-128, 127, 0, -1}},
      {1, {-32768, 32767, 300, -2}},
      {6, {65535, 0, 40000, 7}},
      {2, {1.5e-12f, -2.5e15f, 0.3f, std::numeric_limits<float>::denorm_min()}},
  };
  using Stamp = Ccp4Fixture::Stamp;
  for (const auto& m : modes)
    for (bool big_endian : {false, true})
      for (Stamp stamp : {Stamp::right, Stamp::none, Stamp::wrong}) {
        TempFolder temp;
        Ccp4Fixture map(2, 2, 1, {2, 1, 3});
        map.mode = m.mode, map.big_endian = big_endian, map.stamp = stamp;
        map.values = m.values;
        Converted result = convert(temp, map);
        ASSERT_TRUE(result.status) << result.status.problem();
        XplorHeader header;
        // columns along Y: the file's values 0, 1, 2, 3 are (x, y) = (0,0), (0,1), (1,0), (1,1)
        EXPECT_EQ(read_xplor_values(temp.file("run1_xplor.map"), header),
                  (std::vector<float>{m.values[0], m.values[2], m.values[1], m.values[3]}))
            << "mode " << m.mode << (big_endian ? " big" : " little") << " stamp " << static_cast<int>(stamp);
      }
}

TEST(Ccp4Conversion, AxisWordsThatAreNoOrderAreRefusedWithoutOutput) {
  for (std::array<std::int32_t, 3> axes : std::vector<std::array<std::int32_t, 3>>{
           {1, 1, 3}, {2, 1, 1}, {3, 3, 3}, {0, 0, 0}, {1, 2, 4}, {-1, 2, 3}}) {
    TempFolder temp;
    Ccp4Fixture map(2, 2, 2, axes);
    map.values.assign(8, 1.0f);
    write_file(temp.file("old.map"), "an older file");
    Converted result = convert(temp, map);
    EXPECT_EQ(result.map_path, kConversionFailureMarker);
    EXPECT_EQ(result.status.problem(), "The CCP4 map " + temp.file("in.ccp4") + " has axis order (" +
                                           std::to_string(axes[0]) + ", " + std::to_string(axes[1]) + ", " +
                                           std::to_string(axes[2]) +
                                           "), which is not an order of the axes 1, 2 and 3.");
    EXPECT_EQ(result.file_name, "chosen.map");
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "old.map"}));
  }
}

// Each failure names the map and what is wrong, writes nothing, keeps an
// older output and leaves the map path alone.
TEST(Ccp4Conversion, FailuresLeaveNoFileAndSaySoInASentence) {
  const std::string in = "in.ccp4";
  auto good = [] {
    Ccp4Fixture map(2, 3, 4, {3, 1, 2});
    map.values.assign(24, 0.5f);
    return map;
  };
  const struct {
    const char* what;
    std::function<std::string(Ccp4Fixture&)> damage;  // returns the file's bytes
    std::string problem;                               // after "The CCP4 map <path> "
  } cases[] = {
      {"short header", [](Ccp4Fixture& m) { return m.bytes().substr(0, 1000); },
       "ends inside its 1024-byte header."},
      {"short data", [](Ccp4Fixture& m) { return m.bytes().substr(0, 1024 + 23 * 4); },
       "ends before its last density value (its header gives 2 x 3 x 4 values)."},
      {"symmetry records past the end", [](Ccp4Fixture& m) { std::string b = m.bytes(); b[4 * 23] = 8; return b; },
       "ends before its last density value (its header gives 2 x 3 x 4 values)."},
      {"huge grid", [](Ccp4Fixture& m) { m.set(1, 2000000000), m.set(2, 2000000000), m.set(3, 2000000000); return m.bytes(); },
       "ends before its last density value (its header gives 2000000000 x 2000000000 x 2000000000 values)."},
      {"mode 4", [](Ccp4Fixture& m) { m.mode = 4; return m.bytes(); },
       "has mode 4, which cannot be converted (modes 0, 1, 2 and 6 can)."},
      {"no rows", [](Ccp4Fixture& m) { m.set(2, 0); return m.bytes(); },
       "has an impossible grid size (NC, NR, NS = 2, 0, 4)."},
      {"negative NSYMBT", [](Ccp4Fixture& m) { std::string b = m.bytes(); b.replace(4 * 23, 4, "\xf0\xff\xff\xff", 4); return b; },
       "has a negative length of symmetry records (NSYMBT = -16)."},
      {"infinite value", [](Ccp4Fixture& m) { m.values[17] = std::numeric_limits<float>::infinity(); return m.bytes(); },
       "holds a density value that is not a finite number (in output section 1)."},
      {"NaN cell", [](Ccp4Fixture& m) { m.set_float(14, std::nanf("")); return m.bytes(); },
       "has a cell constant that is not a finite number."},
      {"NX zero", [](Ccp4Fixture& m) { m.set(8, 0); return m.bytes(); },
       "has NX = 0 (word 8), but the unit cell must be divided into at least 1 grid interval along each axis."},
      {"NZ negative", [](Ccp4Fixture& m) { m.set(10, -64); return m.bytes(); },
       "has NZ = -64 (word 10), but the unit cell must be divided into at least 1 grid interval along each axis."},
      {"cell edge zero", [](Ccp4Fixture& m) { m.set_float(12, 0.0f); return m.bytes(); },
       "has a cell edge b of 0 (word 12), but every cell edge must be longer than 0."},
      {"cell edge negative", [](Ccp4Fixture& m) { m.set_float(13, -52.5f); return m.bytes(); },
       "has a cell edge c of -52.5 (word 13), but every cell edge must be longer than 0."},
      {"angle zero", [](Ccp4Fixture& m) { m.set_float(14, 0.0f); return m.bytes(); },
       "has a cell angle alpha of 0 (word 14), but every cell angle must lie between 0 and 180 degrees."},
      {"angle 180", [](Ccp4Fixture& m) { m.set_float(16, 180.0f); return m.bytes(); },
       "has a cell angle gamma of 180 (word 16), but every cell angle must lie between 0 and 180 degrees."},
      {"angle past 180", [](Ccp4Fixture& m) { m.set_float(15, 270.25f); return m.bytes(); },
       "has a cell angle beta of 270.25 (word 15), but every cell angle must lie between 0 and 180 degrees."},
      {"angles that close into no cell",
       [](Ccp4Fixture& m) { m.set_float(14, 120.0f), m.set_float(15, 120.0f), m.set_float(16, 120.0f); return m.bytes(); },
       "gives the unit cell 50 50 50 120 120 120, which no crystal has: every edge must be longer than 0 and the "
       "angles between 0 and 180 degrees must close into a cell."},
      {"one angle past the other two",
       [](Ccp4Fixture& m) { m.set_float(14, 60.0f), m.set_float(15, 60.0f), m.set_float(16, 150.0f); return m.bytes(); },
       "gives the unit cell 50 50 50 60 60 150, which no crystal has: every edge must be longer than 0 and the "
       "angles between 0 and 180 degrees must close into a cell."},
      {"grid past 8 characters", [](Ccp4Fixture& m) { m.set(6, 9999999); return m.bytes(); },  // NRSTART
       "gives the grid number 10000001, which is too long for the grid line of an X-PLOR map."},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    Ccp4Fixture map = good();
    write_file(temp.file(in), c.damage(map));
    write_file(temp.file("run1_xplor.map"), "the previous good map");
    Converted result = convert(temp, temp.file(in));
    EXPECT_EQ(result.status.problem(), "The CCP4 map " + temp.file(in) + " " + c.problem) << c.what;
    EXPECT_EQ(result.map_path, temp.file(in)) << c.what;
    EXPECT_EQ(result.output, "the previous good map") << c.what;
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{in, "run1_xplor.map"})) << c.what;
  }
}

TEST(Ccp4Conversion, MissingMapAndUnwritableFolderAreReported) {
  TempFolder temp;
  Converted missing = convert(temp, temp.file("absent.ccp4"));
  EXPECT_EQ(missing.status.problem().rfind("Cannot open the map " + temp.file("absent.ccp4") + ": ", 0), 0u)
      << missing.status.problem();
  EXPECT_EQ(missing.map_path, temp.file("absent.ccp4"));

  Ccp4Fixture map = stored(Box{{3, 2, 2}, {0, 0, 0}}, {2, 1, 3});
  map.write(temp.file("in.ccp4"));
  write_file(temp.file("not-a-folder"), "");
  std::string map_path = temp.file("in.ccp4"), file_name = "chosen.map";
  Status status = ccp4_map_handler(map_path, temp.file("not-a-folder"), "run1", file_name);
  const std::string output = platform::join_path(temp.file("not-a-folder"), "run1_xplor.map");
  EXPECT_EQ(status.problem().rfind("Cannot create " + output + ": ", 0), 0u) << status.problem();
  EXPECT_EQ(map_path, temp.file("in.ccp4"));
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "not-a-folder"}));
}

// Values past 2 GiB, where 32-bit positions fail (as on Windows): a sparse
// file whose symmetry records fill the first 2^31 - 1 bytes after the header.
TEST(Ccp4Conversion, ValuesBeyondTwoGibibytesAreReachedInEveryOrder) {
  TempFolder temp;
  const Box box{{3, 4, 5}, {0, 0, 0}};
  for (std::array<std::int32_t, 3> axes : kAxisOrders) {
    Ccp4Fixture map = stored(box, axes);
    map.write(temp.file("small.ccp4"));
    std::string bytes = map.bytes();
    bytes.replace(4 * 23, 4, "\xff\xff\xff\x7f", 4);  // NSYMBT = 2^31 - 1
    write_file(temp.file("big.ccp4"), bytes.substr(0, 1024));
    std::error_code no_room;
    fs::resize_file(temp.file("big.ccp4"), 1024 + std::uintmax_t{0x7fffffff}, no_room);
    if (no_room) GTEST_SKIP() << "no room for a 2 GiB file: " << no_room.message();
    std::ofstream(temp.file("big.ccp4"), std::ios::binary | std::ios::app) << bytes.substr(1024);
    ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("big.ccp4"), temp.file("big.map")).status);
    ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("small.ccp4"), temp.file("small.map")).status);
    EXPECT_EQ(read_file(temp.file("big.map")), read_file(temp.file("small.map")));
  }
}

#ifndef _WIN32
TEST(Ccp4Conversion, AFullDiskLeavesTheOlderFile) {
  TempFolder temp;
  stored(Box{{30, 40, 20}, {0, 0, 0}}, {3, 1, 2}).write(temp.file("in.ccp4"));
  write_file(temp.file("run1_xplor.map"), "the previous good map");
  std::string map_path = temp.file("in.ccp4"), file_name = "chosen.map";
  Status status = Status::success();
  {
    testing::FileSizeLimit full(64 * 1024);
    status = ccp4_map_handler(map_path, temp.str(), "run1", file_name);
  }
  EXPECT_EQ(status.problem().rfind("Cannot write " + temp.file("run1_xplor.map") + ": ", 0), 0u)
      << status.problem();
  EXPECT_EQ(map_path, temp.file("in.ccp4"));
  EXPECT_EQ(read_file(temp.file("run1_xplor.map")), "the previous good map");
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_xplor.map"}));
}
#endif

TEST(Ccp4Conversion, AnOlderOutputIsReplaced) {
  TempFolder temp;
  write_file(temp.file("run1_xplor.map"), "an older, longer file than the new one will be ... " + std::string(5000, 'x'));
  Converted result = convert(temp, stored(Box{{3, 2, 2}, {0, 0, 0}}, {2, 1, 3}));
  ASSERT_TRUE(result.status);
  EXPECT_EQ(result.output.substr(0, on_disk(kTitle).size()), on_disk(kTitle));
  EXPECT_EQ(result.output.substr(result.output.size() - on_disk(kTrailer).size()), on_disk(kTrailer));
}

}  // namespace
}  // namespace quorbit::maps
