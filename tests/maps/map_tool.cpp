// A command for the interoperability checks: runs one map step on named
// files, so that scripts can hand its output to other programs' readers.
//   map_tool convert IN.ccp4 OUT.map     map_tool normalise IN.map OUT.map
#include <cstdio>
#include <cstring>

#include "maps/ccp4_map.h"
#include "maps/normaliser.h"

int main(int argc, char** argv) {
  using namespace quorbit::maps;
  if (argc != 4) {
    std::fprintf(stderr, "usage: map_tool convert|normalise INPUT OUTPUT\n");
    return 2;
  }
  quorbit::Status status = quorbit::Status::success();
  if (std::strcmp(argv[1], "convert") == 0) {
    status = convert_ccp4_to_xplor(argv[2], argv[3]).status;
  } else {
    Normalisation n = normalise_xplor_map(argv[2], argv[3]);
    status = n.status;
    if (status) std::printf("%s %.9g %.9g\n", n.written ? "written" : "unchanged", n.statistics.mean, n.statistics.sd);
  }
  if (!status) std::fprintf(stderr, "%s\n", status.problem().c_str());
  return status ? 0 : 1;
}
