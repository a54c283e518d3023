// quorbit-prepare's campaigns on this machine, run as a user would: the
// built command beside the stand-in batch program, which writes the complete
// run's PDB files a moment apart.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "tests/run/command_runner.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::run {
namespace {

using testing::read_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // Only text that ends in a newline becomes a line, and blank lines are kept as empty strings:
  // "a\n\nb" gives "a" and "". The tests use the first empty string to find where the status lines
  // stop.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The number after `word` in a job's fact file ("started 1765000000").
long long fact(const fs::path& file, const std::string& word) {
  // The space is compared along with the word, so a longer word that merely begins with it does
  // not match.
  for (const std::string& line : lines_of(read_file(file)))
    if (line.compare(0, word.size() + 1, word + " ") == 0) return std::stoll(line.substr(word.size() + 1));
  // ASSERT macros cannot be used in a function that returns a value, so this records the failure
  // and the caller goes on with 0.
  ADD_FAILURE() << "no \"" << word << "\" in " << file;
  return 0;
}

// The files one Prepare Files writes, by name: what the run left (logs, PDB
// files, the job's facts) is not compared.
std::map<std::string, std::string> prepared_files(const fs::path& folder,
                                                  const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  // The keys are bare names, so one folder's files read at two moments compare equal exactly when
  // the contents do.
  for (const std::string& name : names) files[name] = read_file(folder / name);
  return files;
}

class CampaignCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maps_ = root_.path() / "maps";
    program_ = root_.path() / "program";
    fs::create_directories(maps_);
    fs::create_directories(program_);
    fs::copy_file(QUORBIT_PREPARE, program_ / "quorbit-prepare");
    fs::copy_file(QUORBIT_STUB_ZARNBATCH, program_ / "zarnbatch");
    testing::write_file(maps_ / "seq.txt", "MKVGS\n");
    testing::write_file(maps_ / "lyso.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 5}));
    testing::write_file(maps_ / "dm.map", testing::xplor_map({1, -1, 1, -1}));
    // The last argument, 1, overwrites: a value that an earlier test left in this process is put
    // back before the next test body runs.
    setenv("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand", 1);
    setenv("QUORBIT_STUB_STAGE_MS", "700", 1);
    unsetenv("QUORBIT_STUB_CRASH_AFTER");
  }

  // Two maps by four cut-offs make eight runs. The extra arguments come last, and tests rely on a
  // second --cutoff replacing the first: "1.2,1.4" leaves four runs.
  std::vector<std::string> sweep(std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments{"--map", (maps_ / "lyso.ccp4").string(), "--map",
                                       (maps_ / "dm.map").string(), "--id", "lyso", "--sequence",
                                       (maps_ / "seq.txt").string(), "--cutoff", "1.2,1.3,1.4,1.5"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // Returns while the command is still running. The name picks the output files, so commands that
  // overlap need different names, and finish must be given the same one.
  pid_t start(const std::vector<std::string>& arguments, const std::string& name) const {
    return start_command((program_ / "quorbit-prepare").string(), arguments, "/dev/null",
                         root_.file(name + ".out"), root_.file(name + ".err"));
  }
  Outcome finish(pid_t child, const std::string& name) const {
    return finish_command(child, root_.file(name + ".out"), root_.file(name + ".err"));
  }
  // The shared default name is fine for commands run one after another, since each is collected
  // before the next starts.
  Outcome run(const std::vector<std::string>& arguments, const std::string& name = "cmd") const {
    return finish(start(arguments, name), name);
  }

  testing::TempFolder root_;
  fs::path maps_, program_;
};

TEST_F(CampaignCommandTest, FourCutOffsOfTwoMapsRunTwoAtATimeToTheEndWithTheirCootCopies) {
  const pid_t sweeping = start(sweep({"--jobs", "2", "--main-run", "--follow"}), "sweep");
  // --status from a second process while the runs go on.
  Outcome status;
  // Polls until a run is seen in its first second, for about 30 seconds of waiting at most. If
  // that moment is missed, the last status read goes on to the checks below.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!fs::exists(maps_ / "lyso.quorbit-campaign")) continue;
    status = run({"--status", maps_.string()}, "status");
    if (status.out.find("running for 0:00") != std::string::npos) break;
  }
  // The sweep is collected before the first assertion, so a failed check on the status does not
  // leave it uncollected.
  const Outcome outcome = finish(sweeping, "sweep");
  ASSERT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;

  EXPECT_EQ(status.exit_status, 0) << status.err;
  // A line for each run, then after a blank line the table of judged runs.
  std::vector<std::string> status_lines = lines_of(status.out);
  // Cuts the list at the first blank line; with no blank line, find gives the end and nothing is
  // cut.
  status_lines.resize(std::find(status_lines.begin(), status_lines.end(), "") - status_lines.begin());
  ASSERT_EQ(status_lines.size(), 8u) << status.out;
  // 36 characters stop inside "local", just before the state column, which depends on when the
  // poll happened.
  EXPECT_EQ(status_lines[0].substr(0, 36), "lyso_lyso_c1.2  1.2  lyso.ccp4  loca");
  // With eight runs and two jobs, others must still be waiting while the first ones run.
  EXPECT_NE(status.out.find("  queued"), std::string::npos) << status.out;

  const std::vector<std::string> lines = lines_of(outcome.out);
  // A heading and eight runs. This also keeps the step back of eight lines from the end, further
  // down, within the list.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "8 runs to prepare:");
  EXPECT_EQ(lines[1], "  lyso_lyso_c1.2  cut-off 1.2  map lyso.ccp4  in " + (maps_ / "lyso_lyso_c1.2").string());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "lyso_dm_c1.5: Coot-ready copy written: lyso_dm_c1.5_expand_coot.pdb (P 1)."),
            lines.end())
      << outcome.out;

  // Every run finished; never more than two complete runs at once.
  std::vector<std::pair<long long, long long>> complete_runs;
  for (const char* map : {"lyso", "dm"})
    for (const char* cutoff : {"1.2", "1.3", "1.4", "1.5"}) {
      const std::string id = std::string("lyso_") + map + "_c" + cutoff;
      const fs::path folder = maps_ / id;
      std::string padded_id = id;
      // Names are padded to the longest, 14 characters: "lyso_dm_c1.2" has 12 and gains two
      // spaces, as "dm.map" gains three to match "lyso.ccp4".
      padded_id.resize(14, ' ');
      // Only the last eight lines are searched, so a progress line printed earlier cannot stand in
      // for the final table.
      EXPECT_NE(std::find(lines.end() - 8, lines.end(), padded_id + "  " + cutoff + "  " +
                                                            (map == std::string("lyso") ? "lyso.ccp4" : "dm.map   ") +
                                                            "  local  finished  expand"),
                lines.end())
          << outcome.out;
      for (const char* stage : {"trace", "extend", "expand"})
        EXPECT_TRUE(fs::exists(folder / (id + "_" + stage + "_coot.pdb"))) << id << " " << stage;
      // The seven characters include the newline, so the status must be exactly 0; the "ended"
      // fact read below is in the same file.
      EXPECT_EQ(read_file(folder / "quorbit-complete.ended").substr(0, 7), "exit 0\n") << id;
      complete_runs.emplace_back(fact(folder / "quorbit-complete.started", "started"),
                                 fact(folder / "quorbit-complete.ended", "ended"));
    }
  // The number of runs going can only rise when one starts, so counting at each start finds the
  // peak. The end is left out: with 10-13, 10-14 and 13-16, the count at 13 is two, not three.
  for (const auto& [begin, end] : complete_runs) {
    const auto at_once = std::count_if(complete_runs.begin(), complete_runs.end(), [&](const auto& other) {
      return other.first <= begin && begin < other.second;
    });
    EXPECT_LE(at_once, 2) << "at " << begin;
  }

  // Each folder as one Prepare Files leaves it for that map there.
  for (const char* id : {"lyso_lyso_c1.3", "lyso_dm_c1.5"}) {
    const fs::path folder = maps_ / id;
    // The underscores on both sides matter: both ids begin with "lyso", but only "lyso_lyso_c1.3"
    // contains "_lyso_".
    const bool ccp4 = std::string(id).find("_lyso_") != std::string::npos;
    const std::string map = ccp4 ? "lyso.ccp4" : "dm.map";
    std::vector<std::string> names{map, std::string(id) + ".zarnpdbsequence", "zarnsetup.inp",
                                   "zarnsetup.sh", "zarncomplete.sh"};
    // The CCP4 map brings two more map files, so seven names are compared for it and five for the
    // X-PLOR map.
    if (ccp4) {
      names.push_back(std::string(id) + "_xplor.map");
      names.push_back(std::string(id) + "_normalised.map");
    }
    // Read before the folder is deleted, because the single run is then made in the same place
    // under the same id.
    const std::map<std::string, std::string> from_campaign = prepared_files(folder, names);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(maps_ / map, folder / map);
    // The last three characters of the id are the cut-off: "lyso_dm_c1.5" gives "1.5".
    const std::string cutoff = std::string(id).substr(std::string(id).size() - 3);
    const Outcome single = run({"--map", (folder / map).string(), "--id", id, "--sequence",
                                (maps_ / "seq.txt").string(), "--cutoff", cutoff, "--no-setup"});
    ASSERT_EQ(single.exit_status, 0) << single.err;
    // The equal count shows that the single run leaves no file besides those compared.
    EXPECT_EQ(testing::folder_entries(folder).size(), names.size()) << id;
    EXPECT_EQ(prepared_files(folder, names), from_campaign) << id;
  }
}

TEST_F(CampaignCommandTest, AnEarlierCampaignIsRefusedAndResumedWithWhatHasNotRun) {
  setenv("QUORBIT_STUB_PDB_STAGES", "trace", 1);
  // Prepares four run folders without submitting, which is the state that the refusal and the
  // resume below start from.
  Outcome prepared = run(sweep({"--cutoff", "1.2,1.4", "--no-setup"}));
  ASSERT_EQ(prepared.exit_status, 0) << prepared.err;
  EXPECT_NE(prepared.out.find("nothing was submitted (--no-setup)"), std::string::npos);

  const Outcome refused = run(sweep({"--cutoff", "1.2,1.4", "--main-run", "--follow"}));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "quorbit-prepare: The run folder " + (maps_ / "lyso_lyso_c1.2").string() +
                             " is there from an earlier campaign; give --resume to submit the runs "
                             "that have not run, or --replace to prepare them all again.\n");
  // The setup log is missing, so the refused command did not start this run's setup.
  EXPECT_FALSE(fs::exists(maps_ / "lyso_lyso_c1.2" / "zarnsetup.log"));

  const Outcome resumed = run(sweep({"--cutoff", "1.2,1.4", "--main-run", "--follow", "--resume"}));
  // The runs end without their "expand" file: the command says so by its status.
  EXPECT_EQ(resumed.exit_status, 1) << resumed.out << resumed.err;
  for (const char* id : {"lyso_lyso_c1.2", "lyso_lyso_c1.4", "lyso_dm_c1.2", "lyso_dm_c1.4"}) {
    EXPECT_NE(resumed.out.find(std::string(id) + ": kept as the earlier campaign left it (waiting)"),
              std::string::npos);
    // The folders were only prepared before, so this copy shows that the resumed run really ran.
    EXPECT_TRUE(fs::exists(maps_ / id / (std::string(id) + "_trace_coot.pdb"))) << id;
  }
  const Outcome json = run({"--status", maps_.string(), "--json"});
  EXPECT_EQ(json.exit_status, 0);
  EXPECT_NE(json.out.find("\"id\": \"lyso_dm_c1.4\", \"cutoff\": 1.4"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"state\": \"finished\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"stage\": \"trace\""), std::string::npos) << json.out;
}

TEST_F(CampaignCommandTest, CancelledRunsAndWrongCommandsEachSayWhatIsWrong) {
  // Twenty seconds a stage keeps the first run going long enough to be cancelled in the middle.
  setenv("QUORBIT_STUB_STAGE_MS", "20000", 1);
  // Without --follow the command returns while the runs go on, and one job at a time leaves later
  // runs still waiting when the cancel comes.
  Outcome started = run(sweep({"--cutoff", "1.2,1.4", "--jobs", "1", "--main-run"}));
  ASSERT_EQ(started.exit_status, 0) << started.err;
  EXPECT_NE(started.out.find("The runs go on in the background; quorbit-prepare --status " + maps_.string()),
            std::string::npos) << started.out;
  // The background driver starts the complete run once the first setup
  // ended; the stand-in writes its first file as it starts.
  for (int i = 0; i < 300 && !fs::exists(maps_ / "lyso_lyso_c1.2" / "lyso_lyso_c1.2_trace.pdb"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // With no run named, the cancel covers all four, those not yet begun included.
  Outcome cancelled = run({"--cancel", maps_.string()});
  EXPECT_EQ(cancelled.exit_status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out, "lyso_lyso_c1.2: cancelled\nlyso_lyso_c1.4: cancelled\n"
                           "lyso_dm_c1.2: cancelled\nlyso_dm_c1.4: cancelled\n");
  Outcome status;
  // A cancelled run may take a moment to stop, so the status is read again until no line says
  // "running", with up to about ten seconds of waiting.
  for (int i = 0; i < 100; ++i) {
    status = run({"--status", maps_.string()});
    if (status.out.find("running") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The stage stays "trace" because that file was written before the cancel.
  EXPECT_EQ(lines_of(status.out)[0], "lyso_lyso_c1.2  1.2  lyso.ccp4  local  cancelled  trace");
  EXPECT_NE(lines_of(status.out)[3].find("cancelled"), std::string::npos);

  struct Case { std::vector<std::string> arguments; std::string sentence; };
  // The second case names the parent of the campaign's folder, so subfolders are not searched. In
  // the third, the run folders of this test's own campaign are there too, yet the wrong place is
  // what gets reported.
  for (const Case& c : {Case{{"--cancel", maps_.string(), "nosuch"}, "No campaign in " + maps_.string() + " has a run nosuch."},
                        Case{{"--status", root_.path().string()}, "There is no campaign in " + root_.path().string() + " (no file ending in .quorbit-campaign)."},
                        Case{sweep({"--on", "elsewhere"}), "\"elsewhere\" is no place for runs to go: choose local, slurm or template:FILE."}}) {
    const Outcome wrong = run(c.arguments);
    EXPECT_EQ(wrong.exit_status, 1);
    // The whole error output is compared, so nothing else may be printed beside the sentence.
    EXPECT_EQ(wrong.err, "quorbit-prepare: " + c.sentence + "\n");
  }
}

}  // namespace
}  // namespace quorbit::run
