// Pictures of a map: the grid points each section's pixels show, the
// symmetry-filled and the unknown parts of the cell, the box of the region
// and its size against the file the writers make, and the column pairs of
// map coefficients.
#include "crystal/map_sections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "maps/ccp4_map.h"
#include "maps/xplor_format.h"
#include "tests/crystal/crystal_fixtures.h"
#include "tests/support/test_files.h"

namespace quorbit::crystal {
namespace {

using testing::around_centre;
using testing::Ccp4Fixture;
using testing::orbit_map;
using testing::whole_cell;
using testing::write_mtz;

// P 1, 4 x 4 x 4 points in an 8 Angstrom cube, the value x + 10 y + 100 z
// at grid point (x, y, z).
Ccp4Fixture place_value_map() {
  Ccp4Fixture map(4, 4, 4, {1, 2, 3});
  map.set(8, 4), map.set(9, 4), map.set(10, 4);
  for (int w = 11; w <= 13; ++w) map.set_float(w, 8.0f);
  map.set(23, 1);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) map.values.push_back(float(x + 10 * y + 100 * z));
  return map;
}

MapDensity loaded(const std::string& path, const std::string& columns = "") {
  MapDensity density;
  const Status status = density.load(path, columns);
  EXPECT_TRUE(status) << status.problem();
  return density;
}

float pixel(const DensitySection& s, int i, int j) { return s.values[size_t(j * s.width + i)]; }

TEST(MapSections, EachPixelShowsTheNearestGridPointOfThePlaneThroughTheCentre) {
  testing::TempFolder folder;
  place_value_map().write(folder.file("cell.map"));
  const MapDensity density = loaded(folder.file("cell.map"));
  // Fractions 0.25, 0.5, 0.75: the planes x = 1, y = 2 and z = 3.
  const MapPicture picture = density.picture(RegionSettings{}, std::array<double, 3>{2, 4, 6}, 4);
  ASSERT_TRUE(picture.status) << picture.status.problem();
  EXPECT_EQ(picture.centre_fraction, (std::array<double, 3>{0.25, 0.5, 0.75}));
  struct Expected {
    int across, up, index;
    float (*value)(int i, int j);  // pixel (i, j), top row j = 0
  };
  const Expected expected[] = {
      {1, 2, 1, [](int i, int j) { return float(1 + 10 * i + 100 * (3 - j)); }},
      {0, 2, 2, [](int i, int j) { return float(i + 20 + 100 * (3 - j)); }},
      {0, 1, 3, [](int i, int j) { return float(i + 10 * (3 - j) + 300); }},
  };
  for (int normal = 0; normal < 3; ++normal) {
    const DensitySection& s = picture.sections[size_t(normal)];
    const Expected& e = expected[normal];
    EXPECT_EQ(s.normal, normal);
    EXPECT_EQ(s.across, e.across);
    EXPECT_EQ(s.up, e.up);
    EXPECT_EQ(s.index, e.index);
    ASSERT_EQ(s.width, 4);
    ASSERT_EQ(s.height, 4);
    // Each grid point owns the half step on either side of it.
    EXPECT_EQ(s.from, (std::array<double, 2>{-0.125, -0.125}));
    EXPECT_EQ(s.to, (std::array<double, 2>{0.875, 0.875}));
    EXPECT_EQ(s.box_from, s.from);
    EXPECT_EQ(s.box_to, s.to);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(s, i, j), e.value(i, j)) << normal << " " << i << " " << j;
  }
  // Twice the pixels: each grid point shows in two of them.
  const MapPicture finer = density.picture(RegionSettings{}, std::array<double, 3>{2, 4, 6}, 8);
  const DensitySection& s = finer.sections[2];
  ASSERT_EQ(s.width, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pixel(s, i, 7), float(i / 2 + 300)) << i;
}

TEST(MapSections, StatisticsAndHistogramCoverEveryKnownPointOfTheCellOnce) {
  testing::TempFolder folder;
  place_value_map().write(folder.file("cell.map"));
  const MapPicture picture = loaded(folder.file("cell.map")).picture(whole_cell(), std::nullopt);
  const DensityStatistics& s = picture.statistics;
  EXPECT_EQ(s.points, 64);
  EXPECT_DOUBLE_EQ(s.mean, 166.5);
  // Each of x, y and z runs 0..3, of variance 1.25.
  EXPECT_NEAR(s.sd, std::sqrt(1.25 * (1 + 100 + 10000)), 1e-9);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.max, 333);
  const DensityHistogram& h = picture.histogram;
  ASSERT_EQ(h.counts.size(), size_t(DensityHistogram::kBins));
  long long counted = h.below + h.above;
  for (long long c : h.counts) counted += c;
  EXPECT_EQ(counted, 64);
  // The 16 values of z = 3 (300..333) lie 1.18 to 1.48 sd above the mean.
  long long from_1_1_to_1_5 = 0;
  for (int bin = 51; bin < 55; ++bin) from_1_1_to_1_5 += h.counts[size_t(bin)];
  EXPECT_EQ(from_1_1_to_1_5, 16);
  EXPECT_EQ(picture.spacing, (std::array<double, 3>{2, 2, 2}));
  EXPECT_EQ(picture.cell_grid, (std::array<int, 3>{4, 4, 4}));

  // An infinite value, which no map should hold, is left out of both counts
  // (it once made the histogram's bin NaN: a fuzz finding).
  Ccp4Fixture infinite = place_value_map();
  infinite.values[63] = HUGE_VALF;
  infinite.write(folder.file("infinite.map"));
  const MapPicture without = loaded(folder.file("infinite.map")).picture(whole_cell(), std::nullopt);
  EXPECT_EQ(without.statistics.points, 63);
  EXPECT_EQ(without.statistics.max, 332);
  long long counted_without = without.histogram.below + without.histogram.above;
  for (long long c : without.histogram.counts) counted_without += c;
  EXPECT_EQ(counted_without, 63);
}

TEST(MapSections, AnAsymmetricUnitIsFilledByItsSymmetryAndAnUnsymmetricBoxLeavesTheRestUnknown) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  const MapPicture picture = loaded(folder.file("asu.map")).picture(whole_cell(), std::nullopt, 8);
  ASSERT_TRUE(picture.status) << picture.status.problem();
  EXPECT_EQ(picture.symmetry.space_group_number, 19);
  for (const DensitySection& s : picture.sections) {
    ASSERT_EQ(s.width, 8);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        std::array<int, 3> point{};
        point[size_t(s.normal)] = s.index;
        point[size_t(s.across)] = i;
        point[size_t(s.up)] = 7 - j;
        ASSERT_EQ(pixel(s, i, j), whole[size_t(point[0] + 8 * (point[1] + 8 * point[2]))]) << s.normal;
      }
  }

  // The same box with no space group (ISPG 0) is a box in P 1.
  Ccp4Fixture box = orbit_map(4, whole);
  box.set(23, 0);
  box.write(folder.file("box.map"));
  const MapPicture partial = loaded(folder.file("box.map")).picture(RegionSettings{}, std::nullopt, 8);
  ASSERT_TRUE(partial.status) << partial.status.problem();
  EXPECT_EQ(partial.statistics.points, 5 * 5 * 8);
  EXPECT_EQ(partial.region_points, (std::array<long long, 3>{5, 5, 8}));
  const DensitySection& across_c = partial.sections[2];
  EXPECT_FALSE(std::isnan(pixel(across_c, 4, 7 - 4)));  // x = 4, y = 4: stored
  EXPECT_TRUE(std::isnan(pixel(across_c, 5, 7 - 4)));   // x = 5: not stored
  EXPECT_EQ(across_c.box_to, (std::array<double, 2>{4.5 / 8, 4.5 / 8}));

  // The same box under a space group its values do not follow (P 21 21 2)
  // would show the wrong values at the points filled in by symmetry.
  Ccp4Fixture wrong = orbit_map(4, whole);
  wrong.set(23, 18);
  wrong.write(folder.file("group18.map"));
  MapDensity refused;
  EXPECT_EQ(refused.load(folder.file("group18.map"), "").problem(),
            "The map " + folder.file("group18.map") +
                " names the space group P 21 21 2 (ISPG 18), but the values it stores do not follow it: 24 of "
                "the 80 pairs of symmetry mates in its stored box differ, by up to 0.13 sd, so the rest of the unit "
                "cell cannot be filled in from them.");
}

TEST(MapSections, TheBoxFollowsTheBorderAndTheSectionsTheCentre) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  const MapDensity density = loaded(folder.file("asu.map"));
  // 8 points over 40 Angstrom: a border of 5 Angstrom is one grid step.
  struct Case {
    double border;
    double box_from, box_to;
  };
  for (const Case& c : {Case{5, 2.5 / 8, 5.5 / 8}, Case{10, 1.5 / 8, 6.5 / 8}, Case{25, -1.5 / 8, 9.5 / 8}}) {
    const MapPicture picture = density.picture(around_centre(20, 20, 20, c.border), std::nullopt);
    ASSERT_TRUE(picture.status) << picture.status.problem();
    for (const DensitySection& s : picture.sections) {
      EXPECT_EQ(s.box_from, (std::array<double, 2>{c.box_from, c.box_from})) << c.border;
      EXPECT_EQ(s.box_to, (std::array<double, 2>{c.box_to, c.box_to})) << c.border;
      // The pictures hold both the cell and the box.
      EXPECT_EQ(s.from[0], std::min(-0.5 / 8, c.box_from));
      EXPECT_EQ(s.to[0], std::max(7.5 / 8, c.box_to));
      EXPECT_EQ(s.index, 4);
    }
  }
  const MapPicture moved = density.picture(around_centre(20, 20, 20, 5), std::array<double, 3>{10, 20, 30});
  EXPECT_EQ(moved.sections[0].index, 2);
  EXPECT_EQ(moved.sections[1].index, 4);
  EXPECT_EQ(moved.sections[2].index, 6);
  EXPECT_EQ(moved.centre, (std::array<double, 3>{10, 20, 30}));
  EXPECT_EQ(density.angstrom(moved.centre_fraction), moved.centre);
}

TEST(MapSections, ARegionThatCannotBeMadeGivesItsSentenceOverThePicturesOfTheStoredMap) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  const MapDensity density = loaded(folder.file("asu.map"));
  RegionSettings no_centre;
  no_centre.kind = RegionKind::around;
  const std::pair<RegionSettings, std::string> cases[] = {
      {no_centre, "A region around the molecule needs a coordinate file or a centre x, y, z."},
      {around_centre(1000, 0, 0, 5),
       "The region around the centre 1000.00, 0.00, 0.00 lies more than 10 unit cells from the origin of the "
       "map's cell: check the coordinates."},
  };
  for (const auto& [region, sentence] : cases) {
    const MapPicture picture = density.picture(region, std::nullopt);
    EXPECT_EQ(picture.status.problem(), sentence);
    EXPECT_EQ(picture.region_points, (std::array<long long, 3>{5, 5, 8}));
    EXPECT_FALSE(picture.sections[2].values.empty());
  }
}

std::int64_t file_bytes(const std::string& path) { return std::int64_t(std::filesystem::file_size(path)); }

TEST(MapSections, TheRegionsSizeIsThatOfTheMapTheModelBuilderWillRead) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  place_value_map().write(folder.file("cell.map"));
  const MapDensity asu = loaded(folder.file("asu.map"));
  for (const RegionSettings& region : {whole_cell(), around_centre(3, -7, 41, 12.5)}) {
    ASSERT_TRUE(write_region_map(folder.file("asu.map"), region, folder.file("region.map")));
    const MapPicture picture = asu.picture(region, std::nullopt);
    EXPECT_EQ(picture.region_bytes, file_bytes(folder.file("region.map")));
    std::FILE* file = std::fopen(folder.file("region.map").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    maps::XplorReader reader(file, "region.map");
    maps::XplorHeader header;
    ASSERT_TRUE(reader.read_header(header));
    std::fclose(file);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(picture.region_points[i], header.grid[3 * i + 2] - header.grid[3 * i + 1] + 1);
      // The span written: from its first grid point to its last.
      EXPECT_DOUBLE_EQ(picture.region_angstrom[i], double(picture.region_points[i] - 1) * 5.0);
    }
  }
  // As stored: the conversion of a CCP4 map, and an X-PLOR map as it is.
  for (const char* name : {"asu.map", "cell.map"}) {
    ASSERT_TRUE(maps::convert_ccp4_to_xplor(folder.file(name), folder.file("converted.map")).status);
    EXPECT_EQ(loaded(folder.file(name)).picture(RegionSettings{}, std::nullopt).region_bytes,
              file_bytes(folder.file("converted.map")))
        << name;
  }
  EXPECT_EQ(loaded(folder.file("converted.map")).picture(RegionSettings{}, std::nullopt).region_bytes,
            file_bytes(folder.file("converted.map")));
}

TEST(MapSections, MapsThatCannotBeReadAreRefusedWithASentence) {
  testing::TempFolder folder;
  testing::write_file(folder.file("notes.map"), "these are notes, not a map\n");
  std::filesystem::create_directory(folder.file("folder.map"));
  place_value_map().write(folder.file("cell.map"));
  const std::pair<std::string, std::string> cases[] = {
      {folder.file("missing.map"), "The map " + folder.file("missing.map") + " cannot be found or is not a file."},
      {folder.file("folder.map"), "The map " + folder.file("folder.map") + " cannot be found or is not a file."},
  };
  for (const auto& [path, sentence] : cases) {
    MapDensity density;
    EXPECT_EQ(density.load(path, "").problem(), sentence);
    EXPECT_FALSE(density.loaded());
  }
  MapDensity notes;
  const Status status = notes.load(folder.file("notes.map"), "");
  EXPECT_FALSE(status);
  EXPECT_NE(status.problem().find(folder.file("notes.map")), std::string::npos) << status.problem();
  // A grid line whose first range runs backwards (a fuzz finding: the row
  // of values was sized from it).
  ASSERT_TRUE(maps::convert_ccp4_to_xplor(folder.file("cell.map"), folder.file("converted.map")).status);
  std::string reversed = testing::read_file(folder.file("converted.map"));
  const size_t range = reversed.find("       4       0       3");
  ASSERT_NE(range, std::string::npos);
  reversed.replace(range, 24, "       4       3       0");
  testing::write_file(folder.file("reversed.map"), reversed);
  MapDensity backwards;
  EXPECT_EQ(backwards.load(folder.file("reversed.map"), "").problem(),
            "The X-PLOR map " + folder.file("reversed.map") +
                " gives a grid line whose ranges hold no point (3 to 0, 0 to 3, 0 to 3).");
  // No grid intervals along a (a fuzz finding: the cell's grid was sized
  // from it).
  std::string no_intervals = testing::read_file(folder.file("converted.map"));
  no_intervals.replace(range, 24, "   -9999       0       3");
  testing::write_file(folder.file("no_intervals.map"), no_intervals);
  MapDensity intervals;
  EXPECT_EQ(intervals.load(folder.file("no_intervals.map"), "").problem(),
            "The X-PLOR map " + folder.file("no_intervals.map") +
                " divides its unit cell into -9999, 4 and 4 grid intervals, but there must be at least 1 along each "
                "axis.");
  MapDensity stopped;
  EXPECT_EQ(stopped.load(folder.file("cell.map"), "", [](maps::MapStep, double f) { return f < 0.6; }).problem(),
            maps::kStoppedSentence);
  EXPECT_FALSE(stopped.loaded());
}

// A cell edge below 0, or angles that close into no cell, would put the
// pictures' pixels at sizes without bound (found by the fuzz target).
TEST(MapSections, ACellNoCrystalHasIsRefusedWithItsNumbers) {
  testing::TempFolder folder;
  Ccp4Fixture negative = place_value_map();
  negative.set_float(11, -8.0f);
  negative.write(folder.file("negative.map"));
  Ccp4Fixture flat = place_value_map();
  flat.set_float(14, 10.0f), flat.set_float(15, 10.0f), flat.set_float(16, 170.0f);
  flat.write(folder.file("flat.map"));
  Ccp4Fixture closed_flat = place_value_map();
  closed_flat.set_float(14, 120.0f), closed_flat.set_float(15, 120.0f), closed_flat.set_float(16, 120.0f);
  closed_flat.write(folder.file("closed_flat.map"));
  const std::pair<std::string, std::string> cases[] = {
      {"negative.map", "-8 8 8 90 90 90"},
      {"flat.map", "8 8 8 10 10 170"},
      {"closed_flat.map", "8 8 8 120 120 120"},
  };
  for (const auto& [name, cell] : cases) {
    MapDensity density;
    EXPECT_EQ(density.load(folder.file(name), "").problem(),
              "The map " + folder.file(name) + " gives the unit cell " + cell +
                  ", which no crystal has: every edge must be longer than 0 and the angles between 0 and 180 "
                  "degrees must close into a cell.");
  }
}

TEST(MapSections, CoefficientPairsListTheUsualPairsFirstAndMarkThePickedOne) {
  testing::TempFolder folder;
  write_mtz(folder.file("refined.mtz"),
            {{"FP", 'F'}, {"SIGFP", 'Q'}, {"DELFWT", 'F'}, {"PHDELWT", 'P'}, {"FWT", 'F'}, {"PHWT", 'P'}},
            {1, 0, 0, 100, 1, 10, 0, 200, 0});
  write_mtz(folder.file("other.mtz"), {{"FC", 'F'}, {"PHIC", 'P'}}, {1, 0, 0, 100, 0});
  // Phaser's layout, density modification's phases after it, and a weight
  // after difference coefficients, which are not weighted again.
  write_mtz(folder.file("phases.mtz"),
            {{"FP", 'F'}, {"SIGFP", 'Q'}, {"PHIB", 'P'}, {"FOM", 'W'}, {"HLA", 'A'}, {"FWT", 'F'}, {"PHIFWT", 'P'},
             {"PHIM", 'P'}, {"FOMM", 'W'}, {"DELFWT", 'F'}, {"PHDELWT", 'P'}, {"FOMD", 'W'}},
            {1, 0, 0, 100, 3, 20, 0.5, 1, 70, 30, 25, 0.75, 5, 90, 0.5});
  struct Case {
    const char* file;
    std::string columns;
    std::vector<std::string> pairs;
    int picked;
  };
  const Case cases[] = {
      {"refined.mtz", "", {"FWT,PHWT", "DELFWT,PHDELWT"}, 0},
      {"refined.mtz", "DELFWT,PHDELWT", {"FWT,PHWT", "DELFWT,PHDELWT"}, 1},
      {"refined.mtz", "FP,PHWT", {"FWT,PHWT", "DELFWT,PHDELWT"}, -1},
      {"other.mtz", "", {"FC,PHIC"}, -1},
      {"phases.mtz", "", {"FWT,PHIFWT", "DELFWT,PHDELWT", "FP,PHIB,FOM", "FP,PHIM,FOMM"}, 0},
      {"phases.mtz", "FP,PHIM,FOMM", {"FWT,PHIFWT", "DELFWT,PHDELWT", "FP,PHIB,FOM", "FP,PHIM,FOMM"}, 3},
  };
  for (const Case& c : cases) {
    const CoefficientPairs pairs = coefficient_pairs(folder.file(c.file), c.columns);
    ASSERT_TRUE(pairs.status) << pairs.status.problem();
    EXPECT_EQ(pairs.pairs, c.pairs) << c.columns;
    EXPECT_EQ(pairs.picked, c.picked) << c.columns;
  }
  EXPECT_FALSE(coefficient_pairs(folder.file("missing.mtz"), "").status);
  // The picture of the chosen pair: the density of one reflection along x.
  const MapPicture picture = loaded(folder.file("refined.mtz"), "DELFWT,PHDELWT").picture(RegionSettings{}, std::nullopt);
  ASSERT_TRUE(picture.status) << picture.status.problem();
  EXPECT_GT(picture.statistics.sd, 0);
  EXPECT_EQ(picture.region_points[0], picture.cell_grid[0]);
}

}  // namespace
}  // namespace quorbit::crystal
