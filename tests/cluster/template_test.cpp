// Site templates read and checked before anything is submitted: the two
// examples open, and each kind of fault is refused with its sentence.
#include <gtest/gtest.h>

#include <string>

#include "cluster/scheduler.h"
#include "tests/support/test_files.h"

using namespace quorbit::cluster;
using quorbit::testing::TempFolder;
using quorbit::testing::write_file;

namespace {

const std::string kExamples = QUORBIT_EXAMPLES_FOLDER;

// A template that opens without fault and that the tests below damage in one place. The group in
// job_id picks the id out of what submit prints, and status_columns counts words from 1, so "1 2"
// matches the id and state that the status command prints. Several cases search for exact pieces
// of this text, and one expects a line number, so edits here must be carried over to them.
constexpr char kGood[] =
    "submit = sbatch --parsable {{options}} {{job_script}}\n"
    "job_id = ^([0-9]+)\n"
    "status = squeue --me -h --states=all -o \"%i %t\"\n"
    "status_columns = 1 2\n"
    "running = R\n"
    "cancel = scancel {{job_id}}\n"
    "[job script]\n"
    "#!/bin/sh\n"
    "{{command}}\n";

TEST(SiteTemplate, TheExamplesOpen) {
  for (const char* name : {"slurm.quorbit-template", "sge.quorbit-template"}) {
    const std::string where = "template:" + kExamples + "/" + name;
    // Passing an option makes this also prove that both examples have {{options}} in their submit
    // command; without it, opening would be refused.
    OpenedScheduler opened = open_scheduler(where, SchedulerSettings{{"--account=lab"}});
    ASSERT_TRUE(opened.status.ok()) << opened.status.problem();
    EXPECT_EQ(opened.scheduler->where(), where);
  }
}

TEST(SiteTemplate, FaultsAreRefusedWhenOpened) {
  struct Case {
    std::string from, to;  // a change to kGood
    std::string sentence_end;
  };
  const Case cases[] = {
      {"{{command}}\n", "#SBATCH --partition={{queue}}\n{{command}}\n",
       "it has an unknown placeholder {{queue}} in the job script."},
      {"scancel {{job_id}}", "scancel {{jobid}}",
       "it has an unknown placeholder {{jobid}} in the cancel command."},
      {"sbatch --parsable", "sbatch --job-name={{job_id}}",
       "{{job_id}} has no value in the submit command."},
      {"{{command}}\n", "{{command\n", "in the job script, a \"{{\" is not closed with \"}}\"."},
      {"{{command}}\n", "echo nothing\n", "the job script never runs the {{command}}."},
      {"[job script]\n", "", "line 8 is neither \"key = value\" nor \"[job script]\"."},
      {"[job script]\n#!/bin/sh\n{{command}}\n", "", "it has no \"[job script]\" line."},
      {"running = R\n", "runing = R\n", "it has an unknown key \"runing\"."},
      {"running = R\n", "", "it gives no \"running\"."},
      {"^([0-9]+)", "^[0-9]+", "its job_id pattern must hold one group \"(...)\" around the id."},
      {"^([0-9]+)", "([0-9]+", "its job_id pattern \"([0-9]+\" is no regular expression."},
      {"status_columns = 1 2", "status_columns = 1", "status_columns must give two word numbers "
                                                     "(the id's and the state's)."},
      {" {{job_script}}", "", "the submit command does not name the {{job_script}}."},
      {"-o \"%i %t\"", "-o \"%i %t", "the status command leaves a quote open."},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    std::string text = kGood;
    // Guards the replacement below, which would throw if the piece were no longer in kGood.
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    write_file(temp.path() / "site.template", text);
    OpenedScheduler opened = open_scheduler("template:" + temp.file("site.template"));
    // The whole sentence is compared, path included, so a template refused for some other fault
    // does not pass.
    EXPECT_EQ(opened.status.problem(),
              "The site template " + temp.file("site.template") + " cannot be used: " +
                  c.sentence_end);
    EXPECT_FALSE(opened.scheduler);
  }
}

TEST(SiteTemplate, OptionsNeedAPlaceAndTheFileMustBeThere) {
  TempFolder temp;
  std::string text = kGood;
  // The 12 characters are the placeholder's 11 and the blank after it.
  text.replace(text.find("{{options}} "), 12, "");
  write_file(temp.path() / "site.template", text);
  const std::string where = "template:" + temp.file("site.template");
  // The same file opens without options and is refused with them, so options are not silently
  // dropped.
  EXPECT_TRUE(open_scheduler(where).status.ok());
  EXPECT_EQ(open_scheduler(where, SchedulerSettings{{"--account=lab"}}).status.problem(),
            "The site template " + temp.file("site.template") +
                " cannot be used: scheduler options were given but its submit command has no "
                "{{options}}.");
  EXPECT_NE(open_scheduler("template:" + temp.file("none")).status.problem().find(
                "cannot be read: No such file or directory."),
            std::string::npos);
  // An empty path gets its own sentence instead of being tried as a file.
  EXPECT_EQ(open_scheduler("template:").status.problem(),
            "No site template was named: give it as template:FILE.");
}

}  // namespace
