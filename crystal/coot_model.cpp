// Coot-ready copies, read and written with gemmi.
#include "crystal/coot_model.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>

#include <gemmi/pdb.hpp>
#include <gemmi/to_pdb.hpp>

#include "crystal/residue_records.h"
#include "platform/files.h"

namespace quorbit::crystal {

namespace {

constexpr char kPdbEnding[] = ".pdb";
constexpr char kCootEnding[] = "_coot.pdb";

bool ends_with_case_blind(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[text.size() - ending.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

struct FileText {
  Status status = Status::success();
  std::string bytes;
};

FileText read_whole(const std::string& path) {
  FileText text;
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    text.status = Status::failure("Cannot read " + path + ": " + platform::last_error_text() + ".");
    return text;
  }
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.bytes.append(buffer, got);
  if (std::ferror(file)) text.status = Status::failure("Cannot read " + path + ".");
  std::fclose(file);
  return text;
}

// A chain's residues may come in more than one piece of the file; numbering
// goes on where the chain's last piece left off. The first model's old and
// new numbers are returned for the records that name residues.
ResidueNumbers renumber_residues(gemmi::Structure& structure) {
  ResidueNumbers first_model;
  for (gemmi::Model& model : structure.models) {
    std::map<std::string, int> next_number;
    for (gemmi::Chain& chain : model.chains) {
      int& number = next_number.emplace(chain.name, 1).first->second;
      for (gemmi::Residue& residue : chain.residues) {
        if (&model == &structure.models.front() && residue.seqid.num.has_value())
          first_model.add(chain.name, *residue.seqid.num, residue.seqid.icode, residue.name, number);
        residue.seqid.num = number++;
        residue.seqid.icode = ' ';
      }
    }
  }
  return first_model;
}

// gemmi writes the records that name residues from what it read, with the
// old numbers, or drops them where it cannot find the residues again; they
// are written here from the file's own records instead, just before CRYST1
// where gemmi puts them.
std::string with_residue_records(const std::string& written, const CarriedRecords& carried) {
  std::size_t cryst1 = written.compare(0, 6, "CRYST1") == 0 ? 0 : written.find("\nCRYST1");
  if (cryst1 == std::string::npos) return written;
  if (cryst1 > 0) ++cryst1;
  return written.substr(0, cryst1) + carried.records + written.substr(cryst1);
}

bool has_atoms(const gemmi::Structure& structure) {
  for (const gemmi::Model& model : structure.models)
    for (const gemmi::Chain& chain : model.chains)
      for (const gemmi::Residue& residue : chain.residues)
        if (!residue.atoms.empty()) return true;
  return false;
}

std::string file_name(const std::string& path) {
  return std::filesystem::u8path(path).filename().u8string();
}

Status refused(const std::string& path, const std::string& why) {
  return Status::failure("No Coot-ready copy of " + file_name(path) + ": " + why + ".");
}

// gemmi's messages quote the offending line after a line break.
std::string first_line(const std::string& message) { return message.substr(0, message.find('\n')); }

}  // namespace

std::string coot_ready_name(const std::string& pdb_name) {
  if (ends_with_case_blind(pdb_name, kPdbEnding))
    return pdb_name.substr(0, pdb_name.size() - (sizeof kPdbEnding - 1)) + kCootEnding;
  return pdb_name + kCootEnding;
}

bool is_coot_ready_name(const std::string& name) { return ends_with_case_blind(name, kCootEnding); }

bool ends_with_end_record(const std::string& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) return false;
  // The last line is all that counts; a record has at most 80 characters.
  char tail[128];
  std::size_t got = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    const long start = size > static_cast<long>(sizeof tail) ? size - static_cast<long>(sizeof tail) : 0;
    if (size >= 0 && std::fseek(file, start, SEEK_SET) == 0) got = std::fread(tail, 1, sizeof tail, file);
  }
  std::fclose(file);
  std::string text(tail, got);
  if (text.empty() || text.back() != '\n') return false;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  const std::size_t line_start = text.rfind('\n');
  return text.substr(line_start == std::string::npos ? 0 : line_start + 1) == "END";
}

Status write_coot_ready(const std::string& pdb_path, const std::string& copy_path,
                        const CellSymmetry& symmetry) {
  const std::string group = space_group_name(symmetry.space_group_number);
  if (group.empty())
    return refused(pdb_path, "the map's space group number " +
                                 std::to_string(symmetry.space_group_number) +
                                 " names no space group");
  FileText text = read_whole(pdb_path);
  if (!text.status) return text.status;
  // gemmi reads a record cut inside its coordinates as a shorter number, so
  // a file cut short must be caught before it is read.
  if (text.bytes.empty()) return refused(pdb_path, "the file is empty");
  if (text.bytes.back() != '\n')
    return refused(pdb_path, "it ends in the middle of a line, as a file does whose writing stopped");

  std::ostringstream written;
  std::string copy_text;
  try {
    gemmi::Structure structure =
        gemmi::read_pdb_from_memory(text.bytes.data(), text.bytes.size(), pdb_path);
    if (!has_atoms(structure)) return refused(pdb_path, "it holds no atoms");
    const std::array<double, 6>& c = symmetry.cell;
    structure.cell.set(c[0], c[1], c[2], c[3], c[4], c[5]);
    structure.spacegroup_hm = group;
    const CarriedRecords carried = carry_residue_records(text.bytes, renumber_residues(structure));
    if (!carried.remarks.empty()) structure.raw_remarks.push_back(carried.remarks);
    structure.helices.clear();
    structure.sheets.clear();
    gemmi::PdbWriteOptions options;
    options.ssbond_records = false;
    options.link_records = false;
    options.cispep_records = false;
    gemmi::write_pdb(structure, written, options);
    copy_text = with_residue_records(written.str(), carried);
  } catch (const std::exception& error) {
    return refused(pdb_path, std::string("it cannot be read as PDB (") + first_line(error.what()) + ")");
  }
  return platform::write_text_file(copy_path, copy_text);
}

}  // namespace quorbit::crystal
