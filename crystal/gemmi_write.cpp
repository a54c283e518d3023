// gemmi's PDB and MTZ writers are header-only with its definitions behind a macro:
// they are compiled here, once for the whole program.
#define GEMMI_WRITE_IMPLEMENTATION
#include <gemmi/to_pdb.hpp>
#include <gemmi/mtz.hpp>
