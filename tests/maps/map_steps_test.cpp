// The map steps as Prepare Files runs them: progress points, stopping, both
// steps put in place together or not at all, and temporaries that a killed
// run leaves being replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map_test_support.h"
#include "maps/ccp4_map.h"
#include "maps/map_handlers.h"
#include "maps/normaliser.h"
#include "platform/files.h"

namespace quorbit::maps {
namespace {

using namespace quorbit::testing;

// 61 x 47 x 37 values (about 106,000), smooth, mean about 0.3, sd about 0.9,
// with columns along Z, rows along X, sections along Y.
Ccp4Fixture wavy_map() {
  Ccp4Fixture map(37, 61, 47, {3, 1, 2});
  map.set(5, 3), map.set(6, -7), map.set(7, 11);  // NCSTART, NRSTART, NSSTART
  for (int i = 0; i < 37 * 61 * 47; ++i) map.values.push_back(0.3f + 0.9f * std::sin(0.013f * i) * std::cos(0.07f * i));
  return map;
}

struct Call {
  MapStep step;
  double fraction;
};

// Records every call; returns false from call number `stop_at` on (0: never).
struct Recorder {
  std::vector<Call> calls;
  size_t stop_at = 0;
  ProgressCallback callback() {
    return [this](MapStep step, double fraction) {
      calls.push_back({step, fraction});
      return stop_at == 0 || calls.size() < stop_at;
    };
  }
};

// Each step's calls come together, from 0 to 1 without going back, and
// about a hundred of them at most.
void expect_orderly(const std::vector<Call>& calls, const std::vector<MapStep>& steps) {
  size_t i = 0;
  for (MapStep step : steps) {
    ASSERT_LT(i, calls.size());
    EXPECT_EQ(calls[i].fraction, 0.0) << static_cast<int>(step);
    size_t first = i;
    for (; i < calls.size() && calls[i].step == step; ++i) {
      if (i > first) {
        EXPECT_GE(calls[i].fraction, calls[i - 1].fraction) << i;
      }
    }
    EXPECT_EQ(calls[i - 1].fraction, 1.0) << static_cast<int>(step);
    EXPECT_GE(i - first, 10u) << static_cast<int>(step);  // the map is 100 times the 1% step
    EXPECT_LE(i - first, 102u) << static_cast<int>(step);
  }
  EXPECT_EQ(i, calls.size());
}

struct Steps {
  Status status = Status::success();
  std::string map_path;
  std::string file_name = "in.ccp4";
};

Steps run_steps(const TempFolder& temp, const ProgressCallback& progress = {}) {
  Steps steps;
  steps.map_path = temp.file("in.ccp4");
  steps.status = ccp4_map_steps(steps.map_path, temp.str(), "run1", steps.file_name, progress);
  return steps;
}

TEST(MapSteps, ProgressComesInOrderFromZeroToOne) {
  TempFolder temp;
  wavy_map().write(temp.file("in.ccp4"));
  Recorder both;
  Steps steps = run_steps(temp, both.callback());
  ASSERT_TRUE(steps.status) << steps.status.problem();
  expect_orderly(both.calls, {MapStep::converting, MapStep::measuring, MapStep::rescaling});

  Recorder convert, normalise;
  ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("x.map"), {}, convert.callback()).status);
  expect_orderly(convert.calls, {MapStep::converting});
  ASSERT_TRUE(normalise_xplor_map(temp.file("x.map"), temp.file("n.map"), normalise.callback()).status);
  expect_orderly(normalise.calls, {MapStep::measuring, MapStep::rescaling});
}

// Stopped at the first call, in the middle and at the very last call of the
// three steps: the stopped sentence, and the earlier files as they were.
TEST(MapSteps, AStopLeavesTheEarlierFilesAndNoTemporary) {
  TempFolder temp;
  wavy_map().write(temp.file("in.ccp4"));
  Recorder all;
  ASSERT_TRUE(run_steps(temp, all.callback()).status);
  for (size_t stop_at : {size_t{1}, all.calls.size() / 3, all.calls.size() / 2, all.calls.size()}) {
    write_file(temp.file("run1_xplor.map"), "earlier converted map");
    write_file(temp.file("run1_normalised.map"), "earlier normalised map");
    Recorder stopping;
    stopping.stop_at = stop_at;
    Steps steps = run_steps(temp, stopping.callback());
    EXPECT_EQ(steps.status.problem(), kStoppedSentence) << stop_at;
    EXPECT_EQ(stopping.calls.size(), stop_at);
    EXPECT_EQ(steps.map_path, temp.file("in.ccp4"));
    EXPECT_EQ(steps.file_name, "in.ccp4");
    EXPECT_EQ(read_file(temp.file("run1_xplor.map")), "earlier converted map");
    EXPECT_EQ(read_file(temp.file("run1_normalised.map")), "earlier normalised map");
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_normalised.map", "run1_xplor.map"}));
  }
  // The single steps stop the same way.
  Recorder stopping;
  stopping.stop_at = 5;
  EXPECT_EQ(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("run1_xplor.map"), {}, stopping.callback())
                .status.problem(),
            kStoppedSentence);
  ASSERT_TRUE(convert_ccp4_to_xplor(temp.file("in.ccp4"), temp.file("x.map")).status);
  stopping.calls.clear();
  EXPECT_EQ(normalise_xplor_map(temp.file("x.map"), temp.file("run1_normalised.map"), stopping.callback())
                .status.problem(),
            kStoppedSentence);
  EXPECT_EQ(read_file(temp.file("run1_xplor.map")), "earlier converted map");
  EXPECT_EQ(read_file(temp.file("run1_normalised.map")), "earlier normalised map");
  EXPECT_EQ(temp.entries(),
            (std::vector<std::string>{"in.ccp4", "run1_normalised.map", "run1_xplor.map", "x.map"}));
}

// The steps together write what the two handlers write one after the other,
// byte for byte: the binary copy of the values reads as the text does. The
// values reach exponents far outside the usual ones, and negative zero.
TEST(MapSteps, GiveTheFilesOfTheTwoHandlers) {
  Ccp4Fixture extreme(5, 3, 2, {1, 2, 3});
  extreme.values = {1.5e-12f, -2.5e15f, 0.3f, -0.0f, 3.4e38f, -1.17549435e-38f, 1.4e-45f, 7.0f,
                    99999.95f, -0.0045f, 1e10f, 1e-10f, 123456.5f, 1e11f, 9.9999e-11f,
                    5.0f, 6.0f, -7.0f, 8.0f, 9.0f, 10.0f, -11.0f, 12.0f, 13.0f, 14.0f,
                    15.0f, 16.0f, 17.0f, 18.0f, 19.0f};
  Ccp4Fixture balanced(2, 2, 1, {2, 1, 3});  // mean 0, sd 1: no rescaling
  balanced.values = {-1.0f, 1.0f, 1.0f, -1.0f};
  for (const Ccp4Fixture& map : {wavy_map(), extreme, balanced}) {
    TempFolder apart, together;
    map.write(apart.file("in.ccp4"));
    map.write(together.file("in.ccp4"));
    std::string map_path = apart.file("in.ccp4"), file_name = "in.ccp4";
    ASSERT_TRUE(ccp4_map_handler(map_path, apart.str(), "run1", file_name));
    file_name = "run1_xplor.map";
    Status normalised = xplor_map_handler(map_path, apart.str(), "run1", file_name);
    ASSERT_TRUE(normalised) << normalised.problem();

    Steps steps = run_steps(together);
    ASSERT_TRUE(steps.status) << steps.status.problem();
    EXPECT_EQ(steps.map_path, together.file("run1_xplor.map"));
    EXPECT_EQ(steps.file_name, file_name);
    EXPECT_EQ(together.entries(), apart.entries());
    for (const std::string& name : apart.entries())
      EXPECT_EQ(read_file(together.file(name)), read_file(apart.file(name))) << name;
  }
}

// A flat map cannot be rescaled: the earlier run's converted map, which its
// setup input names, stays as it was, and so does everything else.
TEST(MapSteps, AFlatMapLeavesTheEarlierMapFiles) {
  TempFolder temp;
  Ccp4Fixture flat(3, 2, 2, {3, 2, 1});
  flat.values.assign(12, 2.0f);
  flat.write(temp.file("in.ccp4"));
  write_file(temp.file("run1_xplor.map"), "earlier converted map");
  Steps steps = run_steps(temp);
  EXPECT_EQ(steps.status.problem(), "Every density value in the map " + temp.file("in.ccp4") +
                                        " is the same, so it cannot be rescaled to a standard deviation of 1.");
  EXPECT_EQ(steps.map_path, temp.file("in.ccp4"));
  EXPECT_EQ(steps.file_name, "in.ccp4");
  EXPECT_EQ(read_file(temp.file("run1_xplor.map")), "earlier converted map");
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_xplor.map"}));

  Ccp4Fixture refused = flat;
  refused.set(19, 3);  // MAPS: (3, 2, 3)
  refused.write(temp.file("in.ccp4"));
  steps = run_steps(temp);
  EXPECT_EQ(steps.map_path, kConversionFailureMarker);
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_xplor.map"}));
}

// A run killed while writing leaves its temporaries under names that the
// next run for the same outputs takes over and leaves nothing of.
TEST(MapSteps, TemporariesOfAKilledRunAreReplaced) {
  TempFolder temp;
  wavy_map().write(temp.file("in.ccp4"));
  const std::vector<std::string> left = {"run1_normalised.map.part", "run1_xplor.map.part",
                                         "run1_xplor.map.values.part"};
  for (const std::string& name : left) write_file(temp.file(name), "half written by a killed run");
  ASSERT_TRUE(run_steps(temp).status);
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_normalised.map", "run1_xplor.map"}));

  for (const std::string& name : left) write_file(temp.file(name), "half written by a killed run");
  std::string map_path = temp.file("run1_xplor.map"), file_name = "run1_xplor.map";
  ASSERT_TRUE(xplor_map_handler(map_path, temp.str(), "run1", file_name));
  map_path = temp.file("in.ccp4");
  ASSERT_TRUE(ccp4_map_handler(map_path, temp.str(), "run1", file_name));
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.ccp4", "run1_normalised.map", "run1_xplor.map"}));
}

}  // namespace
}  // namespace quorbit::maps
