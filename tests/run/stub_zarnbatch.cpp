// A stand-in for the model builder's batch program, for tests only. It
// appends what it was given (arguments, current folder, standard input) to
// zarnbatch-record.txt in its current folder, writes one line to standard
// output (its log), sleeps QUORBIT_STUB_SLEEP_MS milliseconds, waits until
// the file QUORBIT_STUB_WAIT_FOR exists (when set) and exits with
// QUORBIT_STUB_EXIT (default 0). The record is written last, so its presence
// shows that the run went on to its end.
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

}  // namespace

int main(int argc, char** argv) {
  std::string input = standard_input();
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
  std::cout << "zarnbatch stub: " << arguments << std::endl;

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
