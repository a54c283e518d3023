// Calls a step's progress callback at its start, about every hundredth of
// its work (but at least every 16 MiB), and at its end, and remembers a
// request to stop.
#pragma once

#include <algorithm>
#include <cstdint>

#include "maps/progress.h"

namespace quorbit::maps {

class ProgressMeter {
 public:
  // Work is counted in bytes of density values, four to a value.
  static constexpr std::int64_t kMostWorkBetweenCalls = std::int64_t{16} << 20;

  ProgressMeter(const ProgressCallback& callback, MapStep step, std::int64_t total_work)
      : callback_(callback), step_(step), total_(std::max<std::int64_t>(total_work, 1)),
        interval_(std::clamp<std::int64_t>(total_ / 100, 1, kMostWorkBetweenCalls)) {}

  // Each returns false once the callback has asked to stop.
  bool start() { return call(0.0); }
  bool advance(std::int64_t work) {
    done_ += work;
    since_call_ += work;
    if (since_call_ < interval_) return !stopped_;
    since_call_ = 0;
    return call(std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)));
  }
  bool finish() { return call(1.0); }
  bool stopped() const { return stopped_; }

 private:
  bool call(double fraction) {
    if (!stopped_ && callback_ && !callback_(step_, fraction)) stopped_ = true;
    return !stopped_;
  }

  const ProgressCallback& callback_;
  MapStep step_;
  std::int64_t total_;
  std::int64_t interval_;
  std::int64_t done_ = 0;
  std::int64_t since_call_ = 0;
  bool stopped_ = false;
};

}  // namespace quorbit::maps
