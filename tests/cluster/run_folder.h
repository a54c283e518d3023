// A run folder whose run script runs the stand-in batch program, and the
// wait for a job's state, shared by the tests of every back end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cluster/scheduler.h"
#include "platform/process.h"
#include "tests/support/test_files.h"

namespace quorbit::testing {

using namespace quorbit::cluster;
namespace fs = std::filesystem;

inline std::string stub_program() {
#ifdef _WIN32
  return quorbit::platform::program_folder().folder + "\\zarnbatch.exe";
#else
  return QUORBIT_STUB_ZARNBATCH;
#endif
}

// A run folder with a run script that runs the stand-in, which waits for
// the file "release" and then exits with `exit_status`.
class RunFolder {
 public:
  explicit RunFolder(int exit_status, const std::string& name = "lyso_c1.4-complete") {
    job_.name = name;
    job_.run_folder = temp_.str();
    job_.step = "complete";
#ifdef _WIN32
    job_.script = "zarncomplete.bat";
    write_file(temp_.path() / job_.script,
               "set QUORBIT_STUB_WAIT_FOR=release\r\nset QUORBIT_STUB_EXIT=" +
                   std::to_string(exit_status) + "\r\n\"" + stub_program() +
                   "\" lyso.zarn complete > zarncomplete.log\r\n");
#else
    job_.script = "zarncomplete.sh";
    write_file(temp_.path() / job_.script,
               "QUORBIT_STUB_WAIT_FOR=release QUORBIT_STUB_EXIT=" + std::to_string(exit_status) +
                   " '" + stub_program() + "' lyso.zarn complete > zarncomplete.log\n");
#endif
  }
  ~RunFolder() { temp_.remove(std::chrono::seconds(10)); }

  const JobRequest& job() const { return job_; }
  JobRef ref(const std::string& job_id) const { return JobRef{job_id, job_.run_folder, job_.step}; }
  void release() const { write_file(temp_.path() / "release", ""); }
  fs::path path() const { return temp_.path(); }

 private:
  TempFolder temp_;
  JobRequest job_;
};

// Asks until `done` holds for the report, for at most two minutes: a slow
// machine takes longer, never a different way.
inline JobReport wait_for(Scheduler& scheduler, const JobRef& ref,
                          const std::function<bool(const JobReport&)>& done) {
  JobReport report;
  for (int i = 0; i < 1200; ++i) {
    report = scheduler.states({ref}).at(0);
    if (done(report)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return report;
}

inline bool running_and_started(const JobReport& r) {
  return r.state == JobState::running && r.started.has_value();
}
inline bool ended(const JobReport& r) {
  return r.state != JobState::running && r.state != JobState::queued;
}

}  // namespace quorbit::testing
