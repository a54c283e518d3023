// The runs window: several runs of the chosen map asked for at once (a list
// of cut-offs, more maps), where they go (this machine, SLURM or a site
// template, kept in the user's preferences), and the runs of the chosen
// map's folder with their states, looked at once a second while the window
// is shown, and below them the table of the runs' best models, best first,
// judged off the window's thread; choosing a run there opens the picture of
// its best model's correlation per residue. A sweep asked for here is what quorbit-prepare makes of the same
// options: the same run folders, the same campaign file, the same driver in
// the background.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <FL/Fl_Window.H>

#include "campaign/driver.h"
#include "campaign/judged_runs.h"
#include "crystal/region.h"

class Fl_Box;
class Fl_Browser;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Spinner;
class Fl_Widget;
class JudgePictureWindow;

namespace quorbit::campaign {
class JudgingThread;
}
namespace quorbit::cluster {
class Scheduler;
}

class RunsWindow : public Fl_Window {
 public:
  // What the main window holds at the press of the start button.
  struct Asked {
    std::string map_path;  // the chosen map
    std::string run_id;
    std::string sequence_text;
    float cutoff = 1.4f;
    quorbit::crystal::RegionSettings region;
    std::optional<double> resolution;  // for judging the models of a map
  };

  // Built hidden. `asked` reads the main window; `on_log` adds a line to
  // its log pane.
  RunsWindow(std::function<Asked()> asked, std::function<void(const std::string&)> on_log);
  ~RunsWindow() override;

  // The folder whose runs are listed: the chosen map's.
  void show_map(const std::string& map_path);
  void open();
  void hide() override;

  // One look at the runs now; the timeout makes one a second.
  void look_now();

  static void cb_start(Fl_Widget*, void* v);
  static void cb_add_map(Fl_Widget*, void* v);
  static void cb_remove_map(Fl_Widget*, void* v);
  static void cb_where(Fl_Widget*, void* v);
  static void cb_close(Fl_Widget*, void* v);
  static void cb_judged(Fl_Widget*, void* v);

  void cb_start_i();
  void cb_add_map_i();
  void cb_remove_map_i();
  void cb_where_i();
  void cb_judged_i();

  // The widgets, in the order they are made (the Tab order).
  Fl_Input* cutoffs_input = nullptr;
  Fl_Hold_Browser* maps_browser = nullptr;  // more maps, beside the chosen one
  Fl_Button* add_map_button = nullptr;
  Fl_Button* remove_map_button = nullptr;
  Fl_Choice* where_choice = nullptr;  // local, slurm, a site template
  Fl_Input* template_input = nullptr;
  Fl_Spinner* jobs_spinner = nullptr;
  Fl_Input* options_input = nullptr;
  Fl_Check_Button* main_run_check = nullptr;
  Fl_Button* start_button = nullptr;
  Fl_Box* message_box = nullptr;
  Fl_Browser* runs_browser = nullptr;
  Fl_Hold_Browser* judged_browser = nullptr;  // a header line, then a run a line
  Fl_Button* close_button = nullptr;
  // Opened by choosing a run in the table; kept between uses.
  std::unique_ptr<JudgePictureWindow> picture_window;

  // The maps added to the chosen one.
  std::vector<std::string> more_maps;
  // What the list shows now, one line per run.
  const std::vector<std::string>& run_lines() const { return run_lines_; }
  // The table of judged runs as it shows now, its header line first.
  const std::vector<std::string>& judged_lines() const { return judged_lines_; }

  static constexpr int kWidth = 760;
  static constexpr int kHeight = 710;
  static constexpr double kLookSeconds = 1.0;
  // The models are looked at again this often while nothing else changes.
  static constexpr int kJudgeSeconds = 5;

 private:
  static void on_timeout(void* data);
  std::string where() const;
  void save_preferences() const;
  void say(const std::string& text);
  void look_at_models(const std::vector<quorbit::campaign::RunStatus>& statuses, std::int64_t now);
  void show_table(const std::vector<quorbit::campaign::JudgedRun>& table, std::size_t judged, std::size_t runs);
  quorbit::cluster::Scheduler* scheduler_for(const quorbit::campaign::Campaign& campaign,
                                             quorbit::Status& problem);

  std::function<Asked()> asked_;
  std::function<void(const std::string&)> on_log_;
  std::string folder_;  // the chosen map's folder
  std::string message_;
  std::vector<std::string> run_lines_;
  std::map<std::string, std::unique_ptr<quorbit::cluster::Scheduler>> schedulers_;
  // A scheduler's states are asked at a modest pace; this machine's each look.
  std::map<std::string, std::pair<std::int64_t, std::vector<quorbit::campaign::RunStatus>>> asked_at_;

  std::unique_ptr<quorbit::campaign::JudgingThread> judging_;
  std::string judged_for_;  // the runs and states the table was last asked for
  std::int64_t judged_asked_at_ = 0;
  std::vector<quorbit::campaign::JudgedRun> judged_;
  std::vector<std::string> judged_lines_;
  std::string judged_label_;
  std::string chosen_run_;     // the run folder and id chosen in the table
  std::string picture_model_;  // the model whose picture is awaited or shown
};
