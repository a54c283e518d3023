// Benchmark of the map steps on synthetic CCP4 maps (smooth density, mean
// about 0.3, sd about 0.9) stored in all six axis orders: wall and CPU time,
// nanoseconds per value, peak resident memory and passes over the input of
// each conversion, of the normalisation of an X-PLOR map (three reads of its
// text) and of Prepare Files' two map steps together (conversion with a
// binary copy of the values, normalisation from that copy), beside floors
// measured in the same run: for conversion, to_chars per value and writing
// the bytes; for normalisation, from_chars over that text three times plus
// the same formatting and writing.
//
//   quorbit_bench_maps [--rounds R] [--big] [--thin] [N | AxBxC ...]    default: 256 512
//   quorbit_bench_maps [--rounds R] --baseline N
//   quorbit_bench_maps --all-floats
//
// N is the edge of a cubic map, AxBxC a map of A x B x C points along X, Y
// and Z in orders (2, 1, 3), (3, 1, 2) and (3, 2, 1); --big adds one map of
// 1024 x 1024 x 576 values (2.4 GB) in orders (2, 1, 3) and (3, 1, 2),
// which takes minutes. --thin adds the thin shapes whose many small
// sections the orders with columns along Z must still write in one go
// (1 x 1 x 4,500,000, 2 x 2 x 1,200,000 and 8 x 8 x 100,000) and a single
// section of 4000 x 4000, bigger than the block of output values.
// --baseline N instead times Prepare Files' two map steps on an N^3 map in
// order (2, 1, 3) beside the same steps written the plain way in C
// (quorbit_bench_baseline, beside this program: fread, snprintf, three
// fscanf passes), and checks that both write the same files.
// --all-floats instead checks the number field's quick formatter against
// to_chars, and its read-back value against from_chars, for every one of
// the 2^32 bit patterns of a float (some minutes).
// Each step runs R times (default 3), each time in a child process of its
// own, so that its peak resident memory is its own and not the benchmark's;
// the fastest time and the largest peak are shown. The steps take turns, one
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
#include "maps/map_handlers.h"
#include "maps/normaliser.h"
#include "maps/xplor_format.h"

namespace {

namespace fs = std::filesystem;
using quorbit::maps::convert_ccp4_to_xplor;
using quorbit::maps::normalise_xplor_map;

constexpr double kPi = 3.14159265358979323846;

// Smooth density over the cell: a product of sines scaled to sd 0.9.
float density(const std::array<int, 3>& p, const std::array<int, 3>& n) {
  const double k = 2 * kPi;
  return static_cast<float>(0.3 + 0.9 * std::sqrt(8.0) * std::sin(2 * k * p[0] / n[0] + 0.1) *
                                      std::sin(3 * k * p[1] / n[1] + 0.2) * std::sin(k * p[2] / n[2] + 0.3));
}

// Writes the map of n[0] x n[1] x n[2] points with columns, rows, sections
// along axes (1 = X), mode 2.
void write_ccp4(const std::string& path, const std::array<int, 3>& n, std::array<int, 3> axes) {
  std::array<std::int32_t, 256> words{};
  for (int d = 0; d < 3; ++d) words[d] = n[axes[d] - 1];  // NC, NR, NS
  words[3] = 2;                                           // MODE
  for (int i = 0; i < 3; ++i) words[7 + i] = n[i];        // NX, NY, NZ
  const float cell[6] = {80.0f, 90.0f, 100.0f, 90.0f, 90.0f, 90.0f};
  std::memcpy(&words[10], cell, sizeof cell);
  for (int i = 0; i < 3; ++i) words[16 + i] = axes[i];  // MAPC, MAPR, MAPS
  std::memcpy(&words[52], "MAP ", 4);                   // MAP
  std::memcpy(&words[53], "\x44\x41\0\0", 4);           // MACHST: little-endian
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(words.data(), 4, words.size(), f);
  // Rows go out in pieces: a child inherits this process's peak memory,
  // so a long row held whole would show in every step's peak.
  std::vector<float> piece(std::min<size_t>(static_cast<size_t>(words[0]), 1 << 16));
  std::array<int, 3> p;
  for (int s = 0; s < words[2]; ++s)
    for (int r = 0; r < words[1]; ++r)
      for (int first = 0; first < words[0]; first += static_cast<int>(piece.size())) {
        const int count = std::min(words[0] - first, static_cast<int>(piece.size()));
        for (int c = first; c < first + count; ++c) {
          p[axes[0] - 1] = c, p[axes[1] - 1] = r, p[axes[2] - 1] = s;
          piece[static_cast<size_t>(c - first)] = density(p, n);
        }
        std::fwrite(piece.data(), 4, static_cast<size_t>(count), f);
      }
  std::fclose(f);
}

struct Measure {
  double passes = 0;  // passes over the CCP4 input, where the step says
  long long moves = 0;  // moves to another place in the output, the same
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
// A step: true when it worked; it may set its passes and moves.
using Step = std::function<bool(Measure& figures)>;

Measure once_in_child(const Step& work) {
  sync();  // earlier steps' output must not slow this one's writes
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    Measure m;
    m.ok = work(m);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A step may run a program of its own: its time and memory count too.
    rusage usage{}, children{};
    getrusage(RUSAGE_SELF, &usage);
    getrusage(RUSAGE_CHILDREN, &children);
    m.peak_kib = std::max(usage.ru_maxrss, children.ru_maxrss);
    m.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + children.ru_utime.tv_sec +
                    children.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec + children.ru_utime.tv_usec +
                     children.ru_stime.tv_usec) / 1e6;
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

int rounds = 3;

// Runs every step once a round, for `rounds` rounds, so that a slow spell of
// a shared machine falls on one run of several steps, not on every run of one
// step; the steps run in the order given, so one may read another's output.
// Steps [turn_first, turn_end) have no such ties, and from the second round
// on they also change places, each round one place further: on this kind
// of virtual machine a step run straight after another that wrote a big file
// can be slower by a quarter or more, so a step that always came there would
// seem slow for where it stood.
std::vector<Measure> best_of_rounds(const std::vector<Step>& steps, const std::vector<std::function<bool()>>& afters,
                                    size_t turn_first, size_t turn_end) {
  std::vector<Measure> best(steps.size());
  const size_t turning = turn_end - turn_first;
  for (int round = 0; round < rounds; ++round)
    for (size_t place = 0; place < steps.size(); ++place) {
      const size_t i = place < turn_first || place >= turn_end
                           ? place
                           : turn_first + (place - turn_first + static_cast<size_t>(round)) % turning;
      Measure m = once_in_child(steps[i]);
      // A check after the step, outside its time: its output's bytes.
      if (i < afters.size() && afters[i]) m.ok = afters[i]() && m.ok;
      if (round == 0) {
        best[i] = m;
        continue;
      }
      best[i].ok = best[i].ok && m.ok;
      best[i].moves = std::max(best[i].moves, m.moves);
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

void report(const std::string& what, const Measure& m, double values, const char* passes = "") {
  std::printf("  %-40s %8.3f s %6.1f ns/value %8.3f s cpu %6.1f MiB peak %s%s\n", what.c_str(), m.seconds,
              m.seconds * 1e9 / values, m.cpu_seconds, m.peak_kib / 1024.0, passes, m.ok ? "" : "  FAILED");
}

std::string passes_text(const Measure& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f passes, %lld moves", m.passes, m.moves);
  return text;
}

std::string order_name(const std::array<int, 3>& axes) {
  return "(" + std::to_string(axes[0]) + ", " + std::to_string(axes[1]) + ", " + std::to_string(axes[2]) + ")";
}

const std::array<int, 3> kOrders[] = {{2, 1, 3}, {1, 2, 3}, {1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
// Order (2, 1, 3) and the two whose columns lie along Z.
const std::vector<std::array<int, 3>> kColumnsAlongZ = {{2, 1, 3}, {3, 1, 2}, {3, 2, 1}};
const std::array<int, 3> kThinShapes[] = {{1, 1, 4500000}, {2, 2, 1200000}, {8, 8, 100000}, {4000, 4000, 1}};

// "AxBxC" as a shape, each at least 1; false for anything else.
bool parse_shape(const std::string& text, std::array<int, 3>& n) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, n[i]);
    if (ec != std::errc() || n[i] < 1 || (i < 2 ? next == end || *next != 'x' : next != end)) return false;
    p = next + 1;
  }
  return true;
}

// One map size in the given orders; the first order is (2, 1, 3).
bool bench(const std::array<int, 3>& n, const std::vector<std::array<int, 3>>& orders) {
  const fs::path folder = fs::temp_directory_path() / ("quorbit-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  auto file = [&](const std::string& name) { return (folder / name).string(); };
  auto ccp4 = [&](size_t i) { return file("order" + std::to_string(i) + ".ccp4"); };
  auto xplor = [&](size_t i) { return file("order" + std::to_string(i) + ".map"); };
  for (size_t i = 0; i < orders.size(); ++i) write_ccp4(ccp4(i), n, orders[i]);
  const double values = static_cast<double>(n[0]) * n[1] * static_cast<double>(n[2]);
  std::printf("%d x %d x %d map (%.1f M values), %d rounds\n", n[0], n[1], n[2], values / 1e6, rounds);

  double checksum = 0;
  std::vector<Step> steps = {[](Measure&) { return true; }};
  for (size_t i = 0; i < orders.size(); ++i)
    steps.push_back([&, i](Measure& figures) {
      const auto conversion = convert_ccp4_to_xplor(ccp4(i), xplor(i));
      figures.passes = conversion.input_passes;
      figures.moves = conversion.output_moves;
      return conversion.status.ok();
    });
  const size_t normalise = steps.size();
  steps.push_back([&](Measure&) {
    auto result = normalise_xplor_map(xplor(0), file("normalised.map"));
    return result.status.ok() && result.written;
  });
  // Prepare Files' map steps for order (2, 1, 3): staged, from the copy.
  const size_t both = steps.size();
  steps.push_back([&](Measure&) {
    std::string map_path = ccp4(0), file_name;
    return quorbit::maps::ccp4_map_steps(map_path, folder.string(), "both", file_name).ok() &&
           file_name == "both_normalised.map";
  });
  const size_t floors = steps.size();
  steps.push_back([&](Measure&) { return format_floor(ccp4(0), file("floor.txt")); });
  steps.push_back([&](Measure&) { return parse_floor(file("floor.txt"), checksum); });
  // Each other order's output is compared with that of (2, 1, 3) and
  // removed at once, so that big maps do not crowd the page cache.
  std::vector<std::function<bool()>> afters(steps.size());
  bool identical = true;
  for (size_t i = 1; i < orders.size(); ++i)
    afters[1 + i] = [&, i] {
      identical = same_files(xplor(0), xplor(i)) && identical;
      fs::remove(xplor(i));
      return true;
    };
  // The conversions other than (2, 1, 3), which writes the file the others
  // are compared with, take turns.
  const std::vector<Measure> m = best_of_rounds(steps, afters, 2, 1 + orders.size());

  identical = same_files(xplor(0), file("both_xplor.map")) && identical;
  identical = same_files(file("normalised.map"), file("both_normalised.map")) && identical;

  report("empty child (baseline)", m[0], values);
  for (size_t i = 0; i < orders.size(); ++i)
    report("convert order " + order_name(orders[i]), m[1 + i], values, passes_text(m[1 + i]).c_str());
  report("normalise an X-PLOR map (3 text reads)", m[normalise], values);
  report("convert + normalise, binary copy", m[both], values);
  const Measure &format = m[floors], &parse = m[floors + 1];
  report("floor: to_chars + write", format, values);
  report("floor: from_chars x 3", parse, values);
  const double floor_sum = 2 * format.seconds + parse.seconds;
  std::printf("  floor sum (conversion floor + normalisation floor): %.3f s\n", floor_sum);
  double slowest = 0;
  long peak = 0;
  for (size_t i = 0; i < m.size(); ++i) peak = std::max(peak, i < floors ? m[i].peak_kib : 0L);
  for (size_t i = 1; i < orders.size(); ++i) slowest = std::max(slowest, m[1 + i].seconds / m[1].seconds);
  std::printf("  outputs identical across orders and paths: %s; threads at the end: %ld; peak of the steps %.1f MiB "
              "(target 32)\n",
              identical ? "yes" : "NO", m[both].threads, peak / 1024.0);
  std::printf("  ratios: slowest order / (2, 1, 3) %.2f (target 1.2); convert + normalise / floor sum %.2f "
              "(target 0.6); normalise X-PLOR / its floor %.2f\n",
              slowest, m[both].seconds / floor_sum, m[normalise].seconds / (format.seconds + parse.seconds));
  fs::remove_all(folder);
  bool ok = identical && m[both].threads == 1;
  for (const Measure& step : m) ok = ok && step.ok;
  return ok;
}

// Runs quorbit_bench_baseline, found beside this program, on the three paths.
bool run_baseline(const std::string& ccp4, const std::string& xplor, const std::string& normalised) {
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "quorbit_bench_baseline").string();
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), ccp4.c_str(), xplor.c_str(), normalised.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Prepare Files' two map steps beside the plain C baseline, on an n^3 map
// in order (2, 1, 3).
bool bench_baseline(int n) {
  const fs::path folder = fs::temp_directory_path() / ("quorbit-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  auto file = [&](const std::string& name) { return (folder / name).string(); };
  write_ccp4(file("in.ccp4"), {n, n, n}, {2, 1, 3});
  const double values = static_cast<double>(n) * n * n;
  std::printf("%d x %d x %d map (%.1f M values), order (2, 1, 3), %d rounds\n", n, n, n, values / 1e6, rounds);
  const std::vector<Step> steps = {
      [&](Measure&) {
        std::string map_path = file("in.ccp4"), file_name;
        return quorbit::maps::ccp4_map_steps(map_path, folder.string(), "both", file_name).ok() &&
               file_name == "both_normalised.map";
      },
      [&](Measure&) { return run_baseline(file("in.ccp4"), file("plain_xplor.map"), file("plain_normalised.map")); },
  };
  const std::vector<Measure> m = best_of_rounds(steps, {}, 0, 0);
  const bool identical = same_files(file("both_xplor.map"), file("plain_xplor.map")) &&
                         same_files(file("both_normalised.map"), file("plain_normalised.map"));
  report("convert + normalise, as Prepare Files", m[0], values);
  report("plain C baseline (fread, snprintf, fscanf x 3)", m[1], values);
  std::printf("  files identical: %s; threads at the end: %ld; ratio Prepare Files / baseline: wall %.4f, cpu %.4f "
              "(goal 0.05)\n",
              identical ? "yes" : "NO", m[0].threads, m[0].seconds / m[1].seconds, m[0].cpu_seconds / m[1].cpu_seconds);
  fs::remove_all(folder);
  return identical && m[0].ok && m[1].ok;
}

// Every finite float: the quick field is to_chars' field, what it reads
// back as is what from_chars makes of it, and formatting that reads back
// gives the same field and value.
bool all_floats() {
  using quorbit::maps::kFieldWidth;
  std::uint64_t checked = 0, differ = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; ++bits) {
    float v;
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    char quick[kFieldWidth], exact[kFieldWidth], reading[kFieldWidth];
    quorbit::maps::format_field(v, quick);
    quorbit::maps::format_field_exactly(v, exact);
    const float read = quorbit::maps::format_field_reading_back(v, reading);
    float parsed = 0;
    std::from_chars(quick + (quick[0] == ' '), quick + kFieldWidth, parsed, std::chars_format::scientific);
    const float back = quorbit::maps::field_value(quick);
    ++checked;
    if (std::memcmp(quick, exact, kFieldWidth) != 0 || std::memcmp(&back, &parsed, sizeof back) != 0 ||
        std::memcmp(reading, quick, kFieldWidth) != 0 || std::memcmp(&read, &parsed, sizeof read) != 0) {
      if (++differ <= 10) std::printf("  differs: bits %08x %.12s %.12s\n", b, quick, exact);
    }
    if ((bits & 0xfffffff) == 0xfffffff)
      std::printf("  %3.0f%% checked\n", 100.0 * static_cast<double>(bits + 1) / 4294967296.0), std::fflush(stdout);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("all floats: %llu finite values checked in %.0f s, %llu differ\n",
              static_cast<unsigned long long>(checked), seconds, static_cast<unsigned long long>(differ));
  return differ == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::vector<std::array<int, 3>> shapes;
  std::array<int, 3> shape;
  bool big = false, thin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--all-floats") {
      return all_floats() ? 0 : 1;
    } else if (arg == "--baseline" && i + 1 < argc && std::atoi(argv[i + 1]) >= 2) {
      return bench_baseline(std::atoi(argv[++i])) ? 0 : 1;
    } else if (arg == "--big") {
      big = true;
    } else if (arg == "--thin") {
      thin = true;
    } else if (parse_shape(arg, shape)) {
      shapes.push_back(shape);
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::atoi(argv[i]) >= 2) {
      sizes.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr,
                   "usage: quorbit_bench_maps [--rounds R] [--big] [--thin] [N | AxBxC ...]  (map edge, at least 2)\n");
      return 2;
    }
  }
  if (sizes.empty() && shapes.empty() && !big && !thin) sizes = {256, 512};
  if (thin) shapes.insert(shapes.end(), std::begin(kThinShapes), std::end(kThinShapes));
  bool ok = true;
  const std::vector<std::array<int, 3>> all(std::begin(kOrders), std::end(kOrders));
  for (int n : sizes) ok = bench({n, n, n}, all) && ok;
  for (const auto& n : shapes) ok = bench(n, kColumnsAlongZ) && ok;
  if (big) ok = bench({1024, 1024, 576}, {{2, 1, 3}, {3, 1, 2}}) && ok;
  return ok ? 0 : 1;
}
