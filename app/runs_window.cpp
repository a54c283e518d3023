// The runs window, a plain window of its own like the map window: opened
// from the main window's "Runs..." button and kept between uses. Its options
// are read as quorbit-prepare reads them, and the campaign is prepared,
// submitted and handed to a driver in the background by the same code.
#include "app/runs_window.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Spinner.H>

#include "app/cli/prepare_options.h"
#include "app/judge_picture_window.h"
#include "campaign/background.h"
#include "campaign/judging_thread.h"
#include "campaign/plan.h"
#include "campaign/prepare.h"
#include "campaign/record.h"
#include "cluster/scheduler.h"
#include "platform/process.h"
#include "run/map_location.h"
#include "run/run_files.h"

namespace campaign = quorbit::campaign;
namespace cluster = quorbit::cluster;
using quorbit::Status;

namespace {

// In the order of the entries of where_choice, whose value is compared with these.
enum WhereChoice { on_local, on_slurm, on_template };

// Wall clock time in whole seconds since the epoch, the one "now" that a look passes to the run
// states and to the waits between questions.
std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The group is a node in the tree that `user` owns, so `user` has to outlive the group returned.
Fl_Preferences runs_preferences(Fl_Preferences& user) { return Fl_Preferences(user, "runs"); }

// Gives `fallback` when the key was never saved. The buffer limits a value to 4095 characters.
std::string preference(Fl_Preferences& group, const char* key, const char* fallback) {
  char text[4096];
  group.get(key, text, fallback, sizeof text);
  return text;
}

// A browser line is shown as text: "@" would start a format there.
std::string plain(const std::string& line) { return "@." + line; }

// The label once every run is judged; show_table adds the progress to it while some are still to
// come.
constexpr char kJudgedLabel[] = "The runs' best models, best first (choose one for its picture)";

// A run in the table, by its folder and identifier.
std::string run_key(const campaign::RunRecord& run) { return run.run_folder + "\n" + run.run_id; }

}  // namespace

RunsWindow::RunsWindow(std::function<Asked()> asked, std::function<void(const std::string&)> on_log)
    : Fl_Window(kWidth, kHeight, "Quorbit runs"), asked_(std::move(asked)), on_log_(std::move(on_log)) {
  auto* intro = new Fl_Box(20, 5, 600, 30,
                           "Several runs of the chosen map (and of more maps), each in a run folder "
                           "of its own under its map's folder.");
  intro->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);

  cutoffs_input = new Fl_Input(160, 40, 300, 25, "Cut-offs ");
  cutoffs_input->value("1.2,1.3,1.4,1.5");
  cutoffs_input->tooltip("1.0 to 2.0 in steps of 0.1, separated by commas");

  maps_browser = new Fl_Hold_Browser(160, 75, 340, 60, "More maps ");
  maps_browser->align(FL_ALIGN_LEFT);
  add_map_button = new Fl_Button(510, 75, 110, 25, "Add map...");
  add_map_button->callback(cb_add_map, this);
  remove_map_button = new Fl_Button(510, 110, 110, 25, "Remove");
  remove_map_button->callback(cb_remove_map, this);

  Fl_Preferences user(Fl_Preferences::USER, "quorbit", "quorbit");
  Fl_Preferences saved = runs_preferences(user);
  where_choice = new Fl_Choice(160, 145, 160, 25, "Runs go to ");
  where_choice->add("this machine|SLURM|a site template");
  // Any saved word other than "slurm" and "template" falls back to this machine.
  const std::string where = preference(saved, "where", "local");
  where_choice->value(where == "slurm" ? on_slurm : where == "template" ? on_template : on_local);
  where_choice->callback(cb_where, this);
  template_input = new Fl_Input(410, 145, 210, 25, "Template ");
  template_input->value(preference(saved, "template", "").c_str());

  jobs_spinner = new Fl_Spinner(160, 180, 60, 25, "At once (here) ");
  jobs_spinner->range(1, 256);
  jobs_spinner->step(1);
  int jobs = 0;
  // hardware_concurrency() may return 0 when the number of cores is unknown; max keeps the default
  // at 1 or more. With 8 hardware threads it is 8.
  saved.get("jobs", jobs, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  jobs_spinner->value(jobs);
  options_input = new Fl_Input(410, 180, 210, 25, "Options ");
  options_input->value(preference(saved, "scheduler_options", "").c_str());
  options_input->tooltip("passed to every submission, such as --partition=long --time=2-00:00:00");

  main_run_check = new Fl_Check_Button(160, 215, 400, 25, "Start each complete run once its setup run ends");
  main_run_check->value(1);

  start_button = new Fl_Button(160, 250, 220, 30, "Prepare and start the runs");
  start_button->callback(cb_start, this);

  message_box = new Fl_Box(20, 290, 600, 55);
  message_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);

  runs_browser = new Fl_Browser(20, 370, 720, 120, "Runs in the chosen map's folder");
  runs_browser->align(FL_ALIGN_TOP_LEFT);
  runs_browser->textfont(FL_COURIER);
  runs_browser->textsize(12);

  judged_browser = new Fl_Hold_Browser(20, 515, 720, 140, kJudgedLabel);
  judged_browser->align(FL_ALIGN_TOP_LEFT);
  judged_browser->textfont(FL_COURIER);
  judged_browser->textsize(12);
  judged_browser->callback(cb_judged, this);

  close_button = new Fl_Button(640, 670, 100, 30, "Close");
  close_button->callback(cb_close, this);
  end();
  // Matches the active fields to the restored choice. It touches the template, jobs and options
  // fields, so it comes after all of them are built.
  cb_where_i();
}

// A pending timer holds a bare pointer to this window and would call into it after its end.
RunsWindow::~RunsWindow() { Fl::remove_timeout(on_timeout, this); }

void RunsWindow::cb_start(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->cb_start_i(); }
void RunsWindow::cb_add_map(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->cb_add_map_i(); }
void RunsWindow::cb_remove_map(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->cb_remove_map_i(); }
void RunsWindow::cb_where(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->cb_where_i(); }
void RunsWindow::cb_close(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->hide(); }
void RunsWindow::cb_judged(Fl_Widget*, void* v) { static_cast<RunsWindow*>(v)->cb_judged_i(); }

// Turns the map's path into the folder whose campaigns are listed. An empty path empties the
// folder name, and the next look then finds no campaigns. A hidden window only notes the folder,
// since open() looks anyway.
void RunsWindow::show_map(const std::string& map_path) {
  folder_ = map_path.empty() ? std::string()
                             : quorbit::run::split_map_path(quorbit::run::absolute_map_path(map_path),
                                                            quorbit::run::host_path_form())
                                   .map_folder;
  // Drops the remembered answers, so the next look asks the schedulers at once instead of waiting
  // out the five seconds.
  asked_at_.clear();
  if (shown()) look_now();
}

void RunsWindow::open() {
  show();
  look_now();
}

// Ends the regular looks as well as closing the picture, which belongs to a row of this window;
// open() starts the looks again.
void RunsWindow::hide() {
  Fl::remove_timeout(on_timeout, this);
  if (picture_window) picture_window->hide();
  Fl_Window::hide();
}

// An FLTK timeout fires once. look_now sets the next one, so the chain goes on only as long as the
// window is shown.
void RunsWindow::on_timeout(void* data) {
  auto* window = static_cast<RunsWindow*>(data);
  if (window->shown()) window->look_now();
}

// The choice in the form the --on option takes: "local", "slurm" or, with the field holding
// site.txt, "template:site.txt".
std::string RunsWindow::where() const {
  switch (where_choice->value()) {
    case on_slurm: return "slurm";
    case on_template: return std::string("template:") + template_input->value();
    default: return "local";
  }
}

// The number of runs at once applies to this machine only, and the submission options only to the
// other two choices; cb_start_i passes them on by the same division.
void RunsWindow::cb_where_i() {
  const int chosen = where_choice->value();
  if (chosen == on_template) template_input->activate(); else template_input->deactivate();
  if (chosen == on_local) {
    jobs_spinner->activate();
    options_input->deactivate();
  } else {
    jobs_spinner->deactivate();
    options_input->activate();
  }
}

// Saves the bare word "template" and keeps the template's name under a key of its own, so the name
// survives a change to another choice. The constructor reads the same four keys back.
void RunsWindow::save_preferences() const {
  Fl_Preferences user(Fl_Preferences::USER, "quorbit", "quorbit");
  Fl_Preferences saved = runs_preferences(user);
  const int chosen = where_choice->value();
  saved.set("where", chosen == on_slurm ? "slurm" : chosen == on_template ? "template" : "local");
  saved.set("template", template_input->value());
  saved.set("jobs", static_cast<int>(jobs_spinner->value()));
  saved.set("scheduler_options", options_input->value());
  // Writes the file now rather than when `user` is destroyed.
  user.flush();
}

void RunsWindow::say(const std::string& text) {
  message_ = text;
  message_box->copy_label(message_.c_str());
  // The message box has no background of its own, so the whole window is drawn again to wipe the
  // sentence before.
  redraw();
}

void RunsWindow::cb_add_map_i() {
  Fl_File_Chooser chooser(".", "Maps (*map*)\tMap coefficients (*.mtz)\tAll files (*)",
                          Fl_File_Chooser::SINGLE, "Another map for the runs");
  chooser.show();
  while (chooser.shown()) Fl::wait();
  if (!chooser.value()) return;
  // more_maps and the browser are changed together: browser line n shows more_maps[n - 1], which
  // cb_remove_map_i relies on.
  more_maps.push_back(chooser.value());
  maps_browser->add(plain(more_maps.back()).c_str());
}

void RunsWindow::cb_remove_map_i() {
  const int line = maps_browser->value();
  if (line < 1 || line > static_cast<int>(more_maps.size())) return;
  more_maps.erase(more_maps.begin() + (line - 1));
  maps_browser->remove(line);
}

// The options as quorbit-prepare would be given them, read by its own
// reader, so that the window asks for nothing the command would refuse.
void RunsWindow::cb_start_i() {
  // The main window's map, identifier, sequence, region and resolution are fetched at each start,
  // so changes made there since this window was opened count.
  const Asked asked = asked_();
  if (asked.map_path.empty()) return say("Choose a map in the main window first.");
  if (asked.run_id.empty())
    return say("Type an identifier for the runs in the main window first; each run's is made from it.");
  std::vector<std::string> arguments{"--map", asked.map_path};
  for (const std::string& map : more_maps) {
    arguments.push_back("--map");
    arguments.push_back(map);
  }
  if (asked.resolution) {
    char text[32];
    // Writes the shortest digits that read back as the same number, such as "2.8", with a point in
    // any locale. to_chars adds no terminating zero, hence the string made from the two pointers.
    const auto written = std::to_chars(text, text + sizeof text, *asked.resolution);
    arguments.insert(arguments.end(), {"--resolution", std::string(text, written.ptr)});
  }
  const std::string chosen_where = where();
  // The sequence itself does not travel through the arguments; settings.sequence_text carries it
  // further down.
  arguments.insert(arguments.end(), {"--id", asked.run_id, "--sequence", "-", "--cutoff",
                                     cutoffs_input->value(), "--on", chosen_where});
  if (chosen_where == "local") {
    arguments.push_back("--jobs");
    arguments.push_back(std::to_string(static_cast<int>(jobs_spinner->value())));
  } else if (*options_input->value()) {
    arguments.push_back("--scheduler-option");
    arguments.push_back(options_input->value());
  }
  // From here on the parsed options are used, not the fields, except for the region, the sequence
  // and the check box, which have no argument here.
  const quorbit::cli::ParsedOptions parsed = quorbit::cli::parse_prepare_options(arguments);
  if (parsed.outcome != quorbit::cli::OptionsOutcome::prepare) return say(parsed.text);
  const quorbit::cli::PrepareOptions& o = parsed.options;
  // Comes after the reader has accepted the options, so a refused entry does not replace the last
  // saved ones.
  save_preferences();

  const campaign::Plan plan = campaign::plan_sweep(o.map_paths, o.run_id, o.cutoffs, asked.region);
  if (!plan.status) return say(plan.status.problem());
  // Only the two fields scheduler_for reads are filled in. Opening the scheduler before the
  // preparation means that one that cannot be opened stops the start before any run is prepared.
  campaign::Campaign asked_for;
  asked_for.where = o.on;
  asked_for.scheduler_options = o.scheduler_options;
  Status problem = Status::success();
  cluster::Scheduler* scheduler = scheduler_for(asked_for, problem);
  if (!scheduler) return say(problem.problem());

  const quorbit::platform::ProgramFolder program = quorbit::platform::program_folder();
  campaign::CampaignSettings settings;
  settings.name = o.run_id;
  settings.sequence_text = asked.sequence_text;
  settings.program_folder = program.folder;
  settings.program_folder_problem = program.status.problem();
  settings.where = o.on;
  settings.jobs = o.jobs;
  settings.scheduler_options = o.scheduler_options;
  settings.resolution = o.resolution;
  settings.main_run = main_run_check->value() != 0;
  // Fl::check() below handles events while the runs are being prepared; with the button active, a
  // second click would enter this method again in the middle of the first.
  start_button->deactivate();
  std::size_t prepared_runs = 0;
  // Each line reported back is shown as progress and counted as one run for the closing sentence.
  const campaign::PreparedCampaign prepared = campaign::prepare_campaign(
      plan, settings, [](const campaign::RunRecord&) { return false; },
      [&](const std::string& line) {
        ++prepared_runs;
        say(line);
        Fl::check();  // the window stays live between runs
      });
  // Comes before the status is looked at, so the button works again after a failure too.
  start_button->activate();
  if (!prepared.status) return say(prepared.status.problem());
  // The runs are already prepared when a submission fails, so the sentence points to resuming
  // rather than to a new start.
  if (Status submitted = campaign::submit_now(prepared.campaign_files, *scheduler); !submitted)
    return say(submitted.problem() + " Give quorbit-prepare --resume to submit them again.");
  for (const std::string& folder : campaign::folders_of(prepared.campaign_files))
    if (Status started = campaign::start_driver(folder, program.folder); !started)
      return say("The runs that wait their turn will not be submitted: " + started.problem());
  const std::string done = std::to_string(prepared_runs) + " runs prepared; they go on in the background (" +
                           o.on + ").";
  say(done);
  on_log_(done);
  // Without this a campaign file asked about in the last five seconds could show its old answer.
  asked_at_.clear();
  look_now();
}

// Opens one scheduler for each pair of place and options and keeps it, under a key such as
// "slurm", a line break and "--partition=long". schedulers_ owns it; callers only borrow the
// pointer. A failure fills `problem`, gives null and is not kept, so the next call tries again.
cluster::Scheduler* RunsWindow::scheduler_for(const campaign::Campaign& c, Status& problem) {
  const std::string key = c.where + "\n" + c.scheduler_options;
  auto found = schedulers_.find(key);
  if (found != schedulers_.end()) return found->second.get();
  const cluster::SplitOptions split = cluster::split_scheduler_options(c.scheduler_options);
  if (!split.status) {
    problem = split.status;
    return nullptr;
  }
  cluster::OpenedScheduler opened = cluster::open_scheduler(c.where, {split.options});
  if (!opened.status) {
    problem = opened.status;
    return nullptr;
  }
  return (schedulers_[key] = std::move(opened.scheduler)).get();
}

// One look: gathers the states of the runs of all readable campaigns in the folder, refreshes the
// list, passes the states on to the judging and sets the timer for the next look. It is also
// called directly, by open(), show_map() and a start, so the pending timer is removed first;
// otherwise each such call would add another chain of looks.
void RunsWindow::look_now() {
  Fl::remove_timeout(on_timeout, this);
  std::vector<campaign::RunStatus> statuses;
  const std::int64_t now = seconds_now();
  for (const std::string& file : folder_.empty() ? std::vector<std::string>() : campaign::campaign_files(folder_)) {
    const campaign::ReadCampaign read = campaign::read_campaign(file);
    if (!read.status) continue;
    // A file seen for the first time gets an entry with time 0, so it is asked about at once.
    // Later, a campaign that is not local is asked at most every five seconds: after an answer at
    // 100, a look at 103 reuses it and one at 105 asks again. Local campaigns are looked at each
    // time.
    auto& cached = asked_at_[file];
    if (read.campaign.where == "local" || now - cached.first >= 5) {
      Status problem = Status::success();
      cluster::Scheduler* scheduler = scheduler_for(read.campaign, problem);
      if (!scheduler) continue;
      cached = {now, campaign::look_at_runs(read.campaign, *scheduler, now)};
    }
    statuses.insert(statuses.end(), cached.second.begin(), cached.second.end());
  }
  std::vector<std::string> lines = campaign::status_lines(statuses);
  // The list is rebuilt only when a line has changed, and its scroll position is put back, so a
  // regular look does not disturb someone reading it.
  if (lines != run_lines_) {
    run_lines_ = std::move(lines);
    const int top = runs_browser->topline();
    runs_browser->clear();
    for (const std::string& line : run_lines_) runs_browser->add(plain(line).c_str());
    runs_browser->topline(top);
  }
  look_at_models(statuses, now);
  if (shown()) Fl::add_timeout(kLookSeconds, on_timeout, this);
}

// The table is asked for again when a run's state or stage changes, and
// every few seconds while nothing is being judged (a model may be written
// again at the same stage); a model judged before is read from its run's
// cache, so asking again costs little.
void RunsWindow::look_at_models(const std::vector<campaign::RunStatus>& statuses, std::int64_t now) {
  // The thread is made at the first look. Its results are fetched here, by polling, so the widgets
  // are changed only from the window's own thread.
  if (!judging_) judging_ = std::make_unique<campaign::JudgingThread>();
  if (auto news = judging_->take_table()) show_table(news->table, news->judged, news->runs);
  // The answer may come after another run was chosen; comparing the paths drops a judgement that
  // is no longer the one waited for.
  if (auto model = judging_->take_model(); model && picture_window && model->model_path == picture_model_) {
    if (model->judgement.status)
      picture_window->show_judgement(picture_window->about(), model->judgement);
    else
      picture_window->show_problem(picture_window->about(), model->judgement.status.problem());
  }
  // A text of each run with its state and stage. Comparing it with the text of the last question
  // shows whether a run was added, removed or moved on.
  std::string asking;
  std::vector<campaign::RunRecord> runs;
  for (const campaign::RunStatus& status : statuses) {
    asking += run_key(status.record) + "\t" + status.state + "\t" + campaign::stage_word(status.stage) + "\n";
    runs.push_back(status.record);
  }
  // With nothing changed, a question under way is left to finish, and a finished one is repeated
  // only after kJudgeSeconds.
  if (asking == judged_for_ && (judging_->judging_table() || now - judged_asked_at_ < kJudgeSeconds)) return;
  judged_for_ = asking;
  judged_asked_at_ = now;
  judging_->ask_table(std::move(runs));
}

// While runs are still to be judged the label tells how many are done, such as "; judging 3 of 12
// runs...".
void RunsWindow::show_table(const std::vector<campaign::JudgedRun>& table, std::size_t judged, std::size_t runs) {
  const std::string label = judged == runs ? std::string(kJudgedLabel)
                                           : std::string(kJudgedLabel) + "; judging " + std::to_string(judged) +
                                                 " of " + std::to_string(runs) + " runs...";
  if (label != judged_label_) {
    judged_label_ = label;
    judged_browser->copy_label(judged_label_.c_str());
    // The label stands outside the browser's own box, so the window has to draw it.
    redraw();
  }
  // Replaced even when the lines turn out the same, because cb_judged_i takes the record, stage
  // and model path from here, and those can differ behind equal text.
  judged_ = table;
  std::vector<std::string> lines = table.empty() ? std::vector<std::string>() : campaign::judged_table_lines(table);
  if (lines == judged_lines_) return;
  judged_lines_ = std::move(lines);
  const int top = judged_browser->topline();
  judged_browser->clear();
  // The first line is the heading, in bold. "@b" goes before the "@." of plain(), which ends the
  // reading of formats.
  for (std::size_t i = 0; i < judged_lines_.size(); ++i)
    judged_browser->add(((i == 0 ? "@b" : "") + plain(judged_lines_[i])).c_str());
  for (std::size_t i = 0; i < judged_.size(); ++i)
    if (run_key(judged_[i].record) == chosen_run_) judged_browser->select(static_cast<int>(i) + 2);
  judged_browser->topline(top);
}

// The best model of the run chosen, judged in full off this thread; its
// picture comes with a later look.
void RunsWindow::cb_judged_i() {
  const int line = judged_browser->value();
  if (line < 2 || line - 2 >= static_cast<int>(judged_.size())) {
    judged_browser->deselect();
    return;
  }
  const campaign::JudgedRun& run = judged_[line - 2];
  // Remembered by key, not by line, so that show_table can select the run again after a new order.
  chosen_run_ = run_key(run.record);
  if (!picture_window) picture_window = std::make_unique<JudgePictureWindow>();
  if (run.stage == quorbit::run::Stage::none) {
    // Forgets the model waited for, so that a late judgement of an earlier choice does not replace
    // this sentence.
    picture_model_.clear();
    picture_window->show_problem(run.record.run_id, "no model yet.");
  } else {
    const std::string about = run.record.run_id + ", " + campaign::stage_word(run.stage) + " model";
    // Noted along with the request, as look_at_models shows a judgement only when its path equals
    // this one.
    picture_model_ = run.model_path;
    picture_window->show_judging(about);
    judging_->ask_model(run.record, run.model_path);
  }
  // A picture window that is already open stays where the user has put it.
  if (!picture_window->shown()) {
    // Beside this window where the screen has room, else over its right side.
    const int right = x() + w() + 10;
    // With this window at x 100 and 760 wide, `right` is 870. A picture 600 wide goes to 870 on a
    // screen of 1920, but to 424 on one of 1024, where it overlaps. The outer max keeps the left
    // edge on the screen when the picture is wider than the screen.
    picture_window->position(std::max(0, std::min(right, Fl::w() - picture_window->w())), y());
  }
  picture_window->show();
}
