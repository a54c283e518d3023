// The unit cell's density from each source: map coefficients through
// gemmi's FFT, a CCP4 map through gemmi's reader and its symmetry, an X-PLOR
// map row by row through the reader in maps/.
#include "crystal/density_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <sstream>
#include <vector>

#include <gemmi/ccp4.hpp>
#include <gemmi/fourier.hpp>

#include "crystal/map_coefficients.h"
#include "crystal/mtz_input.h"
#include "crystal/wording.h"
#include "maps/unit_cell.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::crystal::detail {

// Makes a grid over the whole unit cell from a map in one of three forms, or a status that says
// why it cannot. cell_density picks the reader: map coefficients first, then the CCP4 mark, and
// X-PLOR for what is left. Each reader measures its grid against `limit` before making it, and
// marks points without a value as NAN. Coverage::whole asks that no such point remain, while other
// callers may get a partly filled cell. The unit cell is checked last, whatever the source.
bool is_ccp4_map(const std::string& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return false;
  char head[212] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // The mark stands in bytes 208 to 211, the header's word 53. A file too short to hold it is no
  // CCP4 map.
  return got == sizeof head && std::equal(head + 208, head + 212, "MAP ");
}

std::array<unsigned char, maps::Ccp4Header::kBytes> ccp4_head(const std::string& path, bool& read) {
  std::array<unsigned char, maps::Ccp4Header::kBytes> bytes{};
  std::FILE* file = platform::open_file(path, "rb");
  // False both for a file that cannot be opened and for one shorter than the header. The bytes are
  // then zeros or a part of a header, so callers must test `read` before using them.
  read = file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file) std::fclose(file);
  return bytes;
}

std::array<double, 6> numbers_of(const std::string& text) {
  std::array<double, 6> numbers{};
  std::istringstream in(text);
  for (double& n : numbers) in >> n;
  return numbers;
}

namespace {

// From 1048576 points on, the limit is given in units of that size: 268435456 reads "256 million".
// Smaller limits are written out in full.
std::string too_big(const std::string& path, const std::array<int, 3>& size, long long limit) {
  return "The unit cell grid of " + path + " (" + std::to_string(size[0]) + " x " + std::to_string(size[1]) +
         " x " + std::to_string(size[2]) + " points) is larger than the " +
         (limit >= (1 << 20) ? std::to_string(limit >> 20) + " million" : std::to_string(limit)) +
         " points a region can be made from.";
}

bool over_limit(const std::array<int, 3>& size, long long limit) {
  // Multiplied as doubles because three int sizes can overflow even 64 bits. A grid of exactly
  // `limit` points passes.
  return double(size[0]) * double(size[1]) * double(size[2]) > double(limit);
}

// Amplitudes multiplied by their weight, a figure of merit: the map of
// experimental or density-modified phases as it is usually drawn.
struct WeightedFPhi : gemmi::FPhiProxy<gemmi::MtzDataProxy> {
  WeightedFPhi(const gemmi::Mtz& mtz, const ColumnPair& pair)
      : FPhiProxy(gemmi::MtzDataProxy{mtz}, pair.f->idx, pair.phi->idx),
        weight_(pair.weight ? pair.weight->idx : 0), weighted_(pair.weight != nullptr) {}
  // Hides the base's get_f, which is not virtual. It works because gemmi's functions are templates
  // on the proxy's type, so they must be handed a WeightedFPhi and not its base. `offset` is where
  // a reflection's row starts, and weight_ the column within it.
  real get_f(size_t offset) const {
    return weighted_ ? FPhiProxy::get_f(offset) * get_num(offset + weight_) : FPhiProxy::get_f(offset);
  }

 private:
  size_t weight_;
  // Needed beside weight_, because 0 is also a real column index and cannot stand for "no weight".
  bool weighted_;
};

CellDensity density_from_mtz(ChosenMap& map, const std::string& columns, long long limit) {
  CellDensity cell;
  const std::string& path = map.path();
  // A reference into `map`, not a copy: the map must not be released while this method still uses
  // it or mtz.
  const ReadCoefficients& read = map.coefficients();
  if (!read.status) {
    cell.status = read.status;
    return cell;
  }
  const gemmi::Mtz& mtz = read.mtz;
  ColumnPair pair = choose_columns(mtz, path, columns);
  if (!pair.status) {
    cell.status = pair.status;
    return cell;
  }
  cell.columns = columns_text(pair);
  cell.d_min = mtz.resolution_high();
  try {
    const WeightedFPhi fphi(mtz, pair);
    // The zeros set no least size, so the grid follows from the reflections, the sampling rate and
    // the space group. It is worked out apart from the transform so that it can be refused before
    // any memory is taken for it.
    const std::array<int, 3> size = gemmi::get_size_for_hkl(fphi, {{0, 0, 0}}, kSampleRate);
    if (over_limit(size, limit)) {
      cell.status = Status::failure(too_big(path, size, limit));
      return cell;
    }
    // `true` asks for exactly this size, the one just measured against the limit; the sampling
    // rate of 0 is then not used.
    cell.grid = gemmi::transform_f_phi_to_map<float>(fphi, size, 0, true);
  } catch (const std::exception& e) {
    cell.status = Status::failure("Cannot compute the density of the map coefficients " + path + ": " +
                                  reason(e, path) + ".");
  }
  return cell;
}

std::string share_of_cell(double fraction) {
  return fixed(100.0 * fraction, 1) + "%";
}

// Where two symmetry mates both lie in the stored box, the space group the
// header names must give them the same value, or expanding the box by it
// fills the cell with wrong values. Same means within a thousandth of the
// values' sd, far above the rounding of a map from a symmetric Fourier sum.
Status check_own_symmetry(const gemmi::Grid<float>& grid, const std::string& path) {
  const std::vector<gemmi::GridOp> ops = grid.get_scaled_ops_except_id();
  // With the identity alone, as in P 1, there are no mates to compare.
  if (ops.empty()) return Status::success();
  double sum = 0, squares = 0, count = 0;
  for (float v : grid.data)
    if (!std::isnan(v)) sum += v, squares += double(v) * v, count += 1;
  if (count == 0) return Status::success();
  const double mean = sum / count;
  const double sd = std::sqrt(std::max(0.0, squares / count - mean * mean));
  // For values with an sd of 0.5, mates may differ by up to 0.0005.
  const double tolerance = 1e-3 * sd;
  long long pairs = 0, differ = 0;
  double worst = 0;
  size_t idx = 0;
  // u runs fastest, as in grid.data, so idx keeps step with the three loops. It is advanced in the
  // loop's head so that a point skipped for being NAN still counts.
  for (int w = 0; w != grid.nw; ++w)
    for (int v = 0; v != grid.nv; ++v)
      for (int u = 0; u != grid.nu; ++u, ++idx) {
        const float value = grid.data[idx];
        if (std::isnan(value)) continue;
        for (const gemmi::GridOp& op : ops) {
          // The mate may fall outside the cell; index_n wraps it back to the stored point it
          // repeats.
          const std::array<int, 3> t = op.apply(u, v, w);
          const size_t at = grid.index_n(t[0], t[1], t[2]);
          // Each pair once, and not a point on a symmetry element with itself.
          if (at <= idx || std::isnan(grid.data[at])) continue;
          const float mate = grid.data[at];
          ++pairs;
          const double apart = std::fabs(double(mate) - value);
          if (apart > tolerance) ++differ, worst = std::max(worst, apart);
        }
      }
  if (differ == 0) return Status::success();
  return Status::failure("The map " + path + " names the space group " + grid.spacegroup->hm + " (ISPG " +
                         std::to_string(grid.spacegroup->number) + "), but the values it stores do not follow it: " +
                         std::to_string(differ) + " of the " + std::to_string(pairs) +
                         " pairs of symmetry mates in its stored box differ, by up to " + fixed(worst / sd, 2) +
                         " sd, so the rest of the unit cell cannot be filled in from them.");
}

// gemmi numbers the stored points from the start words on in an int: the
// last of them must be a number it can hold.
Status check_start_words(const maps::Ccp4Header& header, const std::array<int, 3>& stored, const std::string& path) {
  static const char* const kStarts[] = {"NCSTART", "NRSTART", "NSSTART"};
  static const char* const kStored[] = {"columns", "rows", "sections"};
  for (int i = 0; i < 3; ++i) {
    // Held in 64 bits so that the sum below cannot overflow. With 10 columns, a start of
    // 2147483637 ends at 2147483646 and passes; a start one higher is refused.
    const std::int64_t start = header.int_word(5 + i);  // NCSTART, NRSTART, NSSTART
    if (start + stored[size_t(i)] - 1 < std::numeric_limits<int>::max()) continue;
    return Status::failure("The map " + path + " gives " + kStarts[i] + " = " + std::to_string(start) + " (word " +
                           std::to_string(5 + i) + ") for its " + std::to_string(stored[size_t(i)]) + " " +
                           kStored[i] + ", which numbers them past " +
                           std::to_string(std::numeric_limits<int>::max() - 1) + ", the last grid index a map can have.");
  }
  return Status::success();
}

CellDensity density_from_ccp4(const std::string& path, long long limit, Coverage coverage) {
  CellDensity cell;
  bool read = false;
  const maps::Ccp4Header header(ccp4_head(path, read));
  if (!read) {
    cell.status = Status::failure("Cannot read the header of the map " + path + ".");
    return cell;
  }
  const int number = header.int_word(23);  // ISPG
  // Only a whole cell needs the space group, to fill in what lies outside the stored box.
  // Otherwise the map is accepted without one and treated as P 1 below.
  if (coverage == Coverage::whole && (number <= 0 || !gemmi::find_spacegroup_by_number(number))) {
    cell.status = Status::failure("The map " + path + " gives no space group (ISPG " + std::to_string(number) +
                                  "), so the values outside its stored box cannot be found for a region.");
    return cell;
  }
  const std::array<int, 3> size{header.int_word(8), header.int_word(9), header.int_word(10)};
  // In the file's own order of columns, rows and sections, while `size` runs along the cell's a, b
  // and c. The two may not be compared axis by axis.
  const std::array<int, 3> stored{header.int_word(1), header.int_word(2), header.int_word(3)};
  if (*std::min_element(size.begin(), size.end()) < 1 || *std::min_element(stored.begin(), stored.end()) < 1) {
    cell.status = Status::failure("The map " + path + " gives no grid (NX, NY, NZ or NC, NR, NS below 1).");
    return cell;
  }
  if (Status starts = check_start_words(header, stored, path); !starts) {
    cell.status = starts;
    return cell;
  }
  for (int i = 0; i < 3; ++i) {
    const int axis = header.int_word(17 + i);  // MAPC, MAPR, MAPS
    if (axis < 1 || axis > 3) continue;
    const std::int64_t start = header.int_word(5 + i);  // NCSTART, NRSTART, NSSTART
    // MAPC, MAPR and MAPS say which cell axis each stored axis follows. With MAPC 3, NCSTART 10
    // and 20 columns, stored_first[2] becomes 10 and stored_last[2] 29.
    cell.stored_first[size_t(axis - 1)] = start;
    cell.stored_last[size_t(axis - 1)] = start + stored[size_t(i)] - 1;
  }
  // The stored box is read whole before it is expanded: bounded the same way.
  if (over_limit(size, limit) || over_limit(stored, limit)) {
    cell.status = Status::failure(too_big(path, over_limit(size, limit) ? size : stored, limit));
    return cell;
  }
  try {
    gemmi::Ccp4<float> map;
    map.read_ccp4_file(path);
    // A map that names no space group is taken as P 1: its stored box alone.
    if (!map.grid.spacegroup) map.grid.spacegroup = gemmi::find_spacegroup_by_number(1);
    // Puts the axes in the cell's order and spreads the box over the full cell, with NAN where the
    // file stores nothing. Symmetry is left out here so that check_own_symmetry sees stored values
    // only.
    map.setup(NAN, gemmi::MapSetup::NoSymmetry);
    cell.grid = std::move(map.grid);
    // For pictures the symmetry is applied at the points they show; the
    // density's statistics are then those of the values the map stores.
    const bool boxed = std::any_of(cell.grid.data.begin(), cell.grid.data.end(), [](float v) { return std::isnan(v); });
    // A map without a NAN already fills the cell, so nothing is taken from its symmetry and the
    // check is not needed.
    if (boxed) cell.status = check_own_symmetry(cell.grid, path);
    // Fills NAN points from mates that hold a value. This must follow the check: values copied by
    // symmetry agree with their mates and would tell nothing about the file.
    if (boxed && cell.status && coverage == Coverage::whole) cell.grid.symmetrize_nondefault(NAN);
  } catch (const std::exception& e) {
    cell.status = Status::failure("Cannot read the map " + path + ": " + reason(e, path) + ".");
    return cell;
  }
  if (!cell.status) return cell;
  const auto unknown = std::count_if(cell.grid.data.begin(), cell.grid.data.end(),
                                     [](float v) { return std::isnan(v); });
  // A point still NAN here has no mate in the stored box either. With 250000 of 1000000 points
  // unknown, the message says 75.0%.
  if (unknown > 0 && coverage == Coverage::whole)
    cell.status = Status::failure(
        "The map " + path + " covers only " +
        share_of_cell(1.0 - double(unknown) / double(cell.grid.data.size())) +
        " of the unit cell with its symmetry, less than an asymmetric unit, so a region cannot be made from it.");
  return cell;
}

CellDensity density_from_xplor(const std::string& path, long long limit, Coverage coverage) {
  CellDensity cell;
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    cell.status = Status::failure("Cannot open the map " + path + ": " + platform::last_error_text() + ".");
    return cell;
  }
  maps::XplorReader reader(file, path);
  maps::XplorHeader header;
  // From here on each test runs only while status is good, so the first problem is the one
  // reported, and every path after the opening reaches the single fclose at the end.
  Status status = reader.read_header(header);
  const auto& g = header.grid;
  // Both ends of a range count: 0 to 99 holds 100 points. Widened before subtracting, as the ends
  // of a damaged header could overflow an int.
  const std::array<std::int64_t, 3> extent{std::int64_t{g[2]} - g[1] + 1, std::int64_t{g[5]} - g[4] + 1,
                                           std::int64_t{g[8]} - g[7] + 1};
  if (status && *std::min_element(extent.begin(), extent.end()) < 1)
    status = Status::failure("The X-PLOR map " + path + " gives a grid line whose ranges hold no point (" +
                             std::to_string(g[1]) + " to " + std::to_string(g[2]) + ", " + std::to_string(g[4]) +
                             " to " + std::to_string(g[5]) + ", " + std::to_string(g[7]) + " to " +
                             std::to_string(g[8]) + ").");
  if (status && (g[0] < 1 || g[3] < 1 || g[6] < 1))
    status = Status::failure("The X-PLOR map " + path + " divides its unit cell into " + std::to_string(g[0]) +
                             ", " + std::to_string(g[3]) + " and " + std::to_string(g[6]) +
                             " grid intervals, but there must be at least 1 along each axis.");
  // The values are read a row at a time: the rows are bounded as the cell is.
  if (status && double(extent[0]) * double(extent[1]) * double(extent[2]) > double(limit))
    status = Status::failure("The X-PLOR map " + path + " holds " + std::to_string(extent[0]) + " x " +
                             std::to_string(extent[1]) + " x " + std::to_string(extent[2]) +
                             " points, more than a picture or region can be made from.");
  // An axis is covered when its range holds at least as many points as the cell has intervals: for
  // 100 intervals 0 to 99 is enough, and 0 to 98 is not.
  if (status && coverage == Coverage::whole &&
      !(extent[0] >= g[0] && extent[1] >= g[3] && extent[2] >= g[6]))
    status = Status::failure("The X-PLOR map " + path +
                             " covers less than the unit cell and gives no space group, so no region can be "
                             "made from it: choose the CCP4 map or the map coefficients instead.");
  // The loops below take x as fastest and the sections along z; another order would put values at
  // the wrong points.
  if (status && header.axis_order != "ZYX")
    status = Status::failure("The X-PLOR map " + path + " has its sections in " + header.axis_order +
                             " order; a region can be made only from a map in ZYX order.");
  const std::array<int, 3> size{g[0], g[3], g[6]};
  if (status && over_limit(size, limit)) status = Status::failure(too_big(path, size, limit));
  if (status) {
    const std::array<double, 6> c = numbers_of(header.cell_text);
    cell.grid.set_unit_cell(c[0], c[1], c[2], c[3], c[4], c[5]);
    cell.grid.spacegroup = gemmi::find_spacegroup_by_number(1);
    cell.grid.set_size(size[0], size[1], size[2]);
    // Points outside the stored ranges stay NAN, which is how a map of less than the cell shows
    // its gaps.
    cell.grid.fill(NAN);
    cell.stored_first = {g[1], g[4], g[7]};
    cell.stored_last = {g[2], g[5], g[8]};
    std::vector<float> row(static_cast<size_t>(extent[0]));
    for (int w = g[7]; status && w <= g[8]; ++w) {
      std::int32_t section = 0;
      if (!reader.read_section_number(section)) status = Status::failure(reader.problem());
      for (int v = g[4]; status && v <= g[5]; ++v) {
        if (reader.read_values(row.data(), std::int64_t(row.size())) != std::int64_t(row.size())) {
          status = Status::failure(reader.problem());
          break;
        }
        // index_s wraps indexes outside the cell: with 100 intervals, u = -5 is stored at 95. A
        // range of 0 to 100 writes point 0 twice, and the later value stays.
        for (int u = g[1]; u <= g[2]; ++u) cell.grid.data[cell.grid.index_s(u, v, w)] = row[size_t(u - g[1])];
      }
    }
  }
  std::fclose(file);
  cell.status = status;
  return cell;
}

// Edges above 0, angles between 0 and 180 degrees that close into a cell:
// the fractional and Angstrom coordinates of everything else rest on them.
Status check_unit_cell(const gemmi::UnitCell& c, const std::string& path) {
  // A NAN edge fails its comparison with 0, and the product's test catches infinite edges.
  const bool edges = c.a > 0 && c.b > 0 && c.c > 0 && std::isfinite(c.a * c.b * c.c);
  const bool angles = c.alpha > 0 && c.alpha < 180 && c.beta > 0 && c.beta < 180 && c.gamma > 0 && c.gamma < 180 &&
                      maps::cell_angles_close(c.alpha, c.beta, c.gamma);
  if (edges && angles && c.volume > 0 && std::isfinite(c.volume)) return Status::success();
  return Status::failure("The map " + path + " " +
                         maps::impossible_cell_words({c.a, c.b, c.c, c.alpha, c.beta, c.gamma}) + ".");
}

}  // namespace

CellDensity cell_density(ChosenMap& map, const std::string& columns, long long limit, Coverage coverage) {
  const std::string& path = map.path();
  CellDensity cell = is_map_coefficients(path) ? density_from_mtz(map, columns, limit)
                     : is_ccp4_map(path)       ? density_from_ccp4(path, limit, coverage)
                                               : density_from_xplor(path, limit, coverage);
  // Checked only on success, so that an earlier problem is not replaced by one about a cell that
  // was never read.
  if (cell.status) cell.status = check_unit_cell(cell.grid.unit_cell, path);
  return cell;
}

CellDensity cell_density(const std::string& path, const std::string& columns, long long limit, Coverage coverage) {
  // Lives for this call alone, so map coefficients are read anew each time. A caller with several
  // steps should keep its own ChosenMap and use the other overload.
  ChosenMap map(path);
  return cell_density(map, columns, limit, coverage);
}

}  // namespace quorbit::crystal::detail
