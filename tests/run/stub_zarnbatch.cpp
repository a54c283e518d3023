// A stand-in for the model builder's batch program, for tests only. It
// appends what it was given (arguments, current folder, standard input) to
// zarnbatch-record.txt in its current folder, writes one line to standard
// output (its log), sleeps QUORBIT_STUB_SLEEP_MS milliseconds, waits until
// the file QUORBIT_STUB_WAIT_FOR exists (when set) and exits with
// QUORBIT_STUB_EXIT (default 0). The record is written last, so its presence
// shows that the run went on to its end.
//
// As the complete run, given QUORBIT_STUB_PDB_STAGES (such as
// "trace,extend,expand"), it first writes <id>_<stage>.pdb for each stage in
// turn, QUORBIT_STUB_STAGE_MS milliseconds apart: a small synthetic model
// with residue numbers out of order and an insertion code. With
// QUORBIT_STUB_CRASH_AFTER naming a stage, it writes the next stage's file
// only in part, cut inside a line, and crashes. With QUORBIT_STUB_MODELS
// naming a folder, each stage's file is a copy of <folder>/<stage>.pdb
// instead of the synthetic model. With QUORBIT_STUB_PAUSE_MS, each file is
// first written up to a line in its middle and left so for that long, as
// by a writer that pauses between records.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <chrono>
#include <thread>

#include <unistd.h>
#endif

namespace {

// Two chains, chain A met again after B, numbers as a model builder may
// leave them.
constexpr char kModel[] =
    "REMARK   3 STAND-IN MODEL\n"
    "ATOM      1  N   ALA A  15      11.104   6.134  -6.504  1.00 20.00           N\n"
    "ATOM      2  CA  ALA A  15      11.639   6.071  -5.147  1.00 20.00           C\n"
    "ATOM      3  CA  GLY A  17      14.300   7.150  -3.220  1.00 21.50           C\n"
    "ATOM      4  CA  SER A  17A     17.010   8.400  -1.900  1.00 22.00           C\n"
    "ATOM      5  CA  LEU A   3      20.120   9.600   0.330  1.00 23.00           C\n"
    "TER       6      LEU A   3\n"
    "ATOM      7  CA  VAL B 203       1.500  -2.250   4.125  1.00 30.00           C\n"
    "ATOM      8  CA  ILE B 101       4.750  -3.500   6.000  1.00 31.00           C\n"
    "TER       9      ILE B 101\n"
    "HETATM   10  O   HOH A 999      30.000  30.000  30.000  1.00 40.00           O\n"
    "END\n";

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

void sleep_ms(int milliseconds) {
  if (milliseconds <= 0) return;
#ifdef _WIN32
  Sleep(static_cast<DWORD>(milliseconds));
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

// A console or terminal is not read: nobody would type into it, and the
// complete run on Windows has its hidden console as standard input.
std::string standard_input() {
#ifdef _WIN32
  if (_isatty(_fileno(stdin))) return "(console)";
#else
  if (isatty(STDIN_FILENO)) return "(terminal)";
#endif
  return std::string(std::istreambuf_iterator<char>(std::cin), {});
}

// Lets a test decide when the run may end; gives up after a minute.
void wait_for_file(const char* path) {
  if (!path || !*path) return;
  for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) sleep_ms(10);
}

std::string stage_model(const std::string& stage) {
  const char* folder = std::getenv("QUORBIT_STUB_MODELS");
  if (!folder || !*folder) return kModel;
  std::FILE* file = std::fopen((std::string(folder) + "/" + stage + ".pdb").c_str(), "rb");
  std::string text;
  char buffer[4096];
  for (std::size_t got; file && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  if (file) std::fclose(file);
  return text;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

[[noreturn]] void crash() {
#ifdef _WIN32
  ExitProcess(0xC0000005u);  // the status of an access violation
#else
  std::abort();
#endif
}

// The complete run's PDB files, for the run "<id>.zarn".
void write_stage_files(const std::string& run_argument) {
  const char* stages = std::getenv("QUORBIT_STUB_PDB_STAGES");
  if (!stages || !*stages) return;
  const std::string id = run_argument.substr(0, run_argument.rfind(".zarn"));
  const char* crash_after = std::getenv("QUORBIT_STUB_CRASH_AFTER");
  bool crashing = false;
  std::string list = stages;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string stage = list.substr(start, comma - start);
    start = comma + 1;
    if (crashing) {
      write_bytes(id + "_" + stage + ".pdb", std::string(kModel).substr(0, 150));
      crash();
    }
    const std::string model = stage_model(stage);
    if (const int pause = env_number("QUORBIT_STUB_PAUSE_MS", 0); pause > 0) {
      write_bytes(id + "_" + stage + ".pdb", model.substr(0, model.find('\n', model.size() / 2) + 1));
      sleep_ms(pause);
    }
    write_bytes(id + "_" + stage + ".pdb", model);
    crashing = crash_after && stage == crash_after;
    if (start <= list.size()) sleep_ms(env_number("QUORBIT_STUB_STAGE_MS", 0));
  }
  if (crashing) crash();
}

}  // namespace

int main(int argc, char** argv) {
  std::string input = standard_input();
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  std::cout << "zarnbatch stub: " << arguments << std::endl;
  if (argc > 2 && std::string(argv[2]) == "complete") write_stage_files(argv[1]);

  sleep_ms(env_number("QUORBIT_STUB_SLEEP_MS", 0));
  wait_for_file(std::getenv("QUORBIT_STUB_WAIT_FOR"));

  std::FILE* record = std::fopen("zarnbatch-record.txt", "ab");
  if (!record) return 99;
  std::string text = "arguments: " + arguments + "\nfolder: " +
                     std::filesystem::current_path().string() + "\ninput:\n" + input +
                     "\nend\n";
  std::fwrite(text.data(), 1, text.size(), record);
  std::fclose(record);
  return env_number("QUORBIT_STUB_EXIT", 0);
}
