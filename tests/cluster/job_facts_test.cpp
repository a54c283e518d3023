// The job scripts' texts, the reading of the facts they leave, and the
// per-campaign options split into arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cluster/job_facts.h"
#include "cluster/scheduler.h"
#include "tests/support/test_files.h"

using namespace quorbit::cluster;
using quorbit::testing::TempFolder;
using quorbit::testing::write_file;

namespace {

// The baseline the tests below vary: with a full path as folder, check_request accepts it as it
// is, so a test can change one field and know that field caused the outcome. Fields not set here
// keep what JobRequest gives them.
JobRequest request(const std::string& folder) {
  JobRequest job;
  job.name = "lyso_c1.2-complete";
  job.run_folder = folder;
  job.script = "zarncomplete.sh";
  job.step = "complete";
  return job;
}

TEST(JobScript, PosixTextRecordsStartEndAndStop) {
  // The folder holds a blank and an apostrophe, so cd needs quoting in which each apostrophe
  // closes the quote, adds an escaped one and reopens it. The run goes to the background and is
  // waited for because a shell holds back a trap while a foreground command runs, whereas wait is
  // interrupted at once. The trap first ignores further signals, so the end is recorded once; 143
  // is 128 plus SIGTERM's 15. Each fact file is written as .part and then renamed, so a reader
  // does not meet half a file.
  EXPECT_EQ(job_script_text(JobScriptKind::posix_shell, request("/maps/it's here/lyso_c1.2")),
            "#!/bin/sh\n"
            "# Written by Quorbit: runs zarncomplete.sh in its run folder and records the\n"
            "# job's start and end beside it.\n"
            "cd '/maps/it'\\''s here/lyso_c1.2' || exit 1\n"
            "ended() {\n"
            "  { echo \"$1\"; echo \"ended $(date +%s)\"; } > 'quorbit-complete.ended.part' && "
            "mv -f 'quorbit-complete.ended.part' 'quorbit-complete.ended'\n"
            "}\n"
            "run=\n"
            "stopped() {\n"
            "  trap '' TERM INT HUP\n"
            "  [ -n \"$run\" ] && kill -TERM \"$run\" 2>/dev/null\n"
            "  ended \"signal $1\"\n"
            "  exit 143\n"
            "}\n"
            "trap 'stopped TERM' TERM\n"
            "trap 'stopped INT' INT\n"
            "trap 'stopped HUP' HUP\n"
            "{ echo \"started $(date +%s)\"; echo \"pid $$\"; echo \"host $(uname -n)\"; } > "
            "'quorbit-complete.started.part' && mv -f 'quorbit-complete.started.part' "
            "'quorbit-complete.started'\n"
            "/bin/sh './zarncomplete.sh' </dev/null &\n"
            "run=$!\n"
            "wait \"$run\"\n"
            "status=$?\n"
            "ended \"exit $status\"\n"
            "exit \"$status\"\n");
}

TEST(JobScript, WindowsBatchTextRecordsStartAndEnd) {
  // A percent sign starts a variable in a batch file, so "100% sure" must come out as "100%% sure"
  // for cd to reach the folder.
  JobRequest job = request("C:\\maps\\100% sure\\lyso_c1.2");
  job.script = "zarncomplete.bat";
  // The run script goes through cmd /c because naming a batch file directly would hand over
  // control and the lines after it would not run. Its status is saved at once, since later
  // commands can change errorlevel. The redirection stands before echo, as a digit right before
  // ">" would be read as a handle number.
  EXPECT_EQ(job_script_text(JobScriptKind::windows_batch, job),
            "@echo off\n"
            "rem Written by Quorbit: runs zarncomplete.bat in its run folder and records the\n"
            "rem job's start and end beside it.\n"
            "cd /d \"C:\\maps\\100%% sure\\lyso_c1.2\"\n"
            "if errorlevel 1 exit /b 1\n"
            "> \"quorbit-complete.started.part\" echo started\n"
            "move /y \"quorbit-complete.started.part\" \"quorbit-complete.started\" > nul\n"
            "cmd /c \"zarncomplete.bat\"\n"
            "set quorbit_status=%errorlevel%\n"
            "> \"quorbit-complete.ended.part\" echo exit %quorbit_status%\n"
            "move /y \"quorbit-complete.ended.part\" \"quorbit-complete.ended\" > nul\n"
            "exit /b %quorbit_status%\n");
}

TEST(JobScript, RequestsThatCannotBeSubmittedAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(JobRequest&);
    const char* sentence_part;
  };
  const Case cases[] = {
      {"step", [](JobRequest& j) { j.step = "com plete"; }, "The job step"},
      {"name", [](JobRequest& j) { j.name = "a;b"; }, "The job name"},
      {"relative folder", [](JobRequest& j) { j.run_folder = "runs/a"; }, "is not a full path"},
      {"script path", [](JobRequest& j) { j.script = "../x.sh"; }, "is not a file name"},
      {"cores", [](JobRequest& j) { j.cores = 0; }, "asks for no cores"},
      {"memory", [](JobRequest& j) { j.memory = "8G $(x)"; }, "memory or time"},
  };
  TempFolder temp;
  for (const Case& c : cases) {
    // Built afresh for each case, so that a request carries one fault and the sentence found
    // belongs to that fault.
    JobRequest job = request(temp.str());
    c.spoil(job);
    quorbit::Status status = check_request(job);
    ASSERT_FALSE(status.ok()) << c.what;
    EXPECT_NE(status.problem().find(c.sentence_part), std::string::npos) << status.problem();
  }
  // The unspoiled request passes, which shows that the refusals above come from the spoiled fields
  // and not from the baseline.
  EXPECT_TRUE(check_request(request(temp.str())).ok());
}

// What a folder's fact files tell, as a job script or a stop left them.
TEST(JobFactsReader, StatesFromTheFolderAlone) {
  struct Case {
    const char* started;
    const char* ended;  // null: no end recorded
    bool has_ended;
    JobState state;
    // Empty where no exit number was recorded: no end at all, a signal, or a bare "exit".
    std::optional<int> exit_status;
  };
  // A start without an end reads lost even with a process id present, because the folder alone
  // cannot show that the process still lives. Lines ending in \r\n must give the same numbers as
  // plain ones, so "exit 134\r\n" yields 134. A signal means cancelled, and a bare "exit" counts
  // as an end but as failed, not finished, since no zero was recorded.
  const Case cases[] = {
      {"started 1700000000\npid 4242\nhost node1\n", nullptr, false, JobState::lost, {}},
      {"started 1700000000\npid 4242\nhost node1\n", "exit 0\nended 1700000100\n", true,
       JobState::finished, 0},
      {"started 1700000000\r\n", "exit 134\r\nended 1700000100\r\n", true, JobState::failed, 134},
      {"started 1700000000\n", "signal TERM\nended 1700000100\n", true, JobState::cancelled, {}},
      {"started 1700000000\n", "exit\n", true, JobState::failed, {}},
  };
  for (const Case& c : cases) {
    // One folder per case: in a shared one, an end file left by an earlier case would give a later
    // case an end it does not have.
    TempFolder temp;
    write_file(temp.path() / "quorbit-complete.started", c.started);
    if (c.ended) write_file(temp.path() / "quorbit-complete.ended", c.ended);
    JobFacts facts = read_job_facts(temp.str(), "complete");
    EXPECT_EQ(facts.started, 1700000000) << c.started;
    EXPECT_EQ(facts.ended, c.has_ended);
    JobReport report;
    // The return value says whether an end was recorded; the report is read either way, and
    // without an end its state is lost.
    EXPECT_EQ(report_from_facts(facts, report), c.has_ended);
    EXPECT_EQ(report.state, c.state) << state_name(report.state);
    EXPECT_EQ(report.exit_status, c.exit_status);
  }
  TempFolder first;
  write_file(first.path() / "quorbit-complete.started", "started 1700000000\npid 4242\nhost n1\n");
  JobFacts facts = read_job_facts(first.str(), "complete");
  EXPECT_EQ(facts.pid, 4242);
  EXPECT_EQ(facts.host, "n1");
  // Facts belong to one step: the files of "complete" say nothing about "setup" in the same
  // folder.
  EXPECT_FALSE(read_job_facts(first.str(), "setup").started.has_value());
}

// The batch file writes no times: the files' own times stand in.
TEST(JobFactsReader, FileTimesWhereNoTimeIsWritten) {
  TempFolder temp;
  write_file(temp.path() / "quorbit-setup.started", "started\r\n");
  write_file(temp.path() / "quorbit-setup.ended", "exit 0\r\n");
  // Taken after both files are written, so their times should lie at or just before it; the five
  // seconds below leave room for a slow machine and coarse file times.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  JobFacts facts = read_job_facts(temp.str(), "setup");
  // Must stop the test when either time is absent, since the next lines dereference both
  // optionals.
  ASSERT_TRUE(facts.started && facts.ended_at);
  EXPECT_LE(std::abs(*facts.started - now), 5);
  EXPECT_LE(std::abs(*facts.ended_at - now), 5);
  EXPECT_EQ(facts.exit_status, 0);
}

TEST(JobFactsReader, WritingTheJobScriptForgetsAnEarlierJobOfTheStep) {
  TempFolder temp;
  write_file(temp.path() / "quorbit-complete.started", "started 1\n");
  write_file(temp.path() / "quorbit-complete.ended", "exit 0\nended 2\n");
  write_file(temp.path() / "quorbit-setup.ended", "exit 0\nended 2\n");
  // Must clear the step's old start and end, or the new job would be read as already finished with
  // exit 0 before it ran.
  JobScript script = write_job_script(JobScriptKind::posix_shell, request(temp.str()));
  ASSERT_TRUE(script.status.ok()) << script.status.problem();
  // Only the files of "complete" are gone: the end of "setup" stays, and the new job script is the
  // one file added.
  EXPECT_EQ(temp.entries(),
            (std::vector<std::string>{"quorbit-complete.job.sh", "quorbit-setup.ended"}));
  // At this point the folder has no start for the step, so this also shows that a stop can be
  // recorded for a job that never began.
  EXPECT_TRUE(record_stopped(temp.str(), "complete").ok());
  EXPECT_EQ(read_job_facts(temp.str(), "complete").signal, "TERM");
}

TEST(SchedulerOptions, SplitIntoArgumentsAtBlanksOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> options;  // empty with `refused`
    bool refused;
  };
  // A run of blanks separates only once, and quotes are dropped even in mid-word, so --comment='a
  // b' becomes one argument. A bare word is accepted as the value of the option before it, as in
  // "-p long", but refused at the beginning or after an option that already has its value with
  // "=". An unclosed quote is refused too.
  const Case cases[] = {
      {"--partition=long --time=2-00:00:00  --mem=8G",
       {"--partition=long", "--time=2-00:00:00", "--mem=8G"}, false},
      {"-p long --account \"lab x\" --comment='a b'",
       {"-p", "long", "--account", "lab x", "--comment=a b"}, false},
      {"", {}, false},
      {"--partition=long extra", {}, true},
      {"--exclusive=user 'open", {}, true},
      {"long", {}, true},
  };
  for (const Case& c : cases) {
    SplitOptions split = split_scheduler_options(c.text);
    EXPECT_EQ(split.status.ok(), !c.refused) << c.text;
    // A refused text must give no options at all, not those read before the fault:
    // "--partition=long extra" yields an empty list.
    EXPECT_EQ(split.options, c.options) << c.text;
  }
  EXPECT_NE(split_scheduler_options("--partition=long extra").status.problem().find("\"extra\""),
            std::string::npos);
}

TEST(OpenScheduler, ChoicesAndRefusals) {
  OpenedScheduler local = open_scheduler("local");
  ASSERT_TRUE(local.status.ok());
  EXPECT_EQ(local.scheduler->where(), "local");
  // Options given to "local" are refused rather than ignored. The scheduler pointer is then null,
  // so callers have to look at the status first.
  OpenedScheduler with_options = open_scheduler("local", SchedulerSettings{{"--partition=x"}});
  EXPECT_FALSE(with_options.status.ok());
  EXPECT_FALSE(with_options.scheduler);
  OpenedScheduler nowhere = open_scheduler("cloud");
  EXPECT_EQ(nowhere.status.problem(),
            "\"cloud\" is no place for runs to go: choose local, slurm or template:FILE.");
}

}  // namespace
