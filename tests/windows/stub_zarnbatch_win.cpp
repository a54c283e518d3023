// A stand-in for the model builder's zarnbatch.exe, for the walk through the
// Windows program: a narrow-character console program, as the real one is.
// It appends to zarnbatch-record.txt in its current folder what it saw:
// its command line and current folder (in UTF-8), whether its console
// window is shown, whether plain fopen opens the map named on the first
// line of its standard input (as the real program opens it), and that input
// byte for byte. It writes one line to standard output (its log), sleeps
// QUORBIT_STUB_SLEEP_MS milliseconds, waits until the file
// QUORBIT_STUB_WAIT_FOR exists (when set) and exits with QUORBIT_STUB_EXIT
// (default 0). The record is written last, so its presence shows that the
// run went on to its end.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

std::string utf8(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

std::string current_folder() {
  wchar_t folder[4096];
  DWORD n = GetCurrentDirectoryW(4096, folder);
  return n > 0 && n < 4096 ? utf8(folder) : std::string("(unknown)");
}

const char* console_state() {
  HWND console = GetConsoleWindow();
  if (!console) return "none";
  return IsWindowVisible(console) ? "shown" : "hidden";
}

// A console is not read: nobody would type into it, and the complete run has
// its hidden console as standard input.
std::string standard_input() {
  if (_isatty(_fileno(stdin))) return "(console)";
  _setmode(_fileno(stdin), _O_BINARY);
  std::string input;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
    input.append(buffer, got);
  return input;
}

// The real program reads the map's name as narrow bytes and opens it with
// the C library, which takes them in the ANSI code page.
const char* map_opens(const std::string& input) {
  std::string name = input.substr(0, input.find_first_of("\r\n"));
  if (name.empty() || name == "(console)") return "no map named";
  std::FILE* map = std::fopen(name.c_str(), "rb");
  if (!map) return "no";
  std::fclose(map);
  return "yes";
}

// Lets a test decide when the run may end; gives up after five minutes.
void wait_for_file(const char* path) {
  if (!path || !*path) return;
  for (int i = 0; i < 3000 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(100);
}

}  // namespace

int main() {
  std::string input = standard_input();
  std::string command_line = utf8(GetCommandLineW());
  std::printf("zarnbatch stub: %s\n", command_line.c_str());
  std::fflush(stdout);

  std::string text = "command line: " + command_line + "\nfolder: " + current_folder() +
                     "\nconsole: " + console_state() + "\nmap opens: " + map_opens(input) +
                     "\ninput:\n" + input + "\nend\n";
  Sleep(static_cast<DWORD>(env_number("QUORBIT_STUB_SLEEP_MS", 0)));
  wait_for_file(std::getenv("QUORBIT_STUB_WAIT_FOR"));

  std::FILE* record = std::fopen("zarnbatch-record.txt", "ab");
  if (!record) return 99;
  std::fwrite(text.data(), 1, text.size(), record);
  std::fclose(record);
  return env_number("QUORBIT_STUB_EXIT", 0);
}
