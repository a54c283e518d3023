// The picture of one run's best model, opened from the runs window: each
// built residue's map-model correlation at its place in the sequence, the
// picture quorbit-prepare --judge-picture writes, with the judge's figures
// above it and a line that says how to read it below.
#pragma once

#include <string>

#include <FL/Fl_Window.H>

#include "crystal/model_judge.h"

class Fl_Box;
class PictureView;

class JudgePictureWindow : public Fl_Window {
 public:
  // Built hidden.
  JudgePictureWindow();

  // `about` names the model ("h_c1.5, extend model"); until its judgement
  // comes the window says it is being judged.
  void show_judging(const std::string& about);
  void show_judgement(const std::string& about, const quorbit::crystal::ModelJudgement& judgement);
  // A model that cannot be judged: the sentence in place of the picture.
  void show_problem(const std::string& about, const std::string& problem);

  // What the window is about now, as given.
  const std::string& about() const { return about_; }

  Fl_Box* caption_box = nullptr;
  PictureView* picture_view = nullptr;
  Fl_Box* legend_box = nullptr;

  static constexpr int kMargin = 10;
  static constexpr int kCaptionHeight = 40;
  static constexpr int kLegendHeight = 50;
  static constexpr int kLeastWidth = 520;

 private:
  void say(const std::string& caption);
  // Sized to the picture, at least as wide as the captions need.
  void fit(int picture_width, int picture_height);

  std::string about_;
  std::string caption_;
};
