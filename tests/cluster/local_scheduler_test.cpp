// Runs on this machine, for real: the stand-in batch program runs from a
// run script in a run folder, through the job script the local back end
// writes, and the states are read back as a later Quorbit would read them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cluster/job_facts.h"
#include "cluster/scheduler.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/cluster/run_folder.h"
#include "tests/support/test_files.h"

#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <unistd.h>
#endif

using namespace quorbit::cluster;
using quorbit::testing::read_file;
using quorbit::testing::TempFolder;
using quorbit::testing::write_file;
using quorbit::testing::RunFolder;
using quorbit::testing::wait_for;
using quorbit::testing::running_and_started;
using quorbit::testing::ended;

namespace fs = std::filesystem;

namespace {

class LocalSchedulerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Scheduler> scheduler_ = open_scheduler("local").scheduler;
};

TEST_F(LocalSchedulerTest, RunsAtOnceAndFinishesOrFailsWithItsStatus) {
  RunFolder good(0), bad(3);
  Submitted first = scheduler_->submit(good.job());
  Submitted second = scheduler_->submit(bad.job());
  ASSERT_TRUE(first.status.ok()) << first.status.problem();
  ASSERT_TRUE(second.status.ok()) << second.status.problem();
  const JobRef refs[] = {good.ref(first.job_id), bad.ref(second.job_id)};

  for (const JobRef& ref : refs) {
    JobReport report = wait_for(*scheduler_, ref, running_and_started);
    EXPECT_EQ(report.state, JobState::running) << report.detail;
    EXPECT_FALSE(report.exit_status.has_value());
  }
  good.release();
  bad.release();
  std::vector<JobReport> reports;
  for (const JobRef& ref : refs) reports.push_back(wait_for(*scheduler_, ref, ended));
  // One ask for both, as a reopened Quorbit asks.
  std::vector<JobReport> again = open_scheduler("local").scheduler->states({refs[0], refs[1]});

  EXPECT_EQ(reports[0].state, JobState::finished);
  EXPECT_EQ(reports[0].exit_status, 0);
  EXPECT_EQ(reports[1].state, JobState::failed);
  EXPECT_EQ(reports[1].exit_status, 3);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(reports[i].started && reports[i].ended);
    EXPECT_LE(*reports[i].started, *reports[i].ended);
    EXPECT_EQ(again[i].state, reports[i].state);
  }
  EXPECT_NE(read_file(good.path() / "zarnbatch-record.txt").find("lyso.zarn"), std::string::npos);
}

TEST_F(LocalSchedulerTest, CancelStopsTheRunAndReadsCancelled) {
  RunFolder run(0);
  Submitted submitted = scheduler_->submit(run.job());
  ASSERT_TRUE(submitted.status.ok()) << submitted.status.problem();
  const JobRef ref = run.ref(submitted.job_id);
  ASSERT_EQ(wait_for(*scheduler_, ref, running_and_started).state, JobState::running);

  ASSERT_TRUE(scheduler_->cancel(ref).ok());
  JobReport report = wait_for(*scheduler_, ref, ended);
  EXPECT_EQ(report.state, JobState::cancelled) << report.detail;
  // The stand-in was stopped too: released now, it would write its record.
  run.release();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(run.path() / "zarnbatch-record.txt"));
  EXPECT_TRUE(scheduler_->cancel(ref).ok());  // once ended, nothing to do
  EXPECT_EQ(scheduler_->states({ref}).at(0).state, JobState::cancelled);
}

// Killed without a chance to record it, as a crash of the machine would.
TEST_F(LocalSchedulerTest, ARunGoneWithoutItsEndReadsLost) {
  RunFolder run(0);
  Submitted submitted = scheduler_->submit(run.job());
  ASSERT_TRUE(submitted.status.ok()) << submitted.status.problem();
  const JobRef ref = run.ref(submitted.job_id);
  ASSERT_EQ(wait_for(*scheduler_, ref, running_and_started).state, JobState::running);
  const std::int64_t pid = std::stoll(submitted.job_id);
#ifdef _WIN32
  ASSERT_TRUE(quorbit::platform::stop_process_group(pid).ok());  // ends the tree, records nothing
#else
  ASSERT_EQ(kill(-static_cast<pid_t>(pid), SIGKILL), 0);
#endif
  JobReport report = wait_for(*scheduler_, ref, ended);
  EXPECT_EQ(report.state, JobState::lost);
  EXPECT_NE(report.detail.find("recorded no end"), std::string::npos) << report.detail;
  EXPECT_TRUE(report.started.has_value());
}

// After a restart the run's process id may belong to another process: one
// that started after the run recorded its start is not the run.
TEST_F(LocalSchedulerTest, AnotherProcessWithTheRunsIdIsNotTheRun) {
#ifdef _WIN32
  const std::string own_id = std::to_string(GetCurrentProcessId());
#else
  const std::string own_id = std::to_string(getpid());
#endif
  const long long now = static_cast<long long>(std::time(nullptr));
  TempFolder temp;
  const JobRef ref{own_id, temp.str(), "complete"};
  write_file(temp.path() / "quorbit-complete.started", "started " + std::to_string(now - 3600) + "\n");
  EXPECT_EQ(scheduler_->states({ref}).at(0).state, JobState::lost);
  write_file(temp.path() / "quorbit-complete.started", "started " + std::to_string(now) + "\n");
  EXPECT_EQ(scheduler_->states({ref}).at(0).state, JobState::running);
}

TEST_F(LocalSchedulerTest, AScriptThatCannotStartIsRefusedAndNothingRuns) {
  TempFolder temp;
  JobRequest job;
  job.name = "x";
  job.run_folder = (temp.path() / "gone").string();
  job.script = "zarncomplete.sh";
  job.step = "complete";
  Submitted submitted = scheduler_->submit(job);
  EXPECT_FALSE(submitted.status.ok());
  EXPECT_TRUE(submitted.job_id.empty());
}

}  // namespace
