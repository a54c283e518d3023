// Coot-ready copies of the model builder's PDB files: the map's cell and
// space group in a CRYST1 record, and the residues numbered 1, 2, 3, ...
// within each chain, so a model viewer draws the chains and their symmetry
// mates without any other tool.
#pragma once

#include <string>

#include "crystal/cell_symmetry.h"
#include "platform/status.h"

namespace quorbit::crystal {

// "run1_trace.pdb" -> "run1_trace_coot.pdb"; a name without the ".pdb"
// ending just gets "_coot.pdb" added.
std::string coot_ready_name(const std::string& pdb_name);

// True for a name this module gives its copies, which are never copied again.
bool is_coot_ready_name(const std::string& name);

// True when the file at `path` ends with an END record and its line break:
// the last record of a whole PDB file, which a program that is still
// writing the file has not reached. False too when it cannot be read.
bool ends_with_end_record(const std::string& path);

// Reads the PDB file at `pdb_path` and writes its Coot-ready copy to
// `copy_path`: the CRYST1 record says `symmetry`, residue numbers run from 1
// in file order within each chain of each model (a chain identifier met
// again later in the file goes on counting; insertion codes are dropped),
// the HELIX, SHEET, SSBOND, LINK and CISPEP records name the residues by
// their new numbers (a record that names a residue the model does not have
// is left out, with a REMARK 999 that quotes it), and everything else is as
// gemmi reads and writes it. A file that does not
// end with a line break (a run that stopped while writing it), that cannot
// be read as PDB or holds no atoms is refused, and nothing is written.
Status write_coot_ready(const std::string& pdb_path, const std::string& copy_path,
                        const CellSymmetry& symmetry);

}  // namespace quorbit::crystal
