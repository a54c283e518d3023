// The picture of a judged model: where each residue's bar stands, its
// colour above and below the poor-fit correlation, the fragments told
// apart, and the residues the sequence does not place.
#include <gtest/gtest.h>

#include "picture/judge_picture_image.h"
#include "picture/picture_colours.h"

namespace quorbit::picture {
namespace {

Rgb pixel(const RgbImage& image, int x, int y) {
  const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// A sequence of 10; two fragments, one residue the alignment leaves out and
// one the map gives no value for.
CorrelationPlot small_plot() {
  CorrelationPlot plot;
  plot.sequence_length = 10;
  plot.poor_fit = 0.5;
  plot.residues = {{2, 0, 0.8}, {3, 0, 0.3}, {6, 1, 0.9}, {0, 1, 0.7}, {8, 1, std::nullopt}};
  return plot;
}

TEST(JudgePictureImageTest, EachResidueHasItsBarAtItsPlace) {
  const CorrelationPlot plot = small_plot();
  const CorrelationLayout layout = correlation_layout(plot);
  const RgbImage image = correlation_image(plot);
  ASSERT_EQ(layout.places, 11);  // the sequence, then the unplaced residue
  ASSERT_GE(layout.column, 3);
  ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 3);
  const int low = layout.bottom - 1;  // inside every bar of a correlation above 0

  const struct {
    int place;
    double correlation;
    Rgb bar;
    Rgb strip;
  } bars[] = {
      {2, 0.8, kFragmentColours[0], kFragmentColours[0]},
      {3, 0.3, kPoorFitColour, kFragmentColours[0]},
      {6, 0.9, kFragmentColours[1], kFragmentColours[1]},
      {11, 0.7, kFragmentColours[1], kFragmentColours[1]},
  };
  for (const auto& b : bars) {
    SCOPED_TRACE(b.place);
    const int x = layout.x_of(b.place), last = x + layout.column - 2;
    const int top = layout.y_of(b.correlation);
    EXPECT_EQ(pixel(image, x, low), b.bar);
    EXPECT_EQ(pixel(image, last, top), b.bar);
    EXPECT_EQ(pixel(image, x, top - 1), kPlotBackground);
    // The pixel before is the gap of the place before (or the line that
    // ends the sequence), the one after the bar's own gap.
    EXPECT_EQ(pixel(image, x - 1, low), b.place == 11 ? kUnplacedLine : kPlotBackground);
    EXPECT_EQ(pixel(image, last + 1, low), kPlotBackground);
    EXPECT_EQ(pixel(image, x, layout.strip_top), b.strip);
    EXPECT_EQ(pixel(image, last, layout.strip_bottom), b.strip);
  }
  EXPECT_FALSE(kFragmentColours[0] == kFragmentColours[1]);

  // No bar where no residue is, nor for the residue without a value; its
  // fragment still shows on the strip.
  for (int place : {1, 4, 8, 10}) {
    SCOPED_TRACE(place);
    EXPECT_EQ(pixel(image, layout.x_of(place) + 1, low), kPlotBackground);
  }
  EXPECT_EQ(pixel(image, layout.x_of(8), layout.strip_top), kFragmentColours[1]);
  EXPECT_EQ(pixel(image, layout.x_of(7), layout.strip_top), kPlotBackground);

  // The poor-fit line runs across where no bar covers it; the unplaced
  // residues stand past a line after the sequence.
  EXPECT_EQ(layout.y_of(0.5), (layout.top + layout.bottom) / 2);
  EXPECT_EQ(pixel(image, layout.x_of(1), layout.y_of(0.5)), kPoorFitLine);
  EXPECT_EQ(pixel(image, layout.x_of(11) - 1, layout.top), kUnplacedLine);
}

// With no sequence the residues stand in file order, no line after them;
// a correlation below zero is a red bar on the axis.
TEST(JudgePictureImageTest, WithoutASequenceResiduesGoInFileOrder) {
  CorrelationPlot plot;
  plot.residues = {{0, 0, 0.6}, {0, 1, -0.2}, {0, 2, 0.6}};
  const CorrelationLayout layout = correlation_layout(plot);
  const RgbImage image = correlation_image(plot);
  ASSERT_EQ(layout.places, 3);
  EXPECT_EQ(pixel(image, layout.x_of(1), layout.y_of(0.6)), kFragmentColours[0]);
  EXPECT_EQ(pixel(image, layout.x_of(2), layout.bottom), kPoorFitColour);
  EXPECT_EQ(pixel(image, layout.x_of(2), layout.bottom - 1), kPlotBackground);
  EXPECT_EQ(pixel(image, layout.x_of(3), layout.y_of(0.6)), kFragmentColours[0]);
  EXPECT_EQ(pixel(image, layout.x_of(2), layout.strip_top), kFragmentColours[1]);
}

// The judge's residues become the plot's marks as they are.
TEST(JudgePictureImageTest, TakesTheJudgesFigures) {
  crystal::ModelJudgement judgement;
  judgement.sequence_length = 40;
  crystal::ResidueJudgement residue;
  residue.sequence_position = 17;
  residue.fragment = 3;
  residue.correlation = 0.42;
  judgement.per_residue = {residue};
  const CorrelationPlot plot = correlation_plot(judgement);
  EXPECT_EQ(plot.sequence_length, 40);
  EXPECT_EQ(plot.poor_fit, crystal::kPoorFit);
  ASSERT_EQ(plot.residues.size(), 1u);
  EXPECT_EQ(plot.residues[0].sequence_position, 17);
  EXPECT_EQ(plot.residues[0].fragment, 3);
  EXPECT_EQ(plot.residues[0].correlation, 0.42);
}

}  // namespace
}  // namespace quorbit::picture
