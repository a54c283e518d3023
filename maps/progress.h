// How far a long map step has come, for a caller that shows it and may stop
// the work. Called on the thread that does the work; plain C++.
#pragma once

#include <functional>

namespace quorbit::maps {

enum class MapStep {
  converting,  // CCP4 to X-PLOR
  measuring,   // mean and standard deviation of an X-PLOR map
  rescaling,   // writing the rescaled map
};

// `fraction` runs from 0 to 1 within the step. Returning false asks the step
// to stop at once: it removes what it was writing, keeps any older file of
// the output's name, and fails with kStoppedSentence.
using ProgressCallback = std::function<bool(MapStep step, double fraction)>;

inline constexpr char kStoppedSentence[] = "The map work was stopped before it was finished.";

}  // namespace quorbit::maps
