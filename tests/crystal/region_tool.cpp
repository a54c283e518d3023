// Writes a region map the way Prepare Files makes it, for the oracle checks:
//   region_tool MAP OUT stored|cell|around [--model FILE] [--centre X,Y,Z]
//               [--border A] [--columns F,PHI[,W]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crystal/region.h"

int main(int argc, char** argv) {
  using namespace quorbit::crystal;
  if (argc < 4) {
    std::fprintf(stderr, "usage: region_tool MAP OUT stored|cell|around [options]\n");
    return 2;
  }
  RegionSettings region;
  const std::string kind = argv[3];
  region.kind = kind == "cell" ? RegionKind::cell : kind == "around" ? RegionKind::around : RegionKind::stored;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--model") region.model_path = value;
    if (option == "--border") region.border = std::atof(value.c_str());
    if (option == "--columns") region.columns = value;
    if (option == "--centre") {
      std::array<double, 3> c{};
      if (std::sscanf(value.c_str(), "%lf,%lf,%lf", &c[0], &c[1], &c[2]) != 3) return 2;
      region.centre = c;
    }
  }
  const quorbit::Status written = write_region_map(argv[1], region, argv[2]);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.problem().c_str());
    return 1;
  }
  return 0;
}
