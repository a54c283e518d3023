// HELIX, SHEET, SSBOND, LINK and CISPEP records renumbered in their own
// columns, the rest of each record as it was.
#include "crystal/residue_records.h"

#include <cstdio>
#include <cstdlib>

namespace quorbit::crystal {

namespace {

// Where a record names a residue: the first column (counted from 1, as
// the format's tables do) of its residue name, chain identifier, sequence
// number and insertion code.
struct ResidueField {
  int name;
  int chain;
  int number;
  int insertion_code;
};

struct RecordKind {
  const char* record;  // the record name, blank-padded to six characters
  std::vector<ResidueField> residues;
};

const RecordKind kKinds[] = {
    {"HELIX ", {{16, 20, 22, 26}, {28, 32, 34, 38}}},
    // The two residues of the strand, then those of its hydrogen bond to
    // the strand before it, when given.
    {"SHEET ", {{18, 22, 23, 27}, {29, 33, 34, 38}, {46, 50, 51, 55}, {61, 65, 66, 70}}},
    {"SSBOND", {{12, 16, 18, 22}, {26, 30, 32, 36}}},
    {"LINK  ", {{18, 22, 23, 27}, {48, 52, 53, 57}}},
    {"LINKR ", {{18, 22, 23, 27}, {48, 52, 53, 57}}},
    {"CISPEP", {{12, 16, 18, 22}, {26, 30, 32, 36}}},
};

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Characters `first` to `last` (counted from 1) of an 80-column line.
std::string columns(const std::string& line, int first, int last) {
  return line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// Renumbers one residue of `line` in place. False when the residue is not
// one of the model's; true too for a field left blank (a strand with no
// hydrogen bond given), which names nothing.
bool renumber(std::string& line, const ResidueField& field, const ResidueNumbers& numbers) {
  const std::string number_text = trimmed(columns(line, field.number, field.number + 3));
  const std::string name = trimmed(columns(line, field.name, field.name + 2));
  if (number_text.empty() && name.empty()) return true;
  char* end = nullptr;
  const long old_number = std::strtol(number_text.c_str(), &end, 10);
  if (number_text.empty() || *end != '\0') return false;
  // The chain may take the column before the format's own, as gemmi reads it.
  const std::string chain = trimmed(columns(line, field.chain - 1, field.chain));
  const int number = numbers.new_number(chain, static_cast<int>(old_number),
                                        line[static_cast<std::size_t>(field.insertion_code - 1)], name);
  if (number <= 0 || number > 9999) return false;
  char text[8];
  std::snprintf(text, sizeof text, "%4d", number);
  line.replace(static_cast<std::size_t>(field.number - 1), 4, text);
  line[static_cast<std::size_t>(field.insertion_code - 1)] = ' ';
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string padded(std::string line) {
  line.resize(80, ' ');
  return line + "\n";
}

}  // namespace

void ResidueNumbers::add(const std::string& chain, int old_number, char insertion_code,
                         const std::string& residue_name, int new_number) {
  const auto [place, added] = numbers_.emplace(Key{chain, old_number, insertion_code, residue_name}, new_number);
  if (!added && place->second != new_number) place->second = 0;
}

int ResidueNumbers::new_number(const std::string& chain, int old_number, char insertion_code,
                               const std::string& residue_name) const {
  const auto found = numbers_.find(Key{chain, old_number, insertion_code, residue_name});
  return found == numbers_.end() ? 0 : found->second;
}

CarriedRecords carry_residue_records(const std::string& pdb_text, const ResidueNumbers& numbers) {
  CarriedRecords carried;
  const std::vector<std::string> lines = lines_of(pdb_text);
  for (const RecordKind& kind : kKinds) {
    const std::string record = kind.record;
    for (const std::string& original : lines) {
      if (trimmed(original) == "END") break;  // as a reader stops there
      std::string line = original;
      line.resize(80, ' ');
      if (line.compare(0, 6, record) != 0) continue;
      bool known = true;
      for (const ResidueField& field : kind.residues) known = renumber(line, field, numbers) && known;
      if (known) {
        carried.records += padded(line);
      } else {
        if (carried.remarks.empty())
          carried.remarks += padded("REMARK 999 LEFT OUT, AS THEY NAME RESIDUES THAT ARE NOT IN THE MODEL:");
        carried.remarks += padded("REMARK 999 " + original);
      }
    }
  }
  return carried;
}

}  // namespace quorbit::crystal
