// The picture of a judged model: each built residue's map-model correlation
// as a bar at its place in the sequence, the fragments in alternating
// colours on a strip under the bars, and the residues that fit poorly in red
// beside a line at the poor-fit correlation.
#pragma once

#include <optional>
#include <vector>

#include "crystal/model_judge.h"
#include "picture/map_picture_image.h"

namespace quorbit::picture {

// One built residue, as the judge gives it.
struct ResidueMark {
  int sequence_position = 0;  // 1-based; 0: not placed on the sequence
  int fragment = 0;           // 0 for the first fragment
  std::optional<double> correlation;
};

struct CorrelationPlot {
  int sequence_length = 0;  // 0: no sequence, residues in file order
  double poor_fit = 0.5;    // bars below this are red
  std::vector<ResidueMark> residues;  // in file order
};

// Where the picture puts things, for whoever draws over it or tests it.
struct CorrelationLayout {
  int left = 0;        // the x of the first column's first pixel
  int column = 1;      // pixels a place takes
  int places = 0;      // the sequence's places, then one per unplaced residue
  int top = 0;         // the y of correlation 1
  int bottom = 0;      // the y of correlation 0
  int strip_top = 0;   // the fragments' strip, under the axis
  int strip_bottom = 0;
  // The first pixel of the place (1-based) in the picture's columns.
  int x_of(int place) const { return left + (place - 1) * column; }
  int y_of(double correlation) const;
};

// The judge's figures as the picture needs them.
CorrelationPlot correlation_plot(const crystal::ModelJudgement& judgement);

CorrelationLayout correlation_layout(const CorrelationPlot& plot);

// Residues the sequence does not place go after it, past a grey line, in
// file order; with no sequence every residue is drawn in file order.
RgbImage correlation_image(const CorrelationPlot& plot);

}  // namespace quorbit::picture
