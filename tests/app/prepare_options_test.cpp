// quorbit-prepare's options as read: both forms of a value, the region
// options and what they imply, each sentence for options that cannot be
// used, --version and the groups of --help.
#include "app/cli/prepare_options.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorbit::cli {
namespace {

using crystal::RegionKind;
using Args = std::vector<std::string>;

// The smallest list that parses as a preparation without another mode, as the "defaults" row
// shows. The lists hold no program name: the first element is already an option.
const Args kNeeded = {"--map", "m.map", "--id", "r1", "--sequence", "seq.txt"};

// Copies the needed options and puts the extra ones last. The order matters:
// with_needed({"--region"}) leaves --region as the final argument, so it truly has no value, which
// the rows about missing values rely on.
Args with_needed(const Args& more) {
  Args all = kNeeded;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// One row of the table below. Rows are filled by position, so a new field has to be added at the
// same place in every row. The name is used only to label a failure.
struct Usable {
  const char* name;
  Args arguments;
  RegionKind kind;
  std::string model;
  // Stays empty unless --around was given: a region around a model has kind around but no centre
  // here.
  std::optional<std::array<double, 3>> centre;
  // Expected in every row, also for stored and cell, where no border can be given; 38 is what the
  // parser leaves when --border is absent.
  double border;
  std::string columns;
};

// Covers the values that are accepted, including both ends of the border's range, 0 and 100. The
// row with --region around followed by --region cell shows two things: the last value wins, and
// the rule that around needs a model or a centre is applied to the final kind, since the earlier
// around would otherwise be refused.
TEST(PrepareOptionsTest, UsableOptionsFillTheRequest) {
  // These three numbers have exact binary forms, so the parsed centre can be compared with plain
  // equality.
  const std::array<double, 3> centre{12.5, -3, 40};
  const Usable cases[] = {
      {"defaults", kNeeded, RegionKind::stored, "", std::nullopt, 38, ""},
      {"cell", with_needed({"--region", "cell"}), RegionKind::cell, "", std::nullopt, 38, ""},
      {"equals form", with_needed({"--region=cell", "--columns=FWT,PHWT"}), RegionKind::cell, "",
       std::nullopt, 38, "FWT,PHWT"},
      {"weighted columns", with_needed({"--columns", "FP,PHIB,FOM"}), RegionKind::stored, "", std::nullopt, 38,
       "FP,PHIB,FOM"},
      {"model implies around", with_needed({"--around-model", "w.pdb", "--border", "35.5"}),
       RegionKind::around, "w.pdb", std::nullopt, 35.5, ""},
      {"centre implies around, negative value", with_needed({"--around", "12.5,-3,40"}),
       RegionKind::around, "", centre, 38, ""},
      {"centre with equals", with_needed({"--region=around", "--around=12.5,-3,40", "--border=0"}),
       RegionKind::around, "", centre, 0, ""},
      {"border at the top", with_needed({"--around-model=w.cif", "--border", "100"}),
       RegionKind::around, "w.cif", std::nullopt, 100, ""},
      {"last of a repeated option", with_needed({"--region", "around", "--region", "cell"}),
       RegionKind::cell, "", std::nullopt, 38, ""},
  };
  for (const Usable& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedOptions parsed = parse_prepare_options(c.arguments);
    // ASSERT leaves the whole test at the first refused row, because the options of a refused
    // parse say nothing useful. The text is printed since it then holds the parser's sentence.
    ASSERT_EQ(parsed.outcome, OptionsOutcome::prepare) << parsed.text;
    EXPECT_EQ(parsed.options.map_path, "m.map");
    EXPECT_EQ(parsed.options.run_id, "r1");
    EXPECT_EQ(parsed.options.sequence_source, "seq.txt");
    EXPECT_EQ(parsed.options.region.kind, c.kind);
    EXPECT_EQ(parsed.options.region.model_path, c.model);
    // Equality of optionals covers both states: two empty ones match, an empty one never matches a
    // centre, and two centres match only if all three numbers do.
    EXPECT_EQ(parsed.options.region.centre, c.centre);
    EXPECT_EQ(parsed.options.region.border, c.border);
    EXPECT_EQ(parsed.options.region.columns, c.columns);
  }
}

TEST(PrepareOptionsTest, EarlierOptionsKeepTheirMeaningInBothForms) {
  // The same request is written once with separate values and once with equals signs, and must
  // give the same fields. The path with a space checks that arguments are not split again. The
  // lone "-" after --sequence is a value although it starts with a dash, unlike "--id" after
  // --map, which counts as a missing value in the next test.
  for (const Args& arguments :
       {Args{"--map", "a b.map", "--id", "r1", "--sequence", "-", "--cutoff", "1.2", "--main-run",
             "--follow"},
        Args{"--map=a b.map", "--id=r1", "--sequence=-", "--cutoff=1.2", "--main-run",
             "--follow"}}) {
    const ParsedOptions parsed = parse_prepare_options(arguments);
    ASSERT_EQ(parsed.outcome, OptionsOutcome::prepare) << parsed.text;
    EXPECT_EQ(parsed.options.map_path, "a b.map");
    EXPECT_EQ(parsed.options.run_id, "r1");
    EXPECT_EQ(parsed.options.sequence_source, "-");
    // The f suffix matters: 1.2 has no exact binary form, so the float nearest to it differs from
    // the double, and comparing with plain 1.2 would fail for a value held as a float.
    EXPECT_EQ(parsed.options.cutoff, 1.2f);
    // Neither list mentions the setup, so this checks that it is on by default; --no-setup below
    // turns it off.
    EXPECT_TRUE(parsed.options.run_setup);
    EXPECT_TRUE(parsed.options.main_run);
    EXPECT_TRUE(parsed.options.follow);
  }
  // --coot-ready needs neither --id nor --sequence: a map beside it is enough, and the outcome is
  // still prepare.
  const ParsedOptions coot = parse_prepare_options({"--coot-ready=model.pdb", "--map", "m.map"});
  ASSERT_EQ(coot.outcome, OptionsOutcome::prepare) << coot.text;
  EXPECT_EQ(coot.options.coot_ready_pdb, "model.pdb");
  const ParsedOptions no_setup = parse_prepare_options(with_needed({"--no-setup"}));
  EXPECT_FALSE(no_setup.options.run_setup);
}

TEST(PrepareOptionsTest, EachProblemHasItsSentence) {
  // Each row pairs arguments with the exact sentence expected. The first rows lack --id or
  // --sequence too, yet the sentence is about --map, so a missing value is reported ahead of
  // missing options. An empty value, as in "--map=", counts as missing. The border rows sit just
  // outside the range: 100.5 and -1 are refused while 100 and 0 are accepted above. "nan" is
  // refused as a coordinate although common number parsers read it.
  const struct {
    Args arguments;
    const char* sentence;
  } cases[] = {
      {{"--map"}, "--map needs the path of a map."},
      {{"--map=", "--id", "r"}, "--map needs the path of a map."},
      {{"--map", "--id", "r"}, "--map needs the path of a map."},
      {with_needed({"--region"}), "--region needs stored, cell or around."},
      {with_needed({"--region", "box"}),
       "The region \"box\" is not one of stored, cell and around."},
      {with_needed({"--region", "around"}),
       "--region around needs --around-model FILE or --around X,Y,Z."},
      {with_needed({"--around-model"}), "--around-model needs the path of a coordinate file."},
      {with_needed({"--region", "cell", "--around-model", "w.pdb"}),
       "--around-model goes with --region around."},
      {with_needed({"--region=stored", "--around=1,2,3"}), "--around goes with --region around."},
      {with_needed({"--around-model", "w.pdb", "--around", "1,2,3"}),
       "Give --around-model or --around, not both."},
      {with_needed({"--around"}), "--around needs a centre x,y,z in Angstrom."},
      {with_needed({"--around", "1,2"}),
       "The centre \"1,2\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40."},
      {with_needed({"--around", "1,2,3,4"}),
       "The centre \"1,2,3,4\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40."},
      {with_needed({"--around", "1,,3"}),
       "The centre \"1,,3\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40."},
      {with_needed({"--around", "1,2,3A"}),
       "The centre \"1,2,3A\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40."},
      {with_needed({"--around", "nan,2,3"}),
       "The centre \"nan,2,3\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40."},
      {with_needed({"--around-model", "w.pdb", "--border"}),
       "--border needs a number of Angstrom from 0 to 100."},
      {with_needed({"--around-model", "w.pdb", "--border", "100.5"}),
       "The border \"100.5\" is not a number of Angstrom from 0 to 100."},
      {with_needed({"--around-model", "w.pdb", "--border=-1"}),
       "The border \"-1\" is not a number of Angstrom from 0 to 100."},
      {with_needed({"--around-model", "w.pdb", "--border", "ten"}),
       "The border \"ten\" is not a number of Angstrom from 0 to 100."},
      {with_needed({"--border", "20"}), "--border goes with --around-model or --around."},
      {with_needed({"--columns"}),
       "--columns needs an amplitude and a phase column, such as FWT,PHWT."},
      {{"--coot-ready", "x.pdb", "--map", "m.map", "--region", "cell"},
       "--coot-ready takes only --map."},
      {with_needed({"--cutoff=1.45"}),
       "The cut-off \"1.45\" has more than one decimal; zarnsetup.inp holds steps of 0.1, such "
       "as 1.4 or 1.5."},
      {with_needed({"--cutoff"}), "--cutoff needs a number from 1.0 to 2.0."},
      {with_needed({"--verbose"}), "Unknown option \"--verbose\"."},
      {with_needed({"stray"}), "Unknown option \"stray\"."},
  };
  // EXPECT lets the loop go on after a mismatch, so one run shows every wrong row; the printed
  // sentence tells which row it was.
  for (const auto& c : cases) {
    const ParsedOptions parsed = parse_prepare_options(c.arguments);
    EXPECT_EQ(parsed.outcome, OptionsOutcome::wrong) << c.sentence;
    EXPECT_EQ(parsed.text, c.sentence);
  }
}

TEST(PrepareOptionsTest, ColumnsAreTwoOrThreeLabels) {
  // In order: one label, four labels, then an empty label at the start, in the middle and at the
  // end, and a space after the comma. Spaces are not trimmed, so "FWT, PHWT" is refused while
  // "FWT,PHWT" passes.
  for (const char* text : {"FWT", "FWT,PHWT,FOM,X", ",PHWT", "FP,,FOM", "FP,PHIB,", "FWT, PHWT"}) {
    const ParsedOptions parsed = parse_prepare_options(with_needed({"--columns", text}));
    EXPECT_EQ(parsed.outcome, OptionsOutcome::wrong) << text;
    // The value is quoted back as typed. Wrapping it in std::string is needed, because two
    // character pointers cannot be joined with a plus sign.
    EXPECT_EQ(parsed.text, "The columns \"" + std::string(text) +
                               "\" are not an amplitude and a phase column, with a weight column if wanted, such "
                               "as FWT,PHWT or FP,PHIB,FOM.");
  }
}

// --picture looks at the map before any run: it takes the map, the region
// and the cut-off, and refuses what would prepare or start a run.
TEST(PrepareOptionsTest, PictureTakesTheMapTheRegionAndTheCutoff) {
  // Without --id and --sequence this would not be enough for a preparation; --picture lifts that
  // need. The cut-off and region checked below are the defaults.
  const ParsedOptions plain = parse_prepare_options({"--picture", "s.png", "--map", "m.map"});
  ASSERT_EQ(plain.outcome, OptionsOutcome::prepare) << plain.text;
  EXPECT_EQ(plain.options.picture_path, "s.png");
  EXPECT_EQ(plain.options.map_path, "m.map");
  EXPECT_EQ(plain.options.cutoff, 1.4f);
  EXPECT_EQ(plain.options.region.kind, RegionKind::stored);

  // --region is left out on purpose: --around implies it here as it does for a preparation.
  const ParsedOptions region = parse_prepare_options(
      {"--picture=s.png", "--map=m.mtz", "--around", "1,2,3", "--border", "5", "--columns",
       "FDM,PHIDM", "--cutoff", "1.8"});
  ASSERT_EQ(region.outcome, OptionsOutcome::prepare) << region.text;
  EXPECT_EQ(region.options.picture_path, "s.png");
  EXPECT_EQ(region.options.region.kind, RegionKind::around);
  // The parentheses keep the commas of the array from being read as separate macro arguments. An
  // empty centre would compare unequal and fail.
  EXPECT_EQ(region.options.region.centre, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(region.options.region.border, 5);
  EXPECT_EQ(region.options.region.columns, "FDM,PHIDM");
  EXPECT_EQ(region.options.cutoff, 1.8f);

  const char* only = "--picture takes only --map, --cutoff and the region options.";
  // The list from with_needed is refused because it brings --id and --sequence. With --coot-ready
  // and --picture together, the sentence of --coot-ready is the one given. The last rows show that
  // the rules between region options still hold in this mode.
  const struct {
    Args arguments;
    const char* sentence;
  } refused[] = {
      {{"--picture", "s.png", "--map", "m.map", "--id", "r1"}, only},
      {{"--picture", "s.png", "--map", "m.map", "--sequence", "-"}, only},
      {with_needed({"--picture", "s.png"}), only},
      {{"--picture", "s.png", "--map", "m.map", "--no-setup"}, only},
      {{"--picture", "s.png", "--map", "m.map", "--main-run"}, only},
      {{"--picture", "s.png", "--map", "m.map", "--coot-ready", "x.pdb"},
       "--coot-ready takes only --map."},
      {{"--map", "m.map", "--picture"}, "--picture needs the path of the PNG file to write."},
      {{"--picture", "s.png"}, "Please give the map with --map PATH."},
      {{"--picture", "s.png", "--map", "m.map", "--border", "5"},
       "--border goes with --around-model or --around."},
      {{"--picture", "s.png", "--map", "m.map", "--region", "around"},
       "--region around needs --around-model FILE or --around X,Y,Z."},
  };
  for (const auto& c : refused) {
    const ParsedOptions parsed = parse_prepare_options(c.arguments);
    EXPECT_EQ(parsed.outcome, OptionsOutcome::wrong) << c.sentence;
    EXPECT_EQ(parsed.text, c.sentence);
  }

  const std::string help = parse_prepare_options({"--help"}).text;
  // The seven spaces are as wide as "Usage: ", so this second form lines up under the first. The
  // leading newline ties the match to the start of a line.
  EXPECT_NE(help.find("\n       quorbit-prepare --picture FILE.png --map PATH"), std::string::npos);
  EXPECT_NE(help.find("\n  --picture FILE.png "), std::string::npos) << help;
}

TEST(PrepareOptionsTest, VersionAndGroupedHelp) {
  const ParsedOptions version = parse_prepare_options({"--version"});
  EXPECT_EQ(version.outcome, OptionsOutcome::version);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(version.text.rfind("quorbit-prepare ", 0), 0u);
  EXPECT_EQ(version.text.back(), '\n');

  for (const char* flag : {"--help", "-h"}) {
    // The flag stands where the value of --map would be. Help still wins over both reading it as a
    // path and complaining about a missing value, for the short form too.
    const ParsedOptions help = parse_prepare_options({"--map", flag});
    ASSERT_EQ(help.outcome, OptionsOutcome::help) << flag;
    const std::string& text = help.text;
    EXPECT_EQ(text.rfind("Usage: quorbit-prepare --map PATH --id ID --sequence FILE", 0), 0u);
    // Each group once, in this order, each holding its own options.
    const std::vector<std::pair<const char*, const char*>> groups = {
        {"\nWhat to prepare:\n", "  --cutoff X "},
        {"\nThe region:\n", "  --around-model FILE "},
        {"\nRunning:\n", "  --main-run "},
        {"\nOther:\n", "  --version "},
    };
    std::size_t at = 0;
    for (const auto& [title, option] : groups) {
      // The search starts at the option found in the previous group, so a heading that comes too
      // early is not found and the order is enforced.
      const std::size_t group = text.find(title, at);
      ASSERT_NE(group, std::string::npos) << title;
      EXPECT_EQ(text.find(title, group + 1), std::string::npos) << title;
      // Moves the position on to the group's own option, and the next heading must come after it;
      // together the two searches place the option between its heading and the next. If the option
      // is missing, the position becomes npos and the next heading's search fails as well.
      at = text.find(option, group);
      EXPECT_NE(at, std::string::npos) << option;
    }
    EXPECT_NE(text.find("implies --region around"), std::string::npos);
    // Three newlines in a row would be two blank lines together.
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    std::size_t line_start = 0;
    // Takes the text line by line. The inner parentheses make end hold the position rather than
    // the result of the comparison. For "ab\ncd\n" end is 2 and then 5, with line starts 0 and 3,
    // so both lengths are 2: the newline is not counted. Lengths are in bytes, so a character
    // outside ASCII counts more than once against the 80.
    for (std::size_t end; (end = text.find('\n', line_start)) != std::string::npos;
         line_start = end + 1)
      EXPECT_LE(end - line_start, 80u) << text.substr(line_start, end - line_start);
  }
}

// --judge judges one model against a map: it takes the sequence, the
// resolution, an MTZ's columns and --json, and refuses what would prepare,
// start or picture anything; --resolution also goes with --follow.
TEST(PrepareOptionsTest, JudgeTakesTheMapSequenceResolutionAndJson) {
  // A model and a map are enough; the sequence and resolution may be left out.
  const ParsedOptions plain = parse_prepare_options({"--judge", "m.pdb", "--map", "m.map"});
  ASSERT_EQ(plain.outcome, OptionsOutcome::prepare) << plain.text;
  EXPECT_EQ(plain.options.judge_model, "m.pdb");
  EXPECT_FALSE(plain.options.resolution);
  EXPECT_FALSE(plain.options.json);

  // --columns is the one region option accepted here; --around is refused below.
  const ParsedOptions all = parse_prepare_options({"--judge=m.cif", "--map=m.mtz", "--sequence", "s.txt",
                                                   "--resolution", "2.35", "--columns", "FWT,PHWT", "--json",
                                                   "--judge-picture", "cc.png"});
  ASSERT_EQ(all.outcome, OptionsOutcome::prepare) << all.text;
  EXPECT_EQ(all.options.sequence_source, "s.txt");
  // The literal is a double, so the parsed value must keep double precision: 2.35 passed through a
  // float would no longer be equal.
  EXPECT_EQ(all.options.resolution, 2.35);
  EXPECT_EQ(all.options.region.columns, "FWT,PHWT");
  EXPECT_TRUE(all.options.json);
  EXPECT_EQ(all.options.judge_picture_path, "cc.png");
  EXPECT_EQ(plain.options.judge_picture_path, "");

  // No --judge here: --follow alone makes --resolution acceptable, while the same needed options
  // with only --resolution are refused below.
  const ParsedOptions follow = parse_prepare_options(with_needed({"--main-run", "--follow", "--resolution", "3"}));
  ASSERT_EQ(follow.outcome, OptionsOutcome::prepare) << follow.text;
  EXPECT_EQ(follow.options.resolution, 3.0);

  // --cutoff is not in this list, although --picture accepts it.
  const char* only = "--judge takes only --map, --sequence, --resolution, --columns, --json and --judge-picture.";
  const char* resolution = "The resolution \"0.2\" is not a number of Angstrom from 0.5 to 20.";
  // With --judge and --picture together, the sentence of --judge is given. For --resolution, 0.2
  // is a number but below the lower end of 0.5, while "2A" fails because of the text after the
  // number; both get the same wording with the value quoted. --json and --judge-picture are
  // refused when no mode that uses them is present, even if the rest would make a complete
  // preparation.
  const struct {
    Args arguments;
    const char* sentence;
  } refused[] = {
      {{"--judge", "m.pdb", "--map", "m.map", "--id", "r1"}, only},
      {{"--judge", "m.pdb", "--map", "m.map", "--cutoff", "1.2"}, only},
      {{"--judge", "m.pdb", "--map", "m.map", "--around", "1,2,3"}, only},
      {{"--judge", "m.pdb", "--map", "m.map", "--picture", "p.png"}, only},
      {{"--judge", "m.pdb", "--map", "m.map", "--main-run"}, only},
      {{"--judge", "m.pdb"}, "Please give the map with --map PATH."},
      {{"--map", "m.map", "--judge"}, "--judge needs the path of a model."},
      {{"--judge", "m.pdb", "--map", "m.map", "--resolution"}, "--resolution needs a number of Angstrom."},
      {{"--judge", "m.pdb", "--map", "m.map", "--resolution", "0.2"}, resolution},
      {{"--judge", "m.pdb", "--map", "m.map", "--resolution", "2A"},
       "The resolution \"2A\" is not a number of Angstrom from 0.5 to 20."},
      {with_needed({"--json"}), "--json goes with --status or --judge."},
      {{"--judge", "m.pdb", "--map", "m.map", "--judge-picture"},
       "--judge-picture needs the path of the PNG file to write."},
      {with_needed({"--judge-picture", "cc.png"}), "--judge-picture goes with --judge."},
      {{"--map", "m.map", "--judge-picture", "cc.png"}, "--judge-picture goes with --judge."},
      {with_needed({"--resolution", "2"}), "--resolution goes with --judge, --follow or a campaign."},
      {{"--picture", "s.png", "--map", "m.map", "--resolution", "2"},
       "--resolution goes with --judge, --follow or a campaign."},
  };
  for (const auto& c : refused) {
    const ParsedOptions parsed = parse_prepare_options(c.arguments);
    EXPECT_EQ(parsed.outcome, OptionsOutcome::wrong) << c.sentence;
    EXPECT_EQ(parsed.text, c.sentence);
  }
}

}  // namespace
}  // namespace quorbit::cli
