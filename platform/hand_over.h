// A mutex and a condition variable for threads that hand work to each other
// many times a second. On Windows the standard library's come from the
// toolchain's POSIX thread layer, whose every wait and wake-up is a kernel
// event (under Wine a round trip to its server): a hand-over there cost ten
// times what it costs with the system's own slim lock and condition
// variable, which these are. Elsewhere they are the standard library's.
// Both kinds work with std::unique_lock and std::lock_guard.
#pragma once

#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace quorbit::platform {

#ifdef _WIN32
class HandOverMutex {
 public:
  HandOverMutex() = default;
  HandOverMutex(const HandOverMutex&) = delete;
  HandOverMutex& operator=(const HandOverMutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class HandOverCondition;
  void* state_ = nullptr;  // an SRWLOCK, whose initial state is all zero
};

class HandOverCondition {
 public:
  HandOverCondition() = default;
  HandOverCondition(const HandOverCondition&) = delete;
  HandOverCondition& operator=(const HandOverCondition&) = delete;

  void notify_one();
  void notify_all();
  // Waits once; a wake-up may come without a notification, as with the
  // standard library's.
  void wait(std::unique_lock<HandOverMutex>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<HandOverMutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }

 private:
  void* state_ = nullptr;  // a CONDITION_VARIABLE, whose initial state is all zero
};
#else
using HandOverMutex = std::mutex;
using HandOverCondition = std::condition_variable;
#endif

}  // namespace quorbit::platform
