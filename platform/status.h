// The outcome of an operation that can fail: nothing, or one sentence that
// tells the user what went wrong, ready for the log pane.
#pragma once

#include <string>
#include <utility>

namespace quorbit {

class Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string sentence) { return Status(std::move(sentence)); }

  bool ok() const { return problem_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& problem() const { return problem_; }

 private:
  Status() = default;
  explicit Status(std::string sentence) : problem_(std::move(sentence)) {
    if (problem_.empty()) problem_ = "An unknown error occurred.";
  }
  std::string problem_;
};

}  // namespace quorbit
