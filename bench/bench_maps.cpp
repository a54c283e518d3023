// Benchmark of the map steps on a synthetic n x n x n CCP4 map (smooth
// density, mean about 0.3, sd about 0.9) stored in both accepted orders:
// wall time, nanoseconds per value and peak resident memory of conversion
// and normalisation, beside the floors measured in the same run: for
// conversion, to_chars per value and writing the bytes; for normalisation,
// from_chars over that text three times plus the same formatting and writing.
//
//   quorbit_bench_maps [N ...]      default: 128 256
//
// Each step runs five times, each time in a child process of its own, so
// that its peak resident memory is its own and not the benchmark's; the
// fastest time and the largest peak are shown. The steps take turns, one
// run each a round, as on a shared two-core machine a slow spell of a few
// seconds used to slow every run of one step. Files are flushed to disk
// before each run, so that no step pays for another's writing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "maps/ccp4_map.h"
#include "maps/normaliser.h"

namespace {

namespace fs = std::filesystem;
using quorbit::maps::convert_ccp4_to_xplor;
using quorbit::maps::normalise_xplor_map;

constexpr double kPi = 3.14159265358979323846;

// Smooth density over the cell: a product of sines scaled to sd 0.9.
float density(int x, int y, int z, int n) {
  const double k = 2 * kPi / n;
  return static_cast<float>(0.3 + 0.9 * std::sqrt(8.0) * std::sin(2 * k * x + 0.1) *
                                      std::sin(3 * k * y + 0.2) * std::sin(k * z + 0.3));
}

// Writes the map with columns, rows, sections along axes (1 = X), mode 2.
void write_ccp4(const std::string& path, int n, std::array<int, 3> axes) {
  std::array<std::int32_t, 256> words{};
  words[0] = words[1] = words[2] = n;                   // NC, NR, NS
  words[3] = 2;                                         // MODE
  words[7] = words[8] = words[9] = n;                   // NX, NY, NZ
  const float cell[6] = {80.0f, 90.0f, 100.0f, 90.0f, 90.0f, 90.0f};
  std::memcpy(&words[10], cell, sizeof cell);
  for (int i = 0; i < 3; ++i) words[16 + i] = axes[i];  // MAPC, MAPR, MAPS
  std::memcpy(&words[52], "MAP ", 4);                   // MAP
  std::memcpy(&words[53], "\x44\x41\0\0", 4);           // MACHST: little-endian
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(words.data(), 4, words.size(), f);
  std::vector<float> row(static_cast<size_t>(n));
  std::array<int, 3> p;
  for (int s = 0; s < n; ++s)
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        p[axes[0] - 1] = c, p[axes[1] - 1] = r, p[axes[2] - 1] = s;
        row[static_cast<size_t>(c)] = density(p[0], p[1], p[2], n);
      }
      std::fwrite(row.data(), 4, row.size(), f);
    }
  std::fclose(f);
}

struct Measure {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the step's process
  long peak_kib = 0;
  long threads = 0;
  bool ok = false;
};

long threads_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  return 0;
}

// Runs `work` in a child; its wall time, its own peak resident memory and
// its thread count at the end come back through a pipe.
Measure once_in_child(const std::function<bool()>& work) {
  sync();  // earlier steps' output must not slow this one's writes
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    Measure m;
    m.ok = work();
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    m.peak_kib = usage.ru_maxrss;
    m.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.threads = threads_now();
    ssize_t written = write(fds[1], &m, sizeof m);
    _exit(written == sizeof m ? 0 : 1);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m, sizeof m) != sizeof m) m.ok = false;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return m;
}

constexpr int kRuns = 5;

// Runs every step once a round, for kRuns rounds, so that a slow spell of a
// shared machine falls on one run of several steps, not on every run of one
// step; the steps run in the order given, so one may read another's output.
std::vector<Measure> best_of_rounds(const std::vector<std::function<bool()>>& steps) {
  std::vector<Measure> best(steps.size());
  for (int round = 0; round < kRuns; ++round)
    for (size_t i = 0; i < steps.size(); ++i) {
      Measure m = once_in_child(steps[i]);
      if (round == 0) {
        best[i] = m;
        continue;
      }
      best[i].ok = best[i].ok && m.ok;
      best[i].seconds = std::min(best[i].seconds, m.seconds);
      best[i].cpu_seconds = std::min(best[i].cpu_seconds, m.cpu_seconds);
      best[i].peak_kib = std::max(best[i].peak_kib, m.peak_kib);
      best[i].threads = std::max(best[i].threads, m.threads);
    }
  return best;
}

// Floor of conversion: every value of the map through to_chars into a
// buffer in memory, and those bytes written to a file.
bool format_floor(const std::string& ccp4, const std::string& text) {
  std::FILE* in = std::fopen(ccp4.c_str(), "rb");
  std::FILE* out = std::fopen(text.c_str(), "wb");
  std::fseek(in, 1024, SEEK_SET);
  std::vector<float> values(1 << 16);
  std::vector<char> buffer(1 << 20);
  char* pos = buffer.data();
  size_t got;
  while ((got = std::fread(values.data(), 4, values.size(), in)) > 0)
    for (size_t i = 0; i < got; ++i) {
      if (buffer.data() + buffer.size() - pos < 16) {
        std::fwrite(buffer.data(), 1, static_cast<size_t>(pos - buffer.data()), out);
        pos = buffer.data();
      }
      pos = std::to_chars(pos, pos + 16, values[i], std::chars_format::scientific, 5).ptr;
      *pos++ = ' ';
    }
  std::fwrite(buffer.data(), 1, static_cast<size_t>(pos - buffer.data()), out);
  std::fclose(in);
  return std::fclose(out) == 0;
}

// Floor of normalisation: the floor's text read three times, every value
// through from_chars.
bool parse_floor(const std::string& text, double& checksum) {
  std::vector<char> buffer((1 << 20) + 64);
  for (int pass = 0; pass < 3; ++pass) {
    std::FILE* in = std::fopen(text.c_str(), "rb");
    size_t kept = 0, got;
    while ((got = std::fread(buffer.data() + kept, 1, (1 << 20) - kept, in)) > 0 || kept > 0) {
      const char* p = buffer.data();
      const char* end = p + kept + got;
      const bool last = got == 0;
      while (p != end) {
        while (p != end && *p == ' ') ++p;
        if (p == end || (!last && end - p < 32)) break;
        float v;
        p = std::from_chars(p, end, v).ptr;
        checksum += v;
      }
      kept = static_cast<size_t>(end - p);
      std::memmove(buffer.data(), p, kept);
      if (last) break;
    }
    std::fclose(in);
  }
  return true;
}

bool same_files(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

void report(const char* what, const Measure& m, double values) {
  std::printf("  %-36s %7.3f s %7.1f ns/value %7.3f s cpu %6.1f MiB peak%s\n", what, m.seconds,
              m.seconds * 1e9 / values, m.cpu_seconds, m.peak_kib / 1024.0, m.ok ? "" : "  FAILED");
}

bool bench(int n) {
  const fs::path folder = fs::temp_directory_path() / ("quorbit-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  auto file = [&](const char* name) { return (folder / name).string(); };
  write_ccp4(file("yxz.ccp4"), n, {2, 1, 3});
  write_ccp4(file("zxy.ccp4"), n, {3, 1, 2});
  const double values = std::pow(static_cast<double>(n), 3);
  std::printf("%d x %d x %d map (%.1f M values)\n", n, n, n, values / 1e6);

  double checksum = 0;
  const std::vector<Measure> steps = best_of_rounds({
      [] { return true; },
      [&] { return convert_ccp4_to_xplor(file("yxz.ccp4"), file("yxz.map")).status.ok(); },
      [&] { return convert_ccp4_to_xplor(file("zxy.ccp4"), file("zxy.map")).status.ok(); },
      [&] {
        auto result = normalise_xplor_map(file("yxz.map"), file("normalised.map"));
        return result.status.ok() && result.written;
      },
      [&] {
        return convert_ccp4_to_xplor(file("zxy.ccp4"), file("both.map")).status.ok() &&
               normalise_xplor_map(file("both.map"), file("both_normalised.map")).status.ok();
      },
      [&] { return format_floor(file("yxz.ccp4"), file("floor.txt")); },
      [&] { return parse_floor(file("floor.txt"), checksum); },
  });
  const Measure &idle = steps[0], &yxz = steps[1], &zxy = steps[2], &norm = steps[3], &both = steps[4],
                &format = steps[5], &parse = steps[6];
  const bool identical = same_files(file("yxz.map"), file("zxy.map"));

  report("empty child (baseline)", idle, values);
  report("convert order (2, 1, 3)", yxz, values);
  report("convert order (3, 1, 2)", zxy, values);
  report("normalise", norm, values);
  report("convert (3, 1, 2) + normalise", both, values);
  report("floor: to_chars + write", format, values);
  report("floor: from_chars x 3", parse, values);
  Measure floor = format;
  floor.seconds += parse.seconds;
  floor.cpu_seconds += parse.cpu_seconds;
  floor.peak_kib = std::max(format.peak_kib, parse.peak_kib);
  report("floor of normalisation (both above)", floor, values);
  std::printf("  orders give identical files: %s; threads at the end of a step: %ld\n",
              identical ? "yes" : "NO", both.threads);
  std::printf("  ratios: (2,1,3)/floor %.2f (target 1.3), (3,1,2)/(2,1,3) %.2f (target 1.2), "
              "normalise/floor %.2f (target 1.3)\n",
              yxz.seconds / format.seconds, zxy.seconds / yxz.seconds, norm.seconds / floor.seconds);
  fs::remove_all(folder);
  return yxz.ok && zxy.ok && norm.ok && both.ok && identical && both.threads == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {128, 256};
  bool ok = true;
  for (int n : sizes) {
    if (n < 2) {
      std::fprintf(stderr, "usage: quorbit_bench_maps [N ...]  (map edge, at least 2)\n");
      return 2;
    }
    ok = bench(n) && ok;
  }
  return ok ? 0 : 1;
}
