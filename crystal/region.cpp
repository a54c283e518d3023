// Region maps: the unit cell's density from map coefficients (gemmi's MTZ
// reader and FFT) or from a stored map expanded by its space group (gemmi's
// CCP4 reader), cut to the whole cell or to a box around a model or centre,
// and handed to the X-PLOR writer in maps/.
#include "crystal/region.h"

#include "crystal/region_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <vector>

#include <gemmi/ccp4.hpp>
#include <gemmi/fourier.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/mtz.hpp>

#include "maps/ccp4_map.h"
#include "maps/region_writer.h"
#include "maps/xplor_format.h"
#include "platform/files.h"

namespace quorbit::crystal {

namespace detail {

// The amplitude and phase pairs of the usual programs, the first present taken.
constexpr const char* kUsualPairs[][2] = {
    {"FWT", "PHWT"},                             // REFMAC, BUSTER
    {"2FOFCWT", "PH2FOFCWT"},                    // PHENIX
    {"2FOFCWT_fill", "PH2FOFCWT_fill"},          // PHENIX, filled
    {"FDM", "PHIDM"},                            // DM
    {"parrot.F_phi.F", "parrot.F_phi.phi"},      // Parrot
};

// d_min / 3, as the usual map programs sample.
constexpr double kSampleRate = 3.0;
// A box whose model or centre lies further than this many cells from the
// origin is taken as a mistake (coordinates of another crystal, a typo).
constexpr double kFarthestCells = 10.0;

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string joined(const std::vector<std::string>& words, const std::string& none) {
  if (words.empty()) return none;
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i ? ", " : "") + words[i];
  return text;
}

// gemmi ends some messages with ": <path>"; the sentence names the file itself.
std::string reason(const std::exception& e, const std::string& path) {
  std::string text = e.what();
  const std::string tail = ": " + path;
  if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    text.resize(text.size() - tail.size());
  return text;
}

bool head_is(const std::string& path, const char* magic, size_t size) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return false;
  char head[8] = {};
  const size_t got = std::fread(head, 1, size, file);
  std::fclose(file);
  return got == size && std::equal(head, head + size, magic);
}

bool is_ccp4_map(const std::string& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return false;
  char head[212] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return got == sizeof head && std::equal(head + 208, head + 212, "MAP ");
}

struct ColumnPair {
  Status status = Status::success();
  const gemmi::Mtz::Column* f = nullptr;
  const gemmi::Mtz::Column* phi = nullptr;
};

std::vector<std::string> labels_of_type(const gemmi::Mtz& mtz, char type) {
  std::vector<std::string> labels;
  for (const gemmi::Mtz::Column* column : mtz.columns_with_type(type)) labels.push_back(column->label);
  return labels;
}

ColumnPair choose_columns(const gemmi::Mtz& mtz, const std::string& path, const std::string& wanted) {
  ColumnPair pair;
  if (!wanted.empty()) {
    const size_t comma = wanted.find(',');
    const std::string f = wanted.substr(0, comma);
    const std::string phi = comma == std::string::npos ? std::string() : wanted.substr(comma + 1);
    pair.f = mtz.column_with_label(f);
    pair.phi = mtz.column_with_label(phi);
    if (comma == std::string::npos || !pair.f || !pair.phi || pair.phi->type != 'P' || pair.f->type != 'F')
      pair.status = Status::failure(
          "The map coefficients " + path + " have no amplitude column and phase column named \"" + wanted +
          "\": its amplitude columns are " + joined(labels_of_type(mtz, 'F'), "none") +
          " and its phase columns " + joined(labels_of_type(mtz, 'P'), "none") + ".");
    return pair;
  }
  for (const auto& usual : kUsualPairs) {
    pair.f = mtz.column_with_label(usual[0]);
    pair.phi = mtz.column_with_label(usual[1]);
    if (pair.f && pair.phi) return pair;
  }
  const std::vector<std::string> phases = labels_of_type(mtz, 'P');
  if (phases.empty())
    pair.status = Status::failure("The map coefficients " + path +
                                  " hold no phase column, so no density can be computed from them.");
  else
    pair.status = Status::failure(
        "The map coefficients " + path +
        " hold none of the usual pairs (FWT/PHWT, 2FOFCWT/PH2FOFCWT, FDM/PHIDM, parrot.F_phi.F/phi): "
        "its amplitude columns are " + joined(labels_of_type(mtz, 'F'), "none") + " and its phase columns " +
        joined(phases, "none") + "; choose a pair with --columns F,PHI or in the map window.");
  return pair;
}

// gemmi takes the first three columns as H, K and L and turns them into
// integers as they are: a damaged file must not give it a value beyond int.
Status check_miller_indices(const gemmi::Mtz& mtz, const std::string& path) {
  constexpr float kLargestIndex = 100000.0f;
  const size_t width = mtz.columns.size();
  if (width < 3 || mtz.columns[0].type != 'H' || mtz.columns[1].type != 'H' || mtz.columns[2].type != 'H')
    return Status::failure("The map coefficients " + path + " do not begin with the columns H, K and L.");
  for (size_t row = 0; row + width <= mtz.data.size(); row += width)
    for (size_t i = 0; i < 3; ++i) {
      const float index = mtz.data[row + i];
      if (!(std::fabs(index) <= kLargestIndex) || index != std::floor(index))
        return Status::failure("The map coefficients " + path + " hold a reflection whose index " +
                               mtz.columns[i].label + " is " + std::to_string(index) +
                               ", not a whole number of a sensible size: the file is damaged.");
    }
  return Status::success();
}

// A header count read as a whole number: blanks, a sign, digits, held at a
// billion so that no count overflows.
long long header_count(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = std::min(n * 10 + (*text - '0'), 1000000000LL);
  return negative ? -n : n;
}

// Whether a header record holds a run of ten or more digits not after a
// decimal point: gemmi reads the whole numbers of its records into an int
// without a check, and no count or number there is that long.
bool has_overlong_whole_number(const std::string& record) {
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i] < '0' || record[i] > '9' || (i > 0 && record[i - 1] == '.')) continue;
    size_t end = i;
    while (end < record.size() && record[end] >= '0' && record[end] <= '9') ++end;
    if (end - i >= 10) return true;
    i = end;
  }
  return false;
}

// gemmi reserves room for the datasets, symmetry operators and batches its
// header records count before it reads them. Each of those needs at least
// one 80-byte record of the header block, which runs from the offset in the
// file's second word to its end, so a count beyond the records there is
// damage, not memory to reserve.
Status check_header_counts(const std::string& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return Status::success();  // gemmi says why it cannot be read
  std::string block;
  unsigned char head[20] = {};
  long long offset = 0;
  if (std::fread(head, 1, sizeof head, file) == sizeof head) {
    // The machine stamp's first half-byte: 1 for big-endian, 4 for little.
    const bool big = (head[9] & 0xf0) == 0x10;
    auto word = [&](int at, int bytes) {
      unsigned long long v = 0;
      for (int i = 0; i < bytes; ++i) v = (v << 8) | head[at + (big ? i : bytes - 1 - i)];
      return v;
    };
    const auto short_offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(4, 4)));
    offset = short_offset == -1 ? static_cast<long long>(word(12, 8)) : short_offset;
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error || offset < 1 || offset > (1LL << 40) || 4 * (offset - 1) > static_cast<long long>(size)) {
      std::fclose(file);
      return Status::failure("Cannot read the map coefficients " + path +
                             ": its header records are not where the file's start says, so it is cut short or "
                             "damaged.");
    }
    if (std::fseek(file, long(4 * (offset - 1)), SEEK_SET) == 0) {
      char chunk[4096];
      size_t got;
      while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) block.append(chunk, got);
    }
  }
  std::fclose(file);
  const long long records = static_cast<long long>(block.size() / 80);
  auto refuse = [&](long long count, const char* what) {
    return Status::failure("Cannot read the map coefficients " + path + ": its header gives " +
                           std::to_string(count) + " " + what +
                           ", more than the file holds, so it is cut short or damaged.");
  };
  auto overlong = [&] {
    return Status::failure("Cannot read the map coefficients " + path +
                           ": a header record holds a number too long to be read, so it is cut short or damaged.");
  };
  long long batches = 0;
  bool ended = false;
  for (size_t at = 0; at + 80 <= block.size(); at += 80) {
    const std::string record = block.substr(at, 80);
    const char* args = gemmi::Mtz::skip_word(record.c_str());
    const int id = gemmi::ialpha4_id(record.c_str());  // as gemmi matches them
    long long count = 0;
    const char* what = nullptr;
    const bool main_record = id == gemmi::ialpha4_id("NCOL") || id == gemmi::ialpha4_id("SORT") ||
                             id == gemmi::ialpha4_id("SYMI") || id == gemmi::ialpha4_id("PROJ") ||
                             id == gemmi::ialpha4_id("CRYS") || id == gemmi::ialpha4_id("DATA") ||
                             id == gemmi::ialpha4_id("SYMM");
    if (((!ended && main_record) || (ended && id == gemmi::ialpha4_id("MTZH"))) && has_overlong_whole_number(record))
      return overlong();
    // Records of decimals read a whole number in one place: the dataset's
    // number first, or for a column after its label, type and range.
    if (!ended && (id == gemmi::ialpha4_id("DCEL") || id == gemmi::ialpha4_id("DWAV")) &&
        has_overlong_whole_number(std::string(args, std::strcspn(args, " .eE"))))
      return overlong();
    if (!ended && id == gemmi::ialpha4_id("COLU")) {
      const char* number = gemmi::Mtz::skip_word(gemmi::Mtz::skip_word(args));
      gemmi::fast_atof(number, &number);
      gemmi::fast_atof(number, &number);
      if (has_overlong_whole_number(std::string(number, std::strcspn(number, ".eE")))) return overlong();
    }
    if (!ended && gemmi::ialpha3_id(record.c_str()) == gemmi::ialpha3_id("END")) {
      ended = true;
    } else if (!ended && id == gemmi::ialpha4_id("NDIF")) {
      count = header_count(args), what = "datasets";
    } else if (!ended && id == gemmi::ialpha4_id("SYMI")) {
      count = header_count(args), what = "symmetry operators";
    } else if (!ended && id == gemmi::ialpha4_id("NCOL")) {
      const char* rest = args;  // columns, reflections, then batches
      for (int skip = 0; skip < 2; ++skip) {
        while (*rest == ' ') ++rest;
        if (*rest == '-' || *rest == '+') ++rest;
        while (*rest >= '0' && *rest <= '9') ++rest;
      }
      count = batches = header_count(rest), what = "batches";
    } else if (ended && id == gemmi::ialpha4_id("MTZE")) {
      break;
    } else if (ended && id == gemmi::ialpha4_id("MTZB")) {
      // Each batch: a BH record, a title record, its words, a BHCH record.
      size_t next = at + 80;
      for (long long batch = 0; batch < batches; ++batch) {
        if (next + 160 > block.size()) return refuse(batches, "batches");
        const std::string bh = block.substr(next, 80);
        if (has_overlong_whole_number(bh)) return overlong();
        const char* rest = gemmi::Mtz::skip_word(bh.c_str());
        long long words[4];
        for (long long& word : words) {
          word = header_count(rest);
          while (*rest == ' ') ++rest;
          if (*rest == '-' || *rest == '+') ++rest;
          while (*rest >= '0' && *rest <= '9') ++rest;
        }
        if (words[2] < 0 || words[3] < 0 || next + 240 + 4 * size_t(words[2] + words[3]) > block.size())
          return refuse(words[2] + words[3], "words in a batch header");
        next += 240 + 4 * size_t(words[2] + words[3]);
      }
      break;
    }
    if (what && count > records) return refuse(count, what);
  }
  return Status::success();
}

Status read_mtz(const std::string& path, gemmi::Mtz& mtz) {
  if (Status counts = check_header_counts(path); !counts) return counts;
  try {
    gemmi::fileptr_t file = gemmi::file_open(path.c_str(), "rb");
    gemmi::FileStream stream{file.get()};
    mtz.source_path = path;
    mtz.read_all_headers(stream);
    // The header records are at the end of the file: a file cut short has none.
    if (mtz.columns.empty())
      return Status::failure("Cannot read the map coefficients " + path +
                             ": the file holds no column headers, so it is cut short or damaged.");
    if (!mtz.spacegroup)
      return Status::failure("The map coefficients " + path + " name a space group that is not known (\"" +
                             mtz.spacegroup_name + "\").");
    if (mtz.nreflections <= 0)
      return Status::failure("The map coefficients " + path + " hold no reflections.");
    // The data come between the 80-byte start and the header records: a
    // count beyond the file's size is damage, not memory to reserve.
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    if (error || double(mtz.nreflections) * double(mtz.columns.size()) * 4.0 + 80.0 > double(size))
      return Status::failure("Cannot read the map coefficients " + path + ": its header gives " +
                             std::to_string(mtz.nreflections) +
                             " reflections, more than the file holds, so it is cut short or damaged.");
    mtz.read_raw_data(stream);
    if (Status indices = check_miller_indices(mtz, path); !indices) return indices;
  } catch (const std::exception& e) {
    return Status::failure("Cannot read the map coefficients " + path + ": " + reason(e, path) + ".");
  }
  return Status::success();
}

ColumnLabels column_labels(const std::string& path) {
  ColumnLabels labels;
  gemmi::Mtz mtz;
  if (Status counts = check_header_counts(path); !counts) {
    labels.status = counts;
    return labels;
  }
  try {
    gemmi::fileptr_t file = gemmi::file_open(path.c_str(), "rb");
    gemmi::FileStream stream{file.get()};
    mtz.read_all_headers(stream);
  } catch (const std::exception& e) {
    labels.status = Status::failure("Cannot read the map coefficients " + path + ": " + reason(e, path) + ".");
    return labels;
  }
  for (const auto& usual : kUsualPairs)
    if (mtz.column_with_label(usual[0]) && mtz.column_with_label(usual[1]))
      labels.usual_pairs.push_back(std::string(usual[0]) + "," + usual[1]);
  for (const gemmi::Mtz::Column& column : mtz.columns) labels.columns.emplace_back(column.label, column.type);
  return labels;
}

std::string too_big(const std::string& path, const std::array<int, 3>& size, long long limit) {
  return "The unit cell grid of " + path + " (" + std::to_string(size[0]) + " x " + std::to_string(size[1]) +
         " x " + std::to_string(size[2]) + " points) is larger than the " +
         (limit >= (1 << 20) ? std::to_string(limit >> 20) + " million" : std::to_string(limit)) +
         " points a region can be made from.";
}

bool over_limit(const std::array<int, 3>& size, long long limit) {
  return double(size[0]) * double(size[1]) * double(size[2]) > double(limit);
}

CellDensity density_from_mtz(const std::string& path, const std::string& columns, long long limit) {
  CellDensity cell;
  gemmi::Mtz mtz;
  if (Status read = read_mtz(path, mtz); !read) {
    cell.status = read;
    return cell;
  }
  ColumnPair pair = choose_columns(mtz, path, columns);
  if (!pair.status) {
    cell.status = pair.status;
    return cell;
  }
  cell.columns = pair.f->label + "/" + pair.phi->label;
  cell.d_min = mtz.resolution_high();
  try {
    gemmi::FPhiProxy<gemmi::MtzDataProxy> fphi(gemmi::MtzDataProxy{mtz}, pair.f->idx, pair.phi->idx);
    const std::array<int, 3> size = gemmi::get_size_for_hkl(fphi, {{0, 0, 0}}, kSampleRate);
    if (over_limit(size, limit)) {
      cell.status = Status::failure(too_big(path, size, limit));
      return cell;
    }
    cell.grid = gemmi::transform_f_phi_to_map<float>(fphi, size, 0, true);
  } catch (const std::exception& e) {
    cell.status = Status::failure("Cannot compute the density of the map coefficients " + path + ": " +
                                  reason(e, path) + ".");
  }
  return cell;
}

std::array<unsigned char, maps::Ccp4Header::kBytes> ccp4_head(const std::string& path, bool& read) {
  std::array<unsigned char, maps::Ccp4Header::kBytes> bytes{};
  std::FILE* file = platform::open_file(path, "rb");
  read = file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file) std::fclose(file);
  return bytes;
}

std::string share_of_cell(double fraction) {
  return fixed(100.0 * fraction, 1) + "%";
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
  if (coverage == Coverage::whole && (number <= 0 || !gemmi::find_spacegroup_by_number(number))) {
    cell.status = Status::failure("The map " + path + " gives no space group (ISPG " + std::to_string(number) +
                                  "), so the values outside its stored box cannot be found for a region.");
    return cell;
  }
  const std::array<int, 3> size{header.int_word(8), header.int_word(9), header.int_word(10)};
  const std::array<int, 3> stored{header.int_word(1), header.int_word(2), header.int_word(3)};
  if (*std::min_element(size.begin(), size.end()) < 1 || *std::min_element(stored.begin(), stored.end()) < 1) {
    cell.status = Status::failure("The map " + path + " gives no grid (NX, NY, NZ or NC, NR, NS below 1).");
    return cell;
  }
  for (int i = 0; i < 3; ++i) {
    const int axis = header.int_word(17 + i);  // MAPC, MAPR, MAPS
    if (axis < 1 || axis > 3) continue;
    const std::int64_t start = header.int_word(5 + i);  // NCSTART, NRSTART, NSSTART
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
    // For pictures the symmetry is applied at the points they show; the
    // density's statistics are then those of the values the map stores.
    map.setup(NAN, coverage == Coverage::whole ? gemmi::MapSetup::Full : gemmi::MapSetup::NoSymmetry);
    cell.grid = std::move(map.grid);
  } catch (const std::exception& e) {
    cell.status = Status::failure("Cannot read the map " + path + ": " + reason(e, path) + ".");
    return cell;
  }
  const auto unknown = std::count_if(cell.grid.data.begin(), cell.grid.data.end(),
                                     [](float v) { return std::isnan(v); });
  if (unknown > 0 && coverage == Coverage::whole)
    cell.status = Status::failure(
        "The map " + path + " covers only " +
        share_of_cell(1.0 - double(unknown) / double(cell.grid.data.size())) +
        " of the unit cell with its symmetry, less than an asymmetric unit, so a region cannot be made from it.");
  return cell;
}

std::array<double, 6> numbers_of(const std::string& text) {
  std::array<double, 6> numbers{};
  std::istringstream in(text);
  for (double& n : numbers) in >> n;
  return numbers;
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
  Status status = reader.read_header(header);
  const auto& g = header.grid;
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
  if (status && coverage == Coverage::whole &&
      !(extent[0] >= g[0] && extent[1] >= g[3] && extent[2] >= g[6]))
    status = Status::failure("The X-PLOR map " + path +
                             " covers less than the unit cell and gives no space group, so no region can be "
                             "made from it: choose the CCP4 map or the map coefficients instead.");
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
  const bool edges = c.a > 0 && c.b > 0 && c.c > 0 && std::isfinite(c.a * c.b * c.c);
  const bool angles = c.alpha > 0 && c.alpha < 180 && c.beta > 0 && c.beta < 180 && c.gamma > 0 && c.gamma < 180;
  if (edges && angles && c.volume > 0 && std::isfinite(c.volume)) return Status::success();
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "%g %g %g %g %g %g", c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  return Status::failure("The map " + path + " gives the unit cell " + numbers +
                         ", which no crystal has: every edge must be longer than 0 and the angles between 0 and 180 "
                         "degrees must close into a cell.");
}

CellDensity cell_density(const std::string& path, const std::string& columns, long long limit, Coverage coverage) {
  CellDensity cell = is_map_coefficients(path) ? density_from_mtz(path, columns, limit)
                     : is_ccp4_map(path)       ? density_from_ccp4(path, limit, coverage)
                                               : density_from_xplor(path, limit, coverage);
  if (cell.status) cell.status = check_unit_cell(cell.grid.unit_cell, path);
  return cell;
}

// The points the box is to hold, in Angstrom.
struct Points {
  Status status = Status::success();
  std::vector<gemmi::Position> positions;
  std::string what;  // for the description line
};

Points points_of(const RegionSettings& region) {
  Points points;
  if (region.model_path.empty()) {
    const auto& c = *region.centre;
    points.positions.emplace_back(c[0], c[1], c[2]);
    points.what = "the centre " + fixed(c[0]) + ", " + fixed(c[1]) + ", " + fixed(c[2]);
    return points;
  }
  const std::string& path = region.model_path;
  points.what = "the atoms of " + path;
  try {
    gemmi::CoorFormat format = gemmi::coor_format_from_ext(path);
    if (format == gemmi::CoorFormat::Unknown) format = gemmi::CoorFormat::Pdb;
    gemmi::Structure structure = gemmi::read_structure_file(path, format);
    if (!structure.models.empty())
      for (const gemmi::Chain& chain : structure.models.front().chains)
        for (const gemmi::Residue& residue : chain.residues)
          for (const gemmi::Atom& atom : residue.atoms) points.positions.push_back(atom.pos);
  } catch (const std::exception& e) {
    points.status = Status::failure("Cannot read the coordinate file " + path + ": " + reason(e, path) + ".");
    return points;
  }
  if (points.positions.empty())
    points.status = Status::failure("The coordinate file " + path + " holds no atoms.");
  return points;
}

Box around_box(const gemmi::Grid<float>& grid, const Points& points, double border, long long limit) {
  Box box;
  const gemmi::UnitCell& cell = grid.unit_cell;
  std::array<double, 3> low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const gemmi::Position& p : points.positions) {
    const gemmi::Fractional f = cell.fractionalize(p);
    for (int i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], f.at(i));
      high[i] = std::max(high[i], f.at(i));
    }
  }
  // A border of d Angstrom is d |a*| along a in fractions of the cell.
  const std::array<double, 3> margin{border * cell.ar, border * cell.br, border * cell.cr};
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  for (int i = 0; i < 3; ++i) {
    if (!(low[i] >= -kFarthestCells && high[i] <= kFarthestCells + 1)) {
      box.status = Status::failure("The region around " + points.what + " lies more than " +
                                   fixed(kFarthestCells, 0) +
                                   " unit cells from the origin of the map's cell: check the coordinates.");
      return box;
    }
    box.first[i] = static_cast<std::int64_t>(std::floor((low[i] - margin[i]) * n[i]));
    box.last[i] = static_cast<std::int64_t>(std::ceil((high[i] + margin[i]) * n[i]));
  }
  double points_in_box = 1;
  for (int i = 0; i < 3; ++i) points_in_box *= double(box.last[i] - box.first[i] + 1);
  if (points_in_box > double(limit))
    box.status = Status::failure("The region around " + points.what + " would hold " +
                                 fixed(points_in_box, 0) + " grid points, more than the " +
                                 std::to_string(limit) + " a region may hold.");
  return box;
}

Box region_box(const gemmi::Grid<float>& grid, const RegionSettings& region, const RegionLimits& limits) {
  if (region.kind != RegionKind::around) {
    Box whole;
    whole.last = {grid.nu - 1, grid.nv - 1, grid.nw - 1};
    return whole;
  }
  Points points = points_of(region);
  if (!points.status) {
    Box refused;
    refused.status = points.status;
    return refused;
  }
  return around_box(grid, points, region.border, limits.region_points);
}

std::int64_t wrapped(std::int64_t index, int n) {
  const std::int64_t r = index % n;
  return r < 0 ? r + n : r;
}

// The region ready for the writer in maps/; `grid` must outlive it.
maps::RegionGrid region_grid(const gemmi::Grid<float>& grid, const Box& box, const std::string& source) {
  maps::RegionGrid out;
  out.source = source;
  const std::array<int, 3> n{grid.nu, grid.nv, grid.nw};
  for (int i = 0; i < 3; ++i) {
    out.grid[size_t(3 * i)] = n[size_t(i)];
    out.grid[size_t(3 * i + 1)] = box.first[size_t(i)];
    out.grid[size_t(3 * i + 2)] = box.last[size_t(i)];
  }
  const gemmi::UnitCell& c = grid.unit_cell;
  out.cell = {float(c.a), float(c.b), float(c.c), float(c.alpha), float(c.beta), float(c.gamma)};
  out.title = " REMARKS Region map made by Quorbit.";
  std::vector<std::int64_t> columns(static_cast<size_t>(box.last[0] - box.first[0] + 1));
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = wrapped(box.first[0] + std::int64_t(i), n[0]);
  out.fill = [&grid, box, n, columns](std::int64_t k, std::vector<float>& section) {
    const std::int64_t w = wrapped(box.first[2] + k, n[2]);
    size_t at = 0;
    for (std::int64_t y = box.first[1]; y <= box.last[1]; ++y) {
      const float* row = &grid.data[size_t((w * n[1] + wrapped(y, n[1])) * n[0])];
      for (std::int64_t u : columns) section[at++] = row[u];
    }
  };
  return out;
}

bool keep_going(const maps::ProgressCallback& progress) {
  return !progress || progress(maps::MapStep::converting, 0.0);
}

// The cell density and the box, or the sentence that refuses them.
struct Prepared {
  Status status = Status::success();
  CellDensity cell;
  Box box;
};

Prepared prepare(const std::string& map_path, const RegionSettings& region, const maps::ProgressCallback& progress,
                 const RegionLimits& limits = {}) {
  Prepared prepared;
  if (Status settings = check_region_settings(region); !settings) {
    prepared.status = settings;
    return prepared;
  }
  if (!keep_going(progress)) {
    prepared.status = Status::failure(maps::kStoppedSentence);
    return prepared;
  }
  prepared.cell = cell_density(map_path, region.columns, limits.cell_grid_points, Coverage::whole);
  if (!prepared.cell.status) {
    prepared.status = prepared.cell.status;
    return prepared;
  }
  prepared.box = region_box(prepared.cell.grid, region, limits);
  prepared.status = prepared.box.status;
  if (prepared.status && !keep_going(progress)) prepared.status = Status::failure(maps::kStoppedSentence);
  return prepared;
}

std::string cell_text(const gemmi::UnitCell& c) {
  return fixed(c.a) + " " + fixed(c.b) + " " + fixed(c.c) + " " + fixed(c.alpha) + " " + fixed(c.beta) + " " +
         fixed(c.gamma);
}

std::string box_size_text(const std::array<double, 3>& size) {
  return "a box of " + fixed(size[0], 0) + " x " + fixed(size[1], 0) + " x " + fixed(size[2], 0) + " Angstrom";
}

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

MapFacts describe_mtz(const std::string& path, const RegionSettings& region) {
  MapFacts facts;
  gemmi::Mtz mtz;
  if (Status read = read_mtz(path, mtz); !read) {
    facts.status = read;
    return facts;
  }
  ColumnPair pair = choose_columns(mtz, path, region.columns);
  if (!pair.status) {
    facts.status = pair.status;
    return facts;
  }
  gemmi::FPhiProxy<gemmi::MtzDataProxy> fphi(gemmi::MtzDataProxy{mtz}, pair.f->idx, pair.phi->idx);
  const std::array<int, 3> size = gemmi::get_size_for_hkl(fphi, {{0, 0, 0}}, kSampleRate);
  const gemmi::UnitCell& c = mtz.cell;
  facts.line = "Map coefficients " + pair.f->label + "/" + pair.phi->label + " to " +
               fixed(mtz.resolution_high()) + " Angstrom, " + mtz.spacegroup->hm + ", cell " + cell_text(c) +
               ", grid spacing " + fixed(c.a / size[0]) + " x " + fixed(c.b / size[1]) + " x " +
               fixed(c.c / size[2]) + " Angstrom" + written_text(region, true);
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
  for (int i = 0; i < 3; ++i) {
    const int axis = h.int_word(17 + i);  // MAPC, MAPR, MAPS
    if (axis >= 1 && axis <= 3) stored[size_t(axis - 1)] = h.int_word(1 + i);
  }
  const gemmi::SpaceGroup* group = h.int_word(23) > 0 ? gemmi::find_spacegroup_by_number(h.int_word(23)) : nullptr;
  std::string covers;
  double fraction = 1;
  bool whole = true;
  for (int i = 0; i < 3; ++i) {
    fraction *= n[size_t(i)] > 0 ? double(stored[size_t(i)]) / n[size_t(i)] : 0;
    whole = whole && stored[size_t(i)] >= n[size_t(i)];
  }
  const int order = group ? group->operations().order() : 1;
  if (whole)
    covers = "the whole unit cell";
  else if (order > 1 && fraction >= 0.999 / order && fraction < 2.0 / order)
    covers = "one asymmetric unit, 1/" + std::to_string(order) + " of the unit cell";
  else
    covers = box_size_text({stored[0] * c.a / std::max(n[0], 1), stored[1] * c.b / std::max(n[1], 1),
                            stored[2] * c.c / std::max(n[2], 1)});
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
  std::fclose(file);
  if (!facts.status) return facts;
  const std::array<double, 6> c = numbers_of(h.cell_text);
  const auto& g = h.grid;
  std::array<double, 3> size{};
  bool whole = true;
  for (int i = 0; i < 3; ++i) {
    const double n = std::max(g[size_t(3 * i)], 1);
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

}  // namespace detail

using namespace detail;

bool is_map_coefficients(const std::string& path) { return head_is(path, "MTZ ", 4); }

Status read_coefficient_symmetry(const std::string& path, CellSymmetry& symmetry) {
  gemmi::Mtz mtz;
  if (Status counts = check_header_counts(path); !counts) return counts;
  try {
    gemmi::fileptr_t file = gemmi::file_open(path.c_str(), "rb");
    gemmi::FileStream stream{file.get()};
    mtz.read_all_headers(stream);
  } catch (const std::exception& e) {
    return Status::failure("Cannot read the map coefficients " + path + ": " + reason(e, path) + ".");
  }
  if (!mtz.spacegroup)
    return Status::failure("The map coefficients " + path + " name a space group that is not known (\"" +
                           mtz.spacegroup_name + "\").");
  const gemmi::UnitCell& c = mtz.cell;
  symmetry.cell = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma};
  symmetry.space_group_number = mtz.spacegroup->number;
  return Status::success();
}

bool needs_region_map(const std::string& map_path, const RegionSettings& region) {
  return region.kind != RegionKind::stored || is_map_coefficients(map_path);
}

Status check_region_settings(const RegionSettings& region) {
  if (region.kind != RegionKind::around) return Status::success();
  if (!(region.border >= kLeastBorder && region.border <= kGreatestBorder))
    return Status::failure("The border of " + fixed(region.border, 1) +
                           " Angstrom is outside the range 0 to 100 Angstrom.");
  if (!region.model_path.empty()) {
    if (platform::path_kind(region.model_path) != platform::PathKind::regular_file)
      return Status::failure("The coordinate file " + region.model_path + " cannot be found.");
    return Status::success();
  }
  if (!region.centre)
    return Status::failure("A region around the molecule needs a coordinate file or a centre x, y, z.");
  for (double v : *region.centre)
    if (!std::isfinite(v)) return Status::failure("The centre of the region must be three numbers x, y, z.");
  return Status::success();
}

MapFacts describe_map(const std::string& map_path, const RegionSettings& region) {
  try {
    if (is_map_coefficients(map_path)) return describe_mtz(map_path, region);
    if (is_ccp4_map(map_path)) return describe_ccp4(map_path, region);
    return describe_xplor(map_path, region);
  } catch (const std::exception& e) {
    MapFacts facts;
    facts.status = Status::failure("Cannot read " + map_path + ": " + reason(e, map_path) + ".");
    return facts;
  }
}

Status write_region_map(const std::string& map_path, const RegionSettings& region, const std::string& xplor_path,
                        const maps::ProgressCallback& progress, const RegionLimits& limits) {
  const Prepared prepared = prepare(map_path, region, progress, limits);
  if (!prepared.status) return prepared.status;
  platform::OutputFile output(xplor_path, true);
  if (Status written = maps::write_region_grid(region_grid(prepared.cell.grid, prepared.box, map_path), output, nullptr,
                                               progress);
      !written)
    return written;
  return output.commit();
}

Status region_map_steps(const std::string& map_path, const RegionSettings& region, const std::string& map_folder,
                        const std::string& run_id, std::string& map_file_name,
                        const maps::ProgressCallback& progress) {
  const Prepared prepared = prepare(map_path, region, progress);
  if (!prepared.status) return prepared.status;
  return maps::region_map_steps(region_grid(prepared.cell.grid, prepared.box, map_path), map_folder, run_id, map_path,
                                map_file_name, progress);
}

}  // namespace quorbit::crystal
