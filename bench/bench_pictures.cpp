// Benchmark of the map pictures: how long a 256^3 CCP4 map takes from its
// file to the picture the window shows, and to the next picture at another
// centre, with the peak memory. Makes its own maps, deterministically: P 1
// with the whole cell stored, and P 21 21 21 with only its asymmetric unit
// (half of a, half of b), which the reading expands by the symmetry. Each map
// is measured in a child process of its own, several rounds; the fastest
// time of each step and the largest peak resident memory are printed.
//   quorbit_bench_pictures [--size N] [--rounds R] [FOLDER]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gemmi/ccp4.hpp>

#include "bench/child_round.h"
#include "crystal/map_sections.h"
#include "picture/map_picture_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Density of a few hundred seeded blobs over seeded noise, so that the
// statistics and the histogram have the shape of a real map's.
void make_map(const std::string& path, int size, const char* group, bool asymmetric_unit) {
  gemmi::Ccp4<float> map;
  map.grid.set_unit_cell(180, 200, 220, 90, 90, 90);
  map.grid.spacegroup = gemmi::find_spacegroup_by_name(group);
  map.grid.set_size(size, size, size);
  std::mt19937 random(20261217);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (float& value : map.grid.data) value = noise(random);
  std::uniform_real_distribution<double> where(0.0, 1.0);
  for (int blob = 0; blob < 300; ++blob) {
    const gemmi::Fractional centre(where(random), where(random), where(random));
    map.grid.use_points_around<true>(centre, 2.5,
                                     [&](float& value, double d2) { value += float(3.0 * std::exp(-d2)); });
  }
  map.grid.symmetrize_max();
  map.update_ccp4_header(2, true);
  if (asymmetric_unit) {
    gemmi::Box<gemmi::Fractional> box;
    box.extend(gemmi::Fractional(0, 0, 0));
    box.extend(gemmi::Fractional(0.5, 0.5, 1 - 1e-6));
    map.set_extent(box);
  }
  map.write_ccp4_map(path);
}

struct Round {
  double load = 0, picture = 0, sheet = 0, png = 0, second = 0;
  long peak_kib = 0;
  bool ok = false;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One round, as the window and quorbit-prepare --picture do it: read the
// map, cut the picture at the region's centre, draw the sheet, write it;
// then the picture at another centre, as after a click on a section.
Round one_round(const std::string& map_path, const std::string& png_path) {
  Round r;
  quorbit::crystal::MapDensity density;
  auto start = Clock::now();
  const quorbit::Status loaded = density.load(map_path, "");
  r.load = seconds_since(start);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.problem().c_str());
    return r;
  }
  const quorbit::crystal::RegionSettings region;
  start = Clock::now();
  const quorbit::crystal::MapPicture picture = density.picture(region, std::nullopt, 256);
  r.picture = seconds_since(start);
  start = Clock::now();
  const quorbit::picture::RgbImage sheet = quorbit::picture::picture_sheet(picture, 1.4);
  r.sheet = seconds_since(start);
  start = Clock::now();
  const quorbit::Status written = quorbit::picture::write_png(sheet, png_path);
  r.png = seconds_since(start);
  start = Clock::now();
  const std::array<double, 3> elsewhere = density.angstrom({0.2, 0.7, 0.35});
  const quorbit::crystal::MapPicture next = density.picture(region, elsewhere, 256);
  const quorbit::picture::RgbImage next_sheet = quorbit::picture::picture_sheet(next, 1.4);
  r.second = seconds_since(start);
  r.ok = picture.status.ok() && next.status.ok() && written.ok() && next_sheet.width == sheet.width;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

bool measure(const std::string& name, const std::string& map_path, const std::string& png_path, int rounds) {
  Round best;
  best.load = best.picture = best.sheet = best.png = best.second = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const Round r = quorbit::bench::in_child<Round>([&] { return one_round(map_path, png_path); });
    if (!r.ok) {
      std::printf("%s: FAILED\n", name.c_str());
      return false;
    }
    best.load = std::min(best.load, r.load);
    best.picture = std::min(best.picture, r.picture);
    best.sheet = std::min(best.sheet, r.sheet);
    best.png = std::min(best.png, r.png);
    best.second = std::min(best.second, r.second);
    best.peak_kib = std::max(best.peak_kib, r.peak_kib);
  }
  const double first = best.load + best.picture + best.sheet;
  std::printf("%s: load %.3f s, picture %.3f s, sheet %.3f s (together %.3f s); PNG %.3f s; "
              "next picture and sheet %.3f s; peak %.0f MiB\n",
              name.c_str(), best.load, best.picture, best.sheet, first, best.png, best.second,
              best.peak_kib / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 256, rounds = 3;
  std::string folder = "bench-pictures";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc)
      size = std::atoi(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      folder = arg;
  }
  if (size < 8 || size % 4 != 0 || rounds < 1) {
    std::fprintf(stderr, "usage: quorbit_bench_pictures [--size N (a multiple of 4)] [--rounds R] [FOLDER]\n");
    return 2;
  }
  fs::create_directories(folder);
  const std::string p1 = (fs::path(folder) / "p1.ccp4").string();
  const std::string asu = (fs::path(folder) / "p212121_asu.ccp4").string();
  make_map(p1, size, "P 1", false);
  make_map(asu, size, "P 21 21 21", true);
  std::printf("maps: %d^3 grid points in the cell, 180 x 200 x 220 Angstrom; %d rounds, the fastest\n", size,
              rounds);
  const std::string png = (fs::path(folder) / "picture.png").string();
  bool ok = measure("P 1, whole cell", p1, png, rounds);
  ok = measure("P 21 21 21, asymmetric unit", asu, png, rounds) && ok;
  return ok ? 0 : 1;
}
