// Process services on Windows: the shell starts the run scripts hidden, the
// setup run is waited for while this thread's window messages are served,
// and the program finds the folder of its own executable.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows_text.h"

namespace quorbit::platform {

namespace {

using windows::is_ascii;
using windows::system_error_text;
using windows::widen;

// Longest module path worth asking for: the wide API's own limit of 32767
// characters, each at most three bytes in UTF-8.
constexpr DWORD kLongestModulePath = 3 * 32768;

// The executable's path through `query` (GetModuleFileNameA or ...W), in a
// buffer that grows until the path fits: a full buffer may hold a truncated
// path, which must never pass for the whole one. Empty on failure, with
// `error` set.
template <typename Char, typename Query>
std::basic_string<Char> module_path(Query query, DWORD& error) {
  std::basic_string<Char> path(MAX_PATH, Char());
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = query(nullptr, path.data(), static_cast<DWORD>(path.size()));
    DWORD last = GetLastError();
    if (length == 0) {
      error = last;
      return {};
    }
    if (length < path.size() && last != ERROR_INSUFFICIENT_BUFFER) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kLongestModulePath) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return {};
    }
    path.resize(path.size() * 2);
  }
}

// The narrow call gives the path in the system's code page; a character
// outside it comes back as "?", which no file name holds. Only a plain
// ASCII answer is taken as it is; anything else is asked again in UTF-16.
std::string executable_path(DWORD& error) {
  std::string path = module_path<char>(GetModuleFileNameA, error);
  if (path.empty() || (is_ascii(path) && path.find('?') == std::string::npos)) return path;
  return windows::narrow(module_path<wchar_t>(GetModuleFileNameW, error));
}

// Starts `file` with the shell's "open" verb, hidden, and returns the handle
// of the process that runs it; null when there is none, with `error` set
// (zero when the shell started no new process). SEE_MASK_FLAG_NO_UI keeps
// the shell from showing a modal error box that nobody would see.
// A null `folder` leaves the working folder as it is.
template <typename Info, typename Char>
HANDLE shell_open_hidden(BOOL(WINAPI* execute)(Info*), const Char* verb, const Char* file,
                         DWORD& error, const Char* folder = nullptr) {
  Info info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpDirectory = folder;
  info.nShow = SW_HIDE;
  error = execute(&info) ? ERROR_SUCCESS : GetLastError();
  return info.hProcess;
}

// The narrow calls read a path in the system's code page, so a path outside
// ASCII goes through the wide ones; a text that is not UTF-8 at all stays
// with the narrow calls, as the bytes it is.
bool needs_wide_call(const std::string& path) {
  return !is_ascii(path) && !widen(path).empty();
}

HANDLE start_hidden(const std::string& script_path, DWORD& error) {
  if (!needs_wide_call(script_path))
    return shell_open_hidden<SHELLEXECUTEINFOA>(ShellExecuteExA, "open", script_path.c_str(),
                                                error);
  std::wstring wide = widen(script_path);
  return shell_open_hidden<SHELLEXECUTEINFOW>(ShellExecuteExW, L"open", wide.c_str(), error);
}

// Takes every message now in this thread's queue and hands it to its
// window, so the window repaints and answers while we wait. Translated as
// the toolkit's own loop does: it reads typed characters from the
// character messages that translation adds.
void dispatch_waiting_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Blocks until `process` has ended, serving messages whenever input arrives.
// Returns ERROR_SUCCESS, or the error of a wait that failed.
DWORD wait_serving_messages(HANDLE process, EventLoop* loop) {
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return ERROR_SUCCESS;
    if (woke == WAIT_OBJECT_0 + 1) {
      dispatch_waiting_messages();
      if (loop) loop->messages_served();
      continue;
    }
    DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : error;
  }
}

std::string start_problem(const std::string& script_path, DWORD error) {
  std::string reason = error == ERROR_SUCCESS ? "the system started no process for it"
                                              : system_error_text(error);
  return "Cannot start " + script_path + ": " + reason + ".";
}

// What ShellExecuteA's small-number results mean; the others are system
// error codes.
std::string shell_error_text(INT_PTR code) {
  switch (code) {
    case 0:
    case SE_ERR_OOM:
      return "the system is out of memory or resources";
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return "no program is set to open this kind of file";
    case SE_ERR_SHARE:
      return "the file is in use";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
    case SE_ERR_DLLNOTFOUND:
      return "the shell could not hand the file over to its program";
    default:
      return system_error_text(static_cast<DWORD>(code));
  }
}

}  // namespace

ProgramFolder program_folder() {
  DWORD error = ERROR_SUCCESS;
  std::string path = executable_path(error);
  if (path.empty())
    return {Status::failure("Cannot find the folder of this program: " +
                            system_error_text(error) + "."),
            std::string()};
  std::string::size_type cut = path.find_last_of("\\/");
  if (cut == std::string::npos)
    return {Status::failure("Cannot find the folder of this program: its path " + path +
                            " names no folder."),
            std::string()};
  return {Status::success(), path.substr(0, cut)};
}

// Dispatching this thread's messages serves every window the toolkit has
// made on it; the loop then draws what they changed.
SetupRun run_setup_and_wait(const std::string& script_path, EventLoop* loop) {
  SetupRun run;
  DWORD error = ERROR_SUCCESS;
  HANDLE process = start_hidden(script_path, error);
  if (!process) {
    run.outcome = SetupRun::Outcome::not_started;
    run.problem = start_problem(script_path, error);
    return run;
  }
  error = wait_serving_messages(process, loop);
  DWORD exit_code = 0;
  if (error == ERROR_SUCCESS && !GetExitCodeProcess(process, &exit_code)) error = GetLastError();
  CloseHandle(process);
  if (error != ERROR_SUCCESS) {
    run.outcome = SetupRun::Outcome::wait_failed;
    run.problem = "Lost track of the setup run of " + script_path + ": " +
                  system_error_text(error) + ".";
    return run;
  }
  run.outcome = SetupRun::Outcome::ended;
  run.exit_status = static_cast<int>(exit_code);
  return run;
}

Status start_detached(const std::string& script_path, const std::string& working_folder) {
  HINSTANCE result;
  if (!needs_wide_call(script_path) && !needs_wide_call(working_folder)) {
    result = ShellExecuteA(nullptr, "open", script_path.c_str(), nullptr,
                           working_folder.empty() ? nullptr : working_folder.c_str(), SW_HIDE);
  } else {
    std::wstring script = widen(script_path), folder = widen(working_folder);
    result = ShellExecuteW(nullptr, L"open", script.c_str(), nullptr,
                           folder.empty() ? nullptr : folder.c_str(), SW_HIDE);
  }
  INT_PTR code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return Status::success();
  return Status::failure("Cannot start " + script_path + ": " + shell_error_text(code) + ".");
}

// The handle lets check() learn the end and the status; the process itself
// stays independent of this one, as a ShellExecuteA start would be.
WatchedStart start_watched(const std::string& script_path, const std::string& working_folder) {
  WatchedStart started;
  DWORD error = ERROR_SUCCESS;
  HANDLE process;
  if (!needs_wide_call(script_path) && !needs_wide_call(working_folder)) {
    process = shell_open_hidden<SHELLEXECUTEINFOA>(
        ShellExecuteExA, "open", script_path.c_str(), error,
        working_folder.empty() ? nullptr : working_folder.c_str());
  } else {
    std::wstring script = widen(script_path), folder = widen(working_folder);
    process = shell_open_hidden<SHELLEXECUTEINFOW>(ShellExecuteExW, L"open", script.c_str(), error,
                                                   folder.empty() ? nullptr : folder.c_str());
  }
  if (!process) {
    started.status = Status::failure(start_problem(script_path, error));
    return started;
  }
  started.run = std::make_unique<WatchedRun>(reinterpret_cast<std::intptr_t>(process));
  return started;
}

StartedProcess start_detached_process(const std::string& script_path,
                                      const std::string& working_folder) {
  StartedProcess started;
  DWORD error = ERROR_SUCCESS;
  HANDLE process;
  if (!needs_wide_call(script_path) && !needs_wide_call(working_folder)) {
    process = shell_open_hidden<SHELLEXECUTEINFOA>(
        ShellExecuteExA, "open", script_path.c_str(), error,
        working_folder.empty() ? nullptr : working_folder.c_str());
  } else {
    std::wstring script = widen(script_path), folder = widen(working_folder);
    process = shell_open_hidden<SHELLEXECUTEINFOW>(ShellExecuteExW, L"open", script.c_str(), error,
                                                   folder.empty() ? nullptr : folder.c_str());
  }
  if (!process) {
    started.status = Status::failure(start_problem(script_path, error));
    return started;
  }
  started.pid = static_cast<std::int64_t>(GetProcessId(process));
  CloseHandle(process);
  if (started.pid == 0)
    started.status = Status::failure(start_problem(script_path, GetLastError()));
  return started;
}

bool process_alive(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

std::optional<std::int64_t> process_start_ms(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFll) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return std::nullopt;
  FILETIME created, exited, kernel, user;
  BOOL got = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  if (!got) return std::nullopt;
  // 100-nanosecond steps since 1601; the epoch is 11644473600 s later.
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return static_cast<std::int64_t>(steps / 10000u) - 11644473600000ll;
}

namespace {

// The process `root` and every process it started, from one snapshot of
// the system's processes; parents before their children.
std::vector<DWORD> process_tree(DWORD root) {
  std::vector<DWORD> tree{root};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return tree;
  std::vector<PROCESSENTRY32> entries;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    entries.push_back(entry);
  CloseHandle(snapshot);
  for (size_t i = 0; i < tree.size(); ++i)
    for (const PROCESSENTRY32& e : entries)
      if (e.th32ParentProcessID == tree[i] && e.th32ProcessID != root &&
          std::find(tree.begin(), tree.end(), e.th32ProcessID) == tree.end())
        tree.push_back(e.th32ProcessID);
  return tree;
}

}  // namespace

// The batch file's interpreter cannot be asked to stop and record it, so
// the whole tree is ended; the caller records the stop. A process that was
// being started while the tree was read shows in the next reading: the
// tree is read again until none of it runs.
Status stop_process_group(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFll)
    return Status::failure("There is no process " + std::to_string(pid) + " to stop.");
  if (!process_alive(pid)) return Status::success();
  const DWORD root = static_cast<DWORD>(pid);
  DWORD failure = ERROR_SUCCESS;
  for (int round = 0; round < 20; ++round) {
    bool ended_one = false;
    for (DWORD id : process_tree(root)) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
      if (!process) continue;  // ended meanwhile
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        ended_one = true;
        if (!TerminateProcess(process, 1) && id == root) failure = GetLastError();
        WaitForSingleObject(process, 1000);
      }
      CloseHandle(process);
    }
    if (!ended_one || failure != ERROR_SUCCESS) break;
    Sleep(50);
  }
  if (failure == ERROR_SUCCESS) return Status::success();
  return Status::failure("The run (process " + std::to_string(pid) + ") could not be stopped: " +
                         system_error_text(failure) + ".");
}

// Closing the handle only lets go of it; the run goes on.
WatchedRun::~WatchedRun() { CloseHandle(reinterpret_cast<HANDLE>(process_)); }

std::int64_t WatchedRun::process_id() const {
  return static_cast<std::int64_t>(GetProcessId(reinterpret_cast<HANDLE>(process_)));
}

RunCheck WatchedRun::check() {
  if (ended_) return last_;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  DWORD woke = WaitForSingleObject(process, 0);
  if (woke == WAIT_TIMEOUT) return last_;
  ended_ = true;
  DWORD exit_code = 0;
  if (woke == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exit_code)) {
    last_.state = RunCheck::State::ended;
    last_.exit_status = static_cast<int>(exit_code);
  } else {
    last_.state = RunCheck::State::lost;
    last_.problem = "Lost track of the complete run: " + system_error_text(GetLastError()) + ".";
  }
  return last_;
}

}  // namespace quorbit::platform
