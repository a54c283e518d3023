// Command-line arguments in UTF-8.
#include "platform/arguments.h"

#ifdef _WIN32
#include "platform/windows_text.h"

// The C runtime's own split of the command line in UTF-16, the one its
// narrow argv comes from, so both agree on every quote and backslash.
// Exported by msvcrt.dll; its headers keep it to themselves.
struct CrtStartupInfo {
  int new_mode;
};
extern "C" __declspec(dllimport) int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                                    int expand_wildcards, CrtStartupInfo* startup);
#endif

namespace quorbit::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  CrtStartupInfo startup{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) == 0 && wide) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
    return arguments;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorbit::platform
