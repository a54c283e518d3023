// The SLURM back end against the real single-node test cluster that CTest
// starts (tests/cluster/test-cluster; SLURM_CONF names it), with jobs that
// run the stand-in batch program. Node loss has a cluster of its own, since
// it takes its node away.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "cluster/job_facts.h"
#include "cluster/scheduler.h"
#include "platform/command.h"
#include "tests/cluster/run_folder.h"
#include "tests/support/test_files.h"

using namespace quorbit::cluster;
using quorbit::platform::run_command;
using quorbit::testing::ended;
using quorbit::testing::read_file;
using quorbit::testing::RunFolder;
using quorbit::testing::running_and_started;
using quorbit::testing::TempFolder;
using quorbit::testing::wait_for;

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Scheduler> slurm(std::vector<std::string> options = {}) {
  OpenedScheduler opened = open_scheduler("slurm", SchedulerSettings{std::move(options)});
  EXPECT_TRUE(opened.status.ok()) << opened.status.problem();
  return std::move(opened.scheduler);
}

std::string submitted_id(Scheduler& scheduler, const RunFolder& run) {
  Submitted submitted = scheduler.submit(run.job());
  EXPECT_TRUE(submitted.status.ok()) << submitted.status.problem();
  return submitted.job_id;
}

// What squeue says of the jobs of that name: empty when it lists none.
std::string squeue_by_name(const std::string& name) {
  return run_command({"squeue", "-h", "--states=all", "-o", "%i %t", "--name=" + name}).out;
}

class SlurmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("SLURM_CONF"), nullptr) << "the test cluster is not set up";
  }
};

// Held at submission (an option passed through), the job is queued; let go,
// it runs, and ends with its own status, read from one squeue for both.
TEST_F(SlurmTest, QueuedRunningThenFinishedOrFailedWithStatus) {
  RunFolder good(0, "slurm-good"), bad(3, "slurm-bad");
  auto held = slurm({"--hold"});
  const JobRef refs[] = {good.ref(submitted_id(*held, good)), bad.ref(submitted_id(*held, bad))};
  ASSERT_FALSE(refs[0].job_id.empty() || refs[1].job_id.empty());
  auto scheduler = slurm();
  for (const JobRef& ref : refs) {
    JobReport report = scheduler->states({ref}).at(0);
    EXPECT_EQ(report.state, JobState::queued) << report.detail;
    EXPECT_EQ(run_command({"scontrol", "release", ref.job_id}).exit_status, 0);
  }
  for (const JobRef& ref : refs)
    EXPECT_EQ(wait_for(*scheduler, ref, running_and_started).state, JobState::running);
  good.release();
  bad.release();
  for (const JobRef& ref : refs) wait_for(*scheduler, ref, ended);
  std::vector<JobReport> reports = scheduler->states({refs[0], refs[1]});
  EXPECT_EQ(reports[0].state, JobState::finished) << reports[0].detail;
  EXPECT_EQ(reports[0].exit_status, 0);
  EXPECT_EQ(reports[1].state, JobState::failed) << reports[1].detail;
  EXPECT_EQ(reports[1].exit_status, 3);
  for (const JobReport& report : reports) ASSERT_TRUE(report.started && report.ended);
  EXPECT_NE(read_file(good.path() / "zarnbatch-record.txt").find("lyso.zarn"), std::string::npos);
}

TEST_F(SlurmTest, CancelledThroughQuorbitRunningOrQueued) {
  RunFolder running(0, "slurm-cancel-running"), waiting(0, "slurm-cancel-queued");
  auto scheduler = slurm();
  const JobRef run_ref = running.ref(submitted_id(*scheduler, running));
  const JobRef wait_ref = waiting.ref(submitted_id(*slurm({"--hold"}), waiting));
  ASSERT_EQ(wait_for(*scheduler, run_ref, running_and_started).state, JobState::running);
  ASSERT_EQ(scheduler->states({wait_ref}).at(0).state, JobState::queued);

  EXPECT_TRUE(scheduler->cancel(run_ref).ok());
  EXPECT_TRUE(scheduler->cancel(wait_ref).ok());
  for (const JobRef& ref : {run_ref, wait_ref}) {
    JobReport report = wait_for(*scheduler, ref, ended);
    EXPECT_EQ(report.state, JobState::cancelled) << report.detail;
  }
  // SLURM lists the job as cancelled once all its processes have gone: the
  // stand-in, released then, would write its record within milliseconds.
  for (int i = 0; i < 1200 && squeue_by_name("slurm-cancel-running").find(" CA") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(squeue_by_name("slurm-cancel-running").find(" CA"), std::string::npos);
  running.release();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(running.path() / "zarnbatch-record.txt"));
  // The queued job never ran; the folder alone still says cancelled.
  EXPECT_FALSE(read_job_facts(waiting.path().string(), "complete").started);
  EXPECT_EQ(read_job_facts(waiting.path().string(), "complete").signal, "TERM");
}

TEST_F(SlurmTest, ScancelFromElsewhereReadsCancelled) {
  RunFolder run(0, "slurm-scancel");
  auto scheduler = slurm();
  const JobRef ref = run.ref(submitted_id(*scheduler, run));
  ASSERT_EQ(wait_for(*scheduler, ref, running_and_started).state, JobState::running);
  ASSERT_EQ(run_command({"scancel", ref.job_id}).exit_status, 0);
  JobReport report = wait_for(*scheduler, ref, ended);
  EXPECT_EQ(report.state, JobState::cancelled) << report.detail;
  // Recorded in the folder by the job itself: true after SLURM forgets it.
  EXPECT_EQ(read_job_facts(run.path().string(), "complete").signal, "TERM");
}

TEST_F(SlurmTest, RefusedSubmissionsSayWhyAndSubmitNothing) {
  RunFolder run(0, "slurm-refused");
  Submitted bad_partition = slurm({"--partition=nosuchpartition"})->submit(run.job());
  EXPECT_FALSE(bad_partition.status.ok());
  EXPECT_TRUE(bad_partition.job_id.empty());
  EXPECT_EQ(bad_partition.status.problem(),
            "sbatch refused job slurm-refused: invalid partition specified: nosuchpartition; "
            "Batch job submission failed: Invalid partition name specified.");

  Submitted bad_option = slurm({"--no-such-option=1"})->submit(run.job());
  EXPECT_FALSE(bad_option.status.ok());
  EXPECT_NE(bad_option.status.problem().find("sbatch refused job slurm-refused: "),
            std::string::npos)
      << bad_option.status.problem();
  EXPECT_EQ(squeue_by_name("slurm-refused"), "");

  TempFolder empty;
  setenv("PATH", empty.str().c_str(), 1);
  Submitted missing = slurm()->submit(run.job());
  EXPECT_EQ(missing.status.problem(),
            "SLURM's sbatch is not installed on this machine (or not on the PATH), so job "
            "slurm-refused was not submitted.");
}

TEST_F(SlurmTest, AJobSlurmDoesNotKnowWithNoEndIsLost) {
  RunFolder run(0);
  JobReport report = slurm()->states({run.ref("999999")}).at(0);
  EXPECT_EQ(report.state, JobState::lost);
  EXPECT_EQ(report.detail, "SLURM no longer knows job 999999 and it recorded no end");
}

// The example site template for SLURM, on the same cluster.
TEST_F(SlurmTest, TheExampleTemplateRunsFinishesAndCancels) {
  RunFolder good(0, "template-good"), stopped(0, "template-cancel");
  OpenedScheduler opened =
      open_scheduler(std::string("template:") + QUORBIT_EXAMPLES_FOLDER + "/slurm.quorbit-template");
  ASSERT_TRUE(opened.status.ok()) << opened.status.problem();
  Scheduler& scheduler = *opened.scheduler;
  const JobRef good_ref = good.ref(submitted_id(scheduler, good));
  const JobRef stopped_ref = stopped.ref(submitted_id(scheduler, stopped));
  for (const JobRef& ref : {good_ref, stopped_ref})
    ASSERT_EQ(wait_for(scheduler, ref, running_and_started).state, JobState::running);

  good.release();
  EXPECT_TRUE(scheduler.cancel(stopped_ref).ok());
  std::vector<JobReport> reports;
  for (const JobRef& ref : {good_ref, stopped_ref}) reports.push_back(wait_for(scheduler, ref, ended));
  EXPECT_EQ(reports[0].state, JobState::finished) << reports[0].detail;
  EXPECT_EQ(reports[0].exit_status, 0);
  EXPECT_EQ(reports[1].state, JobState::cancelled) << reports[1].detail;

  // No memory or time asked: those lines are left out.
  const std::string folder = good.path().string();
  EXPECT_EQ(read_file(good.path() / "quorbit-complete.submit.sh"),
            "#!/bin/sh\n"
            "#SBATCH --job-name=template-good\n"
            "#SBATCH --chdir=" + folder + "\n"
            "#SBATCH --output=" + folder + "/quorbit-complete.out\n"
            "#SBATCH --cpus-per-task=1\n"
            "/bin/sh " + folder + "/quorbit-complete.job.sh\n");
}

// A cluster of this test's own: slurmd and the job's processes are killed
// mid-run, as when a node dies. The job must read lost, not running.
TEST(SlurmNodeLoss, ANodeLostMidRunReadsLost) {
  TempFolder cluster_folder;
  const std::string folder = cluster_folder.str();
  auto started = run_command({QUORBIT_TEST_CLUSTER_SCRIPT, "start", folder}, 120);
  ASSERT_TRUE(started.status.ok()) << started.status.problem();
  ASSERT_EQ(started.exit_status, 0) << started.err;
  setenv("SLURM_CONF", (folder + "/slurm.conf").c_str(), 1);
  struct Stop {
    std::string folder;
    ~Stop() { run_command({QUORBIT_TEST_CLUSTER_SCRIPT, "stop", folder}, 120); }
  } stop{folder};

  RunFolder run(0, "slurm-node-lost");
  auto scheduler = slurm();
  const JobRef ref = run.ref(submitted_id(*scheduler, run));
  ASSERT_EQ(wait_for(*scheduler, ref, running_and_started).state, JobState::running);

  // The node goes: its slurmd, then the job's step daemon and processes.
  const JobFacts facts = read_job_facts(ref.run_folder, ref.step);
  ASSERT_TRUE(facts.pid);
  std::ifstream stat("/proc/" + std::to_string(*facts.pid) + "/stat");
  std::string pid_word, name, state_word, parent;
  stat >> pid_word >> name >> state_word >> parent;
  pid_t slurmd = std::stoi(read_file(folder + "/slurmd.pid"));
  const pid_t group = getpgid(static_cast<pid_t>(*facts.pid));
  ASSERT_GT(group, 1);
  ASSERT_NE(group, getpgrp());
  ASSERT_EQ(kill(slurmd, SIGKILL), 0);
  ASSERT_EQ(kill(static_cast<pid_t>(std::stoi(parent)), SIGKILL), 0);  // slurmstepd
  kill(-group, SIGKILL);  // the job script and the run (gone with the step daemon, maybe)

  JobReport report = wait_for(*scheduler, ref, ended);
  EXPECT_EQ(report.state, JobState::lost);
  EXPECT_EQ(report.detail, "its node failed");
}

}  // namespace
