// The slim reader/writer lock, held exclusively, and the condition
// variable of Windows.
#include <windows.h>

#include "platform/hand_over.h"

namespace quorbit::platform {

// The header holds both states as plain void* members, so a larger system type would make the
// calls below write past them.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the lock and the condition variable are kept in a pointer's room");

namespace {

// By reference, so the result is the address of the member itself; a copy would give each call its
// own lock.
PSRWLOCK as_lock(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }
PCONDITION_VARIABLE as_condition(void*& state) { return reinterpret_cast<PCONDITION_VARIABLE>(&state); }

}  // namespace

// Not recursive: a thread that already holds the lock deadlocks here.
void HandOverMutex::lock() { AcquireSRWLockExclusive(as_lock(state_)); }

void HandOverMutex::unlock() { ReleaseSRWLockExclusive(as_lock(state_)); }

void HandOverCondition::notify_one() { WakeConditionVariable(as_condition(state_)); }

void HandOverCondition::notify_all() { WakeAllConditionVariable(as_condition(state_)); }

void HandOverCondition::wait(std::unique_lock<HandOverMutex>& lock) {
  // `lock` must be held on entry; it is released during the sleep and held again on return. The
  // final 0 means exclusive mode, matching lock().
  SleepConditionVariableSRW(as_condition(state_), as_lock(lock.mutex()->state_), INFINITE, 0);
}

}  // namespace quorbit::platform
