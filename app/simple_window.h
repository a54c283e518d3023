// Quorbit's main window: the map chooser, identifier, cut-off, sequence,
// log pane and the buttons that prepare and start a run.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <FL/Fl_Window.H>

#include "app/run_watch_view.h"
#include "app/window_prepare_view.h"
#include "crystal/chosen_map.h"
#include "maps/map_handlers.h"
#include "platform/status.h"
#include "run/sequence.h"
#include "run/workflow.h"

class Fl_Button;
class Fl_Spinner;
class Fl_Widget;
class InPaste;
class LogPane;
class MapWindow;
class RunsWindow;
class WindowRunWatch;

class SimpleWindow : public Fl_Window, public RunWatchView {
 public:
  // Builds every widget and shows the window.
  SimpleWindow(int w, int h, const char* title);
  ~SimpleWindow() override;
  // The map window goes with the main window: it serves no other.
  void hide() override;

  static void cb_chooser(Fl_Widget*, void* v);
  static void cb_help(Fl_Widget*, void*);
  static void cb_inpchk(Fl_Widget*, void* v);
  static void cb_prepare(Fl_Widget*, void* v);
  static void cb_mainrun(Fl_Widget*, void* v);
  static void cb_quit(Fl_Widget*, void* v);
  static void cb_map(Fl_Widget*, void* v);
  static void cb_runs(Fl_Widget*, void* v);

  void cb_chooser_i();
  void cb_inpchk_i();
  void cb_prepare_i();
  void cb_mainrun_i();
  void cb_map_i();
  void cb_runs_i();

  // The map steps of Prepare Files, in the window's terms.
  static quorbit::Status ccp4_map_handler(std::string& map_path, const std::string& map_folder,
                                          const std::string& run_id,
                                          std::string& map_file_name) {
    return quorbit::maps::ccp4_map_handler(map_path, map_folder, run_id, map_file_name);
  }
  static quorbit::Status xplor_map_handler(std::string& map_path, const std::string& map_folder,
                                           const std::string& run_id,
                                           std::string& map_file_name) {
    return quorbit::maps::xplor_map_handler(map_path, map_folder, run_id, map_file_name);
  }

  // The widgets, in the order they are made, which is also the Tab order.
  // The window owns them as their FLTK parent.
  Fl_Button* chooser_button = nullptr;
  Fl_Button* help_button = nullptr;
  InPaste* id_input = nullptr;
  Fl_Spinner* cutoff_spinner = nullptr;
  InPaste* sequence_input = nullptr;
  LogPane* log_output = nullptr;  // an Fl_Multiline_Output that wraps and shows its end
  Fl_Button* prepare_button = nullptr;
  Fl_Button* mainrun_button = nullptr;
  Fl_Button* quit_button = nullptr;
  // "Map..." opens the map window; in the free space right of the cut-off,
  // and last in the Tab order so the nine above keep theirs.
  Fl_Button* map_button = nullptr;
  // "Runs..." opens the runs window: several cut-offs and maps at once, and
  // the runs of the chosen map's folder. Right of the identifier, after
  // map_button in the Tab order.
  Fl_Button* runs_button = nullptr;

  // The map window, made at the first press of map_button and kept, with
  // its settings, until the window closes. Null until then.
  std::unique_ptr<MapWindow> map_window;
  // The runs window, made at the first press of runs_button and kept.
  std::unique_ptr<RunsWindow> runs_window;
  // What the map for ZARN covers: the map window's settings, or as stored.
  quorbit::crystal::RegionSettings region_settings() const;

  // The path the last chooser returned; a cancelled choice keeps it.
  std::string chosen_map_path;
  // What Main Run starts: the last finished Prepare Files, until Main Run
  // has used it or a later Prepare Files replaces or withdraws it.
  std::optional<quorbit::run::PreparedRun> prepared_run;
  // True while Prepare Files waits for its setup run; the run buttons are
  // held inactive and their presses ignored meanwhile.
  bool preparing = false;
  // True while Prepare Files serves the window during its map work; the
  // chooser is held inactive and its presses ignored meanwhile.
  bool map_work = false;
  // The complete run started by the last Main Run, followed in the log pane.
  std::unique_ptr<WindowRunWatch> run_watch;

  // How many characters the sequence field takes: far more than any real
  // sequence, where FLTK's default is 32,767; quorbit-prepare holds a
  // sequence file to the same bound.
  static constexpr int kSequenceRoom = static_cast<int>(quorbit::run::kMaxSequenceCharacters);

  // The run watch's view: replaces the whole text of the log pane, which
  // then shows its end, and gives the text the pane holds.
  void show_log_text(const std::string& text) override;
  const std::string& log_text() const override;
  // What Prepare Files' view reaches of this window.
  PrepareWidgets prepare_widgets();

 private:
  quorbit::run::PrepareRequest prepare_request(
      const quorbit::platform::ProgramFolder& program) const;
  void take_prepare_result(const quorbit::run::PrepareResult& result);
  static void apply(quorbit::run::ButtonChange change, Fl_Button* button);
  // The chosen map's path line and the line about the map that follows it.
  void show_chosen_map();
  // Replaces the line about the map after a change of region; a log that has
  // moved on since keeps its text and gets the new line at its end.
  void region_changed();
  std::string map_description() const;
  quorbit::crystal::ChosenMap& described_map() const;
  void report_refused_paste(const char* field, long pasted, long room);
  void report_cutoff_not_a_number(const std::string& typed, double kept);
  // Adds a PROBLEM line to the log pane's text.
  void report_problem(const std::string& sentence);
  // The sentence of a map the map window cannot read, unless the log pane
  // already shows it (the line about the map may).
  void report_map_problem(const std::string& sentence);

  // The log text that the line about the map follows, and the whole text
  // last shown with it.
  std::string described_prefix_;
  std::string described_text_;
  // The chosen map as the line about it read it.
  mutable std::unique_ptr<quorbit::crystal::ChosenMap> described_map_;
};
