// quorbit-prepare: the Prepare Files workflow (and, when asked, Main Run) for
// people who prepare many maps from scripts. Same steps, same rules and same
// log texts as the window; the log goes to standard output and the problem
// sentence of a refusal or failure to standard error.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/cli/console_progress.h"
#include "app/cli/follow_command.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/run_files.h"
#include "run/sequence.h"
#include "run/workflow.h"

namespace {

using namespace quorbit;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongOptions = 2;

// What this build writes and needs: the run scripts and the batch program
// are named as on the platform it was built for (zarnsetup.bat,
// zarncomplete.bat and zarnbatch.exe on Windows).
std::string usage_text() {
  const run::ScriptDialect dialect = run::host_dialect();
  const std::string setup = run::setup_script_name(dialect);
  const std::string complete = run::complete_script_name(dialect);
  const std::string batch = run::batch_program_name(dialect);
  return "Usage: quorbit-prepare --map PATH --id ID --sequence FILE [--cutoff 1.4]\n"
         "                       [--no-setup] [--main-run [--follow]]\n"
         "       quorbit-prepare --coot-ready FILE.pdb --map PATH\n"
         "\n"
         "Prepares a ZARN run in the map's folder as Quorbit's \"Prepare Files\" button\n"
         "does: writes the cleaned sequence to ID.zarnpdbsequence, converts a CCP4 map\n"
         "to X-PLOR, normalises the map to mean 0 and sd 1 when it is off by more than\n"
         "0.1, writes " + std::string(run::kSetupInputName) + ", " + setup + " and " + complete +
         ", and runs\n"
         "ZARN's setup step (" + setup + "), waiting for it to end.\n"
         "\n"
         "  --map PATH       the electron-density map, CCP4 or X-PLOR/CNS ASCII\n"
         "  --id ID          the run identifier: up to 40 letters, digits, \"_\", \"-\"\n"
         "                   and \".\", not starting with \".\" or \"-\"\n"
         "  --sequence FILE  the sequence in one-letter code (\"-\": standard input);\n"
         "                   FASTA title lines, digits and other characters are dropped\n"
         "  --cutoff X       density cut-off for skeletonisation, 1.0 to 2.0 in steps of\n"
         "                   0.1 (default 1.4)\n"
         "  --no-setup       write the files but do not run the setup step\n"
         "  --main-run       once the setup run has ended well, start the complete run\n"
         "                   (" + complete + "); it goes on in the background after this\n"
         "                   command ends\n"
         "  --follow         with --main-run: stay until the complete run ends, printing\n"
         "                   its PDB files as they appear, writing a Coot-ready copy\n"
         "                   NAME_coot.pdb of each, and ending with the run's status\n"
         "  --coot-ready FILE.pdb\n"
         "                   write FILE_coot.pdb: the map's cell and space group in\n"
         "                   CRYST1 (P 1 for an X-PLOR map), residues renumbered 1, 2, 3\n"
         "                   ... within each chain; needs only --map\n"
         "  --help           show this text\n"
         "\n"
         "ZARN's batch program, " + batch + ", must be in the same folder as\n"
         "quorbit-prepare.\n"
         "Exit status: 0 when everything asked for was done; 1 when the run was refused\n"
         "or a step failed (the reason is on standard error); 2 for wrong options.\n"
         "With --follow: 0 only when the complete run finished with its \"expand\" file,\n"
         "otherwise the run's exit status, or 1 when that was 0.\n";
}

struct Options {
  std::string map_path;
  std::string run_id;
  std::string sequence_source;
  float cutoff = 1.4f;
  bool run_setup = true;
  bool main_run = false;
  bool follow = false;
  std::string coot_ready_pdb;  // set: --coot-ready, nothing else is done
  bool help = false;
};

// The spinner's range in the window, 1.0 to 2.0, in its steps of 0.1: the
// one decimal that zarnsetup.inp holds. Anything else is refused rather than
// rounded without a word.
enum class CutoffProblem { none, not_a_number_in_range, off_the_grid };
CutoffProblem parse_cutoff(const std::string& text, float& cutoff) {
  double value = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
    return CutoffProblem::not_a_number_in_range;
  if (!(value >= 1.0 && value <= 2.0)) return CutoffProblem::not_a_number_in_range;
  const double tenths = value * 10.0;
  if (std::fabs(tenths - std::round(tenths)) > 1e-6) return CutoffProblem::off_the_grid;
  cutoff = static_cast<float>(value);
  return CutoffProblem::none;
}

// Fills `options`; an empty result means they are usable.
std::string parse_options(int argc, char** argv, Options& options) {
  bool have_map = false, have_id = false, have_sequence = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string cutoff_text;
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--map") {
      if (!(have_map = value(options.map_path))) return "--map needs the path of a map.";
    } else if (option == "--id") {
      if (!(have_id = value(options.run_id))) return "--id needs a run identifier.";
    } else if (option == "--sequence") {
      if (!(have_sequence = value(options.sequence_source)))
        return "--sequence needs a file name, or \"-\" for standard input.";
    } else if (option == "--cutoff") {
      if (!value(cutoff_text)) return "--cutoff needs a number from 1.0 to 2.0.";
      switch (parse_cutoff(cutoff_text, options.cutoff)) {
        case CutoffProblem::none:
          break;
        case CutoffProblem::not_a_number_in_range:
          return "The cut-off \"" + cutoff_text + "\" is not a number from 1.0 to 2.0.";
        case CutoffProblem::off_the_grid:
          return "The cut-off \"" + cutoff_text +
                 "\" has more than one decimal; zarnsetup.inp holds steps of 0.1, such as 1.4 or 1.5.";
      }
    } else if (option == "--no-setup") {
      options.run_setup = false;
    } else if (option == "--main-run") {
      options.main_run = true;
    } else if (option == "--follow") {
      options.follow = true;
    } else if (option == "--coot-ready") {
      if (!value(options.coot_ready_pdb) || options.coot_ready_pdb.empty())
        return "--coot-ready needs the path of a PDB file.";
    } else {
      return "Unknown option \"" + option + "\".";
    }
  }
  if (options.help) return std::string();
  if (!have_map || options.map_path.empty()) return "Please give the map with --map PATH.";
  if (!options.coot_ready_pdb.empty())
    return have_id || have_sequence || options.main_run || options.follow
               ? "--coot-ready takes only --map."
               : std::string();
  if (!have_id) return "Please give the run identifier with --id ID.";
  if (!have_sequence) return "Please give the sequence with --sequence FILE.";
  if (options.main_run && !options.run_setup)
    return "--main-run needs the setup run: leave out --no-setup.";
  if (options.follow && !options.main_run) return "--follow needs --main-run.";
  return std::string();
}

// The sequence file, or standard input for "-", read with the same bound and
// checks as a paste into the window's sequence field.
run::SequenceText read_sequence(const std::string& source) {
  if (source == "-") return run::read_sequence_text(stdin, "The sequence on standard input");
  run::SequenceText sequence;
  std::FILE* file = platform::open_file(source, "rb");
  if (!file) {
    sequence.status = Status::failure("Cannot read the sequence file " + source + ": " +
                                      platform::last_error_text() + ".");
    return sequence;
  }
  sequence = run::read_sequence_text(file, "The sequence file " + source);
  std::fclose(file);
  return sequence;
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// Shows the log as a stream: a text that extends the one shown before adds
// only its new part; one that changes lines of it ("The ZARN files are being
// prepared" becomes "have been prepared") adds the lines from the first
// changed one; anything else is printed whole. The progress of long
// map work goes to standard error as one line that rewrites itself, and
// only when standard error is a terminal: in a file it would be clutter.
class ConsoleView : public run::PrepareView {
 public:
  void show_log(const std::string& text) override {
    progress_.clear();
    std::cout << text.substr(new_part(text)) << std::flush;
    shown_ = text;
  }
  void show_sequence(const std::string&) override {}
  bool show_progress(const std::string& text) override {
    if (progress_on_terminal_) progress_.show(text);
    return true;
  }
  // The log pane ends its text without a line break at times; a terminal needs one.
  void finish() {
    progress_.clear();
    if (!shown_.empty() && shown_.back() != '\n') std::cout << '\n' << std::flush;
  }

 private:
  std::size_t new_part(const std::string& text) const {
    if (text.compare(0, shown_.size(), shown_) == 0) return shown_.size();
    const auto differ = std::mismatch(shown_.begin(), shown_.end(), text.begin(), text.end());
    const std::size_t same = static_cast<std::size_t>(differ.first - shown_.begin());
    const std::size_t line_end = same == 0 ? std::string::npos : shown_.rfind('\n', same - 1);
    return line_end == std::string::npos ? 0 : line_end + 1;
  }

  std::string shown_;
  const bool progress_on_terminal_ = standard_error_is_terminal();
  ConsoleProgress progress_{std::cerr};
};

int fail(const std::string& problem, int status) {
  std::cerr << "quorbit-prepare: " << problem << "\n";
  return status;
}

int prepare(const Options& options) {
  run::SequenceText sequence = read_sequence(options.sequence_source);
  if (!sequence.status) return fail(sequence.status.problem(), kFailed);
  platform::ProgramFolder program = platform::program_folder();

  run::PrepareRequest request;
  request.chosen_map_path = options.map_path;
  request.run_id = options.run_id;
  request.sequence_text = sequence.text;
  request.cutoff = options.cutoff;
  request.program_folder = program.folder;
  request.program_folder_problem = program.status.problem();
  request.run_setup = options.run_setup;

  ConsoleView view;
  run::PrepareResult result = run::prepare_files(request, view);
  if (!result.succeeded) {
    view.finish();
    return fail(result.problem, kFailed);
  }
  if (options.main_run && options.follow && result.prepared) {
    run::FollowedMainRun followed = run::main_run_followed(*result.prepared);
    view.show_log(followed.result.log_text);
    if (!followed.result.started) return fail(followed.result.problem, kFailed);
    view.finish();
    return cli::follow_complete_run(*followed.watch);
  }
  if (options.main_run && result.prepared) {
    run::MainRunResult started = run::main_run(*result.prepared);
    view.show_log(started.log_text);
    if (!started.started) return fail(started.problem, kFailed);
  }
  view.finish();
  return kDone;
}

int run_command(int argc, char** argv) {
  Options options;
  std::string problem = parse_options(argc, argv, options);
  if (!problem.empty()) {
    std::cerr << "quorbit-prepare: " << problem << "\nTry quorbit-prepare --help.\n";
    return kWrongOptions;
  }
  if (options.help) {
    std::cout << usage_text();
    return kDone;
  }
  if (!options.coot_ready_pdb.empty())
    return cli::write_coot_ready_command(options.coot_ready_pdb, options.map_path);
  return prepare(options);
}

}  // namespace

// The arguments become UTF-8 here, once, whatever form the system gave them
// in. Nothing is meant to throw below; should a library call do so all the
// same, the command still ends with one sentence and its failure status.
int main(int argc, char** argv) {
  platform::send_standard_streams_to_console();
  try {
    std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return run_command(static_cast<int>(arguments.size()), pointers.data());
  } catch (const std::exception& error) {
    return fail(std::string("Stopped by an unexpected error: ") + error.what() + ".", kFailed);
  } catch (...) {
    return fail("Stopped by an unexpected error.", kFailed);
  }
}
