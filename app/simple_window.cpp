// The main window: layout, callbacks, map selection and the readiness check.
#include "app/simple_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Multiline_Output.H>

#include "app/fltk_event_loop.h"
#include "app/help_window.h"
#include "app/window_icon.h"
#include "widgets/grid_spinner.h"
#include "widgets/in_paste.h"

namespace run = quorbit::run;

namespace {

// Prepare Files' view of the window: the log pane, the sequence field, and
// FLTK's event loop to serve the window during the setup run.
class WindowPrepareView : public run::PrepareView {
 public:
  explicit WindowPrepareView(SimpleWindow& window) : window_(window) {}
  void show_log(const std::string& text) override {
    window_.log_output->value(text.c_str());
    // The map steps keep the event loop away for a while, and on Windows the
    // setup run's wait only dispatches messages: draw the text (and the held
    // buttons) now rather than when the work is over.
    Fl::flush();
  }
  void show_sequence(const std::string& cleaned) override {
    window_.sequence_input->value(cleaned.c_str());
  }
  quorbit::platform::EventLoop* event_loop() override { return &loop_; }

 private:
  SimpleWindow& window_;
  FltkEventLoop loop_;
};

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

  cutoff_spinner = new GridSpinner(
      400, 100, 60, 40,
      "Electron density cutoff for map skeletonisation  \n e.g. 1.4 for good maps, 1.2 for poor maps  ");
  cutoff_spinner->value(1.4);
  cutoff_spinner->maximum(2.0);
  cutoff_spinner->minimum(1.0);
  cutoff_spinner->step(0.1);

  sequence_input = new InPaste(170, 160, 400, 50, "Paste the sequence in\n single letter code here");
  sequence_input->when(FL_WHEN_CHANGED);
  sequence_input->callback(cb_inpchk, this);

  log_output = new Fl_Multiline_Output(30, 230, 540, 120, "Log");

  prepare_button = new Fl_Button(240, 360, 120, 30, "Prepare Files");
  prepare_button->deactivate();
  prepare_button->callback(cb_prepare, this);

  mainrun_button = new Fl_Button(430, 360, 120, 30, "Main Run");
  mainrun_button->deactivate();
  mainrun_button->callback(cb_mainrun, this);

  quit_button = new Fl_Button(50, 360, 120, 30, "Quit");
  quit_button->callback(cb_quit, this);

  set_window_icon(*this);
  end();
  resizable(this);
  show();
}

SimpleWindow::~SimpleWindow() = default;

void SimpleWindow::cb_chooser(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_chooser_i(); }

void SimpleWindow::cb_help(Fl_Widget*, void*) { open_help_window(); }

void SimpleWindow::cb_inpchk(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_inpchk_i(); }

void SimpleWindow::cb_prepare(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_prepare_i(); }

void SimpleWindow::cb_mainrun(Fl_Widget*, void* v) { static_cast<SimpleWindow*>(v)->cb_mainrun_i(); }

void SimpleWindow::cb_quit(Fl_Widget*, void* v) { static_cast<Fl_Window*>(v)->hide(); }

void SimpleWindow::cb_chooser_i() {
  // Modal: the main window takes no input until the chooser closes. The
  // path is copied out, so the chooser need not outlive this call.
  Fl_File_Chooser chooser(".", "Maps (*map*)", Fl_File_Chooser::SINGLE,
                          " Select map (must be CCP4 or X-PLOR/CNS ASCII format)");
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* picked = chooser.value(1);
  chosen_map_path = picked ? picked : "";
  log_output->value(chosen_map_path.c_str());
  // Unlike cb_inpchk_i this does not look at the log pane: it was just
  // written, and the chooser's result is what counts here.
  if (!chosen_map_path.empty() && id_input->size() > 0 && sequence_input->size() > 0 &&
      !preparing)
    prepare_button->activate();
}

void SimpleWindow::cb_inpchk_i() {
  // A non-empty log pane is the sign that a map has been chosen.
  if (id_input->size() > 0 && sequence_input->size() > 0 && log_output->size() > 0 && !preparing)
    prepare_button->activate();
}

void SimpleWindow::cb_prepare_i() {
  if (chosen_map_path.empty() || preparing) return;
  const quorbit::platform::ProgramFolder program = quorbit::platform::program_folder();
  if (!program.status) {
    log_output->value(program.status.problem().c_str());
    return;
  }
  WindowPrepareView view(*this);
  run::PrepareResult result;
  {
    // The window stays live during the setup run; a second Prepare Files or
    // a Main Run must not start meanwhile.
    RunButtonsHold hold(preparing, prepare_button, mainrun_button);
    result = run::prepare_files(prepare_request(program.folder), view);
  }
  take_prepare_result(result);
}

run::PrepareRequest SimpleWindow::prepare_request(const std::string& program_folder) const {
  run::PrepareRequest request;
  request.chosen_map_path = chosen_map_path;
  request.run_id = id_input->value();
  request.sequence_text = sequence_input->value();
  request.cutoff = static_cast<float>(cutoff_spinner->value());
  request.program_folder = program_folder;
  return request;
}

void SimpleWindow::take_prepare_result(const run::PrepareResult& result) {
  log_output->value(result.log_text.c_str());
  apply(result.prepare_button, prepare_button);
  apply(result.mainrun_button, mainrun_button);
  if (result.prepared)
    prepared_run = result.prepared;
  else if (result.mainrun_button == run::ButtonChange::deactivate)
    prepared_run.reset();
}

void SimpleWindow::cb_mainrun_i() {
  if (preparing || !prepared_run) return;
  const run::MainRunResult result = run::main_run(*prepared_run);
  log_output->value(result.log_text.c_str());
  if (!result.started) return;
  mainrun_button->deactivate();
  prepare_button->deactivate();
  prepared_run.reset();
}

void SimpleWindow::apply(run::ButtonChange change, Fl_Button* button) {
  if (change == run::ButtonChange::activate) button->activate();
  if (change == run::ButtonChange::deactivate) button->deactivate();
}
