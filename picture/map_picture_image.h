// The pictures of a map as RGB images: the window draws them, and
// quorbit-prepare --picture writes them as one PNG file.
#pragma once

#include <string>
#include <vector>

#include "crystal/map_sections.h"
#include "platform/status.h"

namespace quorbit::picture {

// 8-bit RGB, rows from the top, three bytes a pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

// The grey scale runs from black at mean - 1 sd to white at mean + 3 sd.
inline constexpr double kDarkestSigma = -1.0, kBrightestSigma = 3.0;

// A section in grey, with the cell's edges (the cell axes: a red, b green,
// c blue), the region's box outlined and points the map gives no value for
// in a dark blue-grey.
RgbImage section_image(const crystal::DensitySection& section, const crystal::DensityStatistics& statistics);

// The histogram's bars on a square-root scale, with the cut-off (in sd
// from the mean) marked by a red line.
RgbImage histogram_image(const crystal::DensityHistogram& histogram, double cutoff, int width, int height);

// The three sections side by side and the histogram under them.
RgbImage picture_sheet(const crystal::MapPicture& picture, double cutoff);

// A picture is put in place by renaming over `path`, which would replace a
// device, a pipe, a folder or a symbolic link found there with the PNG
// file: such a path is refused with a sentence; a missing or regular file
// is not.
Status check_picture_path(const std::string& path);

// Writes `image` as a PNG file with libpng, whole or not at all, to a path
// that check_picture_path takes.
Status write_png(const RgbImage& image, const std::string& path);

}  // namespace quorbit::picture
