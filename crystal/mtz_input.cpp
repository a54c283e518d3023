// Map coefficients in: the header checks that keep a damaged MTZ file from
// gemmi's reserves and int conversions, the reading itself, and the choice
// of amplitude and phase columns.
#include "crystal/map_coefficients.h"
#include "crystal/mtz_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "crystal/wording.h"
#include "platform/files.h"

namespace quorbit::crystal {

namespace detail {

namespace {

// The amplitude and phase pairs of the usual programs, the first present taken.
constexpr const char* kUsualPairs[][2] = {
    {"FWT", "PHWT"},                             // REFMAC, BUSTER
    {"2FOFCWT", "PH2FOFCWT"},                    // PHENIX
    {"FWT", "PHIFWT"},                           // Phaser
    {"2FOFCWT_fill", "PH2FOFCWT_fill"},          // PHENIX, filled
    {"FDM", "PHIDM"},                            // DM
    {"parrot.F_phi.F", "parrot.F_phi.phi"},      // Parrot
};

std::string joined(const std::vector<std::string>& words, const std::string& none) {
  if (words.empty()) return none;
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i ? ", " : "") + words[i];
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

std::vector<std::string> labels_of_type(const gemmi::Mtz& mtz, char type) {
  std::vector<std::string> labels;
  for (const gemmi::Mtz::Column* column : mtz.columns_with_type(type)) labels.push_back(column->label);
  return labels;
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

// The labels of `wanted`, split at its commas.
std::vector<std::string> split_labels(const std::string& wanted) {
  std::vector<std::string> labels;
  size_t from = 0;
  for (size_t comma; (comma = wanted.find(',', from)) != std::string::npos; from = comma + 1)
    labels.push_back(wanted.substr(from, comma - from));
  labels.push_back(wanted.substr(from));
  return labels;
}

bool typed(const gemmi::Mtz::Column* column, char type) { return column && column->type == type; }

ColumnPair named_columns(const gemmi::Mtz& mtz, const std::string& path, const std::string& wanted) {
  ColumnPair pair;
  const std::vector<std::string> labels = split_labels(wanted);
  const bool triple = labels.size() == 3;
  if (labels.size() == 2 || triple) {
    pair.f = mtz.column_with_label(labels[0]);
    pair.phi = mtz.column_with_label(labels[1]);
    if (triple) pair.weight = mtz.column_with_label(labels[2]);
  }
  if (typed(pair.f, 'F') && typed(pair.phi, 'P') && (!triple || typed(pair.weight, 'W'))) return pair;
  const std::string amplitudes = joined(labels_of_type(mtz, 'F'), "none");
  const std::string phases = joined(labels_of_type(mtz, 'P'), "none");
  if (triple)
    pair.status = Status::failure("The map coefficients " + path +
                                  " have no amplitude, phase and weight columns named \"" + wanted +
                                  "\": its amplitude columns are " + amplitudes + ", its phase columns " + phases +
                                  " and its weight columns " + joined(labels_of_type(mtz, 'W'), "none") + ".");
  else
    pair.status = Status::failure("The map coefficients " + path + " have no amplitude column and phase column named \"" +
                                  wanted + "\": its amplitude columns are " + amplitudes + " and its phase columns " +
                                  phases + ".");
  return pair;
}

}  // namespace

ColumnPair choose_columns(const gemmi::Mtz& mtz, const std::string& path, const std::string& wanted) {
  if (!wanted.empty()) return named_columns(mtz, path, wanted);
  ColumnPair pair;
  // A usual pair under other types (intensities, amplitudes for phases) is
  // not map coefficients: it is passed over, and named if nothing is found.
  std::string mistyped;
  for (const auto& usual : kUsualPairs) {
    const gemmi::Mtz::Column* f = mtz.column_with_label(usual[0]);
    const gemmi::Mtz::Column* phi = mtz.column_with_label(usual[1]);
    if (!f || !phi) continue;
    if (f->type == 'F' && phi->type == 'P') {
      pair.f = f, pair.phi = phi;
      return pair;
    }
    mistyped += std::string(mistyped.empty() ? "" : ", ") + usual[0] + "/" + usual[1] + " typed " + f->type +
                " and " + phi->type;
  }
  if (!mistyped.empty()) mistyped = " (" + mistyped + ", not F and P)";
  const std::vector<std::string> phases = labels_of_type(mtz, 'P');
  const std::vector<std::string> weights = labels_of_type(mtz, 'W');
  const std::string amplitudes = joined(labels_of_type(mtz, 'F'), "none");
  if (phases.empty())
    pair.status = Status::failure("The map coefficients " + path +
                                  " hold no phase column, so no density can be computed from them.");
  else
    pair.status = Status::failure(
        "The map coefficients " + path +
        " hold none of the usual pairs (FWT/PHWT, 2FOFCWT/PH2FOFCWT, FWT/PHIFWT, FDM/PHIDM, "
        "parrot.F_phi.F/phi)" + mistyped + ": its amplitude columns are " + amplitudes +
        (weights.empty() ? " and its phase columns " + joined(phases, "none")
                         : ", its phase columns " + joined(phases, "none") + " and its weight columns " +
                               joined(weights, "none")) +
        "; choose a pair with --columns F,PHI (or F,PHI,W to weight the amplitudes) or in the map window.");
  return pair;
}

std::string columns_text(const ColumnPair& pair) {
  return pair.f->label + "/" + pair.phi->label + (pair.weight ? " weighted by " + pair.weight->label : "");
}

std::vector<std::string> weighted_triples(const std::vector<std::pair<std::string, char>>& columns) {
  std::vector<std::string> triples;
  const auto amplitude = std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.second == 'F'; });
  if (amplitude == columns.end()) return triples;
  for (auto phase = amplitude + 1; phase + 1 < columns.end(); ++phase) {
    const bool weighted = phase->second == 'P' && (phase + 1)->second == 'W';
    // A phase right after another amplitude is that amplitude's, as
    // DELFWT PHDELWT: map coefficients already weighted.
    const bool taken = (phase - 1)->second == 'F' && phase - 1 != amplitude;
    if (weighted && !taken) triples.push_back(amplitude->first + "," + phase->first + "," + (phase + 1)->first);
  }
  return triples;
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
    if (typed(mtz.column_with_label(usual[0]), 'F') && typed(mtz.column_with_label(usual[1]), 'P'))
      labels.usual_pairs.push_back(std::string(usual[0]) + "," + usual[1]);
  for (const gemmi::Mtz::Column& column : mtz.columns) labels.columns.emplace_back(column.label, column.type);
  return labels;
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

}  // namespace quorbit::crystal
