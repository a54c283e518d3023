// The correlation along the sequence drawn as an RGB image, with a tiny
// digit font for the axes' numbers.
#include "picture/judge_picture_image.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "picture/picture_colours.h"

namespace quorbit::picture {
namespace {

// Turns per-residue correlations into a bar chart held in memory. correlation_plot copies what the
// drawing needs out of a judgement, correlation_layout works out the pixel geometry from that
// plot, and correlation_image paints it. Both of the latter call places_of on the same plot, so
// the width reserved and the columns drawn agree. Later painting covers earlier: background,
// dashed threshold, divider, then strips and bars, with the axes last. All drawing ends in put,
// which clips at the image's edges.
constexpr int kLeftMargin = 44;   // room for "0.5" at twice the font's size
constexpr int kRightMargin = 12;
constexpr int kTopMargin = 12;
constexpr int kPlotHeight = 200;  // correlation 0 to 1
constexpr int kStripGap = 3, kStripHeight = 8;
constexpr int kLabelGap = 4, kBottomMargin = 8;
constexpr int kFontScale = 2;
constexpr int kGlyphWidth = 3, kGlyphHeight = 5;
constexpr int kMostPlotWidth = 960;
constexpr int kWidestColumn = 8;

// Five rows of three pixels, the high bit on the left.
constexpr unsigned char kDigits[10][kGlyphHeight] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
constexpr unsigned char kPoint[kGlyphHeight] = {0, 0, 0, 0, 2};

// Pixels lie row by row from the top, three bytes each. Widening y first keeps the index product
// out of int arithmetic.
void put(RgbImage& image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  unsigned char* pixel = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
}

// Both end coordinates are included, so equal ones still paint one pixel, and an end below its
// start paints nothing.
void fill(RgbImage& image, int x_from, int y_from, int x_to, int y_to, Rgb colour) {
  for (int y = y_from; y <= y_to; ++y)
    for (int x = x_from; x <= x_to; ++x) put(image, x, y, colour);
}

// Each character advances by its glyph and one blank column, and the blank after the last is taken
// off: "0.5" gives 3 * 4 * 2 - 2 = 22 pixels.
int text_width(const std::string& text) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + 1) * kFontScale - kFontScale;
}

// Digits and points only; anything else is left blank.
void draw_text(RgbImage& image, const std::string& text, int left, int top, Rgb colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const unsigned char* rows = c == '.' ? kPoint : (c >= '0' && c <= '9') ? kDigits[c - '0'] : nullptr;
    // A skipped character still takes up its width, since the position comes from the index i.
    if (!rows) continue;
    const int glyph_left = left + static_cast<int>(i) * (kGlyphWidth + 1) * kFontScale;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column)
        if (rows[row] & (4 >> column))
          fill(image, glyph_left + column * kFontScale, top + row * kFontScale,
               glyph_left + (column + 1) * kFontScale - 1, top + (row + 1) * kFontScale - 1, colour);
  }
}

// The place of each residue: its sequence position, or after the sequence
// in file order when it has none.
std::vector<int> places_of(const CorrelationPlot& plot) {
  std::vector<int> places;
  // With a sequence of 100, the first two residues without a valid position get 101 and 102. With
  // length 0 every residue is numbered from 1 in file order.
  int next_unplaced = plot.sequence_length + 1;
  for (const ResidueMark& residue : plot.residues) {
    const bool placed = plot.sequence_length > 0 && residue.sequence_position >= 1 &&
                        residue.sequence_position <= plot.sequence_length;
    places.push_back(placed ? residue.sequence_position : next_unplaced++);
  }
  return places;
}

// Ticks far enough apart for their numbers: 1, 2, 5, 10, 20, 50 ...
int tick_step(int column) {
  // The column must be at least 1, or the loop would never end. Ticks come at least 40 pixels
  // apart: a column of 8 gives step 5, a column of 3 gives 20 and a column of 1 gives 50.
  for (int step = 1;; step *= 10)
    for (int factor : {1, 2, 5})
      if (step * factor * column >= 40) return step * factor;
}

void draw_axes(RgbImage& image, const CorrelationLayout& layout, int numbered_places) {
  const int axis_x = layout.left - 2;
  fill(image, axis_x, layout.top, axis_x, layout.bottom + 1, kPlotAxis);
  fill(image, axis_x, layout.bottom + 1, layout.x_of(layout.places + 1), layout.bottom + 1, kPlotAxis);
  const int half_glyph = kGlyphHeight * kFontScale / 2;
  for (const char* label : {"0", "0.5", "1"}) {
    const int y = layout.y_of(std::stod(label));
    fill(image, axis_x - 4, y, axis_x - 1, y, kPlotAxis);
    draw_text(image, label, axis_x - 6 - text_width(label), y - half_glyph, kPlotAxis);
  }
  const int step = tick_step(layout.column);
  const int label_top = layout.strip_bottom + kLabelGap;
  for (int place = 1; place <= numbered_places; ++place) {
    // Place 1 is numbered as well as the multiples of the step, so step 20 gives 1, 20, 40 and so
    // on.
    if (place != 1 && place % step != 0) continue;
    const int x = layout.x_of(place);
    fill(image, x, layout.bottom + 2, x, layout.bottom + 3, kPlotAxis);
    const std::string label = std::to_string(place);
    // The number is centred on its tick, but held at the plot's left edge so that the first ones
    // do not run into the margin.
    draw_text(image, label, std::max(x - text_width(label) / 2, layout.left), label_top, kPlotAxis);
  }
}

}  // namespace

int CorrelationLayout::y_of(double correlation) const {
  // A negative correlation is drawn as 0, so its bar is a single row of pixels at the bottom.
  const double share = std::clamp(correlation, 0.0, 1.0);
  // Image rows count downwards, hence the subtraction: with top 12 and bottom 212, a correlation
  // of 0.5 lands on row 112.
  return bottom - static_cast<int>(std::lround(share * (bottom - top)));
}

CorrelationPlot correlation_plot(const crystal::ModelJudgement& judgement) {
  CorrelationPlot plot;
  plot.sequence_length = judgement.sequence_length;
  plot.poor_fit = crystal::kPoorFit;
  // The order is kept, because places_of numbers unplaced residues by it.
  for (const crystal::ResidueJudgement& r : judgement.per_residue)
    plot.residues.push_back({r.sequence_position, r.fragment, r.correlation});
  return plot;
}

CorrelationLayout correlation_layout(const CorrelationPlot& plot) {
  CorrelationLayout layout;
  const std::vector<int> places = places_of(plot);
  layout.places = std::max(plot.sequence_length, places.empty() ? 0 : *std::max_element(places.begin(), places.end()));
  // An empty plot still gets one place, which also keeps the division below from dividing by zero.
  layout.places = std::max(layout.places, 1);
  // 100 places would give 9 pixels each and are held to 8; 300 give 3. Beyond 960 places the
  // quotient is 0 and is raised to 1, so the image then grows wider than kMostPlotWidth.
  layout.column = std::clamp(kMostPlotWidth / layout.places, 1, kWidestColumn);
  layout.left = kLeftMargin;
  layout.top = kTopMargin;
  layout.bottom = kTopMargin + kPlotHeight;
  // The extra 2 leaves room for the axis line at bottom + 1 and the tick marks at bottom + 2 and
  // bottom + 3.
  layout.strip_top = layout.bottom + kStripGap + 2;
  layout.strip_bottom = layout.strip_top + kStripHeight - 1;
  return layout;
}

RgbImage correlation_image(const CorrelationPlot& plot) {
  const CorrelationLayout layout = correlation_layout(plot);
  RgbImage image;
  image.width = layout.x_of(layout.places + 1) + kRightMargin;
  image.height = layout.strip_bottom + kLabelGap + kGlyphHeight * kFontScale + kBottomMargin;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  fill(image, 0, 0, image.width - 1, image.height - 1, kPlotBackground);

  const int plot_right = layout.x_of(layout.places + 1) - 1;
  const int poor_y = layout.y_of(plot.poor_fit);
  // Dashes of two pixels with gaps of two; drawn before the bars, so bars that reach this height
  // cover them.
  for (int x = layout.left; x <= plot_right; x += 4) fill(image, x, poor_y, x + 1, poor_y, kPoorFitLine);
  // The divider is needed only when some residues stand after a known sequence.
  if (plot.sequence_length > 0 && layout.places > plot.sequence_length) {
    const int x = layout.x_of(plot.sequence_length + 1) - 1;  // in the gap after the last place
    fill(image, x, layout.top, x, layout.strip_bottom, kUnplacedLine);
  }
  // A pixel between neighbours where the columns are wide enough to spare it.
  const int bar_width = layout.column >= 3 ? layout.column - 1 : layout.column;
  const std::vector<int> places = places_of(plot);
  for (std::size_t i = 0; i < plot.residues.size(); ++i) {
    const ResidueMark& residue = plot.residues[i];
    const int x = layout.x_of(places[i]);
    // Fragments of even and odd number take alternate colours, which shows where one ends and the
    // next begins.
    const Rgb fragment_colour = kFragmentColours[residue.fragment % 2];
    fill(image, x, layout.strip_top, x + bar_width - 1, layout.strip_bottom, fragment_colour);
    // A residue without a correlation keeps its strip mark but gets no bar, which tells it from
    // one whose correlation is 0.
    if (!residue.correlation) continue;
    const Rgb bar = *residue.correlation < plot.poor_fit ? kPoorFitColour : fragment_colour;
    fill(image, x, layout.y_of(*residue.correlation), x + bar_width - 1, layout.bottom, bar);
  }
  // Places after the sequence get no numbers, as theirs are not sequence positions; without a
  // sequence, all places are numbered.
  draw_axes(image, layout, plot.sequence_length > 0 ? plot.sequence_length : layout.places);
  return image;
}

}  // namespace quorbit::picture
