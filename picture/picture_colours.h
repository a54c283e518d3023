// The colours of the map pictures, shared by the code that draws them and
// the tests that look for them.
#pragma once

namespace quorbit::picture {

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

// The cell axes a, b and c, by their index.
inline constexpr Rgb kAxisColours[3] = {{230, 60, 50}, {60, 200, 80}, {70, 120, 255}};
inline constexpr Rgb kBoxColour{255, 220, 0};
// Where the map gives no value: set apart from every grey.
inline constexpr Rgb kUnknownColour{40, 48, 72};

inline constexpr Rgb kSheetBackground{24, 24, 28};
inline constexpr Rgb kHistogramBackground{32, 32, 40};
inline constexpr Rgb kHistogramBar{190, 190, 200};
inline constexpr Rgb kHistogramMean{72, 72, 88};
inline constexpr Rgb kCutoffColour{235, 40, 40};

// The correlation along the sequence: bars in their fragment's colour,
// alternating, or red below the poor-fit line.
inline constexpr Rgb kPlotBackground{24, 24, 28};
inline constexpr Rgb kFragmentColours[2] = {{80, 150, 255}, {90, 210, 120}};
inline constexpr Rgb kPoorFitColour{235, 40, 40};
inline constexpr Rgb kPoorFitLine{150, 70, 70};
inline constexpr Rgb kPlotAxis{200, 200, 210};
inline constexpr Rgb kUnplacedLine{110, 110, 120};

}  // namespace quorbit::picture
