// quorbit-prepare's messages on Windows: UTF-8 bytes to a pipe, the same
// characters as UTF-16 to a console, whatever its code page.
#include "platform/console_buffer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using quorbit::platform::ConsoleBuffer;

// A message with letters outside ASCII, written in pieces that split its
// characters, as a stream may hand them over.
void write_pieces(std::ostream& out) {
  const std::string text = "PROBLEM: donn\xc3\xa9" "es \xce\xb1\xce\xb2 \xe2\x82\xac\n";
  out << text.substr(0, 14) << std::flush;  // ends inside the two bytes of "é"
  out << text.substr(14, 8);                // ends inside "α"
  out << text.substr(22) << std::flush;
}

TEST(ConsoleBuffer, PipeGetsTheUtf8BytesAsWritten) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  {
    ConsoleBuffer buffer(write_end);
    EXPECT_FALSE(buffer.is_console());
    std::ostream out(&buffer);
    write_pieces(out);
  }
  CloseHandle(write_end);
  std::string got;
  char chunk[256];
  for (DWORD n = 0; ReadFile(read_end, chunk, sizeof chunk, &n, nullptr) && n > 0;)
    got.append(chunk, n);
  CloseHandle(read_end);
  EXPECT_EQ(got, "PROBLEM: donn\xc3\xa9" "es \xce\xb1\xce\xb2 \xe2\x82\xac\n");
}

// The console's characters on its first line, as a person would read them.
std::wstring first_line(HANDLE console) {
  wchar_t cells[40] = {};
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, cells, 40, COORD{0, 0}, &read);
  std::wstring line(cells, read);
  return line.substr(0, line.find_last_not_of(L' ') + 1);
}

// Wine makes a console with a screen only where it has a display:
// scripts/test-windows runs this program once more on a virtual one.
TEST(ConsoleBuffer, ConsoleGetsTheCharactersInAnyCodePage) {
  FreeConsole();
  AllocConsole();
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
    GTEST_SKIP() << "no console with a screen can be made here";
  SetConsoleOutputCP(437);  // a western console's, which has no α or β
  SetConsoleCursorPosition(console, COORD{0, 0});
  {
    ConsoleBuffer buffer(console);
    EXPECT_TRUE(buffer.is_console());
    std::ostream out(&buffer);
    write_pieces(out);
  }
  EXPECT_EQ(first_line(console), L"PROBLEM: donn\u00e9es \u03b1\u03b2 \u20ac");
  CloseHandle(console);
  FreeConsole();
}

}  // namespace
