// The map pictures drawn as RGB images: the density sections in grey with
// the cell's edges and the region's box over them, the histogram of the
// density values with the cut-off, and the sheet that puts them together.
#include "picture/map_picture_image.h"

#include <algorithm>
#include <cmath>

#include "picture/picture_colours.h"

namespace quorbit::picture {
namespace {

// Between the pictures of a sheet and around them.
constexpr int kGap = 8;
constexpr int kSheetHistogramHeight = 96;

RgbImage blank_image(int width, int height, Rgb colour) {
  RgbImage image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t at = 0; at < image.pixels.size(); at += 3) {
    image.pixels[at] = colour.r;
    image.pixels[at + 1] = colour.g;
    image.pixels[at + 2] = colour.b;
  }
  return image;
}

void put(RgbImage& image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  unsigned char* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
}

Rgb pixel_at(const RgbImage& image, int x, int y) {
  const unsigned char* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {pixel[0], pixel[1], pixel[2]};
}

void horizontal_line(RgbImage& image, int y, int x_from, int x_to, Rgb colour) {
  for (int x = x_from; x <= x_to; ++x) put(image, x, y, colour);
}

void vertical_line(RgbImage& image, int x, int y_from, int y_to, Rgb colour) {
  for (int y = y_from; y <= y_to; ++y) put(image, x, y, colour);
}

// The pixel, counted from the end at `low` of `pixels` pixels that share
// [low, high) evenly, whose range holds `value`; `high` itself belongs to the
// last pixel, so a line on the picture's far edge is still drawn. -1 when
// the value lies outside.
int pixel_holding(double value, double low, double high, int pixels) {
  if (!(high > low) || pixels <= 0 || !(value >= low && value <= high)) return -1;
  const int index = static_cast<int>(std::floor((value - low) / (high - low) * pixels));
  return std::min(index, pixels - 1);
}

int column_of(const crystal::DensitySection& section, double fraction) {
  return pixel_holding(fraction, section.from[0], section.to[0], section.width);
}

// Rows count from the top, where the fraction is highest.
int row_of(const crystal::DensitySection& section, double fraction) {
  const int from_bottom = pixel_holding(fraction, section.from[1], section.to[1], section.height);
  return from_bottom < 0 ? -1 : section.height - 1 - from_bottom;
}

unsigned char grey_level(float value, const crystal::DensityStatistics& statistics) {
  double level = 0.25;  // where the mean falls on the scale, for a map of one value
  if (statistics.sd > 0) {
    const double darkest = statistics.mean + kDarkestSigma * statistics.sd;
    const double brightest = statistics.mean + kBrightestSigma * statistics.sd;
    level = (value - darkest) / (brightest - darkest);
  }
  return static_cast<unsigned char>(std::lround(255.0 * std::clamp(level, 0.0, 1.0)));
}

void draw_density(RgbImage& image, const crystal::DensitySection& section,
                  const crystal::DensityStatistics& statistics) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const float value = section.values[static_cast<std::size_t>(y) * image.width + x];
      if (std::isnan(value)) {
        put(image, x, y, kUnknownColour);
      } else {
        const unsigned char grey = grey_level(value, statistics);
        put(image, x, y, {grey, grey, grey});
      }
    }
}

// Every edge of a unit cell within the picture: the lines that run along
// the axis `across` in its colour, those along `up` in the other's, so the
// cell's corner shows both axes leaving it.
void draw_cell_edges(RgbImage& image, const crystal::DensitySection& section) {
  const int last_x = image.width - 1, last_y = image.height - 1;
  const auto sensible = [](double from, double to) { return to - from < 1000.0; };  // false for NaN
  if (!sensible(section.from[0], section.to[0]) || !sensible(section.from[1], section.to[1])) return;
  for (double edge = std::ceil(section.from[1]); edge <= section.to[1]; edge += 1.0)
    horizontal_line(image, row_of(section, edge), 0, last_x, kAxisColours[section.across]);
  for (double edge = std::ceil(section.from[0]); edge <= section.to[0]; edge += 1.0)
    vertical_line(image, column_of(section, edge), 0, last_y, kAxisColours[section.up]);
}

// The box's sides as far as the picture shows them; a side beyond the
// picture is not drawn, and the others stop at the picture's edge.
void draw_box(RgbImage& image, const crystal::DensitySection& section) {
  const auto clamp_x = [&](double fraction) {
    return std::clamp(fraction, section.from[0], section.to[0]);
  };
  const auto clamp_y = [&](double fraction) {
    return std::clamp(fraction, section.from[1], section.to[1]);
  };
  if (!(section.box_to[0] >= section.from[0] && section.box_from[0] <= section.to[0] &&
        section.box_to[1] >= section.from[1] && section.box_from[1] <= section.to[1]))
    return;
  const int left = column_of(section, clamp_x(section.box_from[0]));
  const int right = column_of(section, clamp_x(section.box_to[0]));
  const int top = row_of(section, clamp_y(section.box_to[1]));
  const int bottom = row_of(section, clamp_y(section.box_from[1]));
  horizontal_line(image, row_of(section, section.box_to[1]), left, right, kBoxColour);
  horizontal_line(image, row_of(section, section.box_from[1]), left, right, kBoxColour);
  vertical_line(image, column_of(section, section.box_from[0]), top, bottom, kBoxColour);
  vertical_line(image, column_of(section, section.box_to[0]), top, bottom, kBoxColour);
}

// The column whose range of sd units holds `sigma`, or -1.
int histogram_column(const crystal::DensityHistogram& histogram, double sigma, int width) {
  return pixel_holding(sigma, histogram.low, histogram.high, width);
}

void copy_into(RgbImage& sheet, const RgbImage& image, int left, int top) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) put(sheet, left + x, top + y, pixel_at(image, x, y));
}

}  // namespace

RgbImage section_image(const crystal::DensitySection& section,
                       const crystal::DensityStatistics& statistics) {
  const bool whole = section.width > 0 && section.height > 0 &&
                     section.values.size() == static_cast<std::size_t>(section.width) * section.height;
  if (!whole) return blank_image(0, 0, kUnknownColour);
  RgbImage image = blank_image(section.width, section.height, kUnknownColour);
  draw_density(image, section, statistics);
  draw_cell_edges(image, section);
  draw_box(image, section);
  return image;
}

RgbImage histogram_image(const crystal::DensityHistogram& histogram, double cutoff, int width,
                         int height) {
  RgbImage image = blank_image(width, height, kHistogramBackground);
  if (image.width == 0 || image.height == 0) return image;
  vertical_line(image, histogram_column(histogram, 0.0, image.width), 0, image.height - 1,
                kHistogramMean);
  const int bins = static_cast<int>(histogram.counts.size());
  const long long most = bins > 0 ? *std::max_element(histogram.counts.begin(), histogram.counts.end()) : 0;
  if (most > 0 && histogram.high > histogram.low) {
    const double tallest = image.height - 2;  // a dark row above the tallest bar
    for (int x = 0; x < image.width; ++x) {
      const double middle = (x + 0.5) / image.width;  // of the range of sd units
      const int bin = std::min(static_cast<int>(middle * bins), bins - 1);
      const double share = static_cast<double>(histogram.counts[bin]) / static_cast<double>(most);
      const int bar = static_cast<int>(std::lround(std::sqrt(share) * tallest));
      if (bar > 0) vertical_line(image, x, image.height - bar, image.height - 1, kHistogramBar);
    }
  }
  vertical_line(image, histogram_column(histogram, cutoff, image.width), 0, image.height - 1,
                kCutoffColour);
  return image;
}

RgbImage picture_sheet(const crystal::MapPicture& picture, double cutoff) {
  std::array<RgbImage, 3> sections;
  int sections_width = 0, sections_height = 0;
  for (int axis = 0; axis < 3; ++axis) {
    sections[axis] = section_image(picture.sections[axis], picture.statistics);
    sections_width += sections[axis].width;
    sections_height = std::max(sections_height, sections[axis].height);
  }
  const int width = sections_width + 4 * kGap;
  const int height = sections_height + kSheetHistogramHeight + 3 * kGap;
  RgbImage sheet = blank_image(width, height, kSheetBackground);
  int left = kGap;
  for (const RgbImage& section : sections) {
    copy_into(sheet, section, left, kGap);
    left += section.width + kGap;
  }
  const RgbImage histogram =
      histogram_image(picture.histogram, cutoff, width - 2 * kGap, kSheetHistogramHeight);
  copy_into(sheet, histogram, kGap, sections_height + 2 * kGap);
  return sheet;
}

}  // namespace quorbit::picture
