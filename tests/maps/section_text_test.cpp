// The section text formatted by the calling thread alone and by it and a
// worker: the same bytes and the same copy of the values from every writer,
// chunks that end inside a line and inside a section number's place, and
// progress and stopping on the calling thread.
#include "maps/section_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "map_test_support.h"
#include "maps/ccp4_map.h"
#include "maps/normaliser.h"
#include "maps/region_writer.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;

const TextFormatting kOneThread{1, 5};

// Two threads with chunks of 1, 5 and 7 values (so that chunks end at every
// place of a line), and the usual chunks.
const TextFormatting kTwoThreads[] = {{2, 1}, {2, 5}, {2, 7}, {2, std::int64_t{1} << 16}};

std::string which(const TextFormatting& formatting) {
  return std::to_string(formatting.threads) + " threads, chunks of " + std::to_string(formatting.chunk_values);
}

// 13 x 11 x 9 values over many exponents, with -0 and values far out,
// stored with columns, rows and sections along `axes`.
Ccp4Fixture odd_map(std::array<std::int32_t, 3> axes) {
  const std::array<std::int32_t, 3> size{13, 11, 9};  // along X, Y, Z
  Ccp4Fixture map(size[axes[0] - 1], size[axes[1] - 1], size[axes[2] - 1], axes);
  std::array<std::int32_t, 3> p;
  for (p[2] = 0; p[2] < size[axes[2] - 1]; ++p[2])
    for (p[1] = 0; p[1] < size[axes[1] - 1]; ++p[1])
      for (p[0] = 0; p[0] < size[axes[0] - 1]; ++p[0]) {
        std::array<std::int32_t, 3> xyz;
        for (int d = 0; d < 3; ++d) xyz[axes[d] - 1] = p[d];
        const int i = xyz[0] + 13 * (xyz[1] + 11 * xyz[2]);
        map.values.push_back(i % 97 == 3 ? -0.0f : std::sin(0.7f * i) * std::pow(10.0f, static_cast<float>(i % 23 - 11)));
      }
  return map;
}

struct Written {
  Status status = Status::success();
  std::string text;
  std::string copy;  // the values as read back, as bytes
  CopyTotal total;
};

// The count and sum a measuring pass over `copy` finds, in file order.
void expect_total_of(const Written& written, const std::string& what) {
  std::vector<float> values(written.copy.size() / 4);
  std::memcpy(values.data(), written.copy.data(), written.copy.size());
  double sum = 0.0;
  for (float value : values) sum += value;
  EXPECT_EQ(written.total.count, static_cast<std::int64_t>(values.size())) << what;
  EXPECT_EQ(written.total.sum, sum) << what;
}

std::string whole_file(std::FILE* stream) {
  std::string bytes;
  std::rewind(stream);
  char piece[4096];
  for (size_t got; (got = std::fread(piece, 1, sizeof piece, stream)) > 0;) bytes.append(piece, got);
  return bytes;
}

Written convert(const TempFolder& temp, const ConversionBuffers& buffers, const TextFormatting& formatting) {
  Written result;
  {
    platform::OutputFile staged(temp.file("out.map"), true);
    platform::ScratchFile copy(temp.file("out.map"), "values");
    const Conversion conversion =
        convert_ccp4_to_staged_xplor(temp.file("in.ccp4"), staged, copy.stream(), buffers, {}, formatting);
    result.status = conversion.status;
    result.total = conversion.copy_total;
    if (!result.status || !staged.commit()) return result;
    result.copy = whole_file(copy.stream());
  }
  result.text = read_file(temp.file("out.map"));
  return result;
}

// Every axis order, in bands of sections and of rows, with buffers that give
// one band, bands of a few rows or sections, and the least. The copy's sum
// is kept, as a pass over it would find it, whenever its values went in
// file order, as they do in one band.
TEST(SectionText, ConversionsGiveTheSameFileAndCopyWithOneThreadOrTwo) {
  const std::array<std::int32_t, 3> orders[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
  for (const auto& axes : orders) {
    TempFolder temp;
    odd_map(axes).write(temp.file("in.ccp4"));
    for (ConversionBuffers buffers : {ConversionBuffers{}, ConversionBuffers{4 * 13 * 9 * 2, 4 * 13}, ConversionBuffers{1, 1}}) {
      const std::string order = std::to_string(axes[0]) + std::to_string(axes[1]) + std::to_string(axes[2]) +
                                ", block " + std::to_string(buffers.section_block_bytes);
      const Written alone = convert(temp, buffers, kOneThread);
      ASSERT_TRUE(alone.status) << alone.status.problem() << " " << order;
      ASSERT_EQ(alone.copy.size(), 4u * 13 * 11 * 9);
      if (buffers.section_block_bytes == ConversionBuffers{}.section_block_bytes) {
        EXPECT_TRUE(alone.total.in_file_order) << order;
      }
      for (const TextFormatting& formatting : kTwoThreads) {
        const Written both = convert(temp, buffers, formatting);
        ASSERT_TRUE(both.status) << both.status.problem() << " " << order << ", " << which(formatting);
        EXPECT_EQ(both.text, alone.text) << order << ", " << which(formatting);
        EXPECT_EQ(both.copy, alone.copy) << order << ", " << which(formatting);
        EXPECT_EQ(both.total.in_file_order, alone.total.in_file_order) << order << ", " << which(formatting);
        if (both.total.in_file_order) expect_total_of(both, order + ", " + which(formatting));
      }
    }
  }
}

// A map of its own: titles and a count line as another program wrote them,
// and section numbers that are not counted from 0.
TEST(SectionText, NormalisationGivesTheSameFileWithOneThreadOrTwo) {
  TempFolder temp;
  std::string map = "\n       2 !NTITLE\n REMARKS one\n REMARKS two\n      40       3      12      30      -4       6"
                    "      20     100     102\n 4.00000E+01 3.00000E+01 2.00000E+01 9.00000E+01 9.00000E+01 9.00000E+01\n"
                    "ZYX\n";
  for (int s = 0; s < 3; ++s) {
    map += "     " + std::to_string(100 + s) + "\n";
    for (int i = 0; i < 10 * 11; ++i) {
      map += format_field(3.0f + std::sin(0.3f * static_cast<float>(i + 110 * s)) * (i % 7 + 1.0f));
      if (i % 6 == 5 || i == 10 * 11 - 1) map += "\n";
    }
  }
  map += "   -9999\n  3.00000E+00 2.50000E+00\n";
  write_file(temp.file("in.map"), map);

  ASSERT_TRUE(normalise_xplor_map(temp.file("in.map"), temp.file("alone.map"), {}, kOneThread).written);
  const std::string alone = read_file(temp.file("alone.map"));
  EXPECT_NE(alone.find("     102"), std::string::npos);
  for (const TextFormatting& formatting : kTwoThreads) {
    const Normalisation both = normalise_xplor_map(temp.file("in.map"), temp.file("both.map"), {}, formatting);
    ASSERT_TRUE(both.written) << both.status.problem() << " " << which(formatting);
    EXPECT_EQ(read_file(temp.file("both.map")), alone) << which(formatting);
  }
}

Written write_region(const TempFolder& temp, const RegionGrid& region, const TextFormatting& formatting) {
  Written result;
  {
    platform::OutputFile output(temp.file("region.map"), true);
    platform::ScratchFile copy(temp.file("region.map"), "values");
    result.status = write_region_grid(region, output, copy.stream(), {}, formatting, &result.total);
    if (!result.status || !output.commit()) return result;
    result.copy = whole_file(copy.stream());
  }
  result.text = read_file(temp.file("region.map"));
  return result;
}

TEST(SectionText, RegionMapsGiveTheSameFileAndCopyWithOneThreadOrTwo) {
  TempFolder temp;
  RegionGrid region;
  region.grid = {40, -3, 7, 30, 2, 10, 20, 5, 11};  // 11 x 9 x 7
  region.cell = {40, 30, 20, 90, 90, 90};
  region.title = " REMARKS a region";
  region.source = "test.mtz";
  region.fill = [](std::int64_t k, std::vector<float>& section) {
    for (size_t i = 0; i < section.size(); ++i) section[i] = std::cos(0.1f * static_cast<float>(i) + k) * 1e-3f;
  };
  const Written alone = write_region(temp, region, kOneThread);
  ASSERT_TRUE(alone.status) << alone.status.problem();
  ASSERT_EQ(alone.copy.size(), 4u * 11 * 9 * 7);
  for (const TextFormatting& formatting : kTwoThreads) {
    const Written both = write_region(temp, region, formatting);
    ASSERT_TRUE(both.status) << both.status.problem() << " " << which(formatting);
    EXPECT_EQ(both.text, alone.text) << which(formatting);
    EXPECT_EQ(both.copy, alone.copy) << which(formatting);
    EXPECT_TRUE(both.total.in_file_order);
    expect_total_of(both, which(formatting));
  }

  // A value with no field, far into the map, is refused the same way.
  region.fill = [](std::int64_t k, std::vector<float>& section) {
    for (size_t i = 0; i < section.size(); ++i) section[i] = k == 5 && i == 40 ? NAN : 1.0f;
  };
  for (const TextFormatting& formatting : {kOneThread, TextFormatting{2, 5}}) {
    TempFolder empty;
    const Written refused = write_region(empty, region, formatting);
    EXPECT_NE(refused.status.problem().find("not a finite number"), std::string::npos) << which(formatting);
    EXPECT_EQ(empty.entries(), std::vector<std::string>{}) << which(formatting);
  }
}

// Progress is told on the calling thread, whichever thread formatted the
// text, and a stop at any call leaves no file behind.
TEST(SectionText, ProgressAndStoppingStayOnTheCallingThread) {
  TempFolder temp;
  odd_map({3, 1, 2}).write(temp.file("in.ccp4"));
  const TextFormatting two{2, 5};
  std::vector<std::thread::id> callers;
  ProgressCallback recorder = [&](MapStep, double) {
    callers.push_back(std::this_thread::get_id());
    return true;
  };
  const ConversionBuffers rows{4 * 13 * 9 * 2, 4 * 13};
  ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("out.map"), rows, recorder, two).status);
  ASSERT_GE(callers.size(), 10u);
  for (std::thread::id caller : callers) EXPECT_EQ(caller, std::this_thread::get_id());

  for (size_t stop_at = 1; stop_at <= callers.size(); stop_at += 3) {
    size_t calls = 0;
    ProgressCallback stopping = [&](MapStep, double) { return ++calls < stop_at; };
    EXPECT_EQ(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("stopped.map"), rows, stopping, two)
                  .status.problem(),
              kStoppedSentence)
        << stop_at;
    EXPECT_EQ(calls, stop_at);
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "out.map"})) << stop_at;
  }
}

}  // namespace
}  // namespace quorbit::maps
