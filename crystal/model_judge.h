// The figures a built model is judged by: how much of the chain was built
// and in how many pieces, how much of it carries the sequence, and how well
// it fits the density of the map it was built into (the map-model
// correlation, overall and per residue).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace quorbit::crystal {

// A chain breaks where consecutive CA atoms lie further apart than this.
inline constexpr double kFragmentBreak = 4.2;  // Angstrom
// Residues whose correlation is below this are worth a look.
inline constexpr double kPoorFit = 0.5;
// The resolutions a map may be judged at, Angstrom.
inline constexpr double kLeastResolution = 0.5;
inline constexpr double kGreatestResolution = 20.0;

struct JudgeRequest {
  std::string model_path;  // PDB or mmCIF
  std::string map_path;    // CCP4, X-PLOR or map coefficients (MTZ)
  std::string columns;     // the MTZ's amplitude and phase pair, "F,PHI"; empty: the usual one
  // The sequence in one-letter codes, cleaned; empty: no sequence figures.
  std::string sequence;
  // The data's resolution. Map coefficients give their own; a map needs it.
  std::optional<double> resolution;
  // The space group of a map that gives none (X-PLOR): the one the run's
  // chosen map has. Unset: the model's own CRYST1, else P 1.
  std::optional<int> space_group_number;
  // True: with no resolution known, the other figures are still given,
  // without the correlation, rather than refused.
  bool correlation_optional = false;
};

struct ResidueJudgement {
  std::string chain;
  int number = 0;      // as the file numbers it
  std::string name;    // "ALA", "UNK"
  int fragment = 0;    // 0 for the first fragment
  // 1-based place in the sequence that its fragment's alignment gives it;
  // 0 when there is no sequence or it falls in a gap of the alignment.
  int sequence_position = 0;
  bool matches = false;  // the sequence has this residue type there
  // Over the grid points near its atoms; unset where the map gives no value.
  std::optional<double> correlation;
};

struct ModelJudgement {
  Status status = Status::success();
  int residues = 0;           // protein residues with a CA
  int fragments = 0;
  int longest_fragment = 0;
  int typed_residues = 0;     // not UNK
  int sequence_length = 0;    // 0: no sequence given
  int matched_residues = 0;   // the same type as the sequence where aligned
  int covered_positions = 0;  // places of the sequence that a matching residue holds
  bool correlated = false;    // the correlation figures were calculated
  double correlation = 0;     // inside the model's mask
  double resolution = 0;      // Angstrom, that of the calculated density
  double residue_radius = 0;  // Angstrom around each atom, for the residues' figures
  std::vector<ResidueJudgement> per_residue;  // in file order
};

// Judges the model against the map and sequence. A model with no protein
// residues, a model whose cell is not the map's, one far from the map, a
// sequence that matches none of its typed residues, or a map with no
// resolution is refused with one sentence.
ModelJudgement judge_model(const JudgeRequest& request);

// The high resolution limit that map coefficients (an MTZ file) carry in
// their headers; unset for anything else or a file that cannot be read.
std::optional<double> coefficient_resolution(const std::string& path);

// "212 residues in 7 fragments, longest 58; 180 match the sequence (58% of
// 312); map-model correlation 0.71"; the sequence part only with a sequence,
// and "no map-model correlation without the data's resolution" in place of
// the last part when it was not calculated.
std::string judgement_summary(const ModelJudgement& judgement);

}  // namespace quorbit::crystal
