// The main window: layout, callbacks, map selection and the readiness check.
#include "app/simple_window.h"

#include <cstdio>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>

#include "app/help_window.h"
#include "app/map_window.h"
#include "app/runs_window.h"
#include "campaign/record.h"
#include "app/window_icon.h"
#include "app/window_run_watch.h"
#include "run/log_texts.h"
#include "run/map_location.h"
#include "widgets/grid_spinner.h"
#include "widgets/in_paste.h"
#include "widgets/log_pane.h"

namespace run = quorbit::run;

namespace {

// Marks Prepare Files as under way and holds both run buttons inactive;
// restores their states when it ends.
class RunButtonsHold {
 public:
  RunButtonsHold(bool& preparing, Fl_Button* prepare, Fl_Button* mainrun)
      : preparing_(preparing), prepare_(prepare), mainrun_(mainrun),
        prepare_was_active_(prepare->active()), mainrun_was_active_(mainrun->active()) {
    preparing_ = true;
    prepare_->deactivate();
    mainrun_->deactivate();
  }
  ~RunButtonsHold() {
    if (prepare_was_active_) prepare_->activate();
    if (mainrun_was_active_) mainrun_->activate();
    preparing_ = false;
  }
  RunButtonsHold(const RunButtonsHold&) = delete;
  RunButtonsHold& operator=(const RunButtonsHold&) = delete;

 private:
  bool& preparing_;
  Fl_Button* prepare_;
  Fl_Button* mainrun_;
  bool prepare_was_active_, mainrun_was_active_;
};

}  // namespace

SimpleWindow::SimpleWindow(int w, int h, const char* title) : Fl_Window(w, h, title) {
  chooser_button =
      new Fl_Button(30, 15, 430, 30, "Click to choose map file (CCP4 or X-PLOR/CNS ASCII format)");
  chooser_button->callback(cb_chooser, this);

  help_button = new Fl_Button(490, 40, 80, 70, "Help");
  help_button->callback(cb_help, this);

  id_input = new InPaste(270, 60, 100, 30, "Identifier for this run ");
  id_input->when(FL_WHEN_CHANGED);
  id_input->callback(cb_inpchk, this);
  id_input->on_paste_refused(
      [this](long pasted, long room) { report_refused_paste("identifier field", pasted, room); });
  id_input->on_paste_failed([this](const std::string& problem) { report_problem(problem); });

  auto* cutoff = new GridSpinner(
      400, 100, 60, 40,
      "Electron density cutoff for map skeletonisation  \n e.g. 1.4 for good maps, 1.2 for poor maps  ");
  cutoff->on_not_a_number(
      [this](const std::string& typed, double kept) { report_cutoff_not_a_number(typed, kept); });
  cutoff->on_change([this](double value) {
    if (map_window) map_window->cutoff(value);
  });
  cutoff_spinner = cutoff;
  cutoff_spinner->value(1.4);
  cutoff_spinner->maximum(2.0);
  cutoff_spinner->minimum(1.0);
  cutoff_spinner->step(0.1);
  // One decimal always, as the setup input file and the log give it.
  cutoff_spinner->format("%.1f");

  sequence_input = new InPaste(170, 160, 400, 50, "Paste the sequence in\n single letter code here");
  sequence_input->when(FL_WHEN_CHANGED);
  sequence_input->callback(cb_inpchk, this);
  sequence_input->maximum_size(kSequenceRoom);
  sequence_input->on_paste_refused(
      [this](long pasted, long room) { report_refused_paste("sequence field", pasted, room); });
  sequence_input->on_paste_failed(
      [this](const std::string& problem) { report_problem(problem); });

  log_output = new LogPane(30, 230, 540, 120, "Log");

  prepare_button = new Fl_Button(240, 360, 120, 30, "Prepare Files");
  prepare_button->deactivate();
  prepare_button->callback(cb_prepare, this);

  mainrun_button = new Fl_Button(430, 360, 120, 30, "Main Run");
  mainrun_button->deactivate();
  mainrun_button->callback(cb_mainrun, this);

  quit_button = new Fl_Button(50, 360, 120, 30, "Quit");
  quit_button->callback(cb_quit, this);

  map_button = new Fl_Button(490, 115, 80, 30, "Map...");
  map_button->callback(cb_map, this);

  runs_button = new Fl_Button(385, 60, 90, 30, "Runs...");
  runs_button->callback(cb_runs, this);

  set_window_icon(*this);
  end();
  resizable(this);
  show();
}

SimpleWindow::~SimpleWindow() = default;

void SimpleWindow::hide() {
  if (map_window) map_window->hide();
  if (runs_window) runs_window->hide();
  Fl_Window::hide();
}

void SimpleWindow::cb_chooser(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_chooser_i(); }

void SimpleWindow::cb_help(Fl_Widget*, void*) { open_help_window(); }

void SimpleWindow::cb_inpchk(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_inpchk_i(); }

void SimpleWindow::cb_prepare(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_prepare_i(); }

void SimpleWindow::cb_mainrun(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_mainrun_i(); }

void SimpleWindow::cb_quit(Fl_Widget*, void* v) { static_cast<Fl_Window*>(v)->hide(); }

void SimpleWindow::cb_map(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_map_i(); }
void SimpleWindow::cb_runs(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_runs_i(); }

void SimpleWindow::cb_chooser_i() {
  // A chooser opened inside the map work would stall it until it closed.
  if (map_work) return;
  // Modal: the main window takes no input until the chooser closes. The
  // path is copied out, so the chooser need not outlive this call.
  // The first filter stays the one shown; the second finds maps named by
  // their format (model_2fofc.ccp4, emd_1234.mrc), the third map
  // coefficients. FLTK separates filters with a tab.
  Fl_File_Chooser chooser(".",
                          "Maps (*map*)\tCCP4 and MRC maps (*.{ccp4,mrc,map})"
                          "\tMap coefficients (*.mtz)",
                          Fl_File_Chooser::SINGLE,
                          " Select map (must be CCP4 or X-PLOR/CNS ASCII format)");
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* picked = chooser.value(1);
  // A cancelled choice keeps the earlier map, the log and the readiness
  // that go with it: emptying the path would leave Prepare Files looking
  // active while it could do nothing.
  if (!picked || !*picked) return;
  chosen_map_path = picked;
  show_chosen_map();
  // Unlike cb_inpchk_i this does not look at the log pane: it was just
  // written, and the chooser's result is what counts here.
  if (!chosen_map_path.empty() && id_input->size() > 0 && sequence_input->size() > 0 &&
      !preparing)
    prepare_button->activate();
  // A shown map window starts reading the map; the windows stay live.
  if (map_window) map_window->show_map(chosen_map_path);
  if (runs_window) runs_window->show_map(chosen_map_path);
}

void SimpleWindow::cb_inpchk_i() {
  // A non-empty log pane is the sign that a map has been chosen; it may
  // also hold a refused paste's problem before any choice.
  if (id_input->size() > 0 && sequence_input->size() > 0 && log_output->size() > 0 &&
      !chosen_map_path.empty() && !preparing)
    prepare_button->activate();
}

void SimpleWindow::cb_prepare_i() {
  if (chosen_map_path.empty() || preparing) return;
  if (run_watch && run_watch->hold_prepare(chosen_map_path)) return;
  const quorbit::platform::ProgramFolder program = quorbit::platform::program_folder();
  WindowPrepareView view(prepare_widgets());
  run::PrepareResult result;
  {
    // The window stays live during the setup run; a second Prepare Files or
    // a Main Run must not start meanwhile.
    RunButtonsHold hold(preparing, prepare_button, mainrun_button);
    result = run::prepare_files(prepare_request(program), view);
  }
  take_prepare_result(result);
}

run::PrepareRequest SimpleWindow::prepare_request(
    const quorbit::platform::ProgramFolder& program) const {
  run::PrepareRequest request;
  request.chosen_map_path = chosen_map_path;
  request.run_id = id_input->value();
  request.sequence_text = sequence_input->value();
  request.cutoff = static_cast<float>(cutoff_spinner->value());
  request.program_folder = program.folder;
  request.program_folder_problem = program.status.problem();
  request.region = region_settings();
  if (map_window) request.resolution = map_window->resolution();
  return request;
}

void SimpleWindow::take_prepare_result(const run::PrepareResult& result) {
  show_log_text(result.log_text);
  apply(result.prepare_button, prepare_button);
  apply(result.mainrun_button, mainrun_button);
  if (result.prepared)
    prepared_run = result.prepared;
  else if (result.mainrun_button == run::ButtonChange::deactivate)
    prepared_run.reset();
}

void SimpleWindow::cb_mainrun_i() {
  if (preparing || !prepared_run) return;
  run::FollowedMainRun followed = run::main_run_followed(*prepared_run);
  const run::MainRunResult& result = followed.result;
  show_log_text(result.log_text);
  if (!result.started) return;
  mainrun_button->deactivate();
  prepare_button->deactivate();
  // Recorded, so that a later Quorbit finds this run in the runs window.
  if (followed.watch)
    quorbit::campaign::record_main_run(prepared_run->map_folder, prepared_run->run_id,
                                       prepared_run->map_path,
                                       std::to_string(followed.watch->process_id()));
  prepared_run.reset();
  run_watch = std::make_unique<WindowRunWatch>(*this, result.log_text, std::move(followed.watch));
}

void SimpleWindow::cb_map_i() {
  if (!map_window) {
    map_window = std::make_unique<MapWindow>(
        [this] { region_changed(); },
        [this](const std::string& sentence) { report_map_problem(sentence); });
    map_window->cutoff(cutoff_spinner->value());
    if (!chosen_map_path.empty()) map_window->show_map(chosen_map_path);
  }
  map_window->place_beside(*this);
  map_window->open();
}

void SimpleWindow::cb_runs_i() {
  if (!runs_window) {
    runs_window = std::make_unique<RunsWindow>(
        [this] {
          RunsWindow::Asked asked;
          asked.map_path = chosen_map_path;
          asked.run_id = id_input->value();
          asked.sequence_text = sequence_input->value();
          asked.cutoff = static_cast<float>(cutoff_spinner->value());
          asked.region = region_settings();
          if (map_window) asked.resolution = map_window->resolution();
          return asked;
        },
        [this](const std::string& line) {
          std::string text = log_output->value();
          if (!text.empty() && text.back() != '\n') text += '\n';
          show_log_text(text + line + "\n");
        });
    runs_window->show_map(chosen_map_path);
  }
  runs_window->open();
}

quorbit::crystal::RegionSettings SimpleWindow::region_settings() const {
  return map_window ? map_window->settings() : quorbit::crystal::RegionSettings{};
}

std::string SimpleWindow::map_description() const {
  const quorbit::crystal::RegionSettings region = region_settings();
  const quorbit::Status settings = quorbit::crystal::check_region_settings(region);
  // A problem line, as Prepare Files gives it; what is no map at all is
  // told in its words first.
  if (!settings) return "PROBLEM: " + settings.problem();
  quorbit::crystal::ChosenMap& map = described_map();
  if (!map.holds_coefficients())
    if (const quorbit::Status kind = run::test_map_kind(chosen_map_path).status; !kind)
      return "PROBLEM: " + kind.problem();
  const quorbit::crystal::MapFacts facts = quorbit::crystal::describe_map(map, region);
  return facts.status ? facts.line : "PROBLEM: " + facts.status.problem();
}

quorbit::crystal::ChosenMap& SimpleWindow::described_map() const {
  // Map coefficients are read once per choice; each setting typed in the
  // map window is then described from what was read.
  if (!described_map_ || described_map_->path() != chosen_map_path)
    described_map_ = std::make_unique<quorbit::crystal::ChosenMap>(chosen_map_path);
  return *described_map_;
}

void SimpleWindow::show_chosen_map() {
  described_map_.reset();  // chosen again: read again
  described_prefix_ = chosen_map_path + "\n";
  const std::string line = map_description();
  described_text_ = line.empty() ? chosen_map_path : described_prefix_ + line;
  show_log_text(described_text_);
}

void SimpleWindow::region_changed() {
  if (chosen_map_path.empty()) return;
  const std::string shown = log_output->text();
  if (shown != described_text_)
    described_prefix_ = shown.empty() || shown.back() == '\n' ? shown : shown + "\n";
  described_text_ = described_prefix_ + map_description();
  show_log_text(described_text_);
}

void SimpleWindow::apply(run::ButtonChange change, Fl_Button* button) {
  if (change == run::ButtonChange::activate) button->activate();
  if (change == run::ButtonChange::deactivate) button->deactivate();
}

void SimpleWindow::show_log_text(const std::string& text) { log_output->show_text(text); }

const std::string& SimpleWindow::log_text() const { return log_output->text(); }

PrepareWidgets SimpleWindow::prepare_widgets() {
  return {*this, *log_output, *sequence_input, *chooser_button, map_work};
}

void SimpleWindow::report_refused_paste(const char* field, long pasted, long room) {
  const std::string size = pasted == InPaste::kUncounted
                               ? "more than " + std::to_string(room)
                               : std::to_string(pasted);
  const std::string sentence = "The pasted text of " + size + " characters does not fit in the " +
                               field + " (room for " + std::to_string(room) +
                               " more), so nothing was pasted.";
  report_problem(sentence);
}

void SimpleWindow::report_cutoff_not_a_number(const std::string& typed, double kept) {
  char value[32];
  std::snprintf(value, sizeof value, "%.1f", kept);
  report_problem("The cut-off \"" + typed + "\" is not a number, so it stays at " + value +
                       ".");
}

void SimpleWindow::report_map_problem(const std::string& sentence) {
  if (std::string(log_output->text()).find(sentence) == std::string::npos)
    report_problem(sentence);
}

void SimpleWindow::report_problem(const std::string& sentence) {
  show_log_text(run::with_problem_line(log_output->text(), sentence));
}
