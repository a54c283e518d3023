// --judge of quorbit-prepare. The JSON is written with nlohmann's json
// (Debian nlohmann-json3-dev, header-only).
#include "app/cli/judge_command.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "run/sequence.h"

namespace quorbit::cli {
namespace {

// Problems go to standard error, which keeps standard output clean for a script that reads the
// JSON.
int fail(const std::string& problem) {
  std::cerr << "quorbit-prepare: " << problem << "\n";
  return 1;
}

// The sequence as --sequence gives it ("-": standard input), cleaned as the
// window cleans a paste.
run::SequenceText cleaned_sequence(const std::string& source) {
  run::SequenceText sequence;
  // Standard input is read but left open, as it is not this function's to close; the file opened
  // in the other branch is closed here. Both branches leave any reading problem in
  // `sequence.status` for the check below.
  if (source == "-") {
    sequence = run::read_sequence_text(stdin, "The sequence on standard input");
  } else if (std::FILE* file = platform::open_file(source, "rb")) {
    sequence = run::read_sequence_text(file, "The sequence file " + source);
    std::fclose(file);
  } else {
    sequence.status = Status::failure("Cannot read the sequence file " + source + ": " +
                                      platform::last_error_text() + ".");
  }
  if (!sequence.status) return sequence;
  // Cleaning comes before the check, which takes the cleaned text. The result replaces the status,
  // so callers have one place to look whether the reading or the check failed.
  sequence.text = run::clean_sequence(sequence.text);
  sequence.status = run::check_cleaned_sequence(sequence.text);
  return sequence;
}


// Figures are rounded to what they mean (correlations to 3 decimals); the
// division gives the double nearest the decimal, which prints as such.
double rounded(double value, double per_unit) { return std::round(value * per_unit) / per_unit; }

}  // namespace

// Builds the whole object first and turns it into text at the end. A figure that cannot be given
// is written as null and its key stays, so a script finds the same keys in each judgement and can
// tell "not known" from 0.
std::string judgement_json(const crystal::ModelJudgement& j) {
  const bool sequence = j.sequence_length > 0;
  // The ordered kind keeps keys in the order they are added here; nlohmann's plain json would sort
  // them by name.
  nlohmann::ordered_json out;
  out["residues"] = j.residues;
  out["fragments"] = j.fragments;
  out["longest_fragment"] = j.longest_fragment;
  out["typed_residues"] = j.typed_residues;
  // A default-made json value is null. Without a sequence, 0 matched residues would read as a bad
  // model, although nothing was compared.
  out["matched_residues"] = sequence ? nlohmann::ordered_json(j.matched_residues) : nlohmann::ordered_json();
  out["sequence_length"] = sequence ? nlohmann::ordered_json(j.sequence_length) : nlohmann::ordered_json();
  // `sequence` also guards the division, as it holds only for a length above 0. With 37 of 120
  // positions covered, 0.30833 is rounded to 0.308.
  out["sequence_coverage"] =
      sequence ? nlohmann::ordered_json(rounded(double(j.covered_positions) / j.sequence_length, 1000))
               : nlohmann::ordered_json();
  out["correlation"] = rounded(j.correlation, 1000);
  out["resolution"] = rounded(j.resolution, 100);
  out["residue_mask_radius"] = rounded(j.residue_radius, 100);
  nlohmann::ordered_json residues = nlohmann::ordered_json::array();
  for (const crystal::ResidueJudgement& r : j.per_residue) {
    nlohmann::ordered_json residue;
    residue["chain"] = r.chain;
    residue["number"] = r.number;
    residue["name"] = r.name;
    // Fragments are counted from 0 in the judgement and from 1 in the JSON.
    residue["fragment"] = r.fragment + 1;
    // Positions in the sequence count from 1, so 0 or less means that the residue has no place in
    // it and is written as null.
    residue["sequence_position"] =
        r.sequence_position > 0 ? nlohmann::ordered_json(r.sequence_position) : nlohmann::ordered_json();
    residue["matches_sequence"] = sequence ? nlohmann::ordered_json(r.matches) : nlohmann::ordered_json();
    // A residue may have no correlation at all. The optional is tested before it is read, and null
    // is written in its place.
    residue["correlation"] =
        r.correlation ? nlohmann::ordered_json(rounded(*r.correlation, 1000)) : nlohmann::ordered_json();
    residues.push_back(std::move(residue));
  }
  out["per_residue"] = std::move(residues);
  // Names from a file may hold any byte: bytes that are not UTF-8 are replaced.
  return out.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Reads the sequence before the model is judged, so a bad sequence ends the command before that
// work starts. Nothing reaches standard output until the judgement has succeeded.
int judge_command(const PrepareOptions& options) {
  crystal::JudgeRequest request;
  request.model_path = options.judge_model;
  request.map_path = options.map_path;
  request.columns = options.region.columns;
  request.resolution = options.resolution;
  // Without a sequence source the request keeps its default sequence and the model is judged all
  // the same.
  if (!options.sequence_source.empty()) {
    const run::SequenceText sequence = cleaned_sequence(options.sequence_source);
    if (!sequence.status) return fail(sequence.status.problem());
    request.sequence = sequence.text;
  }
  const crystal::ModelJudgement judgement = crystal::judge_model(request);
  if (!judgement.status) return fail(judgement.status.problem());
  if (options.json) {
    std::cout << judgement_json(judgement) << std::flush;
    return 0;
  }
  // Counts residues whose correlation lies under kPoorFit. One without a correlation is not
  // counted as poor but is still part of the total in the line below, so "3 of 100" does not
  // promise that the other 97 were measured.
  int poor = 0;
  for (const crystal::ResidueJudgement& r : judgement.per_residue)
    if (r.correlation && *r.correlation < crystal::kPoorFit) ++poor;
  // snprintf cuts a longer text to this size, ending it properly, so a changed sentence must still
  // fit in 199 characters.
  char detail[200];
  std::snprintf(detail, sizeof detail,
                "Density calculated at %.2f Angstrom; per residue within %.1f Angstrom of its atoms, "
                "%d of %d below %.1f.",
                judgement.resolution, judgement.residue_radius, poor, judgement.residues, crystal::kPoorFit);
  std::cout << crystal::judgement_summary(judgement) << "\n" << detail << "\n" << std::flush;
  return 0;
}

}  // namespace quorbit::cli
