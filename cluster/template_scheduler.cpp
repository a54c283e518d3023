// Runs on any scheduler through a site template (see README, "Where runs
// go"): a file of "key = value" lines naming the submit, status and cancel
// commands, then "[job script]" and the job script's text to its end, all
// with {{placeholders}}. The whole file is read and checked when it is
// opened: an unknown placeholder, or one with no value where it stands, is
// refused before anything is submitted.
//
// Commands are split into words (quotes keep blanks inside one) and run
// without a shell; a placeholder fills part of a word, and {{options}}
// stands alone for the campaign's scheduler options, one word each. Values
// that go into the job script's text are plain words or checked paths, so
// no value can change what the script does.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "cluster/back_ends.h"
#include "cluster/job_facts.h"
#include "cluster/scheduler_text.h"
#include "platform/command.h"
#include "platform/files.h"

namespace quorbit::cluster {

namespace {

using Values = std::map<std::string, std::string>;

// Turns a site template into commands and a job script, and runs them for each job.
// open_template_scheduler has read_template cut the file into keys and script text, then
// parse_template make command words, an id pattern, columns and state words of the keys.
// TemplateScheduler fills in the placeholders: submit writes two scripts and hands one to the
// scheduler, states asks about all jobs in one command, and cancel stops one. What a job recorded
// in its run folder goes before what the scheduler says of it.
const std::set<std::string> kScriptNames = {"run_folder", "command", "job_name", "cores",
                                            "memory",     "time",    "output"};
const std::set<std::string> kSubmitNames = {"job_script", "options", "run_folder", "job_name",
                                            "output"};
// Holds the names of the two sets above and of the status and cancel commands, so that
// check_placeholders can tell a misspelt name from a known one in the wrong place.
const std::set<std::string> kKnownNames = {"run_folder", "command", "job_name", "cores",
                                           "memory",     "time",    "output",   "job_script",
                                           "options",    "job_id",  "job_ids"};

// The placeholders of `text`, in order; false with `problem` set for "{{"
// left open.
bool placeholders(const std::string& text, std::vector<std::string>& names, std::string& problem) {
  for (size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at)) {
    size_t end = text.find("}}", at + 2);
    if (end == std::string::npos) {
      problem = "a \"{{\" is not closed with \"}}\"";
      return false;
    }
    names.push_back(text.substr(at + 2, end - at - 2));
    at = end + 2;
  }
  return true;
}

// A name without a value becomes nothing, and a value is not searched again, so a "{{" inside one
// stays as it is. The text must have passed placeholders first: a missing "}}" is not tested for
// here.
std::string fill(const std::string& text, const Values& values) {
  std::string filled;
  size_t from = 0;
  for (size_t at = text.find("{{", from); at != std::string::npos; at = text.find("{{", from)) {
    size_t end = text.find("}}", at + 2);
    filled += text.substr(from, at - from);
    auto value = values.find(text.substr(at + 2, end - at - 2));
    if (value != values.end()) filled += value->second;
    from = end + 2;
  }
  return filled + text.substr(from);
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The characters a value may have where it goes into a job script's text.
bool plain_path(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("_./+,:@=-", c);
  });
}

// read_template sets file, keys and job_script, and parse_template sets the rest from keys. The
// command words keep their placeholders until a job fills them.
struct Template {
  std::string file;
  std::map<std::string, std::string> keys;
  std::vector<std::string> submit, status, cancel;
  std::regex job_id;
  size_t id_column = 0, state_column = 0;  // 0-based
  std::set<std::string> queued, running, cancelled;
  std::string job_script;
};

Status refused(const std::string& file, const std::string& what) {
  return Status::failure("The site template " + file + " cannot be used: " + what + ".");
}

// Every placeholder of `text` must be one of `allowed`.
Status check_placeholders(const Template& t, const std::string& where, const std::string& text,
                          const std::set<std::string>& allowed) {
  std::vector<std::string> names;
  std::string problem;
  if (!placeholders(text, names, problem)) return refused(t.file, "in " + where + ", " + problem);
  for (const std::string& name : names) {
    if (!kKnownNames.count(name))
      return refused(t.file, "it has an unknown placeholder {{" + name + "}} in " + where);
    if (!allowed.count(name))
      return refused(t.file, "{{" + name + "}} has no value in " + where);
  }
  return Status::success();
}

Status read_template(const std::string& file, Template& t) {
  t.file = file;
  std::FILE* in = platform::open_file(file, "rb");
  if (!in) return Status::failure("The site template " + file + " cannot be read: " +
                                  platform::last_error_text() + ".");
  std::string text;
  char buffer[4096];
  size_t got;
  // Stops once the limit is passed, so at most one buffer beyond it is held. A file of exactly
  // 65536 bytes is accepted.
  while (text.size() <= 65536 && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, got);
  std::fclose(in);
  if (text.size() > 65536) return refused(file, "it is larger than 64 KiB");

  const std::string marker = "[job script]";
  size_t script_at = std::string::npos;
  size_t start = 0, line_number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    ++line_number;
    // When the last line has no line break, end is text.size() and start lands one past it. That
    // ends the loop, but substr would throw there, hence the min below.
    start = end + 1;
    if (line == marker) {
      script_at = std::min(start, text.size());
      break;
    }
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    if (equals == std::string::npos)
      return refused(file, "line " + std::to_string(line_number) +
                               " is neither \"key = value\" nor \"[job script]\"");
    // Only the first "=" separates, so a value may hold more of them, as in "submit = run
    // --name={{job_name}}". A key given twice keeps its last value.
    t.keys[trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
  }
  if (script_at == std::string::npos) return refused(file, "it has no \"[job script]\" line");
  t.job_script = text.substr(script_at);
  t.job_script.erase(std::remove(t.job_script.begin(), t.job_script.end(), '\r'),
                     t.job_script.end());
  return Status::success();
}

Status parse_template(Template& t) {
  static const std::set<std::string> keys = {"submit",  "job_id",  "status",    "status_columns",
                                             "queued",  "running", "cancelled", "cancel"};
  for (const auto& [key, value] : t.keys)
    if (!keys.count(key)) return refused(t.file, "it has an unknown key \"" + key + "\"");
  // queued and cancelled may be missing: their sets then stay empty, and state() finds no code in
  // them. t.keys[key] adds an empty entry for a missing key, so an absent key and an empty value
  // are refused alike.
  for (const char* key : {"submit", "job_id", "status", "status_columns", "running", "cancel"})
    if (t.keys[key].empty()) return refused(t.file, std::string("it gives no \"") + key + "\"");

  struct Command {
    const char* key;
    std::vector<std::string>* words;
    std::set<std::string> allowed;
  };
  for (const Command& c : {Command{"submit", &t.submit, kSubmitNames},
                           Command{"status", &t.status, {"job_ids"}},
                           Command{"cancel", &t.cancel, {"job_id"}}}) {
    const std::string where = std::string("the ") + c.key + " command";
    if (!split_words(t.keys[c.key], *c.words)) return refused(t.file, where + " leaves a quote open");
    if (Status s = check_placeholders(t, where, t.keys[c.key], c.allowed); !s) return s;
    // command_words puts the list only where a word is exactly {{options}}. In "--x={{options}}"
    // it would be filled like any other placeholder, and the options would be lost.
    for (const std::string& word : *c.words)
      if (word.find("{{options}}") != std::string::npos && word != "{{options}}")
        return refused(t.file, "{{options}} must stand alone in " + where);
  }
  // Whole words are compared, so "--file={{job_script}}" does not count. The status command has no
  // such test: states picks its jobs out of the listing by id, so a command that lists more jobs
  // works too.
  if (std::find(t.submit.begin(), t.submit.end(), "{{job_script}}") == t.submit.end())
    return refused(t.file, "the submit command does not name the {{job_script}}");
  if (std::find(t.cancel.begin(), t.cancel.end(), "{{job_id}}") == t.cancel.end())
    return refused(t.file, "the cancel command does not name the {{job_id}}");
  if (Status s = check_placeholders(t, "the job script", t.job_script, kScriptNames); !s) return s;
  if (t.job_script.find("{{command}}") == std::string::npos)
    return refused(t.file, "the job script never runs the {{command}}");

  try {
    t.job_id = std::regex(t.keys["job_id"]);
  } catch (const std::regex_error&) {
    return refused(t.file, "its job_id pattern \"" + t.keys["job_id"] + "\" is no regular expression");
  }
  // submit takes match[1] as the id, so one capturing group is needed. "(?:...)" is not counted:
  // "(?:job|task) ([0-9]+)" has one.
  if (t.job_id.mark_count() != 1)
    return refused(t.file, "its job_id pattern must hold one group \"(...)\" around the id");

  std::vector<std::string> columns;
  split_words(t.keys["status_columns"], columns);
  // Returns 0 for a word that is no usable number. The template counts columns from 1, so "0" is
  // refused as well, and "1 5" becomes id_column 0 and state_column 4. At most three digits keep
  // stoi within range.
  auto column = [](const std::string& word) -> size_t {
    if (word.empty() || word.size() > 3 || !std::all_of(word.begin(), word.end(), ::isdigit)) return 0;
    return static_cast<size_t>(std::stoi(word));
  };
  if (columns.size() != 2 || column(columns[0]) == 0 || column(columns[1]) == 0)
    return refused(t.file, "status_columns must give two word numbers (the id's and the state's)");
  t.id_column = column(columns[0]) - 1;
  t.state_column = column(columns[1]) - 1;
  for (auto [key, set] : {std::pair{"queued", &t.queued}, std::pair{"running", &t.running},
                          std::pair{"cancelled", &t.cancelled}}) {
    std::vector<std::string> words;
    split_words(t.keys[key], words);
    set->insert(words.begin(), words.end());
  }
  return Status::success();
}

// The words of a command with its placeholders filled.
std::vector<std::string> command_words(const std::vector<std::string>& words, const Values& values,
                                       const std::vector<std::string>& options) {
  std::vector<std::string> filled;
  for (const std::string& word : words) {
    // With no options this adds no word at all, where an empty value would hand the program an
    // empty argument.
    if (word == "{{options}}")
      filled.insert(filled.end(), options.begin(), options.end());
    else
      filled.push_back(fill(word, values));
  }
  return filled;
}

// The job script's text, less the lines whose placeholders have no value
// (no memory or time asked: the site's default holds).
std::string job_script_for(const std::string& text, const Values& values) {
  std::string script;
  each_line(text, [&](const std::string& line) {
    std::vector<std::string> names;
    std::string ignored;
    placeholders(line, names, ignored);
    for (const std::string& name : names) {
      auto value = values.find(name);
      // Leaves out this line only and goes on to the next. With no memory asked,
      // "--mem={{memory}}" disappears rather than reaching the scheduler as "--mem=" with nothing
      // behind it.
      if (value == values.end() || value->second.empty()) return;
    }
    script += fill(line, values) + "\n";
  });
  return script;
}

class TemplateScheduler : public Scheduler {
 public:
  TemplateScheduler(Template t, const SchedulerSettings& settings)
      : t_(std::move(t)), options_(settings.options) {}

  std::string where() const override { return "template:" + t_.file; }

  // Both scripts are written before the submit command runs, since the job may start at once.
  // job_id is set only after the command has exited with 0 and printed a plain id; otherwise
  // status says what failed.
  Submitted submit(const JobRequest& job) override {
    Submitted submitted;
    if (Status checked = check_request(job); !checked) {
      submitted.status = checked;
      return submitted;
    }
    if (!plain_path(job.run_folder)) {
      submitted.status = Status::failure(
          "The run folder " + job.run_folder +
          " cannot go into a job script from a site template: use a folder whose path has only "
          "letters, digits and . _ - / + , : @ =.");
      return submitted;
    }
    JobScript facts_script = write_job_script(JobScriptKind::posix_shell, job);
    if (!facts_script.status) {
      submitted.status = facts_script.status;
      return submitted;
    }
    const std::string submit_path =
        platform::join_path(job.run_folder, "quorbit-" + job.step + ".submit.sh");
    // The template's script reaches the job itself through {{command}}, which runs the script
    // write_job_script made. memory and time may be empty; job_script_for then drops their lines.
    Values values = {
        {"run_folder", job.run_folder},
        {"command", "/bin/sh " + facts_script.path},
        {"job_name", job.name},
        {"cores", std::to_string(job.cores)},
        {"memory", job.memory},
        {"time", job.time},
        {"output", platform::join_path(job.run_folder, job_output_name(job.step))},
        {"job_script", submit_path},
    };
    submitted.status = platform::write_script_file(submit_path, job_script_for(t_.job_script, values));
    if (!submitted.status) return submitted;

    const std::vector<std::string> command = command_words(t_.submit, values, options_);
    platform::CommandOutput out = platform::run_command(command);
    if (out.not_found) {
      submitted.status = Status::failure("The submit command " + command[0] +
                                         " of the site template is not installed on this machine "
                                         "(or not on the PATH), so job " + job.name +
                                         " was not submitted.");
    } else if (!out.status) {
      submitted.status = Status::failure("Job " + job.name + " was not submitted: " +
                                         out.status.problem());
    } else if (out.exit_status != 0) {
      submitted.status = Status::failure(command[0] + " refused job " + job.name + ": " +
                                         error_gist(out.err, out.exit_status));
    } else {
      std::smatch match;
      // The id may stand anywhere in the standard output, and the first match is taken. It must be
      // plain because it later becomes part of the status and cancel commands.
      if (std::regex_search(out.out, match, t_.job_id) && plain_id(match[1].str()))
        submitted.job_id = match[1].str();
      else
        submitted.status = Status::failure(
            command[0] + " gave no job id for job " + job.name + " that the template's job_id "
            "pattern finds (it said \"" + first_line(out.out) + "\").");
    }
    return submitted;
  }

  // Gives one report for each job, in the order of `jobs`. Ids 101 and 102 fill {{job_ids}} as
  // "101,102". An id that is not plain is left out of the question, and with no id left no command
  // is run; state() still reports on such jobs.
  std::vector<JobReport> states(const std::vector<JobRef>& jobs) override {
    std::string ids;
    for (const JobRef& job : jobs)
      if (plain_id(job.job_id)) ids += (ids.empty() ? "" : ",") + job.job_id;
    std::map<std::string, std::string> listed;
    std::string problem;
    if (!ids.empty()) {
      platform::CommandOutput out = platform::run_command(command_words(t_.status, {{"job_ids", ids}}, {}));
      if (!out.status)
        problem = out.status.problem();
      else if (out.exit_status != 0)
        problem = t_.status[0] + " failed: " + error_gist(out.err, out.exit_status);
      // The listing is read even when the command failed: a job it did print is judged by its
      // line, and the problem counts only for jobs not found there.
      each_line(out.out, [&](const std::string& line) {
        std::vector<std::string> words;
        split_words(line, words);
        // Lines too short to hold both columns are skipped: with columns 1 and 5 a line needs at
        // least five words. When an id is listed twice, its last line holds.
        if (words.size() > std::max(t_.id_column, t_.state_column))
          listed[words[t_.id_column]] = words[t_.state_column];
      });
    }
    std::vector<JobReport> reports;
    for (const JobRef& job : jobs) reports.push_back(state(job, listed, problem));
    return reports;
  }

  Status cancel(const JobRef& job) override {
    if (read_job_facts(job.run_folder, job.step).ended) return Status::success();
    if (!plain_id(job.job_id)) return Status::failure("\"" + job.job_id + "\" is not a job id.");
    const std::vector<std::string> command = command_words(t_.cancel, {{"job_id", job.job_id}}, {});
    platform::CommandOutput out = platform::run_command(command);
    if (!out.status)
      return Status::failure("Job " + job.job_id + " was not cancelled: " + out.status.problem());
    if (out.exit_status != 0)
      return Status::failure(command[0] + " did not cancel job " + job.job_id + ": " +
                             error_gist(out.err, out.exit_status));
    // Reached only when the command exited with 0, so a refused cancel does not mark the job as
    // stopped.
    return record_stopped(job.run_folder, job.step);
  }

 private:
  // Commas and blanks are refused, so an id cannot split the list that states makes. "1234_5" and
  // "1234.host" pass, "1234[5]" does not.
  static bool plain_id(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
      return std::isalnum(c) || std::strchr("._-", c);
    });
  }

  // Asks the run folder's record first, then the scheduler's listing, then the record once more
  // before calling a job lost.
  JobReport state(const JobRef& job, const std::map<std::string, std::string>& listed,
                  const std::string& problem) const {
    JobReport report;
    JobFacts facts = read_job_facts(job.run_folder, job.step);
    if (report_from_facts(facts, report)) return report;
    auto found = listed.find(job.job_id);
    // No answer differs from not being listed: the job is reported as running or queued by its
    // recorded start, not as lost.
    if (found == listed.end() && !problem.empty()) {
      report.state = facts.started ? JobState::running : JobState::queued;
      report.detail = "the scheduler could not be asked: " + problem;
      return report;
    }
    if (found != listed.end()) {
      const std::string& code = found->second;
      // The sets are tried in this order, so a code in two of them takes the first. A code in
      // none, such as a site's word for finished jobs, fills detail, which below marks the job as
      // lost.
      if (t_.queued.count(code)) report.state = JobState::queued;
      else if (t_.running.count(code)) report.state = JobState::running;
      else if (t_.cancelled.count(code)) report.state = JobState::cancelled;
      else report.detail = "the scheduler reports it as \"" + code + "\" but it recorded no end";
      if (!report.detail.empty()) report.state = JobState::lost;
      else return report;
    } else {
      report.state = JobState::lost;
      report.detail = "the scheduler no longer knows job " + job.job_id + " and it recorded no end";
    }
    // The end may have been recorded since the first reading. Without this second look, a job that
    // has just finished and left the listing would be reported lost.
    JobReport late;
    if (report_from_facts(read_job_facts(job.run_folder, job.step), late)) return late;
    return report;
  }

  Template t_;
  std::vector<std::string> options_;
};

}  // namespace

OpenedScheduler open_template_scheduler(const std::string& file, const SchedulerSettings& settings) {
  OpenedScheduler opened;
  Template t;
  if (file.empty()) {
    opened.status = Status::failure("No site template was named: give it as template:FILE.");
    return opened;
  }
  opened.status = read_template(file, t);
  if (opened.status) opened.status = parse_template(t);
  // Without this test the options would be dropped unnoticed, as command_words adds them only
  // where {{options}} stands.
  if (opened.status && !settings.options.empty() &&
      std::find(t.submit.begin(), t.submit.end(), "{{options}}") == t.submit.end())
    opened.status = refused(file, "scheduler options were given but its submit command has no "
                                  "{{options}}");
  if (opened.status) opened.scheduler = std::make_unique<TemplateScheduler>(std::move(t), settings);
  return opened;
}

}  // namespace quorbit::cluster
