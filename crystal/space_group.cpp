// Space group numbers and symbols, from gemmi's table.
#include "crystal/cell_symmetry.h"

#include <gemmi/symmetry.hpp>

namespace quorbit::crystal {

std::string space_group_name(int number) {
  // gemmi lists several settings under some numbers; the first is the
  // standard one, which is what a map's header number means.
  const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_number(number);
  return group ? group->hm : std::string();
}

}  // namespace quorbit::crystal
