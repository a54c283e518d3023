// The model judge: the model's protein residues, its fragments, the
// sequence placed on each fragment by gemmi's alignment, and the fit to the
// density (model_fit.cpp).
#include "crystal/model_judge.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include <gemmi/mmread.hpp>
#include <gemmi/mtz.hpp>
#include <gemmi/resinfo.hpp>
#include <gemmi/seqalign.hpp>

#include "crystal/model_fit.h"
#include "crystal/coordinate_file.h"
#include "crystal/map_coefficients.h"
#include "crystal/wording.h"

namespace quorbit::crystal {

namespace {

// Either a failed status or a structure to judge. The residue pointers collected later point into
// this structure, so it has to outlive them.
struct ReadModel {
  Status status = Status::success();
  gemmi::Structure structure;
};

// Turns every failure the reader reports by a standard exception into a status with a sentence, so
// the caller only has to test the status.
ReadModel read_model(const std::string& path) {
  ReadModel read;
  read.status = detail::check_coordinate_file(path, "The model " + path);
  if (!read.status) return read;
  try {
    gemmi::CoorFormat format = gemmi::coor_format_from_ext(path);
    // A file name whose ending gemmi does not recognise is still tried, as PDB.
    if (format == gemmi::CoorFormat::Unknown) format = gemmi::CoorFormat::Pdb;
    read.structure = gemmi::read_structure_file(path, format);
  } catch (const std::exception& e) {
    read.status = Status::failure("Cannot read the model " + path + ": " + detail::reason(e, path) + ".");
  }
  return read;
}

// The element is tested as well as the name because a calcium ion's atom is also called CA. With
// several alternate CA positions, the first in the file is taken.
const gemmi::Atom* alpha_carbon(const gemmi::Residue& residue) {
  for (const gemmi::Atom& atom : residue.atoms)
    if (atom.name == "CA" && atom.element == gemmi::El::C) return &atom;
  return nullptr;
}

// The built residues: amino acids (UNK among them) with a CA, chain by
// chain in file order, with the fragment each belongs to.
struct Built {
  // Pointers into the model's own chains, valid only while the structure lives unchanged.
  // `figures` runs parallel to this: entry i of both is the same residue.
  std::vector<const gemmi::Residue*> residues;
  std::vector<ResidueJudgement> figures;
  std::vector<std::vector<int>> fragments;  // indices into `residues`
};

// Cuts the chains into fragments by the distance between successive CA atoms, not by residue
// numbers, so a jump in numbering alone does not start a fragment. A new chain does, since
// `previous` starts as null.
Built built_residues(const gemmi::Model& model) {
  Built built;
  for (const gemmi::Chain& chain : model.chains) {
    const gemmi::Atom* previous = nullptr;
    for (const gemmi::Residue& residue : chain.residues) {
      const gemmi::Atom* ca = alpha_carbon(residue);
      // A skipped residue leaves `previous` as it was, so the next distance is measured across the
      // gap.
      if (!ca || !gemmi::find_tabulated_residue(residue.name).is_amino_acid()) continue;
      // Has to come before the index is stored: it makes the fragment that back() then refers to,
      // and no fragment is ever left empty.
      if (!previous || previous->pos.dist(ca->pos) > kFragmentBreak) built.fragments.emplace_back();
      previous = ca;
      built.fragments.back().push_back(int(built.residues.size()));
      built.residues.push_back(&residue);
      ResidueJudgement figures;
      figures.chain = chain.name;
      figures.number = residue.seqid.num.value;
      figures.name = residue.name;
      figures.fragment = int(built.fragments.size()) - 1;
      built.figures.push_back(figures);
    }
  }
  return built;
}

// Aligns each fragment to the sequence as gemmi aligns a chain to its full
// sequence (the sequence as query, gap opening free at the fragment's
// start), and marks the residues that land on their own type.
void place_sequence(const std::string& sequence, Built& built, std::set<int>& covered) {
  std::vector<std::string> names;
  // The alignment compares whole names, so the letters become residue names, one per letter:
  // names[i] is sequence position i + 1.
  for (char letter : sequence) names.emplace_back(gemmi::expand_protein_one_letter(letter));
  const gemmi::AlignmentScoring scoring;
  for (const std::vector<int>& fragment : built.fragments) {
    std::vector<std::string> fragment_names;
    for (int i : fragment) fragment_names.push_back(built.residues[size_t(i)]->name);
    std::vector<bool> free_gap_opening(fragment.size(), false);
    // Relies on the fragment holding at least one residue, which built_residues ensures.
    free_gap_opening[0] = true;
    const gemmi::AlignmentResult alignment =
        gemmi::align_string_sequences(names, fragment_names, free_gap_opening, scoring);
    size_t in_sequence = 0, in_fragment = 0;
    for (const gemmi::AlignmentResult::Item item : alignment.cigar) {
      const char op = item.op();
      for (std::uint32_t k = 0; k < item.len(); ++k) {
        if (op == 'M') {
          ResidueJudgement& residue = built.figures[size_t(fragment[in_fragment])];
          residue.sequence_position = int(in_sequence) + 1;
          // M only says that the two are paired, not that they are equal, so the names are
          // compared here.
          residue.matches = names[in_sequence] == fragment_names[in_fragment];
          if (residue.matches) covered.insert(residue.sequence_position);
        }
        if (op != 'D') ++in_sequence;
        if (op != 'I') ++in_fragment;
      }
    }
  }
}

// Rounds to the nearest whole percent, halves upward, so 199 of 200 gives "100%". `whole` must not
// be zero.
std::string percent(int part, int whole) {
  return std::to_string(int(std::lround(100.0 * part / whole))) + "%";
}

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

// Runs the sequence check before the costly density fit. A failure returns at once, with the
// counts made so far left in the judgement beside the failed status.
ModelJudgement judge_model(const JudgeRequest& request) {
  ModelJudgement judgement;
  ReadModel read = read_model(request.model_path);
  if (!read.status) {
    judgement.status = read.status;
    return judgement;
  }
  Built built;
  // Only the first model counts, the same one the density fit uses. A file with no models falls
  // into the failure below.
  if (!read.structure.models.empty()) built = built_residues(read.structure.models.front());
  if (built.residues.empty()) {
    judgement.status = Status::failure("The model " + request.model_path +
                                       " holds no protein residue with a CA atom, so there is nothing to judge.");
    return judgement;
  }
  judgement.residues = int(built.residues.size());
  judgement.fragments = int(built.fragments.size());
  for (const auto& fragment : built.fragments)
    judgement.longest_fragment = std::max(judgement.longest_fragment, int(fragment.size()));
  judgement.typed_residues = int(std::count_if(built.figures.begin(), built.figures.end(),
                                               [](const ResidueJudgement& r) { return r.name != "UNK"; }));
  if (!request.sequence.empty()) {
    // A set, so that a position reached by several fragments counts once: two fully matched copies
    // of a 100-residue chain give 200 matched residues but 100 covered positions.
    std::set<int> covered;
    place_sequence(request.sequence, built, covered);
    judgement.sequence_length = int(request.sequence.size());
    judgement.covered_positions = int(covered.size());
    judgement.matched_residues = int(std::count_if(built.figures.begin(), built.figures.end(),
                                                   [](const ResidueJudgement& r) { return r.matches; }));
    // A model built only of UNK has no types that could disagree, so finding no match is not a
    // failure there.
    if (judgement.matched_residues == 0 && judgement.typed_residues > 0) {
      judgement.status = Status::failure("The sequence matches none of the " +
                                         std::to_string(judgement.typed_residues) + " residue types of the model " +
                                         request.model_path + ": is it the sequence of this crystal?");
      return judgement;
    }
  }
  // A success without a correlation: the per-residue figures still go out, and `correlated` is not
  // set. Map coefficients go on to the fit because they can supply a resolution themselves.
  if (request.correlation_optional && !request.resolution && !is_map_coefficients(request.map_path)) {
    judgement.per_residue = std::move(built.figures);
    return judgement;
  }
  detail::DensityFit fit = detail::fit_to_density(read.structure, built.residues, request);
  if (!fit.status) {
    judgement.status = fit.status;
    return judgement;
  }
  judgement.correlated = true;
  judgement.correlation = fit.correlation;
  judgement.resolution = fit.resolution;
  judgement.residue_radius = fit.residue_radius;
  // The fit gives one entry per residue in the order passed in, empty where too few grid points
  // had values. That holds only after success, as an exception can cut the list short, so the
  // status is tested first.
  for (size_t i = 0; i < built.figures.size(); ++i) built.figures[i].correlation = fit.per_residue[i];
  judgement.per_residue = std::move(built.figures);
  return judgement;
}

// Reads just the headers, not the reflections. An empty path, another kind of map or an unreadable
// file gives no value rather than an error.
std::optional<double> coefficient_resolution(const std::string& path) {
  if (path.empty() || !is_map_coefficients(path)) return std::nullopt;
  try {
    gemmi::Mtz mtz;
    // The stream only borrows this handle, so the handle has to stay in scope until the headers
    // are read.
    gemmi::fileptr_t file = gemmi::file_open(path.c_str(), "rb");
    gemmi::FileStream stream{file.get()};
    mtz.read_all_headers(stream);
    const double d_min = mtz.resolution_high();
    if (std::isfinite(d_min) && d_min > 0) return d_min;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Does not look at the status, so it suits a judgement that succeeded. An example is "120 residues
// in 3 fragments, longest 80; 100 match the sequence (50% of 200); map-model correlation 0.72".
std::string judgement_summary(const ModelJudgement& j) {
  std::string line = std::to_string(j.residues) + (j.residues == 1 ? " residue" : " residues") + " in " +
                     std::to_string(j.fragments) + (j.fragments == 1 ? " fragment" : " fragments") + ", longest " +
                     std::to_string(j.longest_fragment) + "; ";
  // The test also keeps percent from dividing by zero. The percentage is of sequence positions
  // covered, so it need not equal matched residues over the length.
  if (j.sequence_length > 0)
    line += std::to_string(j.matched_residues) + (j.matched_residues == 1 ? " matches" : " match") +
            " the sequence (" + percent(j.covered_positions, j.sequence_length) + " of " +
            std::to_string(j.sequence_length) + "); ";
  if (!j.correlated) return line + "no map-model correlation without the data's resolution";
  return line + "map-model correlation " + two_decimals(j.correlation);
}

}  // namespace quorbit::crystal
