// quorbit-prepare's options, read by CLI11. CLI11 takes care of the forms
// (--opt value, --opt=value) and of the grouped help; the values themselves
// are checked here, so every problem is one sentence in the command's own
// words, as the window would say it.
#include "app/cli/prepare_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "crystal/model_judge.h"
#include "run/run_files.h"

namespace quorbit::cli {
namespace {

// The group names double as keys: add_value_options compares them by text to pick rows of
// kValueOptions, and CLI11 prints them as the headings of the help. Using the constants everywhere
// keeps flags and value options of one group under one heading.
constexpr char kGroupPrepare[] = "What to prepare";
constexpr char kGroupRegion[] = "The region";
constexpr char kGroupRunning[] = "Running";
constexpr char kGroupCampaign[] = "Many runs (a campaign)";
constexpr char kGroupOther[] = "Other";

// What this build writes and needs: the run scripts and the batch program
// are named as on the platform it was built for (zarnsetup.bat,
// zarncomplete.bat and zarnbatch.exe on Windows).
std::string usage_and_purpose() {
  // The script names are asked for when the help is built, so the text is put together from
  // pieces. Its line breaks are set by hand around those names, and a change of wording near them
  // needs the breaks checked again.
  const run::ScriptDialect dialect = run::host_dialect();
  const std::string setup = run::setup_script_name(dialect);
  const std::string complete = run::complete_script_name(dialect);
  return "Usage: quorbit-prepare --map PATH --id ID --sequence FILE [--cutoff 1.4]\n"
         "                       [--region stored|cell|around] [--around-model FILE]\n"
         "                       [--around X,Y,Z] [--border 38] [--columns F,PHI[,W]]\n"
         "                       [--no-setup] [--main-run [--follow]]\n"
         "       quorbit-prepare --map PATH [--map PATH...] --id ID --sequence FILE\n"
         "                       --cutoff 1.2,1.3,1.4 [--on local|slurm|template:FILE]\n"
         "                       [--jobs N] [--main-run [--follow]] [--resume|--replace]\n"
         "       quorbit-prepare --campaign TABLE --sequence FILE [--id NAME] [...]\n"
         "       quorbit-prepare --status FOLDER [--json]\n"
         "       quorbit-prepare --cancel FOLDER [ID...]\n"
         "       quorbit-prepare --coot-ready FILE.pdb --map PATH\n"
         "       quorbit-prepare --picture FILE.png --map PATH [--cutoff 1.4]\n"
         "                       [the region options]\n"
         "       quorbit-prepare --judge MODEL --map PATH [--sequence FILE]\n"
         "                       [--resolution D] [--columns F,PHI[,W]] [--json]\n"
         "                       [--judge-picture FILE.png]\n"
         "\n"
         "Prepares a ZARN run in the map's folder as Quorbit's \"Prepare Files\" button\n"
         "does: writes the cleaned sequence to ID.zarnpdbsequence, converts a CCP4 map\n"
         "to X-PLOR (or computes the map of an MTZ file's map coefficients, and cuts\n"
         "it to the region asked for), normalises the map to mean 0 and sd 1 when it\n"
         "is off by more than 0.1, writes " + std::string(run::kSetupInputName) + ", " + setup +
         " and\n" + complete + ", and runs ZARN's setup step (" + setup +
         "), waiting for\nit to end.\n";
}

std::string footer() {
  const std::string batch = run::batch_program_name(run::host_dialect());
  return "ZARN's batch program, " + batch + ", must be in the same folder as\n"
         "quorbit-prepare.\n"
         "Exit status: 0 when everything asked for was done; 1 when the run was refused\n"
         "or a step failed (the reason is on standard error); 2 for wrong options.\n"
         "With --follow: 0 only when the complete run finished with its \"expand\" file,\n"
         "otherwise the run's exit status, or 1 when that was 0.";
}

// CLI11's layout of the groups, under our usage lines rather than its own.
class HelpFormatter : public CLI::Formatter {
 public:
  // The names of the options get a column of 24 characters. The descriptions below carry their own
  // line breaks, at about 50 characters, to fit beside it.
  HelpFormatter() { column_width(24); }
  // Returning nothing drops CLI11's own description, because the usage text already ends with the
  // purpose of the command.
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App*, std::string) const override {
    return usage_and_purpose();
  }
};

// An option that takes one value. Its value is optional to CLI11 so that an
// option given without one reaches the checks below and gets its sentence.
struct ValueOption {
  // Null until add_value_options or judge_value_option fills it. The methods below dereference it
  // unchecked, so they may be called only after the options are declared.
  CLI::Option* option = nullptr;
  const char* needs;  // the sentence for the option given without a value

  // CLI11 counts an option given without a value as given, with an empty result. That is why
  // given() can be true while value() is empty, which is exactly what lacks_value() looks for.
  bool given() const { return option->count() > 0; }
  bool lacks_value() const { return given() && value().empty(); }
  // The last result wins, so "--id a --id b" yields "b". For --map, which keeps all its results,
  // this is only the last path; read_campaign_values takes the whole list.
  std::string value() const {
    return option->results().empty() ? std::string() : option->results().back();
  }
};

// The spinner's range in the window, 1.0 to 2.0, in its steps of 0.1: the
// one decimal that zarnsetup.inp holds. Anything else is refused rather than
// rounded without a word.
std::string read_cutoff(const std::string& text, float& cutoff) {
  double value = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer is compared as well:
  // "1.4x" would otherwise pass as 1.4. The range is written as a negated "inside" test so that
  // "nan", which from_chars accepts, is refused too.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      !(value >= 1.0 && value <= 2.0))
    return "The cut-off \"" + text + "\" is not a number from 1.0 to 2.0.";
  // A decimal such as 1.4 has no exact binary form, so ten times the value is compared with the
  // nearest whole number within a small tolerance. 1.4 gives about 14 and passes; 1.45 gives about
  // 14.5, half a step away, and is refused.
  const double tenths = value * 10.0;
  if (std::fabs(tenths - std::round(tenths)) > 1e-6)
    return "The cut-off \"" + text +
           "\" has more than one decimal; zarnsetup.inp holds steps of 0.1, such as 1.4 or 1.5.";
  // Written only on success; after a refusal the caller's value is untouched.
  cutoff = static_cast<float>(value);
  return {};
}

// "1.2,1.3,1.4": each value as --cutoff takes one, none twice.
std::string read_cutoffs(const std::string& text, std::vector<float>& cutoffs) {
  std::size_t start = 0;
  for (;;) {
    // "1.2,1.3" finds the comma at 3, reads "1.2", goes on from 4, finds no further comma and
    // reads "1.3" to the end. An empty piece, as in "1.2,,1.4" or after a trailing comma, is
    // handed to read_cutoff like the others and refused there as not a number.
    const std::size_t comma = text.find(',', start);
    float cutoff = 0;
    const std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (std::string problem = read_cutoff(part, cutoff); !problem.empty()) return problem;
    // Exact comparison of floats is enough here, since both went through the same conversion:
    // "1.4" and "1.40" give the same float and count as a repeat.
    for (float earlier : cutoffs)
      if (earlier == cutoff) return "The cut-off " + part + " is given twice.";
    cutoffs.push_back(cutoff);
    if (comma == std::string::npos) return {};
    start = comma + 1;
  }
}

// Reads the whole of the text as one finite number; fractions and negative values such as "12.5"
// and "-3" are accepted. Empty text, anything left over after the number, a value out of range for
// a double, "inf" and "nan" all give nullopt. Limits, and whether a fraction is allowed, are left
// to the callers.
std::optional<double> whole_number(const std::string& text) {
  double value = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The words must match exactly, in lower case. `kind` is left alone when the word is unknown.
std::string read_region_kind(const std::string& text, crystal::RegionKind& kind) {
  if (text == "stored") kind = crystal::RegionKind::stored;
  else if (text == "cell") kind = crystal::RegionKind::cell;
  else if (text == "around") kind = crystal::RegionKind::around;
  else return "The region \"" + text + "\" is not one of stored, cell and around.";
  return {};
}

std::string read_centre(const std::string& text, crystal::RegionSettings& region) {
  // Collected in a local array and stored in the region only once all three numbers are good, so a
  // refused centre never leaves a half-filled one behind.
  std::array<double, 3> centre{};
  std::size_t start = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::size_t comma = text.find(',', start);
    const bool last = axis == 2;
    // The last piece runs to the end of the text rather than to a comma. "12.5,-3,40" has commas
    // at 4 and 7 and gives "12.5", "-3" and "40".
    const std::string part =
        text.substr(start, last || comma == std::string::npos ? std::string::npos : comma - start);
    const std::optional<double> value = whole_number(part);
    // The first two numbers must be followed by a comma and the third must not be. So "1,2" fails
    // at the second number, and "1,2,3,4" at the third.
    if (!value || (last ? comma != std::string::npos : comma == std::string::npos))
      return "The centre \"" + text +
             "\" is not three numbers x,y,z in Angstrom, such as 12.5,-3,40.";
    centre[axis] = *value;
    // After the third number `comma` is npos and this wraps round to 0, which does no harm because
    // the loop ends there. For the first two numbers the check above has made sure that a comma
    // was found.
    start = comma + 1;
  }
  region.centre = centre;
  return {};
}

std::string read_border(const std::string& text, double& border) {
  const std::optional<double> value = whole_number(text);
  // Both limits are themselves allowed. The sentence spells the limits out, so it has to be
  // changed together with the two constants.
  if (!value || *value < crystal::kLeastBorder || *value > crystal::kGreatestBorder)
    return "The border \"" + text + "\" is not a number of Angstrom from 0 to 100.";
  border = *value;
  return {};
}

std::string read_columns(const std::string& text, std::string& columns) {
  // Two or three labels: amplitude, phase and, if wanted, a weight.
  const std::size_t first = text.find(','), second = text.find(',', first + 1);
  // Searching on from npos + 1 would start again at the beginning of the text, so the third comma
  // is looked for only when there is a second. A third comma means a fourth label and is refused.
  const std::size_t third = second == std::string::npos ? second : text.find(',', second + 1);
  // An empty label shows as a comma at the start, a comma at the end, or two side by side.
  // text.back() needs text that is not empty; read_values has already turned away --columns
  // without a value. In "FP,PHIB,FOM" the commas are at 2 and 7, so none of the three cases holds.
  const bool empty_label = first == 0 || text.back() == ',' || (second != std::string::npos && second == first + 1);
  if (first == std::string::npos || third != std::string::npos || empty_label || text.find(' ') != std::string::npos)
    return "The columns \"" + text +
           "\" are not an amplitude and a phase column, with a weight column if wanted, such as FWT,PHWT or "
           "FP,PHIB,FOM.";
  // Only the form is checked here; whether the map file has such columns is not known at this
  // point. The labels are kept as one string, commas included.
  columns = text;
  return {};
}

// The handles of the declared options, filled by declare() and read by the functions that check
// them. CLI11's app owns the options, so the handles are good only while the app in
// parse_prepare_options lives.
struct Declared {
  ValueOption map, id, sequence, cutoff, coot_ready, picture;
  ValueOption region, around_model, around, border, columns;
  CLI::Option *no_setup, *main_run, *follow, *help, *version;
  ValueOption campaign, on, jobs, scheduler_option, status, cancel, drive;
  CLI::Option *json, *resume, *replace;
};

// The options that take a value, in the order of the help, which is also
// the order their problems are told in.
struct ValueOptionText {
  // A pointer to member lets one table row serve twice: add_value_options stores the new option
  // through it, and read_values finds the same option again to check it.
  ValueOption Declared::*member;
  const char* name;
  const char* type;
  const char* group;
  const char* description;
  const char* needs;
};

// When several options lack their value, the row nearest the top is the one reported, whatever the
// order on the command line. A new row also needs its member in Declared, and a group that
// declare() or declare_campaign() passes to add_value_options; otherwise its option stays null and
// the first given() on it fails.
const ValueOptionText kValueOptions[] = {
    {&Declared::map, "--map", "PATH", kGroupPrepare,
     "the electron-density map, CCP4 or X-PLOR/CNS ASCII,\n"
     "or map coefficients (an MTZ file); several --map\n"
     "make a campaign",
     "--map needs the path of a map."},
    {&Declared::id, "--id", "ID", kGroupPrepare,
     "the run identifier: up to 40 letters, digits, \"_\",\n"
     "\"-\" and \".\", not starting with \".\" or \"-\"",
     "--id needs a run identifier."},
    {&Declared::sequence, "--sequence", "FILE", kGroupPrepare,
     "the sequence in one-letter code (\"-\": standard\n"
     "input); FASTA title lines, digits and other\n"
     "characters are dropped",
     "--sequence needs a file name, or \"-\" for standard input."},
    {&Declared::cutoff, "--cutoff", "X", kGroupPrepare,
     "density cut-off for skeletonisation, 1.0 to 2.0 in\n"
     "steps of 0.1 (default 1.4); a list 1.2,1.3,1.4\n"
     "makes a campaign",
     "--cutoff needs a number from 1.0 to 2.0."},
    {&Declared::region, "--region", "KIND", kGroupRegion,
     "what the map for ZARN covers: stored (as the map\n"
     "holds it; the default for a map), cell (the whole\n"
     "unit cell; the default for map coefficients) or\n"
     "around (a box around a model or a centre)",
     "--region needs stored, cell or around."},
    {&Declared::around_model, "--around-model", "FILE", kGroupRegion,
     "the box holds the atoms of this coordinate file\n"
     "(PDB or mmCIF; a whole model or one dummy water);\n"
     "implies --region around",
     "--around-model needs the path of a coordinate file."},
    {&Declared::around, "--around", "X,Y,Z", kGroupRegion,
     "the box is centred here, in Angstrom; implies\n"
     "--region around",
     "--around needs a centre x,y,z in Angstrom."},
    {&Declared::border, "--border", "A", kGroupRegion,
     "Angstrom added to the box on every side, 0 to 100\n"
     "(default 38)",
     "--border needs a number of Angstrom from 0 to 100."},
    {&Declared::columns, "--columns", "F,PHI[,W]", kGroupRegion,
     "the amplitude and phase columns of an MTZ file,\n"
     "and if wanted a weight that multiplies the\n"
     "amplitudes, such as FP,PHIB,FOM (default: the\n"
     "first present of FWT,PHWT, 2FOFCWT,PH2FOFCWT,\n"
     "FWT,PHIFWT, FDM,PHIDM and Parrot's pair)",
     "--columns needs an amplitude and a phase column, such as FWT,PHWT."},
    {&Declared::campaign, "--campaign", "TABLE", kGroupCampaign,
     "a table of runs (TSV or CSV) whose header names the\n"
     "columns: map, id, cutoff, region, around_model,\n"
     "around, border, columns (map is needed)",
     "--campaign needs the path of a table of runs."},
    {&Declared::on, "--on", "WHERE", kGroupCampaign,
     "where the runs go: local (this machine, the\n"
     "default), slurm, or template:FILE (a site's\n"
     "scheduler through a template file)",
     "--on needs local, slurm or template:FILE."},
    {&Declared::jobs, "--jobs", "N", kGroupCampaign,
     "local: at most N runs at once (default: the number\n"
     "of cores); the others wait their turn",
     "--jobs needs a whole number from 1 to 256."},
    {&Declared::scheduler_option, "--scheduler-option", "TEXT", kGroupCampaign,
     "options for every submission, such as\n"
     "\"--partition=long --time=2-00:00:00\"",
     "--scheduler-option needs the options to pass on."},
    {&Declared::status, "--status", "FOLDER", kGroupCampaign,
     "one line for each run of the campaigns in FOLDER:\n"
     "identifier, cut-off, map, where, state, stage",
     "--status needs the folder of a campaign."},
    {&Declared::cancel, "--cancel", "FOLDER [ID...]", kGroupCampaign,
     "cancel the campaign's runs in FOLDER (those named,\n"
     "or all)",
     "--cancel needs the folder of a campaign."},
    {&Declared::drive, "--drive", "FOLDER", kGroupCampaign,
     "submit the campaigns' waiting runs in FOLDER as\n"
     "places free up, until every run has ended (what\n"
     "--main-run leaves running in the background)",
     "--drive needs the folder of a campaign."},
    {&Declared::coot_ready, "--coot-ready", "FILE.pdb", kGroupOther,
     "write FILE_coot.pdb: the map's cell and space group\n"
     "in CRYST1 (P 1 for an X-PLOR map), residues\n"
     "renumbered 1, 2, 3 ... within each chain; made once\n"
     "FILE.pdb ends with END or stops changing; needs\n"
     "only --map",
     "--coot-ready needs the path of a PDB file."},
    {&Declared::picture, "--picture", "FILE.png", kGroupOther,
     "write FILE.png, a picture of the map: three sections\n"
     "through the region's centre with the region's box,\n"
     "and a histogram of the density with the cut-off\n"
     "marked; prints the map's mean, sd, grid and the\n"
     "size of the region. Takes --map, the region options\n"
     "and --cutoff; writes nothing else",
     "--picture needs the path of the PNG file to write."},
};

// The value options of one group, in the table's order; CLI11 lists the
// groups in the order their first options are added.
void add_value_options(CLI::App& app, const char* group, Declared& d) {
  for (const ValueOptionText& text : kValueOptions) {
    if (std::strcmp(text.group, group) != 0) continue;
    // The option is bound to no variable, so CLI11 converts nothing and keeps the words as text
    // for the readers above. Binding it to a number would let CLI11 report a bad value in its own
    // words.
    CLI::Option* option = app.add_option(text.name)->description(text.description);
    // Zero or one value: zero lets a bare option through to lacks_value(), and one stops --cancel
    // from swallowing the run identifiers that follow its folder.
    option->type_name(text.type)->expected(0, 1)->group(group);
    d.*text.member = ValueOption{option, text.needs};
  }
}

void declare_campaign(CLI::App& app, Declared& d) {
  add_value_options(app, kGroupCampaign, d);
  d.resume = app.add_flag("--resume", "run folders of an earlier campaign: keep the runs\n"
                                      "it submitted, and submit the others")
                 ->group(kGroupCampaign);
  d.replace = app.add_flag("--replace", "run folders of an earlier campaign: prepare them\n"
                                        "all again (none may still be running)")
                  ->group(kGroupCampaign);
  d.json = app.add_flag("--json", "with --status or --judge: the same as JSON")->group(kGroupCampaign);
}

// The order of the calls here is the order of the groups in the help: what to prepare, the region,
// running, campaign, other. Moving a call moves its group.
Declared declare(CLI::App& app) {
  Declared d;
  add_value_options(app, kGroupPrepare, d);
  add_value_options(app, kGroupRegion, d);
  // Undoes, for --map alone, the TakeLast default set in parse_prepare_options, because every path
  // given counts towards a campaign. It has to follow add_value_options, which creates the option.
  d.map.option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  d.no_setup = app.add_flag("--no-setup", "write the files but do not run the setup step")
                   ->group(kGroupRunning);
  const std::string complete = run::complete_script_name(run::host_dialect());
  const std::string main_run = "once the setup run has ended well, start the\n"
                               "complete run (" + complete + "); it goes on in the\n"
                               "background after this command ends";
  d.main_run = app.add_flag("--main-run", main_run)->group(kGroupRunning);
  d.follow = app.add_flag("--follow",
                          "with --main-run: stay until the complete run ends,\n"
                          "printing its PDB files as they appear, writing a\n"
                          "Coot-ready copy NAME_coot.pdb of each, and ending\n"
                          "with the run's status")
                 ->group(kGroupRunning);
  declare_campaign(app, d);
  add_value_options(app, kGroupOther, d);
  d.version = app.add_flag("--version", "show the version and end")->group(kGroupOther);
  d.help = app.add_flag("-h,--help", "show this text")->group(kGroupOther);
  return d;
}

// The model judge's options, apart from the others: --judge judges a model
// against --map; --resolution also serves the judging of a followed run.
// --json is the campaign status's flag too.
struct JudgeDeclared {
  // `picture` here is --judge-picture; the member of the same name in Declared is --picture, the
  // picture of a map.
  ValueOption judge, resolution, picture;
};

// Declares an option the way add_value_options does, but outside kValueOptions. read_values
// therefore does not notice when one of these lacks its value; read_judge_values has to check for
// that itself.
ValueOption judge_value_option(CLI::App& app, const char* name, const char* type, const char* description,
                               const char* needs) {
  CLI::Option* option = app.add_option(name)->description(description);
  option->type_name(type)->expected(0, 1)->group(kGroupOther);
  return ValueOption{option, needs};
}

JudgeDeclared declare_judge(CLI::App& app) {
  JudgeDeclared d;
  d.judge = judge_value_option(app, "--judge", "MODEL",
                               "judge a model (PDB or mmCIF) against --map: residues\n"
                               "built, fragments, residues matching --sequence and\n"
                               "the map-model correlation, overall and per residue;\n"
                               "writes nothing",
                               "--judge needs the path of a model.");
  d.resolution = judge_value_option(app, "--resolution", "D",
                                    "the data's resolution in Angstrom, for the model's\n"
                                    "calculated density (map coefficients give their\n"
                                    "own); with --judge, --follow or a campaign",
                                    "--resolution needs a number of Angstrom.");
  d.picture = judge_value_option(app, "--judge-picture", "FILE.png",
                                 "with --judge: also write FILE.png, the per-residue\n"
                                 "correlation along the sequence",
                                 "--judge-picture needs the path of the PNG file to write.");
  return d;
}

std::string read_judge_values(const JudgeDeclared& d, PrepareOptions& o) {
  // The missing values come first, so the resolution below is never read from an empty string.
  for (const ValueOption* v : {&d.judge, &d.resolution, &d.picture})
    if (v->lacks_value()) return v->needs;
  o.judge_model = d.judge.value();
  o.judge_picture_path = d.picture.value();
  // Without --resolution the option's field is not touched, which leaves later code able to tell
  // "not given" from a number.
  if (d.resolution.given()) {
    const std::optional<double> value = whole_number(d.resolution.value());
    if (!value || *value < crystal::kLeastResolution || *value > crystal::kGreatestResolution)
      return "The resolution \"" + d.resolution.value() + "\" is not a number of Angstrom from 0.5 to 20.";
    o.resolution = value;
  }
  return {};
}

// Empty when the judge's options go with the rest; `judging` says whether
// the command judges a model.
std::string combine_judge(const Declared& d, const JudgeDeclared& j, const PrepareOptions& o, bool& judging) {
  // Set before any return, because the caller uses it to decide whether combine() runs at all.
  judging = j.judge.given();
  if (!judging && j.picture.given()) return "--judge-picture goes with --judge.";
  // o.follow and o.campaign are worked out by read_values, so that must have run first. With
  // neither of them and no --judge, a resolution would have nothing to act on and is refused.
  if (!judging)
    return j.resolution.given() && !o.follow && !o.campaign
               ? "--resolution goes with --judge, --follow or a campaign." : std::string();
  if (o.map_path.empty()) return "Please give the map with --map PATH.";
  // combine() is skipped for a judging command, so this list alone keeps out options that do not
  // belong. Several options are caught through o.campaign: a second --map, a list of cut-offs,
  // --on, --jobs, --resume and the like. A new option that --judge should refuse must be added
  // here.
  const bool other = d.id.given() || d.cutoff.given() || d.region.given() || d.around_model.given() ||
                     d.around.given() || d.border.given() || d.coot_ready.given() || d.picture.given() ||
                     !o.run_setup || o.main_run || o.follow || o.campaign || d.status.given() ||
                     d.cancel.given() || d.drive.given();
  return other ? "--judge takes only --map, --sequence, --resolution, --columns, --json and --judge-picture." : std::string();
}

std::string read_campaign_values(const Declared& d, PrepareOptions& o) {
  // All the paths, where o.map_path holds only the last one.
  o.map_paths = d.map.option->results();
  o.campaign_table = d.campaign.value();
  if (d.on.given()) o.on = d.on.value();
  if (d.jobs.given()) {
    const std::optional<double> jobs = whole_number(d.jobs.value());
    // whole_number lets fractions through, so the comparison with floor() turns away "2.5", while
    // "8" passes. A bad number gets the same sentence as a missing one, since that sentence
    // already states the range.
    if (!jobs || *jobs < 1 || *jobs > 256 || *jobs != std::floor(*jobs)) return d.jobs.needs;
    o.jobs = static_cast<int>(*jobs);
  }
  o.scheduler_options = d.scheduler_option.value();
  o.resume = d.resume->count() > 0;
  o.replace = d.replace->count() > 0;
  o.json = d.json->count() > 0;
  o.status_folder = d.status.value();
  o.drive_folder = d.drive.value();
  o.cancel_folder = d.cancel.value();
  // A campaign is recognised from what was given, not from one switch: "--cutoff 1.2,1.3" with a
  // single map makes one, and so does "--jobs 4" alone. This reads o.cutoffs, which is why
  // read_values calls this function last.
  o.campaign = o.map_paths.size() > 1 || o.cutoffs.size() > 1 || d.campaign.given() ||
               d.on.given() || d.jobs.given() || d.scheduler_option.given() || o.resume || o.replace;
  return {};
}

// The commands that look after a campaign take its folder and nothing else.
std::string combine_campaign_commands(const Declared& d, const PrepareOptions& o) {
  // Each given() counts as 0 or 1, so the sum is the number of these commands on the line.
  const int commands = d.status.given() + d.cancel.given() + d.drive.given();
  if (commands > 1) return "Give one of --status, --cancel and --drive.";
  // --json with --judge never gets here, because parse_prepare_options skips combine() when
  // judging. This stands before the return for ordinary runs so that a stray --json is refused
  // there too.
  if (o.json && !d.status.given()) return "--json goes with --status or --judge.";
  if (commands == 0) return {};
  bool others = false;
  // The value options that none of the three commands accepts; the flags follow in the next loop.
  // --json is missing from both because it was settled above. A new option has to be added to one
  // of the lists, or these commands would ignore it without a word.
  for (const ValueOption* v : {&d.map, &d.id, &d.sequence, &d.cutoff, &d.coot_ready, &d.picture,
                               &d.region, &d.around_model, &d.around, &d.border, &d.columns,
                               &d.campaign, &d.on, &d.jobs, &d.scheduler_option})
    others = others || v->given();
  for (const CLI::Option* flag : {d.no_setup, d.main_run, d.follow, d.resume, d.replace})
    others = others || flag->count() > 0;
  if (!others) return {};
  return d.status.given() ? "--status takes only the campaign's folder (and --json)."
         : d.cancel.given() ? "--cancel takes only the campaign's folder and the runs to cancel."
                            : "--drive takes only the campaign's folder.";
}

// A campaign's own options together.
std::string combine_campaign(const Declared& d, PrepareOptions& o) {
  if (o.resume && o.replace) return "Give --resume or --replace, not both.";
  // From here on the runs come from a table. Maps on the command line would compete with its map
  // column, so they are refused, while a single --cutoff stays as the value for lines that have
  // none.
  if (!d.campaign.given()) return {};
  if (d.map.given()) return "--campaign takes the maps from its table: leave out --map.";
  if (o.cutoffs.size() > 1)
    return "--campaign takes the cut-offs from its table; --cutoff gives one value, for runs "
           "whose line has none.";
  return {};
}

// The values, in the order of the help; the first problem is the one told.
std::string read_values(const Declared& d, PrepareOptions& o) {
  // All missing values are looked for before any value is read, so the readers below can count on
  // text that is not empty.
  for (const ValueOptionText& text : kValueOptions)
    if ((d.*text.member).lacks_value()) return (d.*text.member).needs;
  o.map_path = d.map.value();
  o.run_id = d.id.value();
  o.sequence_source = d.sequence.value();
  o.coot_ready_pdb = d.coot_ready.value();
  o.picture_path = d.picture.value();
  o.run_setup = d.no_setup->count() == 0;
  o.main_run = d.main_run->count() > 0;
  o.follow = d.follow->count() > 0;
  std::string problem;
  // Either way o.cutoffs ends up with at least one value and o.cutoff equals its first. "--cutoff
  // 1.2,1.3" gives 1.2 and a list of two; without the option the default is put in the list, so
  // code that goes through the list needs no special case.
  if (d.cutoff.given()) {
    if (!(problem = read_cutoffs(d.cutoff.value(), o.cutoffs)).empty()) return problem;
    o.cutoff = o.cutoffs.front();
  } else {
    o.cutoffs.push_back(o.cutoff);
  }
  if (d.region.given() && !(problem = read_region_kind(d.region.value(), o.region.kind)).empty())
    return problem;
  o.region.model_path = d.around_model.value();
  if (d.around.given() && !(problem = read_centre(d.around.value(), o.region)).empty())
    return problem;
  if (d.border.given() && !(problem = read_border(d.border.value(), o.region.border)).empty())
    return problem;
  if (d.columns.given() && !(problem = read_columns(d.columns.value(), o.region.columns)).empty())
    return problem;
  return read_campaign_values(d, o);
}

// The region options together: a box needs a model or a centre, which in
// turn say `around` when --region is not given.
std::string combine_region(const Declared& d, PrepareOptions& o) {
  // Asks whether the options were given rather than looking at the stored values, so a region kind
  // chosen by the user can be told from one that was filled in.
  const bool model = d.around_model.given(), centre = d.around.given();
  if (model && centre) return "Give --around-model or --around, not both.";
  if (model || centre) {
    // "--around 1,2,3" alone switches the kind to around; with "--region cell" as well, the kind
    // stays cell and the next check refuses the pair.
    if (!d.region.given()) o.region.kind = crystal::RegionKind::around;
    if (o.region.kind != crystal::RegionKind::around)
      return std::string(model ? "--around-model" : "--around") + " goes with --region around.";
  } else if (o.region.kind == crystal::RegionKind::around) {
    return "--region around needs --around-model FILE or --around X,Y,Z.";
  } else if (d.border.given()) {
    return "--border goes with --around-model or --around.";
  }
  return {};
}

// Which options go together, once each value is known to be usable.
std::string combine(const Declared& d, PrepareOptions& o) {
  // Needed only for --coot-ready, which refuses every region option; the other commands leave the
  // region to combine_region.
  const bool region_given = d.region.given() || d.around_model.given() || d.around.given() ||
                            d.border.given() || d.columns.given();
  // The order matters: the folder commands are settled first and return, so that they are not
  // asked for a map, an identifier or a sequence. Each later check can then take for granted that
  // the line prepares, pictures or converts something.
  if (std::string problem = combine_campaign_commands(d, o); !problem.empty()) return problem;
  if (d.status.given() || d.cancel.given() || d.drive.given()) return {};
  if (std::string problem = combine_campaign(d, o); !problem.empty()) return problem;
  // With --campaign the maps come from the table, so an empty path is right there.
  if (o.map_path.empty() && !d.campaign.given()) return "Please give the map with --map PATH.";
  // These two work on one map, so whatever makes a campaign is refused before their own rules are
  // looked at.
  if (o.campaign && (d.coot_ready.given() || d.picture.given()))
    return std::string(d.coot_ready.given() ? "--coot-ready" : "--picture") +
           " takes one --map and one --cutoff.";
  if (d.coot_ready.given())
    return d.id.given() || d.sequence.given() || o.main_run || o.follow || region_given ||
                   d.picture.given()
               ? "--coot-ready takes only --map."
               : std::string();
  // The picture is for looking at the map before a run: options that prepare
  // or start one would be silently left undone, so they are refused.
  if (d.picture.given())
    return d.id.given() || d.sequence.given() || !o.run_setup || o.main_run || o.follow
               ? "--picture takes only --map, --cutoff and the region options."
               : combine_region(d, o);
  // A campaign's table can name its runs itself, so --id is required only without one. The
  // sequence is required in both cases.
  if (!d.id.given() && !d.campaign.given()) return "Please give the run identifier with --id ID.";
  if (!d.sequence.given()) return "Please give the sequence with --sequence FILE.";
  // The flags build on one another: --follow needs --main-run, which needs the setup step.
  // "--no-setup --main-run --follow" is therefore stopped at the first broken link.
  if (o.main_run && !o.run_setup) return "--main-run needs the setup run: leave out --no-setup.";
  if (o.follow && !o.main_run) return "--follow needs --main-run.";
  return combine_region(d, o);
}

}  // namespace

// Declares the options, parses the words, then answers in a fixed order: help, version, unknown
// options, values, combinations. Each later step runs only if no earlier one left a sentence in
// parsed.text, so the user is told one problem at a time. The outcome becomes `prepare` only at
// the very end; on a problem it keeps its initial value and the text says why.
ParsedOptions parse_prepare_options(const std::vector<std::string>& arguments) {
  CLI::App app{"", "quorbit-prepare"};
  app.set_help_flag();  // our own -h/--help flag, so the checks below can skip it
  app.allow_extras();   // told apart below as unknown options, in our words
  // A path such as /maps/x.map is a value on Windows too, not a "/x" option.
  app.allow_windows_style_options(false);
  // CLI11 copies these defaults into an option when it is added, so this has to come before
  // declare(). Without it, repeating an option would be a parse error instead of the last one
  // counting.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(footer());
  const Declared declared = declare(app);
  const JudgeDeclared judge = declare_judge(app);

  ParsedOptions parsed;
  // The scheduler's options begin with "-" themselves: the word after
  // --scheduler-option is its value, whatever it looks like.
  std::vector<std::string> joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // "--scheduler-option --partition=long" becomes "--scheduler-option=--partition=long", which
    // CLI11 splits at the first "=". As the last word on the line the option has nothing to join,
    // goes through bare and is later reported as lacking its value.
    if (arguments[i] == "--scheduler-option" && i + 1 < arguments.size()) {
      joined.push_back("--scheduler-option=" + arguments[i + 1]);
      ++i;
    } else {
      joined.push_back(arguments[i]);
    }
  }
  // CLI11's parse() for a vector takes the words from the back, so it needs them in reverse order.
  std::vector<std::string> reversed(joined.rbegin(), joined.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    parsed.text = std::string("The options cannot be read: ") + error.what() + ".";
    return parsed;
  }
  // Help and version are answered before anything is checked, so "--help" works beside unknown
  // options or missing values. If both are given, help wins.
  if (declared.help->count() > 0) {
    parsed.outcome = OptionsOutcome::help;
    // CLI11 leaves two empty lines between groups; one reads better.
    parsed.text = CLI::detail::find_and_replace(app.help(), "\n\n\n", "\n\n");
    return parsed;
  }
  if (declared.version->count() > 0) {
    parsed.outcome = OptionsOutcome::version;
    parsed.text = std::string("quorbit-prepare ") + QUORBIT_VERSION + "\n";
    return parsed;
  }
  std::vector<std::string> unknown = app.remaining();
  // The runs to cancel follow the campaign's folder.
  if (declared.cancel.given())
    while (!unknown.empty() && unknown.front().compare(0, 1, "-") != 0) {
      parsed.options.cancel_ids.push_back(unknown.front());
      unknown.erase(unknown.begin());
    }
  if (!unknown.empty()) {
    parsed.text = "Unknown option \"" + unknown.front() + "\".";
    return parsed;
  }
  // read_values comes first because the checks below it rely on what it works out, such as
  // o.campaign and o.follow.
  parsed.text = read_values(declared, parsed.options);
  if (parsed.text.empty()) parsed.text = read_judge_values(judge, parsed.options);
  bool judging = false;
  if (parsed.text.empty()) parsed.text = combine_judge(declared, judge, parsed.options, judging);
  // A judging command has been checked in full by combine_judge; combine() would ask it for an
  // identifier and refuse its --json.
  if (parsed.text.empty() && !judging) parsed.text = combine(declared, parsed.options);
  if (parsed.text.empty()) parsed.outcome = OptionsOutcome::prepare;
  return parsed;
}

}  // namespace quorbit::cli
