// The map window, built like the help window: a plain window of its own,
// opened from the main window's "Map..." button and kept between uses. The
// map is read once; every picture after that is cut from what was read.
#include "app/map_window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>

#include "crystal/model_judge.h"
#include "picture/map_picture_image.h"
#include "widgets/section_view.h"

namespace crystal = quorbit::crystal;
namespace picture = quorbit::picture;

namespace {

// How often the window looks at the reading: often enough that the
// progress moves smoothly, rarely enough to cost nothing worth measuring.
constexpr double kPollSeconds = 0.05;

constexpr char kAxisLetters[] = "abc";

std::optional<double> number_in(const Fl_Input* input) {
  const char* text = input->value();
  const char* end = text + std::strlen(text);
  double value = 0;
  auto parsed = std::from_chars(text, end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Three figures, and whole megabytes from a hundred up.
std::string megabytes(long long bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  return format(mb >= 100 ? "%.0f" : "%.3g", mb);
}

}  // namespace

MapWindow::MapWindow(std::function<void()> on_change,
                     std::function<void(const std::string&)> on_problem)
    : Fl_Window(kWidth, kHeight, kTitle),
      on_change_(std::move(on_change)),
      on_problem_(std::move(on_problem)) {
  // The settings: the region on the left, its centre and the map's columns
  // on the right.
  kind_choice = new Fl_Choice(170, 10, 250, 25, "Map for ZARN covers ");
  kind_choice->add("the map as stored|the whole unit cell|a box around a model|a box around a centre");
  kind_choice->value(as_stored);
  kind_choice->callback(cb_changed, this);

  border_spinner = new Fl_Spinner(170, 45, 70, 25, "Border (Angstrom) ");
  border_spinner->type(FL_FLOAT_INPUT);
  border_spinner->range(crystal::kLeastBorder, crystal::kGreatestBorder);
  border_spinner->step(1);
  border_spinner->value(crystal::kDefaultBorder);
  // The field's text is the border, read at every key as the centre fields
  // are; the arrows step from it. Fl_Spinner's own handling would clamp a
  // typed 500 to 100 and take a text that is no number as 0.
  border_spinner->child(0)->when(FL_WHEN_CHANGED);
  border_spinner->child(0)->callback(cb_changed, this);
  border_spinner->child(1)->callback(cb_border_step, this);
  border_spinner->child(2)->callback(cb_border_step, this);

  model_input = new Fl_Input(170, 80, 250, 25, "Coordinate file ");
  model_input->when(FL_WHEN_CHANGED);
  model_input->callback(cb_changed, this);
  // Active whatever the region: a chosen file means a box around it.
  model_button = new Fl_Button(425, 80, 80, 25, "Choose...");
  model_button->callback(cb_choose_model, this);

  static const char* const kAxes[] = {"Centre x ", "y ", "z "};
  for (int axis = 0; axis < 3; ++axis) {
    centre_inputs[axis] = new Fl_Float_Input(630 + axis * 100, 10, 75, 25, kAxes[axis]);
    centre_inputs[axis]->when(FL_WHEN_CHANGED);
    centre_inputs[axis]->callback(cb_changed, this);
  }

  columns_choice = new Fl_Choice(630, 45, 275, 25, "MTZ columns ");
  columns_choice->tooltip("The amplitude and phase columns of the map coefficients, and a weight if given");
  columns_choice->callback(cb_columns, this);

  resolution_input = new Fl_Float_Input(830, 80, 75, 25, "Resolution (Angstrom) ");
  resolution_input->tooltip(
      "The resolution of the data, which the models of the complete run are judged at "
      "(map coefficients give their own)");

  // Three lines: room for the longest sentence of Prepare Files with a path.
  message_box = new Fl_Box(10, 108, kWidth - 20, 48);
  message_box->labelsize(12);
  message_box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  message_box->labelcolor(FL_DARK_RED);

  // The pictures: three sections side by side, the histogram and the
  // numbers under them.
  for (int view = 0; view < 3; ++view) {
    section_views[view] = new SectionView(10 + view * 315, 159, 310, 308);
    section_views[view]->on_click(
        [this, view](double across, double up) { section_clicked(view, across, up); });
    section_views[view]->on_wheel([this, view](int steps) { section_wheeled(view, steps); });
  }
  histogram_view = new PictureView(10, 492, 450, 142);
  histogram_view->align(FL_ALIGN_TOP_LEFT);
  histogram_view->copy_label("Density values, -4 to +6 sd from the mean; the cut-off in red");

  numbers_box = new Fl_Box(480, 474, kWidth - 490, 160);
  numbers_box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  close_button = new Fl_Button(kWidth - 100, kHeight - 38, 90, 25, "Close");
  close_button->callback(cb_close, this);
  end();
  activate_fields();
  fill_columns();
}

MapWindow::~MapWindow() { Fl::remove_timeout(cb_poll, this); }

std::optional<double> MapWindow::resolution() const {
  const std::optional<double> value = number_in(resolution_input);
  if (!value || *value < crystal::kLeastResolution || *value > crystal::kGreatestResolution) return std::nullopt;
  return value;
}

crystal::RegionSettings MapWindow::settings() const {
  crystal::RegionSettings region;
  const int choice = kind_choice->value();
  region.kind = choice == as_stored    ? crystal::RegionKind::stored
                : choice == whole_cell ? crystal::RegionKind::cell
                                       : crystal::RegionKind::around;
  region.border = border();
  if (choice == around_model) region.model_path = model_input->value();
  if (choice == around_centre) {
    const std::optional<double> x = number_in(centre_inputs[0]), y = number_in(centre_inputs[1]),
                                z = number_in(centre_inputs[2]);
    if (x && y && z) region.centre = std::array<double, 3>{*x, *y, *z};
  }
  if (columns_choice->active() && columns_choice->mvalue())
    region.columns = columns_choice->text();
  return region;
}

void MapWindow::show_map(const std::string& path) {
  map_path_ = path;
  tried_key_.clear();  // chosen again: read again
  fill_columns();
  if (shown()) {
    load();
    redraw_pictures();
  } else {
    stop_reading();
  }
}

void MapWindow::open() {
  show();
  load();
  redraw_pictures();
}

void MapWindow::hide() {
  stop_reading();
  Fl_Window::hide();
}

void MapWindow::stop_reading() {
  if (!reading_.reading()) return;
  reading_.stop();
  Fl::remove_timeout(cb_poll, this);
  tried_key_.clear();  // not read: opening the window reads it
  picture_ = {};
  show_pictures();
  show_problem("");
}

double MapWindow::border() const {
  const std::optional<double> typed = number_in(static_cast<const Fl_Input*>(border_spinner->child(0)));
  return typed ? *typed : border_;
}

std::array<int, 2> MapWindow::place_beside(const Area& main, const Area& size, const Area& work) {
  // Framed: the areas the two windows take on the screen.
  const auto framed = [](const Area& a) {
    return Area{a.x - kFrameSide, a.y - kFrameCaption, a.w + 2 * kFrameSide, a.h + kFrameCaption + kFrameSide};
  };
  const Area outer = framed(main);
  const int fw = size.w + 2 * kFrameSide, fh = size.h + kFrameCaption + kFrameSide;
  // Framed top left corners, kept on the work area as far as it goes.
  const auto kept = [&](int x, int y) {
    x = std::max(work.x, std::min(x, work.x + work.w - fw));
    y = std::max(work.y, std::min(y, work.y + work.h - fh));
    return std::array<int, 2>{x, y};
  };
  const std::array<int, 2> candidates[] = {
      kept(outer.x + outer.w, outer.y),                    // right
      kept(outer.x - fw, outer.y),                         // left
      kept(outer.x, outer.y + outer.h),                    // below
      kept(outer.x, outer.y - fh),                         // above
      kept(work.x + work.w, work.y + work.h),              // the corners of the screen
      kept(work.x, work.y + work.h),
      kept(work.x + work.w, work.y),
      kept(work.x, work.y),
  };
  const auto covered = [&](const std::array<int, 2>& at) {
    const long long across = std::max(0, std::min(at[0] + fw, outer.x + outer.w) - std::max(at[0], outer.x));
    const long long down = std::max(0, std::min(at[1] + fh, outer.y + outer.h) - std::max(at[1], outer.y));
    return across * down;
  };
  std::array<int, 2> best = candidates[0];
  for (const std::array<int, 2>& at : candidates)
    if (covered(at) < covered(best)) best = at;
  return {best[0] + kFrameSide, best[1] + kFrameCaption};
}

void MapWindow::place_beside(const Fl_Window& main) {
  if (shown()) return;  // where the user left it
  Area work;
  Fl::screen_work_area(work.x, work.y, work.w, work.h, main.x() + main.w() / 2, main.y() + main.h() / 2);
  const std::array<int, 2> at =
      place_beside(Area{main.x(), main.y(), main.w(), main.h()}, Area{0, 0, w(), h()}, work);
  position(at[0], at[1]);
}

void MapWindow::cutoff(double sigma) {
  cutoff_ = sigma;
  show_histogram();
}

void MapWindow::cb_changed(Fl_Widget* w, void* v) {
  auto* window = static_cast<MapWindow*>(v);
  // A typed centre is where the sections go; another region, or another
  // model, puts them through the region's own centre.
  if (w == window->kind_choice || w == window->model_input) window->view_centre_.reset();
  for (Fl_Float_Input* input : window->centre_inputs)
    if (w == input && window->settings().centre) window->view_centre_ = window->settings().centre;
  window->changed();
}

void MapWindow::cb_border_step(Fl_Widget* w, void* v) {
  auto* window = static_cast<MapWindow*>(v);
  Fl_Spinner* spinner = window->border_spinner;
  const double step = w == spinner->child(1) ? spinner->step() : -spinner->step();
  const double from = std::clamp(window->border(), spinner->minimum(), spinner->maximum());
  window->border_ = std::clamp(from + step, spinner->minimum(), spinner->maximum());
  spinner->value(window->border_);
  window->changed();
}

void MapWindow::cb_columns(Fl_Widget*, void* v) { static_cast<MapWindow*>(v)->columns_changed(); }

void MapWindow::cb_choose_model(Fl_Widget*, void* v) { static_cast<MapWindow*>(v)->choose_model(); }

void MapWindow::cb_close(Fl_Widget*, void* v) { static_cast<MapWindow*>(v)->hide(); }

void MapWindow::changed() {
  const std::optional<double> typed = number_in(static_cast<const Fl_Input*>(border_spinner->child(0)));
  if (typed && *typed >= border_spinner->minimum() && *typed <= border_spinner->maximum()) border_ = *typed;
  activate_fields();
  if (on_change_) on_change_();
  redraw_pictures();
}

void MapWindow::columns_changed() {
  if (on_change_) on_change_();
  load();
  redraw_pictures();
}

void MapWindow::choose_model() {
  Fl_File_Chooser chooser(".", "Coordinates (*.{pdb,cif,ent})", Fl_File_Chooser::SINGLE,
                          kChooserTitle);
  chooser.show();
  while (chooser.shown()) Fl::wait();
  const char* picked = chooser.value(1);
  if (!picked || !*picked) return;
  model_input->value(picked);
  kind_choice->value(around_model);
  view_centre_.reset();
  changed();
}

void MapWindow::activate_fields() {
  const int choice = kind_choice->value();
  auto set = [](Fl_Widget* widget, bool on) { on ? widget->activate() : widget->deactivate(); };
  set(border_spinner, choice == around_model || choice == around_centre);
  set(model_input, choice == around_model);
  for (Fl_Float_Input* input : centre_inputs) set(input, choice == around_centre);
}

void MapWindow::fill_columns() {
  const std::string kept = columns_choice->mvalue() ? columns_choice->text() : "";
  columns_choice->clear();
  if (map_path_.empty() || !crystal::is_map_coefficients(map_path_)) {
    columns_choice->deactivate();
    return;
  }
  crystal::CoefficientPairs pairs = crystal::coefficient_pairs(map_path_, kept);
  // The pair chosen for the last file, if this one has it; else the usual.
  if (pairs.picked < 0 && !kept.empty()) pairs = crystal::coefficient_pairs(map_path_, "");
  for (const std::string& pair : pairs.pairs) {
    // Added under a plain name, then named as it is: add() reads "/" and
    // "&" in a name as menu syntax.
    const int index = columns_choice->add("pair");
    columns_choice->replace(index, pair.c_str());
  }
  if (pairs.picked >= 0) columns_choice->value(pairs.picked);
  columns_choice->activate();
}

void MapWindow::load() {
  if (map_path_.empty()) return;
  const std::string key = map_path_ + '\n' + settings().columns;
  if (key == tried_key_) return;  // read, read in vain, or being read
  if (map_path_ != tried_path_) view_centre_.reset();
  tried_key_ = key;
  tried_path_ = map_path_;
  read_ = false;
  picture_ = {};
  show_pictures();
  show_problem("Reading the map...");
  reading_.start(map_path_, settings().columns);
  Fl::remove_timeout(cb_poll, this);
  Fl::add_timeout(kPollSeconds, cb_poll, this);
}

void MapWindow::cb_poll(void* v) { static_cast<MapWindow*>(v)->poll(); }

void MapWindow::poll() {
  if (!reading_.reading()) return;
  std::optional<MapReading::Read> read = reading_.take();
  if (!read) {
    show_problem("Reading the map: " + format("%.0f", 100 * reading_.fraction()) + "%");
    Fl::repeat_timeout(kPollSeconds, cb_poll, this);
    return;
  }
  density_ = std::move(read->density);
  read_ = read->status.ok();
  refused_.clear();  // another map: its sentences are told again
  if (read_) {
    show_problem("");
    redraw_pictures();
  } else {
    show_refusal(read->status.problem());
  }
}

void MapWindow::redraw_pictures() {
  if (reading_.reading()) return;  // the pictures come once the map has been read
  if (!read_) {
    picture_ = {};
    show_pictures();
    if (map_path_.empty()) show_problem("No map has been chosen yet.");
    return;
  }
  picture_ = density_.picture(settings(), view_centre_, kSectionPixels);
  std::string problem;
  if (!picture_.status) {
    // The region cannot be made: its sentence, and the density as stored.
    problem = picture_.status.problem();
    crystal::RegionSettings stored;
    stored.columns = settings().columns;
    picture_ = density_.picture(stored, view_centre_, kSectionPixels);
    if (!picture_.status) picture_.status = quorbit::Status::failure(problem);
  }
  show_pictures();
  if (problem.empty()) problem = picture_.status.problem();
  if (problem.empty()) {
    show_problem("");
    refused_.clear();
  } else {
    show_refusal(problem);
  }
}

void MapWindow::show_pictures() {
  show_sections();
  show_histogram();
  show_numbers();
}

void MapWindow::show_sections() {
  for (int view = 0; view < 3; ++view) {
    SectionView& shown = *section_views[view];
    if (!read_ || !picture_.status) {
      shown.clear();
      shown.copy_label("");
      continue;
    }
    const crystal::DensitySection& section = picture_.sections[view];
    const auto axis = [&](int edge) -> SectionAxis {
      const int cell_axis = edge == 0 ? section.across : section.up;
      return {kAxisLetters[cell_axis], section.from[edge] * picture_.symmetry.cell[cell_axis],
              section.to[edge] * picture_.symmetry.cell[cell_axis]};
    };
    shown.section(picture::section_image(section, picture_.statistics), section.from, section.to,
                  axis(0), axis(1));
    const int normal = section.normal;
    const double at = picture_.centre_fraction[normal] * picture_.symmetry.cell[normal];
    // The axes are drawn at right angles: where the cell's are not, the
    // label says that they are fractional, in room for one line.
    const bool oblique = std::fabs(picture_.symmetry.cell[size_t(3 + normal)] - 90.0) >= 0.05;
    const std::string label = std::string(1, kAxisLetters[section.across]) + "-" +
                              kAxisLetters[section.up] + (oblique ? " at " : " section at ") +
                              kAxisLetters[normal] + " = " + format("%.1f", at) + " Angstrom" +
                              (oblique ? "; fractional axes" : "");
    shown.copy_label(label.c_str());
  }
}

void MapWindow::show_histogram() {
  if (!read_ || !picture_.status || picture_.histogram.counts.empty()) {
    histogram_view->image({});
    return;
  }
  histogram_view->image(
      picture::histogram_image(picture_.histogram, cutoff_, histogram_view->w(), histogram_view->h()));
}

void MapWindow::show_numbers() {
  if (!read_ || !picture_.status) {
    numbers_box->copy_label("");
    return;
  }
  const crystal::DensityStatistics& s = picture_.statistics;
  const auto& cell = picture_.symmetry.cell;
  std::string text = crystal::space_group_name(picture_.symmetry.space_group_number) + ", cell " +
                     format("%.2f", cell[0]) + " " + format("%.2f", cell[1]) + " " +
                     format("%.2f", cell[2]) + " " + format("%.1f", cell[3]) + " " +
                     format("%.1f", cell[4]) + " " + format("%.1f", cell[5]) + "\n";
  text += "Mean " + format("%.4g", s.mean) + ", sd " + format("%.4g", s.sd) + ", min " +
          format("%.4g", s.min) + ", max " + format("%.4g", s.max) + "\n";
  text += "Grid spacing " + format("%.2f", picture_.spacing[0]) + " x " +
          format("%.2f", picture_.spacing[1]) + " x " + format("%.2f", picture_.spacing[2]) +
          " Angstrom (" + std::to_string(picture_.cell_grid[0]) + " x " +
          std::to_string(picture_.cell_grid[1]) + " x " + std::to_string(picture_.cell_grid[2]) +
          " points in the cell)\n";
  const auto& points = picture_.region_points;
  const auto& edges = picture_.region_angstrom;
  text += "Map for ZARN: " + std::to_string(points[0]) + " x " + std::to_string(points[1]) +
          " x " + std::to_string(points[2]) + " grid points, " + format("%.1f", edges[0]) + " x " +
          format("%.1f", edges[1]) + " x " + format("%.1f", edges[2]) + " Angstrom, " +
          megabytes(picture_.region_bytes) + " MB of X-PLOR text";
  numbers_box->copy_label(text.c_str());
}

void MapWindow::show_problem(const std::string& sentence) {
  message_box->copy_label(sentence.c_str());
}

void MapWindow::show_refusal(const std::string& sentence) {
  show_problem("PROBLEM: " + sentence);
  if (sentence == refused_) return;
  refused_ = sentence;
  if (on_problem_) on_problem_(sentence);
}

void MapWindow::section_clicked(int view, double across, double up) {
  if (!read_ || !picture_.status) return;
  const crystal::DensitySection& section = picture_.sections[view];
  std::array<double, 3> fraction = picture_.centre_fraction;
  fraction[section.across] = across;
  fraction[section.up] = up;
  set_centre_fields(density_.angstrom(fraction));
  // The sections go through the centre as the fields show it.
  view_centre_ = std::array<double, 3>{*number_in(centre_inputs[0]), *number_in(centre_inputs[1]),
                                       *number_in(centre_inputs[2])};
  // The box moves with a centre that the region is around.
  if (kind_choice->value() == around_centre && on_change_) on_change_();
  redraw_pictures();
}

void MapWindow::section_wheeled(int view, int steps) {
  if (!read_ || !picture_.status) return;
  const int normal = picture_.sections[view].normal;
  std::array<double, 3> fraction = picture_.centre_fraction;
  fraction[normal] += static_cast<double>(steps) / picture_.cell_grid[normal];
  view_centre_ = density_.angstrom(fraction);
  redraw_pictures();
}

void MapWindow::set_centre_fields(const std::array<double, 3>& centre) {
  for (int axis = 0; axis < 3; ++axis) {
    // One decimal: a tenth of an Angstrom is finer than any map's grid.
    std::string text = format("%.1f", centre[axis]);
    if (text == "-0.0") text = "0.0";
    centre_inputs[axis]->value(text.c_str());
  }
}
