// Reading a table of runs: each line becomes the options it stands for and
// goes through the same checks as the command's own options.
#include "app/cli/campaign_table.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "run/run_files.h"

namespace quorbit::cli {

namespace {

namespace fs = std::filesystem;

// The header line is checked against these names. Apart from id, a name turns into an option by
// adding "--" and making "_" into "-", so around_model becomes --around-model. A new column
// therefore needs an option of the matching name, or special treatment in the loop below.
constexpr const char* kColumns[] = {"map",    "id",     "cutoff", "region",
                                    "around_model", "around", "border", "columns"};

// One line split at `separator`; in CSV a field may be quoted ("12.5,3,40")
// with "" for a quote inside it.
std::vector<std::string> fields_of(const std::string& line, char separator) {
  // Starting with one empty field means that an empty line gives one empty cell, which is how
  // read_campaign_table knows a blank line.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Quotes have a meaning in CSV alone; in a tab-separated table they stay in the value. The CSV
    // text "a""b" with its outer quotes opens at the first quote, takes the doubled pair as one
    // quote and closes at the last, giving a"b.
    if (separator == ',' && c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // Takes off spaces at both ends and the carriage return that a table with Windows line ends
  // leaves in its last field. Quoted fields are trimmed too, as nothing here remembers the quotes.
  for (std::string& f : fields) {
    while (!f.empty() && (f.back() == ' ' || f.back() == '\r')) f.pop_back();
    f.erase(0, f.find_first_not_of(' ') == std::string::npos ? f.size() : f.find_first_not_of(' '));
  }
  return fields;
}

std::string read_text(const std::string& path, Status& status) {
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    status = Status::failure("Cannot read the table of runs " + path + ": " +
                             platform::last_error_text() + ".");
    return {};
  }
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// With the table "sets/runs.csv" the path "a.mtz" becomes "sets/a.mtz", so a table works from
// whatever folder the command is started in. Empty and absolute paths come back unchanged.
std::string in_table_folder(const std::string& table, const std::string& path) {
  const fs::path p = fs::u8path(path);
  if (path.empty() || p.is_absolute()) return path;
  return (fs::u8path(table).parent_path() / p).u8string();
}

}  // namespace

CampaignTable read_campaign_table(const std::string& path, const PrepareOptions& defaults) {
  CampaignTable table;
  const std::string text = read_text(path, table.status);
  if (!table.status) return table;
  std::vector<std::string> lines;
  // A last line without a line break is taken as well, and a final line break adds no empty line:
  // "a\nb\n" gives "a" and "b", and then `start` is 4, the size of the text.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // `line` counts from 0 like the index into `lines`, and the message counts from 1 as editors do.
  // The runs read so far are dropped, so a failed table never hands over half of its lines.
  const auto problem = [&](std::size_t line, const std::string& what) {
    table.status = Status::failure("Line " + std::to_string(line + 1) + " of the table of runs " +
                                   path + ": " + what);
    table.runs.clear();
    return table;
  };
  if (lines.empty()) return problem(0, "there is no header line naming the columns.");
  // The header line decides for the whole table: one tab in it makes the table tab-separated, and
  // commas are then ordinary characters.
  const char separator = lines[0].find('\t') != std::string::npos ? '\t' : ',';
  const std::vector<std::string> header = fields_of(lines[0], separator);
  for (const std::string& name : header)
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns))
      return problem(0, "the column \"" + name +
                            "\" is not one of map, id, cutoff, region, around_model, around, "
                            "border and columns.");
  if (std::find(header.begin(), header.end(), "map") == header.end())
    return problem(0, "there is no map column.");
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string> cells = fields_of(lines[n], separator);
    if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
    if (cells.size() != header.size())
      return problem(n, "it has " + std::to_string(cells.size()) + " values for " +
                            std::to_string(header.size()) + " columns.");
    // The line as options, checked as the command checks them.
    std::vector<std::string> arguments{"--id", "table", "--sequence", "-"};
    std::string run_id;
    // These remember which settings the line gave itself, since the parsed options alone cannot
    // tell a given value from the parser's default.
    bool cutoff_given = false, region_given = false;
    for (std::size_t c = 0; c < header.size(); ++c) {
      // An empty cell adds no option and sets no flag, so it counts the same as a column that is
      // not there.
      if (cells[c].empty()) continue;
      // The id is kept apart from the arguments, and the parser sees the fixed "--id table"
      // instead. A line without an id goes on to the planning with an empty run id.
      if (header[c] == "id") {
        run_id = cells[c];
        continue;
      }
      std::string value = cells[c];
      if (header[c] == "map" || header[c] == "around_model") value = in_table_folder(path, value);
      cutoff_given = cutoff_given || header[c] == "cutoff";
      region_given = region_given || (header[c] != "cutoff" && header[c] != "map");
      std::string option = "--" + header[c];
      std::replace(option.begin(), option.end(), '_', '-');
      arguments.push_back(option);
      arguments.push_back(value);
    }
    if (!cutoff_given) {
      arguments.push_back("--cutoff");
      arguments.push_back(run::cutoff_text(defaults.cutoff));
    }
    // The parser's own text becomes the message for this line, so a bad cell is explained in the
    // same words as a bad option.
    const ParsedOptions parsed = parse_prepare_options(arguments);
    if (parsed.outcome != OptionsOutcome::prepare) return problem(n, parsed.text);
    if (parsed.options.cutoffs.size() > 1) return problem(n, "give one cut-off on each line.");
    campaign::RunRequest run;
    run.map_path = parsed.options.map_path;
    run.run_id = run_id;
    run.cutoff = parsed.options.cutoff;
    // The region comes whole from one side. One filled cell among region, around_model, around,
    // border and columns is enough to leave out the command's region; the two are not merged.
    run.region = region_given ? parsed.options.region : defaults.region;
    table.runs.push_back(std::move(run));
  }
  if (table.runs.empty()) return problem(1, "there are no runs after the header line.");
  return table;
}

}  // namespace quorbit::cli
