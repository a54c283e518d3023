// quorbit-prepare: the Prepare Files workflow (and, when asked, Main Run) for
// people who prepare many maps from scripts. Same steps, same rules and same
// log texts as the window; the log goes to standard output and the problem
// sentence of a refusal or failure to standard error.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/campaign_command.h"
#include "app/cli/console_progress.h"
#include "app/cli/follow_command.h"
#include "app/cli/judge_command.h"
#if QUORBIT_PICTURES
#include "app/cli/picture_command.h"
#endif
#include "app/cli/prepare_options.h"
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
  const bool progress_on_terminal_ = platform::standard_error_is_terminal();
  ConsoleProgress progress_{std::cerr};
};

int fail(const std::string& problem, int status) {
  std::cerr << "quorbit-prepare: " << problem << "\n";
  return status;
}

int prepare(const cli::PrepareOptions& options) {
  run::SequenceText sequence = read_sequence(options.sequence_source);
  if (!sequence.status) return fail(sequence.status.problem(), kFailed);
  if (options.campaign) return cli::campaign_command(options, sequence.text);
  platform::ProgramFolder program = platform::program_folder();

  run::PrepareRequest request;
  request.chosen_map_path = options.map_path;
  request.run_id = options.run_id;
  request.sequence_text = sequence.text;
  request.cutoff = options.cutoff;
  request.program_folder = program.folder;
  request.program_folder_problem = program.status.problem();
  request.run_setup = options.run_setup;
  request.region = options.region;
  request.resolution = options.resolution;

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

int run_command(const std::vector<std::string>& arguments) {
  const cli::ParsedOptions parsed = cli::parse_prepare_options(arguments);
  switch (parsed.outcome) {
    case cli::OptionsOutcome::wrong:
      std::cerr << "quorbit-prepare: " << parsed.text << "\nTry quorbit-prepare --help.\n";
      return kWrongOptions;
    case cli::OptionsOutcome::help:
    case cli::OptionsOutcome::version:
      std::cout << parsed.text;
      return kDone;
    case cli::OptionsOutcome::prepare:
      break;
  }
  const cli::PrepareOptions& options = parsed.options;
  if (!options.status_folder.empty()) return cli::status_command(options.status_folder, options.json);
  if (!options.cancel_folder.empty())
    return cli::cancel_command(options.cancel_folder, options.cancel_ids);
  if (!options.drive_folder.empty()) return cli::drive_command(options.drive_folder);
  if (!options.coot_ready_pdb.empty())
    return cli::write_coot_ready_command(options.coot_ready_pdb, options.map_path);
  if (!options.judge_model.empty()) return cli::judge_command(options);
  if (!options.picture_path.empty()) {
#if QUORBIT_PICTURES
    return cli::write_picture_command(options);
#else
    return fail("This build of quorbit-prepare has no libpng, so it cannot write pictures.", kFailed);
#endif
  }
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
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return run_command(arguments);
  } catch (const std::exception& error) {
    return fail(std::string("Stopped by an unexpected error: ") + error.what() + ".", kFailed);
  } catch (...) {
    return fail("Stopped by an unexpected error.", kFailed);
  }
}
