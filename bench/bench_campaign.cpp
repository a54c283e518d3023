// A campaign of 100 runs of one 128^3 CCP4 map, 10 cut-offs times 10
// regions (boxes around ten centres), prepared and submitted: Quorbit's own
// time and peak memory per run, and the disk the shared maps take against
// 100 copies of them.
//
//   quorbit_bench_campaign [--size N] [--on local|slurm|template:FILE]
//                          [--scheduler-option TEXT] [FOLDER]
//
// The run folders go under FOLDER (default: a new folder in /tmp, removed at
// the end). The batch program beside this bench is the one the runs start;
// put the tests' stand-in there (the build does) so that a run costs little.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_round.h"
#include "campaign/driver.h"
#include "campaign/prepare.h"
#include "cluster/scheduler.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbit;

constexpr double kPi = 3.14159265358979323846;

// A CCP4 map of n^3 points of smooth density in P 1, cell 80 x 90 x 100.
void write_ccp4(const std::string& path, int n) {
  std::array<std::int32_t, 256> words{};
  words[0] = words[1] = words[2] = n;  // NC, NR, NS
  words[3] = 2;                        // MODE
  words[7] = words[8] = words[9] = n;  // NX, NY, NZ
  const float cell[6] = {80.0f, 90.0f, 100.0f, 90.0f, 90.0f, 90.0f};
  std::memcpy(&words[10], cell, sizeof cell);
  words[16] = 1, words[17] = 2, words[18] = 3;  // MAPC, MAPR, MAPS
  words[22] = 1;                                 // ISPG
  std::memcpy(&words[52], "MAP ", 4);
  std::memcpy(&words[53], "\x44\x41\0\0", 4);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(words.data(), 4, words.size(), f);
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x)
        row[static_cast<std::size_t>(x)] = static_cast<float>(
            0.3 + 2.5 * std::sin(4 * kPi * x / n + 0.1) * std::sin(6 * kPi * y / n + 0.2) *
                      std::sin(2 * kPi * z / n + 0.3));
      std::fwrite(row.data(), 4, row.size(), f);
    }
  std::fclose(f);
}

struct Figures {
  double prepare_seconds = 0;
  double made_seconds = 0;    // the runs that made their region's map
  double linked_seconds = 0;  // the runs that linked it
  int made = 0, linked = 0;
  double submit_seconds = 0;
  int submitted = 0;
  long peak_kib = 0;
  bool ok = false;
  char problem[512] = {};
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prepares and submits in a child of its own, so that its peak memory is its own.
Figures prepare_and_submit(const campaign::Plan& plan, const campaign::CampaignSettings& settings) {
  return quorbit::bench::in_child<Figures>([&] {
    Figures f;
    auto fail = [&](const std::string& problem) {
      std::snprintf(f.problem, sizeof f.problem, "%s", problem.c_str());
      return f;
    };
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    const campaign::PreparedCampaign prepared = campaign::prepare_campaign(
        plan, settings, [](const campaign::RunRecord&) { return false; },
        [&](const std::string& line) {
          const double seconds = since(last);
          last = std::chrono::steady_clock::now();
          const bool linked = line.find("linked)") != std::string::npos;
          (linked ? f.linked_seconds : f.made_seconds) += seconds;
          ++(linked ? f.linked : f.made);
        });
    f.prepare_seconds = since(start);
    if (!prepared.status) return fail(prepared.status.problem());
    const cluster::SplitOptions split = cluster::split_scheduler_options(settings.scheduler_options);
    if (!split.status) return fail(split.status.problem());
    cluster::OpenedScheduler opened = cluster::open_scheduler(settings.where, {split.options});
    if (!opened.status) return fail(opened.status.problem());
    const auto submitting = std::chrono::steady_clock::now();
    for (const std::string& file : prepared.campaign_files) {
      Status problem = Status::success();
      campaign::update_campaign(file, [&](campaign::Campaign& c) {
        campaign::Advanced advanced = campaign::advance(c, *opened.scheduler);
        if (!advanced.status) problem = advanced.status;
        for (const campaign::RunRecord& r : c.runs) f.submitted += r.phase == campaign::Phase::setup;
        return advanced.changed;
      });
      if (!problem) return fail(problem.problem());
    }
    f.submit_seconds = since(submitting);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    f.peak_kib = self.ru_maxrss;
    f.ok = true;
    return f;
  });
}

struct Disk {
  std::uintmax_t on_disk = 0;  // the map files' blocks, each file once
  std::uintmax_t copies = 0;   // the same files if each run had its own
};

Disk map_disk(const fs::path& folder) {
  Disk disk;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() < 4 || name.compare(name.size() - 4, 4, ".map") != 0)
      continue;
    struct stat info {};
    if (stat(entry.path().c_str(), &info) != 0) continue;
    disk.copies += static_cast<std::uintmax_t>(info.st_size);
    if (seen.insert({info.st_dev, info.st_ino}).second)
      disk.on_disk += static_cast<std::uintmax_t>(info.st_blocks) * 512;
  }
  return disk;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 128;
  std::string where = "local", options, folder_arg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
    else if (a == "--on" && i + 1 < argc) where = argv[++i];
    else if (a == "--scheduler-option" && i + 1 < argc) options = argv[++i];
    else folder_arg = a;
  }
  const bool own_folder = folder_arg.empty();
  const fs::path root = own_folder ? fs::temp_directory_path() /
                                         ("quorbit-bench-campaign-" + std::to_string(getpid()))
                                   : fs::path(folder_arg);
  fs::create_directories(root);
  const std::string map = (root / "lyso.ccp4").string();
  write_ccp4(map, size);

  // Ten boxes around centres along the cell's diagonal, each shared by ten cut-offs.
  std::vector<campaign::RunRequest> runs;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      campaign::RunRequest run;
      run.map_path = map;
      run.run_id = "lyso_r" + std::to_string(r) + "_c1." + std::to_string(c);
      run.cutoff = static_cast<float>(1.0 + 0.1 * c);
      run.region.kind = crystal::RegionKind::around;
      run.region.centre = std::array<double, 3>{8.0 * r, 9.0 * r, 10.0 * r};
      run.region.border = 20;
      runs.push_back(run);
    }
  const campaign::Plan plan = campaign::plan_runs(runs, "lyso");
  campaign::CampaignSettings settings;
  settings.name = "bench";
  settings.sequence_text = "MKVGSLLAAGHEIKRW";
  const platform::ProgramFolder program = platform::program_folder();
  settings.program_folder = program.folder;
  settings.where = where;
  settings.jobs = 100;  // every setup run submitted at once
  settings.scheduler_options = options;

  std::printf("campaign of %zu runs of one %d^3 CCP4 map (%.1f MB), 10 cut-offs x 10 regions, on %s\n",
              plan.runs.size(), size, static_cast<double>(fs::file_size(map)) / 1e6, where.c_str());
  const Figures f = prepare_and_submit(plan, settings);
  if (!f.ok) {
    std::printf("FAILED: %s\n", f.problem);
    return 1;
  }
  const Disk disk = map_disk(root);
  std::printf("prepare: %.2f s in all, %.1f ms per run; a run that made its region's map %.1f ms "
              "(%d), one that linked it %.1f ms (%d)\n",
              f.prepare_seconds, 1000 * f.prepare_seconds / 100, 1000 * f.made_seconds / std::max(1, f.made),
              f.made, 1000 * f.linked_seconds / std::max(1, f.linked), f.linked);
  std::printf("submit: %.2f s for %d setup jobs, %.1f ms per run\n", f.submit_seconds, f.submitted,
              1000 * f.submit_seconds / std::max(1, f.submitted));
  std::printf("peak memory of the preparing process: %.1f MiB\n", f.peak_kib / 1024.0);
  std::printf("map files on disk: %.1f MB, against %.1f MB for 100 copies (%.1f times less)\n",
              static_cast<double>(disk.on_disk) / 1e6, static_cast<double>(disk.copies) / 1e6,
              static_cast<double>(disk.copies) / static_cast<double>(std::max<std::uintmax_t>(1, disk.on_disk)));
  if (own_folder) {
    // The setup runs started on this machine end quickly with the stand-in.
    std::this_thread::sleep_for(std::chrono::seconds(where == "local" ? 3 : 0));
    std::error_code error;
    fs::remove_all(root, error);
  }
  return 0;
}
