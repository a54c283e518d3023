// The description line of a map for the log pane, one reader per kind of
// map: map coefficients (their columns, resolution and the grid the FFT
// will use), a CCP4 map's header and an X-PLOR map's header.
#include "crystal/map_description.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include <gemmi/fourier.hpp>
#include <gemmi/symmetry.hpp>

#include "crystal/density_sources.h"
#include "crystal/map_coefficients.h"
#include "crystal/mtz_input.h"
#include "crystal/wording.h"
#include "maps/ccp4_map.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::crystal {

using namespace detail;

namespace {

// All six numbers go through the same call, so edges in Angstrom and angles in degrees come out
// with the same number of decimals.
std::string cell_text(const gemmi::UnitCell& c) {
  return fixed(c.a) + " " + fixed(c.b) + " " + fixed(c.c) + " " + fixed(c.alpha) + " " + fixed(c.beta) + " " +
         fixed(c.gamma);
}

std::string box_size_text(const std::array<double, 3>& size) {
  return "a box of " + fixed(size[0], 0) + " x " + fixed(size[1], 0) + " x " + fixed(size[2], 0) + " Angstrom";
}

// Map coefficients have no stored box, so a stored region of them falls through to the whole-cell
// sentence. A region of kind around needs a model path or a centre: the centre is dereferenced as
// soon as the path is empty.
std::string written_text(const RegionSettings& region, bool coefficients) {
  if (region.kind == RegionKind::stored && !coefficients) return "; the map is written as stored.";
  if (region.kind != RegionKind::around) return "; the whole unit cell will be written.";
  const std::string around = region.model_path.empty()
                                 ? "the centre " + fixed((*region.centre)[0]) + ", " + fixed((*region.centre)[1]) +
                                       ", " + fixed((*region.centre)[2])
                                 : "the atoms of " + region.model_path;
  return "; a box around " + around + " with a border of " + fixed(region.border, 1) +
         " Angstrom will be written.";
}

// The weighted triples the file holds besides the columns in use, as
// " (or weighted FP,PHIB,FOM)", so that they can be chosen.
std::string other_triples(const gemmi::Mtz& mtz, const ColumnPair& pair) {
  std::vector<std::pair<std::string, char>> columns;
  for (const gemmi::Mtz::Column& column : mtz.columns) columns.emplace_back(column.label, column.type);
  // Stays empty for an unweighted pair, so that no triple is left out below.
  const std::string in_use =
      pair.weight ? pair.f->label + "," + pair.phi->label + "," + pair.weight->label : std::string();
  std::string text;
  // The first triple opens the bracket and later ones join with "or", so the closing bracket is
  // due only when some text was added.
  for (const std::string& triple : weighted_triples(columns))
    if (triple != in_use) text += (text.empty() ? " (or weighted " : " or ") + triple;
  return text.empty() ? text : text + ")";
}

// Unlike the other two readers this one needs the reflections, because the grid size follows from
// them. The status of the read and that of the column choice are both tested before the column
// pointers are used.
MapFacts describe_mtz(ChosenMap& map, const RegionSettings& region) {
  MapFacts facts;
  const std::string& path = map.path();
  const ReadCoefficients& read = map.coefficients();
  if (!read.status) {
    facts.status = read.status;
    return facts;
  }
  const gemmi::Mtz& mtz = read.mtz;
  ColumnPair pair = choose_columns(mtz, path, region.columns);
  if (!pair.status) {
    facts.status = pair.status;
    return facts;
  }
  gemmi::FPhiProxy<gemmi::MtzDataProxy> fphi(gemmi::MtzDataProxy{mtz}, pair.f->idx, pair.phi->idx);
  // The zeros set no minimum size, so the reflections, the space group and the sample rate alone
  // decide the grid.
  const std::array<int, 3> size = gemmi::get_size_for_hkl(fphi, {{0, 0, 0}}, kSampleRate);
  const gemmi::UnitCell& c = mtz.cell;
  // c.ar, c.br and c.cr are reciprocal cell lengths, so these are perpendicular distances between
  // grid planes, not steps along the edges. With a = 100, beta = 120 and 100 points along a, the
  // step is 1.00 but the planes lie 0.87 Angstrom apart.
  facts.line = "Map coefficients " + columns_text(pair) + other_triples(mtz, pair) + " to " +
               fixed(mtz.resolution_high()) + " Angstrom, " + mtz.spacegroup->hm + ", cell " + cell_text(c) +
               ", grid planes " + fixed(1 / (c.ar * size[0])) + ", " + fixed(1 / (c.br * size[1])) + " and " +
               fixed(1 / (c.cr * size[2])) + " Angstrom apart" + written_text(region, true);
  return facts;
}

MapFacts describe_ccp4(const std::string& path, const RegionSettings& region) {
  MapFacts facts;
  bool read = false;
  const maps::Ccp4Header h(ccp4_head(path, read));
  if (!read) {
    facts.status = Status::failure("Cannot read the header of the map " + path + ".");
    return facts;
  }
  gemmi::UnitCell c;
  c.set(h.float_word(11), h.float_word(12), h.float_word(13), h.float_word(14), h.float_word(15), h.float_word(16));
  const std::array<int, 3> n{h.int_word(8), h.int_word(9), h.int_word(10)};
  std::array<int, 3> stored{};  // along X, Y, Z
  // The header counts points in file order (columns, rows, sections), and words 17 to 19 say which
  // cell axis each runs along. Counts 60, 50, 40 with axes 2, 1, 3 become 50, 60, 40 along X, Y,
  // Z. The range test keeps a bad axis number from indexing outside the array.
  for (int i = 0; i < 3; ++i) {
    const int axis = h.int_word(17 + i);  // MAPC, MAPR, MAPS
    if (axis >= 1 && axis <= 3) stored[size_t(axis - 1)] = h.int_word(1 + i);
  }
  // A number of zero or less, or one gemmi does not know, gives null: the line then says "no space
  // group" and the order below is 1.
  const gemmi::SpaceGroup* group = h.int_word(23) > 0 ? gemmi::find_spacegroup_by_number(h.int_word(23)) : nullptr;
  std::string covers;
  double fraction = 1;
  bool whole = true;
  for (int i = 0; i < 3; ++i) {
    fraction *= n[size_t(i)] > 0 ? double(stored[size_t(i)]) / n[size_t(i)] : 0;
    // Tested axis by axis, since the fraction alone can mislead: twice the cell along x and half
    // of it along y also multiply to 1.
    whole = whole && stored[size_t(i)] >= n[size_t(i)];
  }
  const int order = group ? group->operations().order() : 1;
  // The asymmetric unit is judged by volume alone. For order 4 a fraction from 0.24975 up to but
  // not including 0.5 counts, so a box of 100 x 100 x 26 points in a cell of 100 x 100 x 100
  // (0.26) passes; the 0.999 leaves room for rounding.
  if (whole)
    covers = "the whole unit cell";
  else if (order > 1 && fraction >= 0.999 / order && fraction < 2.0 / order)
    covers = "one asymmetric unit, 1/" + std::to_string(order) + " of the unit cell";
  else
    covers = box_size_text({stored[0] * c.a / std::max(n[0], 1), stored[1] * c.b / std::max(n[1], 1),
                            stored[2] * c.c / std::max(n[2], 1)});
  // The divisors are held to at least 1, so a header with a zero grid count still gives a line.
  facts.line = "CCP4 map, " + (group ? group->hm : std::string("no space group")) + ", cell " + cell_text(c) +
               ", grid spacing " + fixed(c.a / std::max(n[0], 1)) + " x " + fixed(c.b / std::max(n[1], 1)) + " x " +
               fixed(c.c / std::max(n[2], 1)) + " Angstrom, " + covers + written_text(region, false);
  return facts;
}

MapFacts describe_xplor(const std::string& path, const RegionSettings& region) {
  MapFacts facts;
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    facts.status = Status::failure("Cannot open the map " + path + ": " + platform::last_error_text() + ".");
    return facts;
  }
  maps::XplorReader reader(file, path);
  maps::XplorHeader h;
  facts.status = reader.read_header(h);
  // Closed before the status is looked at, so that a refused header leaves no open file either.
  std::fclose(file);
  if (!facts.status) return facts;
  const std::array<double, 6> c = numbers_of(h.cell_text);
  // Three numbers per axis: the grid points in the cell edge, then the first and the last index
  // stored.
  const auto& g = h.grid;
  std::array<double, 3> size{};
  bool whole = true;
  for (int i = 0; i < 3; ++i) {
    const double n = std::max(g[size_t(3 * i)], 1);
    // Both end indices are stored, hence the + 1: from -10 to 39 is 50 points, which at 100 points
    // to an 80 Angstrom edge makes 40 Angstrom.
    size[size_t(i)] = (g[size_t(3 * i + 2)] - g[size_t(3 * i + 1)] + 1) * c[size_t(i)] / n;
    whole = whole && g[size_t(3 * i + 2)] - g[size_t(3 * i + 1)] + 1 >= g[size_t(3 * i)];
  }
  facts.line = "X-PLOR map, no space group, cell " + fixed(c[0]) + " " + fixed(c[1]) + " " + fixed(c[2]) + " " +
               fixed(c[3]) + " " + fixed(c[4]) + " " + fixed(c[5]) + ", grid spacing " +
               fixed(c[0] / std::max(g[0], 1)) + " x " + fixed(c[1] / std::max(g[3], 1)) + " x " +
               fixed(c[2] / std::max(g[6], 1)) + " Angstrom, " +
               (whole ? std::string("the whole unit cell") : box_size_text(size)) + written_text(region, false);
  return facts;
}

}  // namespace

// Coefficients already held by the map settle the kind without looking at the file. X-PLOR comes
// last because it is not tested for: whatever the first two tests turn down goes to its reader,
// whose header status then reports a file that does not fit.
MapFacts describe_map(ChosenMap& map, const RegionSettings& region) {
  const std::string& map_path = map.path();
  // Exceptions from the readers end here as a failed status, so callers need only look at the
  // status.
  try {
    if (map.holds_coefficients() || is_map_coefficients(map_path)) return describe_mtz(map, region);
    if (is_ccp4_map(map_path)) return describe_ccp4(map_path, region);
    return describe_xplor(map_path, region);
  } catch (const std::exception& e) {
    MapFacts facts;
    facts.status = Status::failure("Cannot read " + map_path + ": " + reason(e, map_path) + ".");
    return facts;
  }
}

// The map lives only for this call, so coefficients read here are dropped on return; use the other
// overload to keep them for a later step.
MapFacts describe_map(const std::string& map_path, const RegionSettings& region) {
  ChosenMap map(map_path);
  return describe_map(map, region);
}

}  // namespace quorbit::crystal
