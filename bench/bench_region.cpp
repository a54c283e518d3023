// Benchmark of the region step: map coefficients to a region map around a
// model, against the two-step path a user takes without it (gemmi sf2map
// --mapmask --margin, then the CCP4 map steps of Prepare Files). Makes its
// own data set, deterministically: P 21 21 21, cell 100 x 120 x 140
// Angstrom, reflections to 2.0 Angstrom with amplitudes and phases from a
// seeded generator, and a model of 343 atoms on a 30 Angstrom lattice block.
// Each path runs in a child process of its own (the gemmi program in a
// grandchild), several rounds taking turns; the fastest wall time and the
// largest peak resident memory of each are printed, with their ratio.
//   quorbit_bench_region [--rounds R] [FOLDER]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gemmi/mtz.hpp>
#include <gemmi/symmetry.hpp>

#include "bench/child_round.h"
#include "crystal/region.h"
#include "maps/map_handlers.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDMin = 2.0;
constexpr double kBorder = 38.0;

void make_coefficients(const std::string& path) {
  gemmi::Mtz mtz(true);
  mtz.spacegroup = gemmi::find_spacegroup_by_name("P 21 21 21");
  mtz.cell.set(100, 120, 140, 90, 90, 90);
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("bench").cell = mtz.cell;
  mtz.add_column("FWT", 'F', -1, -1, false);
  mtz.add_column("PHWT", 'P', -1, -1, false);
  const gemmi::ReciprocalAsu asu(mtz.spacegroup);
  const gemmi::GroupOps ops = mtz.spacegroup->operations();
  std::mt19937 random(20261217);
  std::uniform_real_distribution<float> amplitude(10.0f, 1000.0f), phase(0.0f, 360.0f);
  std::vector<float> rows;
  const int most[3] = {int(100 / kDMin), int(120 / kDMin), int(140 / kDMin)};
  for (int h = -most[0]; h <= most[0]; ++h)
    for (int k = -most[1]; k <= most[1]; ++k)
      for (int l = -most[2]; l <= most[2]; ++l) {
        const gemmi::Miller hkl{{h, k, l}};
        if (!asu.is_in(hkl) || ops.is_systematically_absent(hkl) || (h == 0 && k == 0 && l == 0) ||
            mtz.cell.calculate_1_d2(hkl) > 1.0 / (kDMin * kDMin))
          continue;
        rows.insert(rows.end(), {float(h), float(k), float(l), amplitude(random), phase(random)});
      }
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  mtz.write_to_file(path);
  std::printf("data set: %d reflections to %.1f Angstrom, P 21 21 21, cell 100 x 120 x 140\n", mtz.nreflections,
              kDMin);
}

void make_model(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "CRYST1  100.000  120.000  140.000  90.00  90.00  90.00 P 21 21 21\n");
  int serial = 1;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      for (int k = 0; k < 7; ++k, ++serial)
        std::fprintf(f, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n", serial, serial,
                     35.0 + 5 * i, 45.0 + 5 * j, 55.0 + 5 * k);
  std::fprintf(f, "END\n");
  std::fclose(f);
}

struct Measure {
  double seconds = 0;
  long peak_kib = 0;  // the largest of the process and the programs it waited for
  bool ok = false;
};

// One path timed in the process it runs in, and the peak memory of it and
// of the programs it waited for.
Measure measured(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  Measure m;
  m.ok = work();
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  m.peak_kib = std::max(self.ru_maxrss, children.ru_maxrss);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string folder = "bench-region";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      folder = arg;
  }
  fs::create_directories(folder);
  const std::string mtz = (fs::path(folder) / "bench.mtz").string();
  const std::string model = (fs::path(folder) / "model.pdb").string();
  make_coefficients(mtz);
  make_model(model);

  quorbit::crystal::RegionSettings region;
  region.kind = quorbit::crystal::RegionKind::around;
  region.model_path = model;
  region.border = kBorder;
  const auto quorbit_step = [&] {
    std::string name;
    const quorbit::Status made = quorbit::crystal::region_map_steps(mtz, region, folder, "quorbit", name);
    if (!made) std::fprintf(stderr, "%s\n", made.problem().c_str());
    return made.ok();
  };
  const std::string boxed = (fs::path(folder) / "mapmask.ccp4").string();
  const std::string sf2map = "gemmi sf2map --sample=3 --mapmask='" + model + "' --margin=38 '" + mtz + "' '" +
                             boxed + "'";
  const auto two_steps = [&] {
    if (std::system(sf2map.c_str()) != 0) return false;
    std::string map_path = boxed, name = "mapmask.ccp4";
    const quorbit::Status converted = quorbit::maps::ccp4_map_steps(map_path, folder, "gemmi", name);
    if (!converted) std::fprintf(stderr, "%s\n", converted.problem().c_str());
    return converted.ok();
  };
  const std::function<bool()> paths[2] = {quorbit_step, two_steps};
  Measure best_one, best_two;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool one_first = round % 2 == 0;
      const bool one = (turn == 0) == one_first;
      const Measure m = quorbit::bench::in_child<Measure>([&] { return measured(paths[one ? 0 : 1]); });
      if (!m.ok) {
        std::fprintf(stderr, "the %s failed\n", one ? "region step" : "two-step path");
        return 1;
      }
      Measure& best = one ? best_one : best_two;
      if (!best.ok || m.seconds < best.seconds) best.seconds = m.seconds;
      best.peak_kib = std::max(best.peak_kib, m.peak_kib);
      best.ok = true;
    }
  }
  std::printf("region step (MTZ to region map, normalised):      %7.2f s  peak %7.1f MiB\n", best_one.seconds,
              best_one.peak_kib / 1024.0);
  std::printf("gemmi sf2map --mapmask --margin 38 + CCP4 steps:  %7.2f s  peak %7.1f MiB\n", best_two.seconds,
              best_two.peak_kib / 1024.0);
  std::printf("ratio (target <= 1.0): %.2f\n", best_one.seconds / best_two.seconds);
  return 0;
}
