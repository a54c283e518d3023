// The cell and space group that the Coot-ready copies take from the map.
#include "run/map_symmetry.h"

#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "tests/support/ccp4_fixture.h"
#include "tests/support/test_files.h"

namespace quorbit::run {
namespace {

// Writes small map files into a temporary folder, reads each back through read_map_symmetry and
// checks the cell, the space group number and the flag for an assumed group. A CCP4 header
// supplies cell and group, with the same result in either byte order. An X-PLOR map supplies only
// the cell, so the group becomes 1 and the flag is set. A missing or malformed map gives a failed
// status.
TEST(MapSymmetry, ComesFromTheCcp4HeaderInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    testing::TempFolder folder;
    testing::Ccp4Fixture map(2, 2, 2, {1, 2, 3});
    map.big_endian = big_endian;
    // Each value is a multiple of a quarter, so a float holds it exactly and the comparison with
    // doubles needs no tolerance.
    const float cell[] = {61.25f, 72.5f, 83.75f, 90.0f, 101.5f, 90.0f};
    for (int i = 0; i < 6; ++i) map.set_float(11 + i, cell[i]);
    map.set(23, 4);  // ISPG: P 1 21 1
    map.values.assign(8, 1.0f);
    map.write(folder.file("m.map"));
    MapSymmetry found = read_map_symmetry(folder.file("m.map"));
    ASSERT_TRUE(found.status) << found.status.problem();
    EXPECT_EQ(found.symmetry.cell, (std::array<double, 6>{61.25, 72.5, 83.75, 90.0, 101.5, 90.0}));
    EXPECT_EQ(found.symmetry.space_group_number, 4);
    EXPECT_FALSE(found.space_group_assumed);
  }
}

TEST(MapSymmetry, IsTheCellAndPOneForAnXplorMap) {
  testing::TempFolder folder;
  testing::write_file(folder.file("m.xplor"), testing::xplor_map({1, 2, 3, 4}));
  MapSymmetry found = read_map_symmetry(folder.file("m.xplor"));
  ASSERT_TRUE(found.status) << found.status.problem();
  EXPECT_EQ(found.symmetry.cell, (std::array<double, 6>{10, 10, 10, 90, 90, 90}));
  EXPECT_EQ(found.symmetry.space_group_number, 1);
  EXPECT_TRUE(found.space_group_assumed);
}

TEST(MapSymmetry, FailsWithASentenceForAMissingOrBrokenMap) {
  testing::TempFolder folder;
  std::string xplor = testing::xplor_map({1, 2, 3, 4});
  // Both the cut and the inserted text are 12 characters wide, so only the first cell length turns
  // unreadable and the other fields keep their columns.
  xplor.replace(xplor.find(" 1.00000E+01 1.00000E+01 1.00000E+01"), 12, " ten        ");
  testing::write_file(folder.file("bad.xplor"), xplor);
  EXPECT_FALSE(read_map_symmetry(folder.file("gone.map")).status);
  MapSymmetry bad = read_map_symmetry(folder.file("bad.xplor"));
  EXPECT_FALSE(bad.status);
  EXPECT_NE(bad.status.problem().find("bad.xplor"), std::string::npos) << bad.status.problem();
}

}  // namespace
}  // namespace quorbit::run
