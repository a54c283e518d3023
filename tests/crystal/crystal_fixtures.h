// Small maps and map coefficients for the region and picture tests: a P 1
// cell of eight values, a P 21 21 21 map of which only part is stored, and
// MTZ files made with gemmi.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <gemmi/mtz.hpp>
#include <gemmi/symmetry.hpp>

#include "crystal/region.h"
#include "tests/support/ccp4_fixture.h"

namespace quorbit::testing {

using crystal::RegionKind;
using crystal::RegionSettings;

// A P 1 map of the whole cell: 2 x 2 x 2 points in a 4 Angstrom cube, the
// value 1 + x + 2y + 4z at grid point (x, y, z).
inline Ccp4Fixture tiny_cell_map() {
  Ccp4Fixture map(2, 2, 2, {1, 2, 3});
  map.set(8, 2), map.set(9, 2), map.set(10, 2);
  for (int w = 11; w <= 13; ++w) map.set_float(w, 4.0f);
  map.set(23, 1);  // ISPG
  for (int i = 0; i < 8; ++i) map.values.push_back(float(1 + i));
  return map;
}

inline RegionSettings around_centre(double x, double y, double z, double border) {
  RegionSettings region;
  region.kind = RegionKind::around;
  region.centre = std::array<double, 3>{x, y, z};
  region.border = border;
  return region;
}

inline RegionSettings whole_cell() {
  RegionSettings region;
  region.kind = RegionKind::cell;
  return region;
}

inline std::int64_t wrap(std::int64_t i, std::int64_t n) { return ((i % n) + n) % n; }

// P 21 21 21 on an 8-point cube: every grid point holds the smallest index
// of the points its symmetry copies are on, a value the same at all of
// them. The stored map holds the box `x` in 0..last_x, `y` in 0..4, all z.
inline Ccp4Fixture orbit_map(int last_x, std::vector<float>& whole) {
  const int n = 8;
  const gemmi::GroupOps ops = gemmi::find_spacegroup_by_number(19)->operations();
  whole.assign(n * n * n, 0.0f);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int least = n * n * n;
        for (const gemmi::Op& op : ops.all_ops_sorted()) {
          std::array<int, 3> p{};
          for (int i = 0; i < 3; ++i)
            p[i] = int(wrap((op.rot[i][0] * x + op.rot[i][1] * y + op.rot[i][2] * z) / gemmi::Op::DEN +
                                op.tran[i] * n / gemmi::Op::DEN,
                            n));
          least = std::min(least, p[0] + n * (p[1] + n * p[2]));
        }
        whole[size_t(x + n * (y + n * z))] = float(least);
      }
  Ccp4Fixture map(last_x + 1, 5, n, {1, 2, 3});
  map.set(8, n), map.set(9, n), map.set(10, n);
  for (int w = 11; w <= 13; ++w) map.set_float(w, 40.0f);
  map.set(23, 19);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y <= 4; ++y)
      for (int x = 0; x <= last_x; ++x) map.values.push_back(whole[size_t(x + n * (y + n * z))]);
  return map;
}

struct MtzColumn {
  std::string label;
  char type;
};

// Map coefficients, by default in a 10 Angstrom P 1 cube; `rows` hold H, K,
// L and then one value for each column.
inline void write_mtz(const std::string& path, const std::vector<MtzColumn>& columns, const std::vector<float>& rows,
               const char* group = "P 1", const std::array<double, 6>& cell = {10, 10, 10, 90, 90, 90}) {
  gemmi::Mtz mtz(true);
  mtz.spacegroup = gemmi::find_spacegroup_by_name(group);
  mtz.cell.set(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("coefficients").cell = mtz.cell;
  for (const MtzColumn& c : columns) mtz.add_column(c.label, c.type, -1, -1, false);
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  mtz.write_to_file(path);
}

}  // namespace quorbit::testing
