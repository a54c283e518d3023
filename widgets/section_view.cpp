// PictureView and SectionView: the map window's images, drawn with
// fl_draw_image, and the axes of a section.
#include "widgets/section_view.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace picture = quorbit::picture;

PictureView::PictureView(int x, int y, int w, int h, const char* label)
    : Fl_Widget(x, y, w, h, label) {
  box(FL_FLAT_BOX);
}

// Takes the pixels over by move; redraw() only marks the widget, and FLTK calls draw() later.
void PictureView::image(picture::RgbImage image) {
  image_ = std::move(image);
  redraw();
}

void PictureView::image_area(int& ax, int& ay, int& aw, int& ah) const {
  ax = x();
  ay = y();
  aw = w();
  ah = h();
}

// Centres the image in whatever image_area() returns, so a subclass moves both the drawing and the
// hit test by overriding that one method. An image wider than the area gives a start left of it,
// and draw() clips the excess at the widget's edge.
int PictureView::image_x() const {
  int ax, ay, aw, ah;
  image_area(ax, ay, aw, ah);
  return ax + (aw - image_.width) / 2;
}

int PictureView::image_y() const {
  int ax, ay, aw, ah;
  image_area(ax, ay, aw, ah);
  return at_top_ ? ay : ay + (ah - image_.height) / 2;
}

void PictureView::draw() {
  draw_box();
  // fl_draw_image reads three bytes a pixel without knowing the buffer's length, so a 40 x 30
  // image must hold exactly 3600. Otherwise only the box is drawn.
  const bool whole = image_.width > 0 && image_.height > 0 &&
                     image_.pixels.size() == 3u * image_.width * image_.height;
  if (!whole) return;
  fl_push_clip(x(), y(), w(), h());
  fl_draw_image(image_.pixels.data(), image_x(), image_y(), image_.width, image_.height, 3);
  fl_pop_clip();
}

SectionView::SectionView(int x, int y, int w, int h, const char* label)
    : PictureView(x, y, w, h, label) {
  at_top_ = true;
  align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
}

void SectionView::section(picture::RgbImage image, const std::array<double, 2>& from,
                          const std::array<double, 2>& to, const SectionAxis& across,
                          const SectionAxis& up) {
  from_ = from;
  to_ = to;
  across_ = across;
  up_ = up;
  PictureView::image(std::move(image));
}

// An empty image is what marks the view as empty: draw() and handle() test its size first, so the
// old edges and axes may stay. fractions_at() divides by that size and needs a shown image.
void SectionView::clear() { PictureView::image({}); }

// Half a pixel is added to reach the centre, and rows are counted down from to_[1]. With edges 0
// and 1 and a 4 x 4 image, pixel (0, 0) gives 0.125 across and 0.875 up.
std::array<double, 2> SectionView::fractions_at(int i, int j) const {
  const picture::RgbImage& shown = image();
  return {from_[0] + (i + 0.5) * (to_[0] - from_[0]) / shown.width,
          to_[1] - (j + 0.5) * (to_[1] - from_[1]) / shown.height};
}

void SectionView::image_area(int& ax, int& ay, int& aw, int& ah) const {
  ax = x() + kLeftMargin;
  ay = y() + kTopMargin;
  aw = w() - kLeftMargin - kRightMargin;
  ah = h() - kTopMargin - kBottomMargin;
}

// Returning 0 tells FLTK the event was not used, so it can be offered to other widgets.
int SectionView::handle(int event) {
  const picture::RgbImage& shown = image();
  if (shown.width <= 0 || shown.height <= 0) return Fl_Widget::handle(event);
  switch (event) {
    case FL_PUSH: {
      if (Fl::event_button() != FL_LEFT_MOUSE) return 0;
      const int i = Fl::event_x() - image_x(), j = Fl::event_y() - image_y();
      if (i < 0 || j < 0 || i >= shown.width || j >= shown.height) return 0;
      const std::array<double, 2> at = fractions_at(i, j);
      if (clicked_) clicked_(at[0], at[1]);
      return 1;
    }
    case FL_MOUSEWHEEL:
      // Turning the wheel away from the user (dy < 0) goes up the normal.
      if (Fl::event_dy() == 0 || !wheeled_) return 0;
      wheeled_(-Fl::event_dy());
      return 1;
    default:
      return Fl_Widget::handle(event);
  }
}

void SectionView::draw() {
  // The base draws first because its box wipes the whole widget, old label and axes included.
  PictureView::draw();
  draw_label(x(), y(), w(), kTopMargin - 4);
  const picture::RgbImage& shown = image();
  if (shown.width <= 0 || shown.height <= 0) return;
  fl_push_clip(x(), y(), w(), h());
  fl_color(FL_FOREGROUND_COLOR);
  fl_font(FL_HELVETICA, 11);
  draw_across_axis();
  draw_up_axis();
  fl_pop_clip();
}

namespace {

std::string tick_text(double value, double step) {
  char text[32];
  std::snprintf(text, sizeof text, step < 1 ? "%.1f" : "%.0f", value);
  // No "-0" for a tick at the origin reached from below.
  return std::string(text) == "-0" ? "0" : text;
}

// Where `value` lies between the two edges of an axis, as a pixel offset
// from its first edge along `pixels`.
int offset_of(double value, double from, double to, int pixels) {
  return static_cast<int>(std::lround((value - from) / (to - from) * pixels));
}

}  // namespace

void SectionView::draw_across_axis() const {
  const int left = image_x(), bottom = image_y() + image().height, width = image().width;
  fl_line(left, bottom + 1, left + width - 1, bottom + 1);
  const AxisTicks ticks = axis_ticks(across_.from_angstrom, across_.to_angstrom);
  for (int k = 0; k < ticks.count; ++k) {
    const int at =
        left + offset_of(ticks.values[k], across_.from_angstrom, across_.to_angstrom, width);
    fl_line(at, bottom + 1, at, bottom + 4);
    fl_draw(tick_text(ticks.values[k], ticks.step).c_str(), at - 20, bottom + 5, 40, 12,
            FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  }
  const std::string name = std::string(1, across_.letter) + " (Angstrom)";
  // The name's box ends 28 pixels below the image, within kBottomMargin; larger text or offsets
  // need a larger margin.
  fl_draw(name.c_str(), left, bottom + 16, width, 12, FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
}

void SectionView::draw_up_axis() const {
  const int left = image_x(), top = image_y(), height = image().height;
  const int bottom = top + height;
  fl_line(left - 2, top, left - 2, bottom - 1);
  const AxisTicks ticks = axis_ticks(up_.from_angstrom, up_.to_angstrom);
  for (int k = 0; k < ticks.count; ++k) {
    // Window y grows downwards, so the offset is taken off the bottom edge.
    const int at = bottom - offset_of(ticks.values[k], up_.from_angstrom, up_.to_angstrom, height);
    fl_line(left - 5, at, left - 2, at);
    fl_draw(tick_text(ticks.values[k], ticks.step).c_str(), left - 36, at - 6, 30, 12,
            FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  }
  // The letter left of the numbers, half-way up.
  fl_draw(std::string(1, up_.letter).c_str(), left - kLeftMargin, top + height / 2 - 6, 10, 12,
          FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
}

AxisTicks axis_ticks(double from, double to) {
  AxisTicks ticks;
  const double low = std::fmin(from, to), high = std::fmax(from, to), span = high - low;
  // Written as a negation so that a NaN span is refused too; the count stays 0.
  if (!(span > 0) || !std::isfinite(span)) return ticks;
  // Three to six ticks: the smallest nice step that gives no more than five
  // spans.
  const double rough = span / 5;
  // For 0 to 73, rough is 14.6 and power 10; 10 is too small, so the step becomes 20 and the ticks
  // are 0, 20, 40 and 60.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double nice : {1.0, 2.0, 5.0, 10.0}) {
    ticks.step = nice * power;
    if (ticks.step >= rough) break;
  }
  // The small slack keeps a tick that rounding puts just outside an edge. Multiplying k afresh
  // avoids the error that repeated adding would build up, and the count test guards the fixed
  // array.
  for (double k = std::ceil(low / ticks.step - 1e-9);
       k * ticks.step <= high + 1e-9 * span && ticks.count < static_cast<int>(ticks.values.size());
       ++k)
    ticks.values[ticks.count++] = k * ticks.step;
  return ticks;
}
