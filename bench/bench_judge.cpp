// Benchmark of the model judge beside cctbx's map-model correlation on the
// same inputs. Makes its own data set, deterministically: P 21 21 21, cell
// 100 x 120 x 140 Angstrom, a model of 300 residues (15 ideal helices of
// 20), and a CCP4 map of the whole cell holding the density of a disturbed
// copy of the model to 2.0 Angstrom (atoms moved by up to 0.8 Angstrom, B
// factors from 10 to 60, seeded), on a grid of about d/3. Each side runs in
// a child process of its own (cctbx's Python in a grandchild), several
// rounds taking turns; the fastest wall time and the largest peak resident
// memory of each are printed, with cctbx's own time from reading the files
// to its figures, and the ratios.
//   quorbit_bench_judge [--rounds R] [FOLDER]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <gemmi/ccp4.hpp>
#include <gemmi/dencalc.hpp>
#include <gemmi/fourier.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/pdb.hpp>

#include "bench/child_round.h"
#include "crystal/model_judge.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDMin = 2.0;
constexpr char kCryst1[] = "CRYST1  100.000  120.000  140.000  90.00  90.00  90.00 P 21 21 21";

// 15 helices of 20 residues, on a 3 x 5 lattice across a and b at two
// heights, standing along c.
std::string model_text(std::mt19937* disturb) {
  struct Place { const char* atom; double radius, degrees, height; };
  static const Place places[] = {{"N", 1.55, -28, -0.85}, {"CA", 2.30, 0, 0}, {"C", 1.65, 28, 0.85},
                                 {"O", 1.80, 35, 2.00},   {"CB", 3.30, -5, -0.90}};
  static const char* names[] = {"ALA", "GLU", "LYS", "LEU", "ARG", "ASP", "SER", "VAL", "ILE", "THR"};
  std::uniform_real_distribution<double> move(-0.8, 0.8), b(10, 60);
  std::string text = std::string(kCryst1) + "\n";
  char line[100];
  int serial = 1;
  for (int h = 0; h < 15; ++h) {
    const double x0 = 12 + 14.0 * (h % 3), y0 = 10 + 12.0 * (h / 3), z0 = 8 + 40.0 * (h % 2);
    const char chain = char('A' + h);
    for (int i = 0; i < 20; ++i)
      for (const Place& p : places) {
        const double angle = (100.0 * i + p.degrees) * gemmi::pi() / 180.0;
        double x = x0 + p.radius * std::cos(angle), y = y0 + p.radius * std::sin(angle), z = z0 + 1.5 * i + p.height;
        double bf = 20;
        if (disturb) x += move(*disturb), y += move(*disturb), z += move(*disturb), bf = b(*disturb);
        std::snprintf(line, sizeof line, "ATOM  %5d  %-3s %3s %c%4d    %8.3f%8.3f%8.3f  1.00%6.2f           %c\n",
                      serial++, p.atom, names[i % 10], chain, i + 1, x, y, z, bf, p.atom[0]);
        text += line;
      }
  }
  return text + "END\n";
}

void make_map(const std::string& path) {
  std::mt19937 disturb(26);
  gemmi::Structure st = gemmi::read_pdb_string(model_text(&disturb), "disturbed");
  gemmi::DensityCalculator<gemmi::IT92<double>, float> calculator;
  calculator.d_min = kDMin;
  calculator.set_grid_cell_and_spacegroup(st);
  calculator.set_refmac_compatible_blur(st.models[0]);
  calculator.put_model_density_on_grid(st.models[0]);
  const std::array<int, 3> size{calculator.grid.nu, calculator.grid.nv, calculator.grid.nw};
  gemmi::FPhiGrid<float> coefficients = gemmi::transform_map_to_f_phi(calculator.grid, true);
  gemmi::Ccp4<float> map;
  map.grid = gemmi::transform_f_phi_to_map<float>(coefficients.prepare_asu_data(kDMin, calculator.blur), size, 0, true);
  map.update_ccp4_header(2);
  map.write_ccp4_map(path);
  std::printf("map: %d x %d x %d grid points over the cell\n", size[0], size[1], size[2]);
}

struct Measure {
  double seconds = 0;
  double own_seconds = 0;  // cctbx's: from reading the files to the figures
  double correlation = 0;
  long peak_kib = 0;       // the largest of the process and the programs it waited for
  bool ok = false;
};

// Runs `work` in a child process of its own and measures it there.
Measure measured(const std::function<bool(Measure&)>& work) {
  return quorbit::bench::in_child<Measure>([&] {
    const auto start = std::chrono::steady_clock::now();
    Measure m;
    m.ok = work(m);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    m.peak_kib = std::max(self.ru_maxrss, children.ru_maxrss);
    return m;
  });
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string folder = "bench-judge";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      folder = arg;
  }
  fs::create_directories(folder);
  const std::string model = (fs::path(folder) / "model.pdb").string();
  const std::string map = (fs::path(folder) / "map.ccp4").string();
  std::ofstream(model) << model_text(nullptr);
  make_map(map);

  quorbit::crystal::JudgeRequest request;
  request.model_path = model;
  request.map_path = map;
  request.resolution = kDMin;
  const auto judge = [&](Measure& m) {
    const quorbit::crystal::ModelJudgement j = quorbit::crystal::judge_model(request);
    if (!j.status) std::fprintf(stderr, "%s\n", j.status.problem().c_str());
    m.correlation = j.correlation;
    return j.status.ok() && j.residues == 300;
  };
  const std::string script = (fs::path(QUORBIT_SOURCE_DIR) / "bench" / "judge_cctbx.py").string();
  const std::string output = (fs::path(folder) / "cctbx.txt").string();
  const std::string command = "/usr/bin/python3 '" + script + "' '" + model + "' '" + map + "' 2.0 3.0 > '" +
                              output + "'";
  const auto cctbx = [&](Measure& m) {
    if (std::system(command.c_str()) != 0) return false;
    int residues = 0;
    std::FILE* file = std::fopen(output.c_str(), "r");
    const bool read = file && std::fscanf(file, "%lf %lf %d", &m.own_seconds, &m.correlation, &residues) == 3;
    if (file) std::fclose(file);
    return read && residues == 300;
  };
  Measure best_judge, best_cctbx;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool judge_turn = (turn == 0) == (round % 2 == 0);
      const Measure m = measured(judge_turn ? std::function<bool(Measure&)>(judge) : std::function<bool(Measure&)>(cctbx));
      if (!m.ok) {
        std::fprintf(stderr, "%s failed\n", judge_turn ? "the judge" : "cctbx's map_model_cc");
        return 1;
      }
      Measure& best = judge_turn ? best_judge : best_cctbx;
      if (!best.ok || m.seconds < best.seconds) {
        best.seconds = m.seconds;
        best.own_seconds = m.own_seconds;
      }
      best.correlation = m.correlation;
      best.peak_kib = std::max(best.peak_kib, m.peak_kib);
      best.ok = true;
    }
  }
  std::printf("judge (300 residues, 2.0 A, whole cell):  %6.2f s  peak %7.1f MiB  correlation %.4f\n",
              best_judge.seconds, best_judge.peak_kib / 1024.0, best_judge.correlation);
  std::printf("cctbx map_model_cc (CC_mask, per residue): %6.2f s  peak %7.1f MiB  CC_mask %.4f (%.2f s from "
              "reading the files, without Python's start)\n",
              best_cctbx.seconds, best_cctbx.peak_kib / 1024.0, best_cctbx.correlation, best_cctbx.own_seconds);
  std::printf("ratio judge / cctbx (target <= 0.10): %.3f of the whole run, %.3f of its own time\n",
              best_judge.seconds / best_cctbx.seconds, best_judge.seconds / best_cctbx.own_seconds);
  return 0;
}
