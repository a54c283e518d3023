// Views of a map's pictures: an RGB image drawn as it is (the histogram),
// and a section of the density with its axes in Angstrom, which tells of a
// click as the fractions of the cell under the pointer and of the mouse
// wheel as steps along the section's normal. The views know nothing of
// maps: the window gives them the image, the fractions at its edges and the
// Angstrom those edges lie at.
#pragma once

#include <array>
#include <functional>

#include <FL/Fl_Widget.H>

#include "picture/map_picture_image.h"

// An RGB image, centred in the widget (or at the top of it, across the
// middle); the widget's own box and colour fill the rest.
class PictureView : public Fl_Widget {
 public:
  PictureView(int x, int y, int w, int h, const char* label = nullptr);

  void image(quorbit::picture::RgbImage image);
  const quorbit::picture::RgbImage& image() const { return image_; }
  // Where the image is drawn, in the window's coordinates.
  int image_x() const;
  int image_y() const;

 protected:
  void draw() override;
  // The part of the widget the image is placed in.
  virtual void image_area(int& x, int& y, int& w, int& h) const;
  // Sections of different heights side by side line up at their tops.
  bool at_top_ = false;

 private:
  quorbit::picture::RgbImage image_;
};

// One axis of a section as the user reads it: its letter and the Angstrom
// along the cell axis at the image's two edges (left and right, or bottom
// and top).
struct SectionAxis {
  char letter = 'a';
  double from_angstrom = 0, to_angstrom = 0;
};

class SectionView : public PictureView {
 public:
  SectionView(int x, int y, int w, int h, const char* label = nullptr);

  // The section's image with the fractions at its edges: pixel (i, j), top
  // row j = 0, covers from[0] + (i + 0.5) * (to[0] - from[0]) / width
  // across, and to[1] - (j + 0.5) * (to[1] - from[1]) / height up.
  void section(quorbit::picture::RgbImage image, const std::array<double, 2>& from,
               const std::array<double, 2>& to, const SectionAxis& across, const SectionAxis& up);
  // Nothing to show: the area is left empty.
  void clear();

  // The fractions (across, up) at the centre of image pixel (i, j).
  std::array<double, 2> fractions_at(int i, int j) const;

  // A press of the left button on the image: the fractions under it.
  using Clicked = std::function<void(double across, double up)>;
  void on_click(Clicked told) { clicked_ = std::move(told); }
  // The wheel turned over the view: +1 a step towards the viewer (up the
  // normal), -1 away; more for a fast turn.
  using Wheeled = std::function<void(int steps)>;
  void on_wheel(Wheeled told) { wheeled_ = std::move(told); }

  // The space kept left of and below the image for the axes' numbers, and
  // above it for the view's label, drawn inside so that a new label wipes
  // out the old.
  static constexpr int kLeftMargin = 46, kBottomMargin = 30, kTopMargin = 26, kRightMargin = 12;

  int handle(int event) override;

 protected:
  void draw() override;
  void image_area(int& x, int& y, int& w, int& h) const override;

 private:
  void draw_across_axis() const;
  void draw_up_axis() const;

  std::array<double, 2> from_{}, to_{};
  SectionAxis across_, up_;
  Clicked clicked_;
  Wheeled wheeled_;
};

// Ticks for an axis that runs from `from` to `to` Angstrom: a step of 1, 2
// or 5 times a power of ten that gives a few of them, and the multiples of
// it in the range.
struct AxisTicks {
  double step = 1;
  std::array<double, 8> values{};
  int count = 0;
};
AxisTicks axis_ticks(double from, double to);
