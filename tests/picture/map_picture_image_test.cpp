// The pictures' pixels on small made-up sections and histograms: the grey
// scale, the colour of points without a value, the cell edges in their
// axes' colours, the box outline, the histogram's bars and cut-off line,
// and the sheet that puts them together.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "picture/map_picture_image.h"
#include "picture/picture_colours.h"

namespace quorbit::picture {

// GoogleTest shows a colour as its three numbers.
void PrintTo(const Rgb& c, std::ostream* out) {
  *out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

namespace {

Rgb pixel(const RgbImage& image, int x, int y) {
  const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

Rgb grey(unsigned char level) { return {level, level, level}; }

// 16 x 8 pixels across a from -0.25 to 0.75 and up b from 0 to 0.5: a
// sixteenth of the cell a pixel each way. The cell's edge a = 0 falls in
// column 4, its edge b = 0 in the bottom row; the box from (0.125, 0.125)
// to (0.5, 0.375) covers columns 6 to 12 and rows 5 to 1.
crystal::DensitySection small_section() {
  crystal::DensitySection section;
  section.normal = 2;
  section.across = 0;
  section.up = 1;
  section.width = 16;
  section.height = 8;
  section.values.assign(16 * 8, 0.0f);
  section.from = {-0.25, 0.0};
  section.to = {0.75, 0.5};
  section.box_from = {0.125, 0.125};
  section.box_to = {0.5, 0.375};
  return section;
}

crystal::DensityStatistics statistics(double mean, double sd) {
  crystal::DensityStatistics s;
  s.mean = mean;
  s.sd = sd;
  return s;
}

void set_value(crystal::DensitySection& section, int x, int y, float value) {
  section.values[static_cast<std::size_t>(y) * section.width + x] = value;
}

TEST(SectionImage, GreyRunsFromBlackAtMinusOneSdToWhiteAtThreeSd) {
  struct Case { int x, y; float value; unsigned char level; };
  // Mean 1, sd 2: black at -1, white at 7, 255 / 8 a unit between.
  const Case cases[] = {{0, 0, -3.0f, 0},   {1, 0, -1.0f, 0},  {2, 0, 1.0f, 64},
                        {3, 0, 3.0f, 128},  {0, 3, 7.0f, 255}, {1, 3, 100.0f, 255},
                        {2, 3, 0.0f, 32}};
  crystal::DensitySection section = small_section();
  for (const Case& c : cases) set_value(section, c.x, c.y, c.value);
  const RgbImage image = section_image(section, statistics(1.0, 2.0));
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 8);
  ASSERT_EQ(image.pixels.size(), 16u * 8u * 3u);
  for (const Case& c : cases)
    EXPECT_EQ(pixel(image, c.x, c.y), grey(c.level)) << "value " << c.value;
}

TEST(SectionImage, PointsWithoutAValueHaveTheirOwnColour) {
  crystal::DensitySection section = small_section();
  set_value(section, 2, 2, std::numeric_limits<float>::quiet_NaN());
  const RgbImage image = section_image(section, statistics(0.0, 1.0));
  EXPECT_EQ(pixel(image, 2, 2), kUnknownColour);
  EXPECT_EQ(pixel(image, 1, 2), grey(64));  // the mean, a quarter up the scale
}

TEST(SectionImage, AMapOfOneValueIsGreyAtTheMean) {
  crystal::DensitySection section = small_section();
  set_value(section, 0, 0, 5.0f);
  const RgbImage image = section_image(section, statistics(5.0, 0.0));
  EXPECT_EQ(pixel(image, 0, 0), grey(64));
}

TEST(SectionImage, CellEdgesRunInTheColourOfTheAxisAlongThem) {
  struct Case { int normal, across, up; };
  for (const Case c : {Case{0, 1, 2}, Case{1, 0, 2}, Case{2, 0, 1}}) {
    crystal::DensitySection section = small_section();
    section.normal = c.normal;
    section.across = c.across;
    section.up = c.up;
    const RgbImage image = section_image(section, statistics(0.0, 1.0));
    SCOPED_TRACE(c.normal);
    // The edge up = 0, along `across`, in the bottom row; the edge
    // across = 0, along `up`, in column 4. No edge at 1: it is beyond.
    EXPECT_EQ(pixel(image, 0, 7), kAxisColours[c.across]);
    EXPECT_EQ(pixel(image, 15, 7), kAxisColours[c.across]);
    EXPECT_EQ(pixel(image, 4, 0), kAxisColours[c.up]);
    EXPECT_EQ(pixel(image, 4, 6), kAxisColours[c.up]);
    EXPECT_EQ(pixel(image, 3, 0), grey(64));
    EXPECT_EQ(pixel(image, 15, 0), grey(64));
    EXPECT_EQ(pixel(image, 0, 6), grey(64));
  }
}

TEST(SectionImage, EdgesOnThePicturesOwnEdgesAreDrawn) {
  crystal::DensitySection section = small_section();
  section.from = {0.0, 0.0};
  section.to = {1.0, 1.0};
  section.box_from = section.box_to = {5.0, 5.0};  // out of sight
  const RgbImage image = section_image(section, statistics(0.0, 1.0));
  for (int x = 1; x < 15; ++x) {
    EXPECT_EQ(pixel(image, x, 0), kAxisColours[0]) << x;  // b = 1 at the top
    EXPECT_EQ(pixel(image, x, 7), kAxisColours[0]) << x;  // b = 0 at the bottom
    EXPECT_EQ(pixel(image, x, 3), grey(64)) << x;
  }
  for (int y = 1; y < 7; ++y) {
    EXPECT_EQ(pixel(image, 0, y), kAxisColours[1]) << y;   // a = 0 on the left
    EXPECT_EQ(pixel(image, 15, y), kAxisColours[1]) << y;  // a = 1 on the right
  }
}

// The pixels of the image in `colour`, as (x, y) pairs in reading order.
std::vector<std::pair<int, int>> pixels_in(const RgbImage& image, Rgb colour) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (pixel(image, x, y) == colour) found.emplace_back(x, y);
  return found;
}

std::vector<std::pair<int, int>> rectangle(int left, int top, int right, int bottom) {
  std::vector<std::pair<int, int>> outline;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (y == top || y == bottom || x == left || x == right) outline.emplace_back(x, y);
  return outline;
}

TEST(SectionImage, TheBoxIsOutlinedAtThePixelsThatHoldItsCorners) {
  const RgbImage image = section_image(small_section(), statistics(0.0, 1.0));
  EXPECT_EQ(pixels_in(image, kBoxColour), rectangle(6, 1, 12, 5));
}

TEST(SectionImage, ABoxPastThePictureIsCutAtItsEdge) {
  crystal::DensitySection section = small_section();
  section.box_from = {0.5, 0.25};  // column 12, row 3
  section.box_to = {1.5, 2.0};     // beyond the right and the top
  const RgbImage image = section_image(section, statistics(0.0, 1.0));
  std::vector<std::pair<int, int>> expected;
  for (int y = 0; y <= 3; ++y)
    for (int x = 12; x <= 15; ++x)
      if (y == 3 || x == 12) expected.emplace_back(x, y);
  EXPECT_EQ(pixels_in(image, kBoxColour), expected);
}

TEST(SectionImage, ASectionWithoutItsValuesGivesNoImage) {
  crystal::DensitySection section = small_section();
  section.values.pop_back();
  const RgbImage image = section_image(section, statistics(0.0, 1.0));
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.pixels.empty());
}

// 100 bins over -4 to 6 sd, one a column at width 100.
crystal::DensityHistogram small_histogram() {
  crystal::DensityHistogram histogram;
  histogram.counts.assign(crystal::DensityHistogram::kBins, 0);
  histogram.counts[10] = 100;
  histogram.counts[20] = 25;
  histogram.counts[45] = 1;
  return histogram;
}

std::vector<int> columns_in(const RgbImage& image, Rgb colour) {
  std::vector<int> columns;
  for (int x = 0; x < image.width; ++x) {
    bool whole = true;
    for (int y = 0; y < image.height; ++y) whole = whole && pixel(image, x, y) == colour;
    if (whole) columns.push_back(x);
  }
  return columns;
}

TEST(HistogramImage, BarsOnASquareRootScale) {
  const RgbImage image = histogram_image(small_histogram(), 1.5, 100, 52);
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 52);
  // The tallest bar leaves one dark row above it: 50 rows; a quarter of its
  // count stands half as tall, a hundredth a tenth as tall.
  struct Case { int column, bar; };
  for (const Case c : {Case{10, 50}, Case{20, 25}, Case{45, 5}, Case{30, 0}}) {
    for (int y = 0; y < 52; ++y) {
      const bool in_bar = y >= 52 - c.bar;
      EXPECT_EQ(pixel(image, c.column, y), in_bar ? kHistogramBar : kHistogramBackground)
          << "column " << c.column << " row " << y;
    }
  }
}

TEST(HistogramImage, TheCutoffLineMovesWithTheCutoff) {
  struct Case { double cutoff; int column; };
  for (const Case c : {Case{1.0, 50}, Case{1.5, 55}, Case{2.0, 60}}) {
    const RgbImage image = histogram_image(small_histogram(), c.cutoff, 100, 52);
    EXPECT_EQ(columns_in(image, kCutoffColour), std::vector<int>{c.column}) << c.cutoff;
  }
  // Twice as wide, the same cut-off twice as far from the left.
  const RgbImage wide = histogram_image(small_histogram(), 2.0, 200, 52);
  EXPECT_EQ(columns_in(wide, kCutoffColour), std::vector<int>{120});
}

TEST(HistogramImage, TheMeanIsMarkedBehindTheBars) {
  crystal::DensityHistogram histogram = small_histogram();
  const RgbImage image = histogram_image(histogram, 1.4, 100, 52);
  EXPECT_EQ(columns_in(image, kHistogramMean), std::vector<int>{40});
  histogram.counts[40] = 100;
  const RgbImage covered = histogram_image(histogram, 1.4, 100, 52);
  EXPECT_EQ(pixel(covered, 40, 0), kHistogramMean);
  EXPECT_EQ(pixel(covered, 40, 51), kHistogramBar);
}

TEST(HistogramImage, NoCountsGiveTheBackgroundAndTheLines) {
  crystal::DensityHistogram histogram;
  histogram.counts.assign(crystal::DensityHistogram::kBins, 0);
  const RgbImage image = histogram_image(histogram, 2.0, 100, 20);
  EXPECT_EQ(pixels_in(image, kHistogramBar).size(), 0u);
  EXPECT_EQ(columns_in(image, kCutoffColour), std::vector<int>{60});
}

TEST(PictureSheet, ThreeSectionsSideBySideAndTheHistogramUnder) {
  crystal::MapPicture picture;
  picture.statistics = statistics(0.0, 1.0);
  picture.histogram = small_histogram();
  const int widths[3] = {10, 16, 12}, heights[3] = {6, 8, 4};
  for (int axis = 0; axis < 3; ++axis) {
    crystal::DensitySection& section = picture.sections[axis];
    section.normal = axis;
    section.across = axis == 0 ? 1 : 0;
    section.up = axis == 2 ? 1 : 2;
    section.width = widths[axis];
    section.height = heights[axis];
    section.values.assign(static_cast<std::size_t>(widths[axis]) * heights[axis], 3.0f);
    section.from = {0.1, 0.1};
    section.to = {0.9, 0.9};
    section.box_from = section.box_to = {5.0, 5.0};
  }
  const RgbImage sheet = picture_sheet(picture, 2.0);
  // Gaps of 8 around and between; the histogram 96 high.
  EXPECT_EQ(sheet.width, 10 + 16 + 12 + 4 * 8);
  EXPECT_EQ(sheet.height, 8 + 8 + 8 + 96 + 8);
  EXPECT_EQ(sheet.pixels.size(), static_cast<std::size_t>(sheet.width) * sheet.height * 3);
  // Each section's corners, white; the gaps between them dark.
  struct Corner { int left, right, bottom; };
  for (const Corner c : {Corner{8, 17, 13}, Corner{26, 41, 15}, Corner{50, 61, 11}}) {
    EXPECT_EQ(pixel(sheet, c.left, 8), grey(255)) << c.left;
    EXPECT_EQ(pixel(sheet, c.right, c.bottom), grey(255)) << c.left;
    EXPECT_EQ(pixel(sheet, c.left - 1, 8), kSheetBackground) << c.left;
    EXPECT_EQ(pixel(sheet, c.right + 1, 8), kSheetBackground) << c.left;
    EXPECT_EQ(pixel(sheet, c.left, c.bottom + 1), kSheetBackground) << c.left;
  }
  // The histogram spans the sheet less its margins: 54 wide, its cut-off
  // 2.0 at 6 / 10 of that, column 32 of it.
  const int top = 8 + 8 + 8;
  EXPECT_EQ(pixel(sheet, 7, top), kSheetBackground);
  EXPECT_EQ(pixel(sheet, 8, top), kHistogramBackground);
  EXPECT_EQ(pixel(sheet, 8 + 53, top + 95), kHistogramBackground);
  EXPECT_EQ(pixel(sheet, 8 + 54, top), kSheetBackground);
  for (int y = top; y < top + 96; ++y) EXPECT_EQ(pixel(sheet, 8 + 32, y), kCutoffColour) << y;
}

}  // namespace
}  // namespace quorbit::picture
