// Judging each run's models once and putting the runs side by side.
#include "campaign/judged_runs.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "crystal/model_judge.h"
#include "platform/files.h"
#include "run/run_files.h"
#include "run/sequence.h"

namespace quorbit::campaign {
namespace {

namespace fs = std::filesystem;

// Finds each run's best model and ranks the runs by it. judged_run() lists the model files, takes
// their figures from the cache file in the run folder or else from judge_run_model(), keeps the
// best by better(), and rewrites the cache when it has changed. sort_best_first() orders the runs
// by the same rule, and the table functions only lay out what they are given. Nothing is held in
// memory between calls, so the cache file is what saves a model from being judged twice.
struct ModelFile {
  std::string name;
  run::Stage stage = run::Stage::none;
  std::uintmax_t size = 0;
  long long time = 0;
};

// A file that cannot be opened reads as empty text. For the cache this means that every model is
// judged, for the setup input that the run is refused. Binary mode leaves "\r\n" as it is, so
// callers must allow for it.
std::string read_whole(const std::string& path) {
  std::string text;
  if (std::FILE* file = platform::open_file(path, "rb")) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

// The run's trace, extend and expand files, as stage_reached finds them.
std::vector<ModelFile> model_files(const RunRecord& run) {
  std::vector<ModelFile> files;
  const std::size_t n = run.run_id.size();
  std::error_code error;
  // The error_code forms do not throw: a folder that is missing or cannot be read gives no files,
  // and the loop ends at the first failed step. The order of the entries is unspecified, so
  // callers must not rely on it.
  for (fs::directory_iterator it(fs::u8path(run.run_folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    // The length test comes first because it makes name[n] and the compares on the ending valid.
    // With the identifier "lyso", "lyso_trace.pdb" passes and "_trace.pdb" goes to stage_of, while
    // "lyso_trace_coot.pdb" is left out as a copy of a model already listed.
    if (name.size() <= n + 4 || name.compare(0, n, run.run_id) != 0 || name[n] != '_' ||
        name.compare(name.size() - 4, 4, ".pdb") != 0 ||
        (name.size() >= 9 && name.compare(name.size() - 9, 9, "_coot.pdb") == 0))
      continue;
    ModelFile file;
    file.name = name;
    file.stage = run::stage_of(name.substr(n));
    std::error_code e;
    file.size = fs::file_size(it->path(), e);
    file.time = static_cast<long long>(fs::last_write_time(it->path(), e).time_since_epoch().count());
    // Stage::none must not get into the list, because judged_run() uses it to tell that no model
    // has been taken yet.
    if (file.stage != run::Stage::none && !e) files.push_back(file);
  }
  return files;
}

// The model file's name, size and time, and the resolution its run was
// given ("-" for none): a figure judged at another resolution is judged again.
std::string cache_key(const ModelFile& file, const RunRecord& run) {
  // These four cells are the start of a cache line, and read_cache() puts the key together again
  // from them. The "-" keeps the resolution cell from being empty. The time is a raw clock count,
  // good only for telling whether the file has changed.
  return file.name + "\t" + std::to_string(file.size) + "\t" + std::to_string(file.time) + "\t" +
         (run.resolution.empty() ? "-" : run.resolution);
}

// The resolution the campaign was given, when it reads as one.
std::optional<double> resolution_given(const RunRecord& run) {
  double value = 0;
  // The whole text must be a number within the judge's limits. "2.5" gives 2.5, but "2.5 A" stops
  // before the end and counts as no resolution, as does an empty text.
  auto [end, error] = std::from_chars(run.resolution.data(), run.resolution.data() + run.resolution.size(), value);
  if (error != std::errc() || end != run.resolution.data() + run.resolution.size() ||
      value < crystal::kLeastResolution || value > crystal::kGreatestResolution)
    return std::nullopt;
  return value;
}

std::string cache_line(const std::string& key, const ModelFigures& f) {
  std::string problem = f.problem;
  // Tabs separate the cells and line breaks the lines, so one inside the problem text would spoil
  // the line for read_cache().
  std::replace_if(problem.begin(), problem.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  char figures[200];
  std::snprintf(figures, sizeof figures, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f", f.residues, f.fragments,
                f.longest_fragment, f.matched_residues, f.sequence_length, f.covered_positions,
                f.correlated ? 1 : 0, f.correlation);
  return key + "\t" + problem + "\t" + figures + "\n";
}

// The cache's lines by key (name, size, time and resolution); a line that does not read
// whole is left out, so its model is judged again.
std::map<std::string, ModelFigures> read_cache(const std::string& path) {
  std::map<std::string, ModelFigures> cache;
  std::istringstream lines(read_whole(path));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    // getline gives no cell after a final tab, so the empty one is added by hand. An empty problem
    // in the middle of the line needs no such help.
    if (line.size() && line.back() == '\t') cells.emplace_back();
    // Four cells of key, one of problem and eight of figures make 13. A change to cache_line()
    // must be matched here and in the indices below; lines of another length are then dropped and
    // their models judged again.
    if (cells.size() != 13) continue;
    ModelFigures f;
    f.problem = cells[4];
    int correlated = 0;
    if (std::sscanf(cells[5].c_str(), "%d", &f.residues) != 1 ||
        std::sscanf(cells[6].c_str(), "%d", &f.fragments) != 1 ||
        std::sscanf(cells[7].c_str(), "%d", &f.longest_fragment) != 1 ||
        std::sscanf(cells[8].c_str(), "%d", &f.matched_residues) != 1 ||
        std::sscanf(cells[9].c_str(), "%d", &f.sequence_length) != 1 ||
        std::sscanf(cells[10].c_str(), "%d", &f.covered_positions) != 1 ||
        std::sscanf(cells[11].c_str(), "%d", &correlated) != 1 ||
        std::sscanf(cells[12].c_str(), "%lf", &f.correlation) != 1)
      continue;
    f.correlated = correlated != 0;
    cache[cells[0] + "\t" + cells[1] + "\t" + cells[2] + "\t" + cells[3]] = f;
  }
  return cache;
}

ModelFigures judge(const RunRecord& run, const std::string& model_path) {
  const crystal::ModelJudgement j = judge_run_model(run, model_path);
  ModelFigures figures;
  if (!j.status) {
    // The figures keep their defaults beside a problem, so two models with problems compare as
    // equal in better().
    figures.problem = j.status.problem();
    return figures;
  }
  figures.residues = j.residues;
  figures.fragments = j.fragments;
  figures.longest_fragment = j.longest_fragment;
  figures.matched_residues = j.matched_residues;
  figures.sequence_length = j.sequence_length;
  figures.covered_positions = j.covered_positions;
  figures.correlated = j.correlated;
  figures.correlation = j.correlated ? j.correlation : 0;
  return figures;
}

// True when `a` is a better model than `b` by the table's rule.
bool better(const ModelFigures& a, const ModelFigures& b) {
  // A strict order, with the first difference deciding: 120 matched residues with no correlation
  // beat 119 with 0.90, but of two models with 120 the one with a known correlation wins, however
  // low. Two unknown correlations are passed over and the residues built decide. Equal figures
  // give false both ways, which the callers use to detect a tie.
  if (a.problem.empty() != b.problem.empty()) return a.problem.empty();
  if (a.matched_residues != b.matched_residues) return a.matched_residues > b.matched_residues;
  if (a.correlated != b.correlated) return a.correlated;
  if (a.correlated && a.correlation != b.correlation) return a.correlation > b.correlation;
  return a.residues > b.residues;
}

JudgedRun judged_run(const RunRecord& run) {
  JudgedRun judged;
  judged.record = run;
  const std::vector<ModelFile> files = model_files(run);
  // With no model files the cache is neither read nor rewritten.
  if (files.empty()) return judged;
  const std::string cache_path = platform::join_path(run.run_folder, kJudgedCacheName);
  const std::map<std::string, ModelFigures> cache = read_cache(cache_path);
  // The cache keeps the other runs' lines that share the folder (single
  // runs recorded in the map folder) and this run's current models.
  std::map<std::string, ModelFigures> kept;
  for (const auto& [key, figures] : cache)
    if (key.compare(0, run.run_id.size() + 1, run.run_id + "_") != 0) kept[key] = figures;
  bool judged_now = false;
  for (const ModelFile& file : files) {
    const std::string key = cache_key(file, run);
    const auto found = cache.find(key);
    ModelFigures figures;
    if (found != cache.end()) {
      figures = found->second;
    } else {
      figures = judge(run, platform::join_path(run.run_folder, file.name));
      judged_now = true;
    }
    kept[key] = figures;
    const bool first = judged.stage == run::Stage::none;
    // The first file is taken even if it has a problem, so that the table can show why the run has
    // no figures. On a tie the later stage wins: an expand model with the same figures as the
    // trace model replaces it, in whichever order the folder lists them.
    if (first || better(figures, judged.figures) ||
        (!better(judged.figures, figures) && file.stage > judged.stage)) {
      judged.stage = file.stage;
      judged.model_path = platform::join_path(run.run_folder, file.name);
      judged.figures = figures;
    }
  }
  // If nothing was judged now, every kept line came from the cache, so an equal count means equal
  // content and no write is needed. A smaller count means that lines of replaced or deleted models
  // were dropped.
  if (judged_now || kept.size() != cache.size()) {
    std::string text;
    for (const auto& [key, figures] : kept) text += cache_line(key, figures);
    // A cache that cannot be written costs only the time of judging again.
    (void)platform::write_text_file(cache_path, text);
  }
  return judged;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Both tests are needed: a run may have a best model, and so a stage, whose figures could not be
// had.
bool judged(const JudgedRun& r) { return r.stage != run::Stage::none && r.figures.problem.empty(); }

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  // Inside a quoted field a quote is doubled, so 5" map becomes "5"" map".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// The words are string literals, so the pointer stays valid after the call. With no default case,
// compilers can warn when a new stage is not handled.
const char* stage_word(run::Stage stage) {
  switch (stage) {
    case run::Stage::trace: return "trace";
    case run::Stage::extend: return "extend";
    case run::Stage::expand: return "expand";
    case run::Stage::none: break;
  }
  return "";
}

crystal::ModelJudgement judge_run_model(const RunRecord& run, const std::string& model_path) {
  const std::string folder = run.run_folder;
  std::string setup = read_whole(platform::join_path(folder, run::kSetupInputName));
  // Only the first line of the setup input names the map. Cutting at either "\r" or "\n" keeps a
  // Windows line end out of the file name.
  const std::string map_name = setup.substr(0, setup.find_first_of("\r\n"));
  if (map_name.empty()) {
    crystal::ModelJudgement refused;
    refused.status =
        Status::failure("There is no " + std::string(run::kSetupInputName) + " naming the map in " + folder + ".");
    return refused;
  }
  crystal::JudgeRequest request;
  request.model_path = model_path;
  request.map_path = platform::join_path(folder, map_name);
  request.sequence = run::clean_sequence(read_whole(platform::join_path(folder, run::sequence_file_name(run.run_id))));
  // The resolution found from the campaign's own map file goes before the one typed for the run,
  // which is read only if the first is unset. If neither is there, the request goes out without
  // one.
  request.resolution = crystal::coefficient_resolution(run.map_path);
  if (!request.resolution && !run.resolution.empty()) request.resolution = resolution_given(run);
  request.correlation_optional = true;
  return crystal::judge_model(request);
}

std::vector<JudgedRun> judged_runs(const std::vector<RunRecord>& runs) {
  std::vector<JudgedRun> table;
  for (const RunRecord& run : runs) table.push_back(judged_run(run));
  sort_best_first(table);
  return table;
}

void sort_best_first(std::vector<JudgedRun>& runs) {
  // Judged runs come first, then the better model. The identifier settles ties and also orders the
  // runs without figures, so the table does not depend on the order in which they came.
  std::stable_sort(runs.begin(), runs.end(), [](const JudgedRun& a, const JudgedRun& b) {
    if (judged(a) != judged(b)) return judged(a);
    if (judged(a) && (better(a.figures, b.figures) || better(b.figures, a.figures)))
      return better(a.figures, b.figures);
    return a.record.run_id < b.record.run_id;
  });
}

std::vector<std::string> judged_table_lines(const std::vector<JudgedRun>& runs) {
  std::vector<std::vector<std::string>> rows{
      {"Run", "Cut-off", "Best", "Residues", "Fragments", "Longest", "Matched", "Sequence", "Correlation"}};
  for (const JudgedRun& r : runs) {
    std::vector<std::string> row{r.record.run_id, r.record.cutoff};
    if (!judged(r)) {
      // This row ends here with three cells, its last one being the reason. The loops below must
      // therefore go by each row's own length and not by the header's.
      row.push_back(r.stage == run::Stage::none ? "no model yet" : r.figures.problem);
    } else {
      const ModelFigures& f = r.figures;
      row.insert(row.end(), {stage_word(r.stage), std::to_string(f.residues), std::to_string(f.fragments),
                             std::to_string(f.longest_fragment)});
      // Adding half the length before the integer division rounds to the nearest percent: 85 of
      // 129 gives (8500 + 64) / 129 = 66, where plain division would give 65. The length test also
      // keeps the division from a zero.
      if (f.sequence_length > 0)
        row.insert(row.end(), {std::to_string(f.matched_residues),
                               std::to_string((100 * f.covered_positions + f.sequence_length / 2) / f.sequence_length) +
                                   "% of " + std::to_string(f.sequence_length)});
      else
        row.insert(row.end(), {"-", "-"});
      row.push_back(f.correlated ? fixed(f.correlation, 2) : "-");
    }
    rows.push_back(std::move(row));
  }
  // The last cell of a row is never measured or padded, so a long problem text does not widen the
  // "Best" column for the other rows.
  std::vector<std::size_t> widths;
  for (const auto& row : rows)
    for (std::size_t c = 0; c + 1 < row.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], row[c].size());
    }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Each cell that has another after it was measured above, so the subtraction cannot go below
      // zero. The 2 is the gap between columns.
      if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    lines.push_back(line);
  }
  return lines;
}

std::string judged_table_csv(const std::vector<JudgedRun>& runs) {
  std::string csv =
      "id,cutoff,map,folder,stage,residues,fragments,longest_fragment,matched_residues,sequence_length,"
      "sequence_coverage,correlation,problem\n";
  for (const JudgedRun& r : runs) {
    const ModelFigures& f = r.figures;
    csv += csv_field(r.record.run_id) + "," + r.record.cutoff + "," + csv_field(r.record.map_path) + "," +
           csv_field(r.record.run_folder) + ",";
    if (!judged(r)) {
      // The eight commas leave the seven figure fields empty and put the reason in the problem
      // column, so the line has as many fields as the header.
      csv += std::string(stage_word(r.stage)) + ",,,,,,,," +
             csv_field(r.stage == run::Stage::none ? "no model yet" : f.problem) + "\n";
      continue;
    }
    // Without a sequence the three fields that depend on it stay empty, so that they do not read
    // as a count of 0. Coverage is a fraction here, 0.659 for 85 of 129, where the table of lines
    // shows 66%.
    const bool sequence = f.sequence_length > 0;
    csv += std::string(stage_word(r.stage)) + "," + std::to_string(f.residues) + "," + std::to_string(f.fragments) +
           "," + std::to_string(f.longest_fragment) + "," + (sequence ? std::to_string(f.matched_residues) : "") +
           "," + (sequence ? std::to_string(f.sequence_length) : "") + "," +
           (sequence ? fixed(double(f.covered_positions) / f.sequence_length, 3) : "") + "," +
           (f.correlated ? fixed(f.correlation, 3) : "") + ",\n";
  }
  return csv;
}

std::string judged_table_path(const std::string& campaign_path) {
  std::string base = campaign_path;
  const std::string ending = kCampaignFileEnding;
  // A name that is nothing but the ending is kept whole, as is one with another ending;
  // ".judged.csv" is then added to it as it stands.
  if (base.size() > ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0)
    base.resize(base.size() - ending.size());
  return base + ".judged.csv";
}

}  // namespace quorbit::campaign
