// The campaign options of quorbit-prepare as read, and the table of runs.
#include <gtest/gtest.h>

#include "app/cli/campaign_table.h"
#include "app/cli/prepare_options.h"
#include "tests/support/test_files.h"

namespace quorbit::cli {
namespace {

using Args = std::vector<std::string>;

// Checks, without starting the program, how the command's arguments and a table of runs are read.
// Arguments go through parse_prepare_options, which gives an outcome, the parsed options and, for
// a wrong command, the sentence to show. Tables are written to a temporary folder and read back
// with a set of default options that fill the cells a line leaves empty. Problems are compared as
// whole sentences, so a change of wording in the program has to be made here too.
Args sweep(const Args& more) {
  Args all = {"--map", "a.map", "--map", "b.ccp4", "--id", "lyso", "--sequence", "s.txt"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(CampaignOptions, ListsOfCutOffsAndMapsMakeACampaign) {
  const ParsedOptions parsed = parse_prepare_options(
      sweep({"--cutoff", "1.2,1.3,2.0", "--on", "slurm", "--scheduler-option",
             "--partition=long --mem=8G", "--main-run"}));
  ASSERT_EQ(parsed.outcome, OptionsOutcome::prepare) << parsed.text;
  const PrepareOptions& o = parsed.options;
  EXPECT_TRUE(o.campaign);
  EXPECT_EQ(o.map_paths, (std::vector<std::string>{"a.map", "b.ccp4"}));
  // Floats are compared exactly, so each value must be read as the float nearest its decimal text,
  // as the literals are.
  EXPECT_EQ(o.cutoffs, (std::vector<float>{1.2f, 1.3f, 2.0f}));
  EXPECT_EQ(o.on, "slurm");
  // The two scheduler options arrive as one argument and stay one string, space included.
  EXPECT_EQ(o.scheduler_options, "--partition=long --mem=8G");

  // One map and one cut-off stay the single run of today.
  const ParsedOptions single = parse_prepare_options({"--map", "a.map", "--id", "r", "--sequence", "s"});
  EXPECT_FALSE(single.options.campaign);
  // --jobs is accepted with a single run as well, and its number is kept.
  EXPECT_EQ(parse_prepare_options({"--map", "a.map", "--id", "r", "--sequence", "s", "--jobs", "3"})
                .options.jobs,
            3);

  // The first word after --cancel is the folder, and the words after it are the runs, in the order
  // given.
  const ParsedOptions cancel = parse_prepare_options({"--cancel", "/d", "r1", "r2"});
  ASSERT_EQ(cancel.outcome, OptionsOutcome::prepare) << cancel.text;
  EXPECT_EQ(cancel.options.cancel_folder, "/d");
  EXPECT_EQ(cancel.options.cancel_ids, (std::vector<std::string>{"r1", "r2"}));
  const ParsedOptions status = parse_prepare_options({"--status", "/d", "--json"});
  ASSERT_EQ(status.outcome, OptionsOutcome::prepare) << status.text;
  EXPECT_TRUE(status.options.json);
}

TEST(CampaignOptions, EachProblemHasItsSentence) {
  // Rows built with sweep already have maps, an id and a sequence, so the problem lies in what
  // they add. An empty item, as in "1.2,,1.4", is judged as a value and not skipped, and a
  // repeated cut-off is refused.
  const struct {
    Args arguments;
    std::string sentence;
  } cases[] = {
      {sweep({"--cutoff", "1.2,1.25"}),
       "The cut-off \"1.25\" has more than one decimal; zarnsetup.inp holds steps of 0.1, such as "
       "1.4 or 1.5."},
      {sweep({"--cutoff", "1.2,,1.4"}), "The cut-off \"\" is not a number from 1.0 to 2.0."},
      {sweep({"--cutoff", "1.2,1.2"}), "The cut-off 1.2 is given twice."},
      {sweep({"--jobs", "0"}), "--jobs needs a whole number from 1 to 256."},
      {sweep({"--jobs", "2.5"}), "--jobs needs a whole number from 1 to 256."},
      {sweep({"--resume", "--replace"}), "Give --resume or --replace, not both."},
      {{"--status", "/d", "--map", "m.map"}, "--status takes only the campaign's folder (and --json)."},
      {{"--status", "/d", "--cancel", "/d"}, "Give one of --status, --cancel and --drive."},
      {{"--cancel", "/d", "--main-run"},
       "--cancel takes only the campaign's folder and the runs to cancel."},
      {sweep({"--json"}), "--json goes with --status or --judge."},
      {{"--campaign", "t.tsv", "--map", "m.map", "--sequence", "s"},
       "--campaign takes the maps from its table: leave out --map."},
      {{"--campaign", "t.tsv", "--cutoff", "1.2,1.4", "--sequence", "s"},
       "--campaign takes the cut-offs from its table; --cutoff gives one value, for runs whose line "
       "has none."},
      {sweep({"--cutoff", "1.2,1.4", "--picture", "p.png"}), "--picture takes one --map and one --cutoff."},
  };
  for (const auto& c : cases) {
    const ParsedOptions parsed = parse_prepare_options(c.arguments);
    // The sentence is streamed here to tell which row failed, since the loop goes on through the
    // others.
    EXPECT_EQ(parsed.outcome, OptionsOutcome::wrong) << c.sentence;
    EXPECT_EQ(parsed.text, c.sentence);
  }
}

// A map path that is absolute on this platform, kept as the table gives it.
#ifdef _WIN32
constexpr char kAbsoluteMap[] = "C:/abs/b.map";
#else
constexpr char kAbsoluteMap[] = "/abs/b.map";
#endif

TEST(CampaignTable, ReadsTabsOrCommasWithTheCommandsOwnChecks) {
  testing::TempFolder folder;
  PrepareOptions defaults;
  // A default unlike the 1.2 in the first line, so the test can tell a value from the table from
  // one filled in.
  defaults.cutoff = 1.6f;
  // The second line gives only a map and leaves its other four cells empty. The commas in "1,2,3"
  // do not split the cell, because this table is divided by tabs.
  testing::write_file(folder.path() / "runs.tsv",
                      "map\tid\tcutoff\tborder\taround\n"
                      "a.map\tfirst\t1.2\t10\t1,2,3\n"
                      + std::string(kAbsoluteMap) + "\t\t\t\t\n");
  CampaignTable tsv = read_campaign_table(folder.file("runs.tsv"), defaults);
  ASSERT_TRUE(tsv.status) << tsv.status.problem();
  // The header line is not counted as a run.
  ASSERT_EQ(tsv.runs.size(), 2u);
  EXPECT_EQ(tsv.runs[0].map_path, folder.file("a.map"));  // in the table's folder
  EXPECT_EQ(tsv.runs[0].run_id, "first");
  EXPECT_EQ(tsv.runs[0].cutoff, 1.2f);
  EXPECT_EQ(tsv.runs[0].region.kind, crystal::RegionKind::around);
  EXPECT_EQ(tsv.runs[0].region.border, 10);
  EXPECT_EQ(tsv.runs[1].map_path, kAbsoluteMap);
  // An empty id is left empty here; no name is made up from the map.
  EXPECT_EQ(tsv.runs[1].run_id, "");
  EXPECT_EQ(tsv.runs[1].cutoff, 1.6f);
  // With neither a centre nor a border given, the run takes the map's region as stored.
  EXPECT_EQ(tsv.runs[1].region.kind, crystal::RegionKind::stored);

  // Commas divide this table, so the centre needs its quotes: without them the line would have
  // four values for two columns. The lines end in \r\n, and the \r must not end up in a value.
  testing::write_file(folder.path() / "runs.csv", "map,around\r\n/m.map,\"1,2,3\"\r\n");
  CampaignTable csv = read_campaign_table(folder.file("runs.csv"), defaults);
  ASSERT_TRUE(csv.status) << csv.status.problem();
  EXPECT_EQ(csv.runs[0].region.centre, (std::array<double, 3>{1, 2, 3}));

  const struct {
    std::string text;
    std::string sentence;
  } wrong[] = {
      {"map,colour\n", "Line 1 of the table of runs " + folder.file("t.csv") +
                           ": the column \"colour\" is not one of map, id, cutoff, region, "
                           "around_model, around, border and columns."},
      {"id,cutoff\nx,1.2\n", "Line 1 of the table of runs " + folder.file("t.csv") + ": there is no map column."},
      {"map,cutoff\n/m.map,1.2,3\n",
       "Line 2 of the table of runs " + folder.file("t.csv") + ": it has 3 values for 2 columns."},
      {"map,cutoff\n/m.map,1.2\n/m.map,7\n", "Line 3 of the table of runs " + folder.file("t.csv") +
                                                 ": The cut-off \"7\" is not a number from 1.0 to 2.0."},
      {"map\n", "Line 2 of the table of runs " + folder.file("t.csv") + ": there are no runs after the header line."},
  };
  for (const auto& c : wrong) {
    // Each case overwrites the same file, which is why every sentence names t.csv.
    testing::write_file(folder.path() / "t.csv", c.text);
    EXPECT_EQ(read_campaign_table(folder.file("t.csv"), defaults).status.problem(), c.sentence);
  }
}

}  // namespace
}  // namespace quorbit::cli
