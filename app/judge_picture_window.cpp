// The picture window holds one picture at a time and is sized to it; the
// judging itself is done elsewhere, off the window's thread.
#include "app/judge_picture_window.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include "picture/judge_picture_image.h"
#include "widgets/section_view.h"

namespace {

// Height in pixels kept for the picture while there is none, and the least height of any picture's
// place.
constexpr int kEmptyPictureHeight = 60;

}  // namespace

// Stacks caption, picture and legend with a margin around and between them, hence four margins in
// the height: 40 + 60 + 50 + 40 = 190 pixels, the same layout that fit(0, 0) restores.
JudgePictureWindow::JudgePictureWindow()
    : Fl_Window(kLeastWidth + 2 * kMargin, kCaptionHeight + kEmptyPictureHeight + kLegendHeight + 4 * kMargin,
                "Quorbit: correlation per residue") {
  caption_box = new Fl_Box(kMargin, kMargin, kLeastWidth, kCaptionHeight);
  caption_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  picture_view = new PictureView(kMargin, 2 * kMargin + kCaptionHeight, kLeastWidth, kEmptyPictureHeight);
  legend_box = new Fl_Box(kMargin, 3 * kMargin + kCaptionHeight + kEmptyPictureHeight, kLeastWidth, kLegendHeight,
                          "Each built residue's map-model correlation at its place in the sequence; red below "
                          "0.5. The strip under the axis shows the fragments in turn; residues the sequence "
                          "does not place come after the grey line.");
  legend_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  legend_box->labelsize(12);
  end();
}

void JudgePictureWindow::say(const std::string& caption) {
  caption_ = caption;
  caption_box->copy_label(caption_.c_str());
  redraw();
}

// Both sizes have a floor, so 0 by 0 stands for no picture. The children are placed by hand
// because the window names no resizable widget, and its own resize leaves them where they are.
void JudgePictureWindow::fit(int picture_width, int picture_height) {
  const int inner = std::max(kLeastWidth, picture_width);
  const int height = std::max(kEmptyPictureHeight, picture_height);
  caption_box->resize(kMargin, kMargin, inner, kCaptionHeight);
  picture_view->resize(kMargin, 2 * kMargin + kCaptionHeight, inner, height);
  legend_box->resize(kMargin, 3 * kMargin + kCaptionHeight + height, inner, kLegendHeight);
  // A wider picture moves the window left rather than past the screen's edge.
  const int width = inner + 2 * kMargin;
  // On a screen 1280 wide, a picture of 700 makes the window 720 wide, so one at x = 900 moves to
  // 560. A window wider than the screen starts at 0.
  resize(std::max(0, std::min(x(), Fl::w() - width)), y(), width,
         kCaptionHeight + height + kLegendHeight + 4 * kMargin);
}

// The previous picture is dropped first, so that it never stands under the new model's name.
void JudgePictureWindow::show_judging(const std::string& about) {
  about_ = about;
  picture_view->image({});
  fit(0, 0);
  say(about + ": being judged...");
}

void JudgePictureWindow::show_judgement(const std::string& about, const quorbit::crystal::ModelJudgement& judgement) {
  about_ = about;
  quorbit::picture::RgbImage image =
      quorbit::picture::correlation_image(quorbit::picture::correlation_plot(judgement));
  // The size is read here, before the image is moved into the view.
  fit(image.width, image.height);
  picture_view->image(std::move(image));
  say(about + ": " + quorbit::crystal::judgement_summary(judgement) + ".");
}

// The sentence is shown as given, with no full stop added, unlike the summary of a judgement.
void JudgePictureWindow::show_problem(const std::string& about, const std::string& problem) {
  about_ = about;
  picture_view->image({});
  fit(0, 0);
  say(about + ": " + problem);
}
