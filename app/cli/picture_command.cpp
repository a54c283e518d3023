// --picture of quorbit-prepare: the map is read once, the picture cut at
// the region's centre and written as PNG; the numbers a crystallographer
// weighs before a run (the map's statistics, its grid and the size of the
// region to be written) go to standard output once the file is in place.
#include "app/cli/picture_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/cli/console_progress.h"
#include "crystal/map_sections.h"
#include "picture/judge_picture_image.h"
#include "picture/map_picture_image.h"
#include "platform/console.h"
#include "platform/files.h"

namespace quorbit::cli {
namespace {

// The longest side of a section, in pixels.
constexpr int kMostPixels = 256;

int fail(const std::string& problem) {
  std::cerr << "quorbit-prepare: " << problem << "\n";
  return 1;
}

// The percentage is cut and not rounded, so 0.999 shows 99% and 100% waits for the end. The clamp
// keeps a fraction slightly outside 0 to 1 from showing as -3% or 102%.
std::string reading_line(const std::string& map_name, double fraction) {
  const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
  return "Reading " + map_name + ": " + std::to_string(percent) + "%";
}

// `format` must hold exactly three conversions for doubles, as the compiler cannot check a format
// passed through a parameter. Text beyond 159 characters is cut off.
std::string formatted(const char* format, double a, double b, double c) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

// Puts the report together in pieces: snprintf where decimals matter, to_string for whole numbers.
// `line` is used twice, which works because its first text is copied into `text` before the second
// is written.
std::string numbers(const crystal::MapPicture& picture) {
  const crystal::DensityStatistics& s = picture.statistics;
  char line[200];
  std::snprintf(line, sizeof line, "Map: mean %.4g, sd %.4g, min %.4g, max %.4g\n", s.mean, s.sd,
                s.min, s.max);
  std::string text = line;
  text += formatted("Grid: %.3f x %.3f x %.3f Angstrom between points", picture.spacing[0],
                    picture.spacing[1], picture.spacing[2]);
  text += " (" + std::to_string(picture.cell_grid[0]) + " x " + std::to_string(picture.cell_grid[1]) +
          " x " + std::to_string(picture.cell_grid[2]) + " in the cell)\n";
  text += "Region: " + std::to_string(picture.region_points[0]) + " x " +
          std::to_string(picture.region_points[1]) + " x " +
          std::to_string(picture.region_points[2]) + " points, ";
  text += formatted("%.1f x %.1f x %.1f Angstrom, ", picture.region_angstrom[0],
                    picture.region_angstrom[1], picture.region_angstrom[2]);
  // Megabytes here are millions of bytes: 12,345,678 bytes show as 12.3 MB.
  std::snprintf(line, sizeof line, "%.1f MB of X-PLOR text\n",
                static_cast<double>(picture.region_bytes) / 1e6);
  text += line;
  text += formatted("Sections through x, y, z = %.2f, %.2f, %.2f Angstrom", picture.centre[0],
                    picture.centre[1], picture.centre[2]);
  text += formatted(" (fractions %.4f, %.4f, %.4f)\n", picture.centre_fraction[0],
                    picture.centre_fraction[1], picture.centre_fraction[2]);
  return text;
}

}  // namespace

// Works from the cheapest check to the dearest: the paths first, then reading the map, cutting the
// sections and writing the file. Each failure ends the command with its own message, and the
// numbers are printed only after the picture is written.
int write_picture_command(const PrepareOptions& options) {
  const std::string& path = options.picture_path;
  if (Status usable = picture::check_picture_path(path); !usable) return fail(usable.problem());
  // These two checks have to come before write_png, which would otherwise replace the user's own
  // input. Here they also spare the wait for a large map.
  if (platform::same_file(path, options.map_path))
    return fail("The picture " + path + " would be written over the map; please give another name.");
  if (platform::same_file(path, options.region.model_path))
    return fail("The picture " + path +
                " would be written over the coordinate file; please give another name.");

  const bool on_terminal = platform::standard_error_is_terminal();
  ConsoleProgress progress(std::cerr);
  const std::string map_name = std::filesystem::u8path(options.map_path).filename().u8string();
  crystal::MapDensity density;
  // The progress line is drawn from inside the loading, and only when standard error is a
  // terminal. In a log file its carriage returns would pile up as one long line.
  const Status loaded = density.load(options.map_path, options.region.columns,
                                     [&](maps::MapStep, double fraction) {
                                       if (on_terminal) progress.show(reading_line(map_name, fraction));
                                       return true;
                                     });
  // Done before `loaded` is looked at, so that an error message too starts on a clean line. When
  // no progress was shown it does nothing.
  progress.clear();
  if (!loaded) return fail(loaded.problem());

  // A centre given for the region is where the sections go, exactly; else
  // the region's own centre.
  std::optional<std::array<double, 3>> centre;
  // For the other kinds of region `centre` stays empty, which tells picture() to use the region's
  // own centre. An origin of 0, 0, 0 could not say that, as it is a valid place to cut.
  if (options.region.kind == crystal::RegionKind::around) centre = options.region.centre;
  const crystal::MapPicture picture = density.picture(options.region, centre, kMostPixels);
  if (!picture.status) return fail(picture.status.problem());

  // The cut-off is held as a float; the window's spinner gives the tenth itself.
  const double cutoff = std::round(options.cutoff * 10.0) / 10.0;
  // A cut-off of 0.3 held as a float reads about 0.30000001 as a double; times 10, rounded to 3
  // and divided by 10 it is the double nearest to 0.3. The sheet is drawn with this value and not
  // with the float.
  const picture::RgbImage sheet = picture::picture_sheet(picture, cutoff);
  const Status written = picture::write_png(sheet, path);
  if (!written) return fail(written.problem());
  std::cout << numbers(picture) << "Picture: " << path << ", " << sheet.width << " x "
            << sheet.height << " pixels\n"
            << std::flush;
  return 0;
}

// Gives its problem back as a Status and prints nothing, unlike write_picture_command, so the
// caller decides how to report it and what exit status follows.
Status write_judge_picture(const PrepareOptions& options, const crystal::ModelJudgement& judgement) {
  const std::string& path = options.judge_picture_path;
  // Builds the refusal for both inputs, so the two messages differ just in what would be lost.
  const auto over = [&](const char* what) {
    return Status::failure("The picture " + path + " would be written over " + what + "; please give another name.");
  };
  // Both inputs are compared with the picture's path before anything is drawn, since writing the
  // PNG to either path would destroy the file that was judged.
  if (platform::same_file(path, options.judge_model)) return over("the model");
  if (platform::same_file(path, options.map_path)) return over("the map");
  return picture::write_png(picture::correlation_image(picture::correlation_plot(judgement)), path);
}

}  // namespace quorbit::cli
