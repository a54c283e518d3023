// The stream buffer behind std::cout and std::cerr on Windows (see
// console.h); apart so that the tests can give it a handle of their own.
#pragma once

#ifdef _WIN32

#include <streambuf>
#include <string>

namespace quorbit::platform {

class ConsoleBuffer : public std::streambuf {
 public:
  // `handle`: a console, a pipe or a file (a Windows HANDLE).
  explicit ConsoleBuffer(void* handle);
  ~ConsoleBuffer() override;
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

  bool is_console() const { return console_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool write_out();

  static constexpr size_t kWriteAt = 4096;
  void* handle_;
  bool console_ = false;
  std::string pending_;
};

}  // namespace quorbit::platform

#endif
