// Reading map coefficients (MTZ files) through gemmi, with the checks that
// come before gemmi trusts a header: counts it would reserve memory for,
// whole numbers too long for an int, indices beyond int, a file cut short.
// Then the choice of the amplitude and phase columns. For this folder only;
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

// The amplitude and phase columns to compute the density from.
struct ColumnPair {
  Status status = Status::success();
  const gemmi::Mtz::Column* f = nullptr;
  const gemmi::Mtz::Column* phi = nullptr;
};

// The pair named "F,PHI" in `wanted`, or when it is empty the first of the
// usual pairs that `mtz` holds.
ColumnPair choose_columns(const gemmi::Mtz& mtz, const std::string& path, const std::string& wanted);

// The amplitude and phase labels of map coefficients, usual pairs first;
// reads only the headers.
struct ColumnLabels {
  Status status = Status::success();
  std::vector<std::string> usual_pairs;                            // "F,PHI", those present
  std::vector<std::pair<std::string, char>> columns;               // label and type, in file order
};
ColumnLabels column_labels(const std::string& path);

}  // namespace quorbit::crystal::detail
