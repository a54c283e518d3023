// Standard output and error on Windows: UTF-16 to a console, UTF-8 bytes to
// a pipe or a file.
#include "platform/console.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "platform/console_buffer.h"
#include "platform/windows_text.h"

namespace quorbit::platform {
namespace {

// The length of the longest start of `text` that ends with a whole UTF-8
// character: a character split between two writes is kept for the next.
size_t whole_characters(const std::string& text) {
  const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  const size_t end = text.size();
  size_t back = 0;  // continuation bytes at the end
  while (back < 4 && back < end && (byte(end - 1 - back) & 0xC0) == 0x80) ++back;
  if (back == end) return end;
  const unsigned char lead = byte(end - 1 - back);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > back + 1 ? end - 1 - back : end;
}

}  // namespace

ConsoleBuffer::ConsoleBuffer(void* handle) : handle_(handle) {
  DWORD mode = 0;
  console_ = handle_ && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
}

ConsoleBuffer::~ConsoleBuffer() { write_out(); }

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (c == '\n' || pending_.size() >= kWriteAt) write_out();
  return c;
}

std::streamsize ConsoleBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<size_t>(count));
  if (pending_.size() >= kWriteAt) write_out();
  return count;
}

int ConsoleBuffer::sync() { return write_out() ? 0 : -1; }

bool ConsoleBuffer::write_out() {
  if (pending_.empty()) return true;
  bool written = true;
  if (console_) {
    const size_t whole = whole_characters(pending_);
    std::wstring wide = windows::widen(pending_.substr(0, whole));
    if (wide.empty() && whole > 0) {
      // Not UTF-8 after all: each byte as the console's own code page has it.
      const int n = MultiByteToWideChar(GetConsoleOutputCP(), 0, pending_.data(),
                                        static_cast<int>(whole), nullptr, 0);
      wide.resize(static_cast<size_t>(n > 0 ? n : 0));
      if (n > 0)
        MultiByteToWideChar(GetConsoleOutputCP(), 0, pending_.data(), static_cast<int>(whole),
                            wide.data(), n);
    }
    for (size_t at = 0; at < wide.size() && written;) {
      DWORD done = 0;
      written = WriteConsoleW(handle_, wide.data() + at, static_cast<DWORD>(wide.size() - at),
                              &done, nullptr) &&
                done > 0;
      at += done;
    }
    pending_.erase(0, whole);
    return written;
  }
  for (size_t at = 0; at < pending_.size() && written;) {
    DWORD done = 0;
    written = WriteFile(handle_, pending_.data() + at, static_cast<DWORD>(pending_.size() - at),
                        &done, nullptr) &&
              done > 0;
    at += done;
  }
  pending_.clear();
  return written;
}

void send_standard_streams_to_console() {
  // Never freed: the streams are flushed at exit, after static objects
  // would already be gone.
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(new ConsoleBuffer(GetStdHandle(STD_OUTPUT_HANDLE)));
  std::cerr.rdbuf(new ConsoleBuffer(GetStdHandle(STD_ERROR_HANDLE)));
}

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace quorbit::platform
