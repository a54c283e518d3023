// Region maps: the whole text of small regions cut from a stored map, values
// filled in by a space group's symmetry, density from map coefficients
// against its Fourier sum, and the bad input that must be refused with
// nothing written.
#include "crystal/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gemmi/mtz.hpp>
#include <gemmi/symmetry.hpp>

#include "maps/xplor_format.h"
#include "tests/crystal/crystal_fixtures.h"
#include "tests/support/ccp4_fixture.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quorbit::crystal {
namespace {

using testing::Ccp4Fixture;
using testing::around_centre;
using testing::orbit_map;
using testing::tiny_cell_map;
using testing::whole_cell;
using testing::wrap;
using testing::write_mtz;
using testing::read_file;
using testing::write_file;

std::string on_platform(const std::string& text) {
#ifdef _WIN32
  return testing::to_crlf(text);
#else
  return text;
#endif
}

TEST(RegionMap, WholeCellAndBoxAroundACentreWithNegativeIndicesAreWrittenInFull) {
  testing::TempFolder folder;
  tiny_cell_map().write(folder.file("cell.map"));
  struct Case {
    RegionSettings region;
    std::string expected;
  };
  const std::string head = "\n       1\n REMARKS Region map made by Quorbit.\n";
  const std::string cell_line =
      " 4.00000E+00 4.00000E+00 4.00000E+00 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n";
  const std::string trailer = "   -9999\n  0.00000E+00 1.00000E+00";
  const Case cases[] = {
      {whole_cell(),
       head + "       2       0       1       2       0       1       2       0       1\n" + cell_line +
           "       0\n 1.00000E+00 2.00000E+00 3.00000E+00 4.00000E+00\n"
           "       1\n 5.00000E+00 6.00000E+00 7.00000E+00 8.00000E+00\n" + trailer},
      // A border of 2 Angstrom is half the cell: one grid point each way.
      {around_centre(0, 0, 0, 2),
       head + "       2      -1       1       2      -1       1       2      -1       1\n" + cell_line +
           "       0\n 8.00000E+00 7.00000E+00 8.00000E+00 6.00000E+00 5.00000E+00 6.00000E+00\n"
           " 8.00000E+00 7.00000E+00 8.00000E+00\n"
           "       1\n 4.00000E+00 3.00000E+00 4.00000E+00 2.00000E+00 1.00000E+00 2.00000E+00\n"
           " 4.00000E+00 3.00000E+00 4.00000E+00\n"
           "       2\n 8.00000E+00 7.00000E+00 8.00000E+00 6.00000E+00 5.00000E+00 6.00000E+00\n"
           " 8.00000E+00 7.00000E+00 8.00000E+00\n" + trailer},
  };
  for (const Case& c : cases) {
    const std::string out = folder.file("region.map");
    const Status written = write_region_map(folder.file("cell.map"), c.region, out);
    ASSERT_TRUE(written) << written.problem();
    EXPECT_EQ(read_file(out), on_platform(c.expected));
  }
}

// Reads an X-PLOR map written here: its grid line and its values by grid
// index.
struct ReadBack {
  std::array<std::int32_t, 9> grid{};
  std::map<std::array<std::int64_t, 3>, float> values;
};

ReadBack read_back(const std::string& path) {
  ReadBack back;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  if (!file) return back;
  maps::XplorReader reader(file, path);
  maps::XplorHeader header;
  EXPECT_TRUE(reader.read_header(header));
  back.grid = header.grid;
  const auto& g = header.grid;
  for (std::int64_t z = g[7]; z <= g[8]; ++z) {
    std::int32_t section;
    EXPECT_TRUE(reader.read_section_number(section));
    for (std::int64_t y = g[4]; y <= g[5]; ++y)
      for (std::int64_t x = g[1]; x <= g[2]; ++x) {
        float v = 0;
        EXPECT_TRUE(reader.read_value(v)) << reader.problem();
        back.values[{x, y, z}] = v;
      }
  }
  std::fclose(file);
  return back;
}

TEST(RegionMap, AnAsymmetricUnitIsExpandedByItsSpaceGroupToExactlyTheWholeCellsValues) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  // A box that reaches well outside the cell on every side.
  const Status written =
      write_region_map(folder.file("asu.map"), around_centre(20, 20, 20, 25), folder.file("region.map"));
  ASSERT_TRUE(written) << written.problem();
  const ReadBack back = read_back(folder.file("region.map"));
  EXPECT_EQ(back.grid[0], 8);
  EXPECT_LT(back.grid[1], 0);
  EXPECT_GT(back.grid[2], 8);
  ASSERT_FALSE(back.values.empty());
  for (const auto& [at, value] : back.values)
    ASSERT_EQ(value, whole[size_t(wrap(at[0], 8) + 8 * (wrap(at[1], 8) + 8 * wrap(at[2], 8)))])
        << at[0] << " " << at[1] << " " << at[2];
}

TEST(RegionMap, DescribesWhatAMapCoversAndWhatWillBeWritten) {
  testing::TempFolder folder;
  std::vector<float> whole;
  orbit_map(4, whole).write(folder.file("asu.map"));
  tiny_cell_map().write(folder.file("cell.map"));
  const MapFacts asu = describe_map(folder.file("asu.map"), RegionSettings{});
  ASSERT_TRUE(asu.status) << asu.status.problem();
  EXPECT_EQ(asu.line,
            "CCP4 map, P 21 21 21, cell 40.00 40.00 40.00 90.00 90.00 90.00, grid spacing 5.00 x 5.00 x 5.00 "
            "Angstrom, one asymmetric unit, 1/4 of the unit cell; the map is written as stored.");
  const MapFacts cell = describe_map(folder.file("cell.map"), around_centre(1, 2, 3, 38));
  EXPECT_EQ(cell.line,
            "CCP4 map, P 1, cell 4.00 4.00 4.00 90.00 90.00 90.00, grid spacing 2.00 x 2.00 x 2.00 Angstrom, the "
            "whole unit cell; a box around the centre 1.00, 2.00, 3.00 with a border of 38.0 Angstrom will be "
            "written.");
}

constexpr double kPi = 3.14159265358979323846;

TEST(RegionMap, DensityOfMapCoefficientsIsTheirFourierSumAtEveryGridPoint) {
  testing::TempFolder folder;
  // Anomalous and difference columns come first and must be passed over.
  write_mtz(folder.file("refined.mtz"),
            {{"F(+)", 'G'}, {"DELFWT", 'F'}, {"PHDELWT", 'P'}, {"FWT", 'F'}, {"PHWT", 'P'}},
            {1, 0, 0, 7, 900, 45, 100, 0,  //
             0, 1, 0, 7, 900, 45, 50, 90,  //
             0, 0, 2, 7, 900, 45, 20, 180});
  ASSERT_TRUE(is_map_coefficients(folder.file("refined.mtz")));
  const Status written = write_region_map(folder.file("refined.mtz"), RegionSettings{}, folder.file("cell.map"));
  ASSERT_TRUE(written) << written.problem();
  const ReadBack back = read_back(folder.file("cell.map"));
  const std::array<int, 3> n{back.grid[0], back.grid[3], back.grid[6]};
  EXPECT_EQ(back.grid[1], 0);
  EXPECT_EQ(back.grid[2], n[0] - 1);
  // d_min 5 Angstrom sampled at a third of it at least.
  for (int size : n) EXPECT_GE(size, 6);
  ASSERT_EQ(back.values.size(), size_t(n[0] * n[1] * n[2]));
  for (const auto& [at, value] : back.values) {
    const double x = double(at[0]) / n[0], y = double(at[1]) / n[1], z = double(at[2]) / n[2];
    const double expected = 2.0 / 1000.0 *
                            (100 * std::cos(2 * kPi * x) + 50 * std::cos(2 * kPi * y - kPi / 2) +
                             20 * std::cos(2 * kPi * 2 * z - kPi));
    ASSERT_NEAR(value, expected, 1e-5) << at[0] << " " << at[1] << " " << at[2];
  }
  const MapFacts facts = describe_map(folder.file("refined.mtz"), RegionSettings{});
  EXPECT_EQ(facts.line.rfind("Map coefficients FWT/PHWT to 5.00 Angstrom, P 1, cell 10.00 10.00 10.00 90.00 "
                             "90.00 90.00, grid planes ", 0), 0u) << facts.line;
}

// Experimental phases as Phaser writes them: FP SIGFP PHIB FOM and the
// Hendrickson-Lattman coefficients, then its FWT PHIFWT; one row a reflection.
const std::vector<testing::MtzColumn> kPhaserColumns = {
    {"FP", 'F'},  {"SIGFP", 'Q'}, {"PHIB", 'P'}, {"FOM", 'W'}, {"HLA", 'A'},
    {"HLB", 'A'}, {"HLC", 'A'},   {"HLD", 'A'},  {"FWT", 'F'}, {"PHIFWT", 'P'}};

TEST(RegionMap, TheUsualPairIsTheFirstPresentTypedAsAnAmplitudeAndAPhase) {
  testing::TempFolder folder;
  write_mtz(folder.file("phaser.mtz"), kPhaserColumns, {1, 0, 0, 100, 3, 20, 0.5, 1, 0, 0, 0, 70, 30});
  write_mtz(folder.file("intensity.mtz"), {{"FWT", 'J'}, {"PHWT", 'P'}, {"2FOFCWT", 'F'}, {"PH2FOFCWT", 'P'}},
            {1, 0, 0, 900, 0, 100, 0});
  write_mtz(folder.file("amplitude.mtz"), {{"FWT", 'F'}, {"PHWT", 'F'}, {"FDM", 'F'}, {"PHIDM", 'P'}},
            {1, 0, 0, 100, 90, 100, 0});
  write_mtz(folder.file("mistyped.mtz"), {{"FWT", 'J'}, {"PHWT", 'P'}}, {1, 0, 0, 900, 0});
  const std::string cell = ", P 1, cell 10.00 10.00 10.00 90.00 90.00 90.00, grid planes 2.50, 2.50 and 2.50 "
                           "Angstrom apart; the whole unit cell will be written.";
  const std::pair<std::string, std::string> cases[] = {
      {"phaser.mtz", "Map coefficients FWT/PHIFWT (or weighted FP,PHIB,FOM) to 10.00 Angstrom" + cell},
      {"intensity.mtz", "Map coefficients 2FOFCWT/PH2FOFCWT to 10.00 Angstrom" + cell},
      {"amplitude.mtz", "Map coefficients FDM/PHIDM to 10.00 Angstrom" + cell},
  };
  for (const auto& [name, line] : cases) {
    const MapFacts facts = describe_map(folder.file(name), RegionSettings{});
    ASSERT_TRUE(facts.status) << facts.status.problem();
    EXPECT_EQ(facts.line, line);
  }
  const MapFacts mistyped = describe_map(folder.file("mistyped.mtz"), RegionSettings{});
  EXPECT_EQ(mistyped.status.problem(),
            "The map coefficients " + folder.file("mistyped.mtz") +
                " hold none of the usual pairs (FWT/PHWT, 2FOFCWT/PH2FOFCWT, FWT/PHIFWT, FDM/PHIDM, "
                "parrot.F_phi.F/phi) (FWT/PHWT typed J and P, not F and P): its amplitude columns are none and its "
                "phase columns PHWT; choose a pair with --columns F,PHI (or F,PHI,W to weight the amplitudes) or in "
                "the map window.");
}

TEST(RegionMap, WeightedColumnsGiveTheFourierSumOfTheAmplitudesTimesTheirWeights) {
  testing::TempFolder folder;
  write_mtz(folder.file("phaser.mtz"), kPhaserColumns,
            {1, 0, 0, 100, 3, 0, 0.5, 1, 0, 0, 0, 7, 45,  //
             0, 1, 0, 50, 3, 90, 1.0, 1, 0, 0, 0, 7, 45,  //
             0, 0, 2, 20, 3, 180, 0.25, 1, 0, 0, 0, 7, 45});
  RegionSettings weighted;
  weighted.columns = "FP,PHIB,FOM";
  const Status written = write_region_map(folder.file("phaser.mtz"), weighted, folder.file("cell.map"));
  ASSERT_TRUE(written) << written.problem();
  const ReadBack back = read_back(folder.file("cell.map"));
  const std::array<int, 3> n{back.grid[0], back.grid[3], back.grid[6]};
  ASSERT_EQ(back.values.size(), size_t(n[0] * n[1] * n[2]));
  for (const auto& [at, value] : back.values) {
    const double x = double(at[0]) / n[0], y = double(at[1]) / n[1], z = double(at[2]) / n[2];
    const double expected = 2.0 / 1000.0 *
                            (50 * std::cos(2 * kPi * x) + 50 * std::cos(2 * kPi * y - kPi / 2) +
                             5 * std::cos(2 * kPi * 2 * z - kPi));
    ASSERT_NEAR(value, expected, 1e-5) << at[0] << " " << at[1] << " " << at[2];
  }
  const MapFacts facts = describe_map(folder.file("phaser.mtz"), weighted);
  EXPECT_EQ(facts.line, "Map coefficients FP/PHIB weighted by FOM to 5.00 Angstrom, P 1, cell 10.00 10.00 10.00 "
                        "90.00 90.00 90.00, grid planes 1.25, 1.25 and 1.25 Angstrom apart; the whole unit cell "
                        "will be written.");
}

// A hexagonal cell's grid points lie further apart along a and b than its
// planes do: the planes are what d_min/3 bounds.
TEST(RegionMap, TheGridOfMapCoefficientsIsGivenAsTheDistanceBetweenItsPlanes) {
  testing::TempFolder folder;
  write_mtz(folder.file("hexagonal.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {1, 0, 0, 100, 0, 0, 0, 30, 50, 0},
            "P 61 2 2", {60, 60, 90, 90, 90, 120});
  const MapFacts facts = describe_map(folder.file("hexagonal.mtz"), RegionSettings{});
  EXPECT_EQ(facts.line, "Map coefficients FWT/PHWT to 3.00 Angstrom, P 61 2 2, cell 60.00 60.00 90.00 90.00 "
                        "90.00 120.00, grid planes 0.96, 0.96 and 1.00 Angstrom apart; the whole unit cell will be "
                        "written.");
}

TEST(RegionMap, MapCoefficientsGiveTheirCellAndSpaceGroupForTheCootReadyCopies) {
  testing::TempFolder folder;
  write_mtz(folder.file("refined.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {1, 0, 0, 100, 0}, "P 21 21 21");
  CellSymmetry symmetry;
  ASSERT_TRUE(read_coefficient_symmetry(folder.file("refined.mtz"), symmetry));
  EXPECT_EQ(symmetry.cell, (std::array<double, 6>{10, 10, 10, 90, 90, 90}));
  EXPECT_EQ(symmetry.space_group_number, 19);
  write_file(folder.file("short.mtz"), "MTZ ");
  EXPECT_NE(read_coefficient_symmetry(folder.file("short.mtz"), symmetry).problem().find("short.mtz"),
            std::string::npos);
}

TEST(RegionMap, StopsWhenTheProgressSaysStopAndLeavesNothing) {
  testing::TempFolder folder;
  tiny_cell_map().write(folder.file("cell.map"));
  int calls = 0;
  const Status written = write_region_map(folder.file("cell.map"), whole_cell(), folder.file("region.map"),
                                          [&](maps::MapStep, double) { return ++calls < 2; });
  EXPECT_EQ(written.problem(), maps::kStoppedSentence);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"cell.map"}));
}

TEST(RegionMap, BadInputIsRefusedWithOneSentenceNamingTheFileAndNothingIsWritten) {
  testing::TempFolder folder;
  tiny_cell_map().write(folder.file("cell.map"));
  Ccp4Fixture no_group = tiny_cell_map();
  no_group.set(23, 0);
  no_group.write(folder.file("nogroup.map"));
  Ccp4Fixture huge = tiny_cell_map();
  huge.set(8, 1024), huge.set(9, 1024), huge.set(10, 1024);
  huge.write(folder.file("huge.map"));
  Ccp4Fixture no_grid = tiny_cell_map();
  no_grid.set(9, 0);
  no_grid.write(folder.file("nogrid.map"));
  std::vector<float> whole;
  orbit_map(2, whole).write(folder.file("small.map"));
  write_file(folder.file("part.xplor"),
             "\n       1\n REMARKS\n       4       0       1       4       0       1       4       0       1\n"
             " 4.00000E+00 4.00000E+00 4.00000E+00 9.00000E+01 9.00000E+01 9.00000E+01\nZYX\n"
             "       0\n 1.0 2.0 3.0 4.0\n       1\n 1.0 2.0 3.0 4.0\n   -9999\n");
  write_file(folder.file("water.pdb"),
             "HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00 20.00           O\nEND\n");
  write_file(folder.file("empty.pdb"), "REMARK   1 NOTHING HERE\nEND\n");
  write_file(folder.file("broken.cif"), "data_x\nloop_\n_atom_site.id\n'unterminated\n");
  write_mtz(folder.file("good.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {1, 0, 0, 100, 0});
  const std::string good = read_file(folder.file("good.mtz"));
  write_file(folder.file("truncated.mtz"), good.substr(0, 60));
  write_mtz(folder.file("nophase.mtz"), {{"FP", 'F'}, {"SIGFP", 'Q'}}, {1, 0, 0, 100, 3});
  write_mtz(folder.file("other.mtz"), {{"FC", 'F'}, {"PHIC", 'P'}}, {1, 0, 0, 100, 0});
  write_mtz(folder.file("none.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {});
  write_mtz(folder.file("index.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {9.03106e11f, 0, 0, 100, 0});
  write_mtz(folder.file("half.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {1.5f, 0, 0, 100, 0});
  std::string unknown_group = good;
  const size_t name_at = unknown_group.find("'P 1'");
  ASSERT_NE(name_at, std::string::npos);
  unknown_group.replace(name_at, 5, "'Q 7'");
  write_file(folder.file("group.mtz"), unknown_group);
  std::string counted = good;  // a header that counts far more reflections than the file holds
  const size_t ncol = counted.find("NCOL");
  ASSERT_NE(ncol, std::string::npos);
  const std::string record = "NCOL        5  999999999        0";
  counted.replace(ncol, 80, record + std::string(80 - record.size(), ' '));
  write_file(folder.file("counted.mtz"), counted);
  std::string datasets = good;  // the fuzz finding datasets_count_beyond_file: gemmi reserved for them all
  const size_t ndif = datasets.find("NDIF");
  ASSERT_NE(ndif, std::string::npos);
  const std::string ndif_record = "NDIF   777777";
  datasets.replace(ndif, 80, ndif_record + std::string(80 - ndif_record.size(), ' '));
  write_file(folder.file("datasets.mtz"), datasets);
  std::string offset = good;  // the fuzz finding header_offset_beyond_range: gemmi's offset arithmetic overflowed
  offset.replace(4, 4, "\xff\xff\xff\xff");
  offset.replace(12, 8, "\xff\xff\xff\xff\xff\xff\xff\x7f");
  write_file(folder.file("offset.mtz"), offset);
  std::string sort = good;  // the fuzz finding header_number_beyond_int: gemmi's whole numbers overflowed
  const size_t sort_at = sort.find("SORT");
  ASSERT_NE(sort_at, std::string::npos);
  const std::string sort_record = "SORT    0   0   0   0   55555555555";
  sort.replace(sort_at, 80, sort_record + std::string(80 - sort_record.size(), ' '));
  write_file(folder.file("sort.mtz"), sort);
  // The fuzz finding symmetry_number_beyond_long: gemmi multiplied a
  // symmetry operator's number past the range of long.
  write_mtz(folder.file("group19.mtz"), {{"FWT", 'F'}, {"PHWT", 'P'}}, {1, 0, 0, 100, 0}, "P 21 21 21");
  std::string symm = read_file(folder.file("group19.mtz"));
  const size_t symm_at = symm.find("SYMM", symm.find("SYMM") + 4);
  ASSERT_NE(symm_at, std::string::npos);
  const std::string symm_record = "SYMM -X+1/2,-Y,Z+1666666666666666666666666/2";
  symm.replace(symm_at, 80, symm_record + std::string(80 - symm_record.size(), ' '));
  write_file(folder.file("symm.mtz"), symm);

  write_mtz(folder.file("phaser.mtz"), kPhaserColumns, {1, 0, 0, 100, 3, 20, 0.5, 1, 0, 0, 0, 70, 30});
  // A P 21 21 21 asymmetric unit whose header says P 21 21 2.
  Ccp4Fixture wrong_group = orbit_map(4, whole);
  wrong_group.set(23, 18);
  wrong_group.write(folder.file("group18.map"));

  auto around_model = [](const std::string& path) {
    RegionSettings region;
    region.kind = RegionKind::around;
    region.model_path = path;
    return region;
  };
  RegionSettings nothing_around;
  nothing_around.kind = RegionKind::around;
  RegionSettings wrong_columns;
  wrong_columns.columns = "FWT,SIGFP";
  RegionSettings wrong_weight;
  wrong_weight.columns = "FP,PHIB,SIGFP";
  struct Case {
    std::string map;
    RegionSettings region;
    std::string named;  // the file the sentence names
    std::string words;  // what it says
  };
  const Case cases[] = {
      {"cell.map", around_centre(0, 0, 0, 101), "", "outside the range 0 to 100"},
      {"cell.map", around_centre(0, 0, 0, -1), "", "outside the range 0 to 100"},
      {"cell.map", nothing_around, "", "needs a coordinate file or a centre"},
      {"cell.map", around_model(folder.file("missing.pdb")), "missing.pdb", "cannot be found"},
      {"cell.map", around_model(folder.file("empty.pdb")), "empty.pdb", "holds no atoms"},
      {"cell.map", around_model(folder.file("broken.cif")), "broken.cif", "Cannot read the coordinate file"},
      {"cell.map", around_centre(1e5, 0, 0, 38), "", "unit cells from the origin"},
      {"nogroup.map", whole_cell(), "nogroup.map", "gives no space group (ISPG 0)"},
      {"huge.map", whole_cell(), "huge.map", "larger than the 256 million points"},
      {"nogrid.map", whole_cell(), "nogrid.map", "gives no grid"},
      {"small.map", whole_cell(), "small.map", "less than an asymmetric unit"},
      {"part.xplor", whole_cell(), "part.xplor", "covers less than the unit cell"},
      {"truncated.mtz", RegionSettings{}, "truncated.mtz", "cut short or damaged"},
      {"nophase.mtz", RegionSettings{}, "nophase.mtz", "hold no phase column"},
      {"other.mtz", RegionSettings{}, "other.mtz",
       "its amplitude columns are FC and its phase columns PHIC; choose a pair with --columns F,PHI"},
      {"nophase.mtz", wrong_columns, "nophase.mtz", "no amplitude column and phase column named \"FWT,SIGFP\""},
      {"phaser.mtz", wrong_weight, "phaser.mtz",
       "no amplitude, phase and weight columns named \"FP,PHIB,SIGFP\": its amplitude columns are FP, FWT, its "
       "phase columns PHIB, PHIFWT and its weight columns FOM."},
      {"group18.map", whole_cell(), "group18.map",
       "names the space group P 21 21 2 (ISPG 18), but the values it stores do not follow it"},
      {"none.mtz", RegionSettings{}, "none.mtz", "hold no reflections"},
      {"index.mtz", RegionSettings{}, "index.mtz", "whose index H is 903106"},
      {"half.mtz", RegionSettings{}, "half.mtz", "whose index H is 1.5"},
      {"counted.mtz", RegionSettings{}, "counted.mtz", "999999999 reflections, more than the file holds"},
      {"group.mtz", RegionSettings{}, "group.mtz", "space group that is not known"},
      {"datasets.mtz", RegionSettings{}, "datasets.mtz", "777777 datasets, more than the file holds"},
      {"offset.mtz", RegionSettings{}, "offset.mtz", "header records are not where the file's start says"},
      {"sort.mtz", RegionSettings{}, "sort.mtz", "a header record holds a number too long to be read"},
      {"symm.mtz", RegionSettings{}, "symm.mtz", "a header record holds a number too long to be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map + ": " + c.words);
    const std::vector<std::string> before = folder.entries();
    const Status written = write_region_map(folder.file(c.map), c.region, folder.file("out.map"));
    ASSERT_FALSE(written);
    EXPECT_NE(written.problem().find(c.words), std::string::npos) << written.problem();
    EXPECT_NE(written.problem().find(c.named), std::string::npos) << written.problem();
    EXPECT_EQ(written.problem().find('\n'), std::string::npos) << written.problem();
    EXPECT_EQ(folder.entries(), before);
  }
  // A box over the size limit, with the limit made small.
  const Status big = write_region_map(folder.file("cell.map"), around_centre(0, 0, 0, 100), folder.file("out.map"),
                                      {}, RegionLimits{kMostCellGridPoints, 1000});
  EXPECT_EQ(big.problem(), "The region around the centre 0.00, 0.00, 0.00 would hold 1030301 grid points, "
                           "more than the 1000 a region may hold.");
}

// A coordinate file that gives no box: each fault in one line that says
// what it is, naming the file (and the first atom at no place).
TEST(RegionMap, ACoordinateFileThatGivesNoBoxIsRefusedWithItsFaultInOneLine) {
  testing::TempFolder folder;
  tiny_cell_map().write(folder.file("cell.map"));
  const std::string water = "HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00 20.00           O\n";
  write_file(folder.file("nan.pdb"), water +
                                         "HETATM    2  O   HOH A   2         nan   2.000   3.000  1.00 20.00           O\n"
                                         "HETATM    3  O   HOH B   3         inf   2.000   3.000  1.00 20.00           O\nEND\n");
  write_file(folder.file("inf.pdb"), "ATOM      1  CA  GLY B  12A      1.000    -inf   3.000  1.00 20.00           C\nEND\n");
  const std::string cif_head =
      "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
      "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
      "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  write_file(folder.file("unknown.cif"), cif_head + "ATOM 1 C CA . ALA A 5 1.0 ? 3.0 1 20 5 A 1\n");
  write_file(folder.file("dot.cif"), cif_head + "ATOM 1 C CA . ALA A 5 1.0 2.0 . 1 20 5 A 1\n");
  // Coordinates in a second block, which gemmi refuses in two lines.
  write_file(folder.file("two.cif"), cif_head + "ATOM 1 C CA . ALA A 5 1.0 2.0 3.0 1 20 5 A 1\n" + "data_y" +
                                        cif_head.substr(6) + "ATOM 1 C CA . ALA A 5 1.0 2.0 3.0 1 20 5 A 1\n");
  write_file(folder.file("water.pdb.gz"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + water);
  write_file(folder.file("packed.pdb"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + water);
  std::filesystem::create_directory(folder.file("folder.pdb"));
  std::vector<std::pair<std::string, std::string>> cases = {
      {folder.file("nan.pdb"), " gives atom O of HOH 2 in chain A the coordinates nan, 2.000, 3.000, which are not "
                               "all numbers."},
      {folder.file("inf.pdb"), " gives atom CA of GLY 12A in chain B the coordinates 1.000, -inf, 3.000, which are "
                               "not all numbers."},
      {folder.file("unknown.cif"), " gives atom CA of ALA 5 in chain A the coordinates 1.000, nan, 3.000, which are "
                                   "not all numbers."},
      {folder.file("dot.cif"), " gives atom CA of ALA 5 in chain A the coordinates 1.000, 2.000, nan, which are not "
                               "all numbers."},
      {folder.file("water.pdb.gz"), " is compressed, and only plain PDB and mmCIF files are read: uncompress it "
                                    "first (gunzip)."},
      {folder.file("packed.pdb"), " is compressed, and only plain PDB and mmCIF files are read: uncompress it first "
                                  "(gunzip)."},
      {folder.file("folder.pdb"), " is a folder; give a PDB or mmCIF file."},
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo(folder.file("pipe.pdb").c_str(), 0600), 0);
  cases.insert(cases.end(), {{folder.file("pipe.pdb"), " is a device or a pipe, not a file; give a PDB or mmCIF file."},
                             {"/dev/zero", " is a device or a pipe, not a file; give a PDB or mmCIF file."}});
#endif
  for (const auto& [model, words] : cases) {
    RegionSettings region;
    region.kind = RegionKind::around;
    region.model_path = model;
    const std::vector<std::string> before = folder.entries();
    EXPECT_EQ(write_region_map(folder.file("cell.map"), region, folder.file("out.map")).problem(),
              "The coordinate file " + model + words);
    EXPECT_EQ(folder.entries(), before);
  }
  // gemmi's own message, which has a line break in it.
  RegionSettings two_blocks;
  two_blocks.kind = RegionKind::around;
  two_blocks.model_path = folder.file("two.cif");
  EXPECT_EQ(write_region_map(folder.file("cell.map"), two_blocks, folder.file("out.map")).problem(),
            "Cannot read the coordinate file " + folder.file("two.cif") +
                ": 2+ blocks are ok if only the first one has coordinates; _atom_site in block #2.");
}

// gemmi numbers the stored points from NCSTART, NRSTART and NSSTART on in
// an int (the fuzz finding start_words_beyond_int): a box whose last
// index lies past that is refused before gemmi reads it.
TEST(RegionMap, StartWordsThatNumberThePointsPastTheLastIndexAreRefused) {
  testing::TempFolder folder;
  const struct {
    int word;
    std::int32_t start;
    const char* words;  // null: read
  } cases[] = {
      {7, 2147483647, "gives NSSTART = 2147483647 (word 7) for its 2 sections, which numbers them past 2147483646, "
                      "the last grid index a map can have."},
      {5, 2147483646, "gives NCSTART = 2147483646 (word 5) for its 2 columns, which numbers them past 2147483646, "
                      "the last grid index a map can have."},
      {6, 2147483645, nullptr},
      {6, -2147483647 - 1, nullptr},
  };
  for (const auto& c : cases) {
    Ccp4Fixture map = tiny_cell_map();
    map.set(c.word, c.start);
    map.write(folder.file("start.map"));
    const Status written = write_region_map(folder.file("start.map"), whole_cell(), folder.file("out.map"));
    if (c.words)
      EXPECT_EQ(written.problem(), "The map " + folder.file("start.map") + " " + c.words);
    else
      EXPECT_TRUE(written) << written.problem();
  }
}

}  // namespace
}  // namespace quorbit::crystal
