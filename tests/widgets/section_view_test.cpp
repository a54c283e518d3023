// The views of a map's pictures on the test display: the image drawn pixel
// for pixel where the view says, a click told as the fractions of the
// pixel under it, the wheel as steps, and the Angstrom ticks of an axis.
#include "widgets/section_view.h"

#include <array>
#include <memory>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include "tests/widgets/fltk_events.h"

namespace {

using quorbit::picture::RgbImage;
using quorbit::testing::click_at;
using quorbit::testing::hide_all_windows;
using quorbit::testing::turn_wheel;
using quorbit::testing::window_pixels;

// Each pixel's colour tells where it is: red its column, green its row.
RgbImage coded_image(int width, int height) {
  RgbImage image{width, height, std::vector<unsigned char>(3u * width * height)};
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      unsigned char* pixel = &image.pixels[3u * (j * width + i)];
      pixel[0] = static_cast<unsigned char>(4 * i);
      pixel[1] = static_cast<unsigned char>(4 * j);
      pixel[2] = 200;
    }
  return image;
}

class SectionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Fl_Window>(340, 320, "SectionView test");
    view_ = new SectionView(10, 10, 320, 300);
    window_->end();
    // A section across c of 60 x 40 pixels, a from 0.25 to 0.75 of the
    // cell and b from -0.1 to 0.3; a is 40 Angstrom long, b 50.
    view_->section(coded_image(60, 40), {0.25, -0.1}, {0.75, 0.3}, {'a', 10, 30}, {'b', -5, 15});
    view_->on_click([this](double across, double up) { clicks_.push_back({across, up}); });
    view_->on_wheel([this](int steps) { wheel_.push_back(steps); });
    window_->show();
    window_->wait_for_expose();
    Fl::check();
  }
  void TearDown() override { hide_all_windows(); }

  std::unique_ptr<Fl_Window> window_;
  SectionView* view_ = nullptr;
  std::vector<std::array<double, 2>> clicks_;
  std::vector<int> wheel_;
};

TEST_F(SectionViewTest, DrawsTheImagePixelForPixelWhereItSays) {
  const RgbImage& image = view_->image();
  // Inside the area kept for the image, the axes' numbers outside it.
  EXPECT_GE(view_->image_x(), view_->x() + SectionView::kLeftMargin);
  EXPECT_LE(view_->image_y() + image.height,
            view_->y() + view_->h() - SectionView::kBottomMargin);
  const std::vector<unsigned char> shown =
      window_pixels(window_.get(), view_->image_x(), view_->image_y(), image.width, image.height);
  size_t first = 0;
  while (first < shown.size() && shown[first] == image.pixels[first]) ++first;
  EXPECT_EQ(first, shown.size()) << "the first byte that differs: pixel " << first / 3 << " shows "
                                 << int(shown[first]) << ", the image has "
                                 << int(image.pixels[first]);
}

TEST_F(SectionViewTest, AClickTellsTheFractionsOfThePixelUnderIt) {
  const struct {
    int i, j;
    double across, up;
  } pixels[] = {
      {0, 0, 0.25 + 0.5 * 0.5 / 60, 0.3 - 0.5 * 0.4 / 40},
      {59, 39, 0.75 - 0.5 * 0.5 / 60, -0.1 + 0.5 * 0.4 / 40},
      {30, 10, 0.25 + 30.5 * 0.5 / 60, 0.3 - 10.5 * 0.4 / 40},
  };
  for (const auto& p : pixels) {
    clicks_.clear();
    click_at(window_.get(), view_->image_x() + p.i, view_->image_y() + p.j);
    ASSERT_EQ(clicks_.size(), 1u) << p.i << "," << p.j;
    EXPECT_NEAR(clicks_[0][0], p.across, 1e-12);
    EXPECT_NEAR(clicks_[0][1], p.up, 1e-12);
  }
  clicks_.clear();
  click_at(window_.get(), view_->image_x() - 3, view_->image_y() + 5);  // on the axis numbers
  click_at(window_.get(), view_->image_x() + 5, view_->image_y() + 5, 3);  // the right button
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(SectionViewTest, TheWheelTellsStepsUpTheNormalForATurnAway) {
  const int x = view_->image_x() + 10, y = view_->image_y() + 10;
  turn_wheel(window_.get(), x, y, -1);
  turn_wheel(window_.get(), x, y, 1);
  turn_wheel(window_.get(), x, y, 3);
  EXPECT_EQ(wheel_, (std::vector<int>{1, -1, -3}));
}

TEST_F(SectionViewTest, AClearedViewDrawsNothingAndTakesNoClick) {
  view_->clear();
  Fl::check();
  click_at(window_.get(), view_->x() + view_->w() / 2, view_->y() + view_->h() / 2);
  EXPECT_TRUE(clicks_.empty());
}

TEST(AxisTicks, AFewRoundNumbersWithinTheRange) {
  const struct {
    double from, to, step;
    std::vector<double> values;
  } cases[] = {
      {10, 30, 5, {10, 15, 20, 25, 30}},
      {-5, 15, 5, {-5, 0, 5, 10, 15}},
      {0, 79.2, 20, {0, 20, 40, 60}},
      {12.3, 13.1, 0.2, {12.4, 12.6, 12.8, 13.0}},
      {30, 10, 5, {10, 15, 20, 25, 30}},  // an axis that runs down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const AxisTicks ticks = axis_ticks(c.from, c.to);
    EXPECT_DOUBLE_EQ(ticks.step, c.step);
    ASSERT_EQ(ticks.count, static_cast<int>(c.values.size()));
    for (int k = 0; k < ticks.count; ++k) EXPECT_NEAR(ticks.values[k], c.values[k], 1e-9);
  }
  EXPECT_EQ(axis_ticks(3, 3).count, 0);
}

}  // namespace
