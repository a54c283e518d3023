// Reading map coefficients (MTZ files) through gemmi, with the checks that
// come before gemmi trusts a header: counts it would reserve memory for,
// whole numbers too long for an int, indices beyond int, a file cut short.
// Then the choice of the amplitude and phase columns, and of a weight
// column that scales the amplitudes. For this folder only;
// the rest of Quorbit sees map_coefficients.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gemmi/mtz.hpp>

#include "platform/status.h"

namespace quorbit::crystal::detail {

// d_min / 3, as the usual map programs sample.
inline constexpr double kSampleRate = 3.0;

// Reads the headers and reflections of `path` into `mtz`, or says why the
// file cannot be used.
Status read_mtz(const std::string& path, gemmi::Mtz& mtz);

// Map coefficients read whole, as a chosen map keeps them.
struct ReadCoefficients {
  Status status = Status::success();
  gemmi::Mtz mtz;
};

// The amplitude and phase columns to compute the density from, and the
// weight (a figure of merit) each amplitude is multiplied by, if any.
struct ColumnPair {
  Status status = Status::success();
  const gemmi::Mtz::Column* f = nullptr;
  const gemmi::Mtz::Column* phi = nullptr;
  const gemmi::Mtz::Column* weight = nullptr;
};

// The columns named "F,PHI" or "F,PHI,W" in `wanted`, or when it is empty
// the first of the usual pairs that `mtz` holds with an F-type amplitude and
// a P-type phase.
ColumnPair choose_columns(const gemmi::Mtz& mtz, const std::string& path, const std::string& wanted);

// The columns as "F/PHI", or "F/PHI weighted by W".
std::string columns_text(const ColumnPair& pair);

// The amplitude and phase labels of map coefficients, usual pairs first;
// reads only the headers.
struct ColumnLabels {
  Status status = Status::success();
  std::vector<std::string> usual_pairs;                            // "F,PHI", those present
  std::vector<std::pair<std::string, char>> columns;               // label and type, in file order
};
ColumnLabels column_labels(const std::string& path);

// The weighted triples "F,PHI,W" of columns in file order: each phase
// column directly followed by a weight column, with the file's first
// amplitude column, its observed F, as experimental and density-modified
// phases come (FP SIGFP PHIB FOM ... PHIM FOMM).
std::vector<std::string> weighted_triples(const std::vector<std::pair<std::string, char>>& columns);

}  // namespace quorbit::crystal::detail
