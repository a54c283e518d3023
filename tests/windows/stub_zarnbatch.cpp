// Stands in for the model builder's batch program in the Windows tests:
// records its arguments, current folder and standard input in
// zarnbatch-record.txt in its current folder, sleeps QUORBIT_STUB_SLEEP_MS
// milliseconds, then exits with QUORBIT_STUB_EXIT.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

int number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Binary, so the record shows the line ends exactly as the file held them.
  _setmode(_fileno(stdin), _O_BINARY);
  std::string input(std::istreambuf_iterator<char>(std::cin), {});

  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);

  std::ofstream record("zarnbatch-record.txt", std::ios::binary);
  record << "arguments: " << arguments << "\n"
         << "folder: " << std::filesystem::current_path().u8string() << "\n"
         << "stdin:\n"
         << input;
  record.close();
  std::cout << "zarnbatch stand-in ran\n";

  std::this_thread::sleep_for(std::chrono::milliseconds(number_from_environment("QUORBIT_STUB_SLEEP_MS")));
  return number_from_environment("QUORBIT_STUB_EXIT");
}
