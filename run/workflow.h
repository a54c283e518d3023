// Prepare Files and Main Run as plain steps: the window (or the command line)
// supplies the inputs and a view, and applies the button changes it is told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crystal/region.h"
#include "platform/process.h"
#include "run/log_texts.h"

namespace quorbit::run {

// What the map steps of one preparation made for the model builder, so that
// another run of the same map and region can share it instead of making it
// again (the files' bytes do not depend on the identifier they are named by).
struct MapMade {
  std::string map_folder;
  std::string run_id;              // whose names the made files carry
  std::vector<std::string> files;  // made in map_folder, such as "<run_id>_xplor.map"
  std::string map_file_name;       // the map the model builder reads
  bool ccp4 = false;
  bool region = false;
  MapForZarn map_for_zarn = MapForZarn::chosen_map;
  std::string map_line;            // the line about a region, or empty
};

// What Prepare Files starts from, as the window holds it at the click.
struct PrepareRequest {
  std::string chosen_map_path;  // as the chooser gave it; empty: no map
  std::string run_id;           // as typed
  std::string sequence_text;    // as pasted
  float cutoff = 1.4f;          // already narrowed to single precision
  std::string program_folder;   // where the batch program is expected
  // Why the program's own folder could not be found; empty when it was.
  // Prepare Files then stops before it writes anything.
  std::string program_folder_problem;
  bool run_setup = true;        // false: write everything, start nothing
  // What the model builder's map covers; as stored unless the user chose
  // otherwise.
  crystal::RegionSettings region;
  // Set: the map steps are not run; the files an earlier preparation made
  // are put into this map folder (hard links where possible) under this
  // identifier's names, as if made here. The chosen map must be the map
  // that earlier preparation was made from, with the same region.
  std::optional<MapMade> shared_map{};
  // The data's resolution, Angstrom, for the figures of the followed run's
  // models; unset: that of map coefficients, else none.
  std::optional<double> resolution{};
};

// The window side of Prepare Files. Each show_log replaces the whole pane.
class PrepareView {
 public:
  virtual ~PrepareView() = default;
  virtual void show_log(const std::string& text) = 0;
  // The cleaned sequence, put back where the user typed it.
  virtual void show_sequence(const std::string& cleaned) = 0;
  // The log text with a line that says which map step runs and how far it
  // is, shown now and then during long map work. Returning false stops the
  // map work (the window is closing): Prepare Files then ends with the
  // stopped sentence and no new map file.
  virtual bool show_progress(const std::string& /*text*/) { return true; }
  // Serves the window during the setup run; null blocks without serving.
  virtual platform::EventLoop* event_loop() { return nullptr; }
};

// What Main Run needs from a finished Prepare Files.
struct PreparedRun {
  std::string map_folder;
  std::string complete_script_path;
  std::string prepared_log_text;
  // For following the complete run: the map as chosen (its cell and space
  // group go into the Coot-ready copies) and the identifier its files carry.
  // Initialised, so a PreparedRun may still be made from the first three.
  std::string map_path{};
  std::string run_id{};
  // What the run's models are judged against: the map the model builder
  // reads (its name in the map folder), the cleaned sequence and the
  // resolution the user gave.
  std::string model_builder_map{};
  std::string sequence{};
  std::optional<double> resolution{};
};

enum class ButtonChange { unchanged, activate, deactivate };

struct PrepareResult {
  // True when everything was written and the setup run ended with status 0
  // (or was not asked for); false on a refusal or a failure. A setup run that
  // ended with another status gives false with its problem, yet `prepared` is
  // set and mainrun_button is activate: the user reads the log and decides.
  bool succeeded = false;
  // One sentence for a script's standard error; empty on success.
  std::string problem;
  // The text the log pane shows at the end; prepare_files has already shown
  // it through the view.
  std::string log_text;
  ButtonChange prepare_button = ButtonChange::unchanged;
  ButtonChange mainrun_button = ButtonChange::unchanged;
  // Set when Main Run may follow this preparation. When mainrun_button is
  // deactivate, an earlier preparation's PreparedRun is no longer valid; when
  // it is unchanged, an earlier one stays as it was.
  std::optional<PreparedRun> prepared;
  // What the map steps made, once the files are all in place.
  std::optional<MapMade> map_made{};
};

// The whole Prepare Files workflow. Without a chosen map it changes nothing:
// the view is not called and both buttons stay as they are.
PrepareResult prepare_files(const PrepareRequest& request, PrepareView& view);

struct MainRunResult {
  bool started = false;
  std::string problem;   // empty when started
  std::string log_text;  // the running text, or the problem for the log pane
};

// Starts the complete run of `run` hidden and detached.
MainRunResult main_run(const PreparedRun& run);

}  // namespace quorbit::run
