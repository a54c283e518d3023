// The records of a PDB file that name residues by number outside the atoms
// (HELIX, SHEET, SSBOND, LINK, CISPEP), carried over to a copy whose
// residues are numbered anew. Plain text work on the fixed PDB columns.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace quorbit::crystal {

// Each residue's old name for it (chain, number, insertion code, residue
// name) and its new number. A name given to two residues names neither.
class ResidueNumbers {
 public:
  void add(const std::string& chain, int old_number, char insertion_code, const std::string& residue_name,
           int new_number);
  // The new number; 0 when the name names no residue, or more than one.
  int new_number(const std::string& chain, int old_number, char insertion_code,
                 const std::string& residue_name) const;

 private:
  using Key = std::tuple<std::string, int, char, std::string>;
  std::map<Key, int> numbers_;  // 0: more than one residue
};

struct CarriedRecords {
  // The records that name only residues of the model, with their new
  // numbers and no insertion codes, in the order HELIX, SHEET, SSBOND,
  // LINK, CISPEP (each as the file had them), each line 80 characters and
  // a line break.
  std::string records;
  // A REMARK for each record left out because a residue it names is not in
  // the model, the same way, or empty when none was.
  std::string remarks;
};

CarriedRecords carry_residue_records(const std::string& pdb_text, const ResidueNumbers& numbers);

}  // namespace quorbit::crystal
