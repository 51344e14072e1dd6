/*
 * Routes every time read and sleep in the core through one atomically swappable IClock, falling
 * back to the real system clock when none is installed. ScopedClock installs a clock for one scope
 * and restores the pointer it found.
 */
#include "messaging/core/base/Clock.h"

#include <atomic>
#include <sys/select.h>
#include <sys/time.h>

namespace Zuvonet {

namespace {
// Never destroyed: a thread of the engine may still read the time while exit() runs.
SystemClock& g_systemClock = *new SystemClock;
// A null value means the system clock; SetClock(nullptr) therefore restores it.
std::atomic<IClock*> g_clock{nullptr};
}  // namespace

int64_t SystemClock::NowMilliseconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // For example, 1700000000 s and 250000 µs give 1700000000250 ms.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

void SystemClock::SleepMilliseconds(int64_t milliseconds) {
  // Zero or negative lengths return at once without a system call.
  if (milliseconds <= 0) return;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  select(0, nullptr, nullptr, nullptr, &tv);
}

IClock& CurrentClock() {
  IClock* clock = g_clock.load();
  return clock ? *clock : g_systemClock;
}

void SetClock(IClock* clock) { g_clock.store(clock); }

int64_t NowMilliseconds() { return CurrentClock().NowMilliseconds(); }
int64_t NowSeconds() { return NowMilliseconds() / 1000; }
void SleepMilliseconds(int64_t milliseconds) { CurrentClock().SleepMilliseconds(milliseconds); }

// Saves the raw installed pointer, possibly null, so nested scopes unwind correctly only in
// reverse order of construction.
ScopedClock::ScopedClock(IClock& clock) : m_previous(g_clock.load()) { SetClock(&clock); }
ScopedClock::~ScopedClock() { SetClock(m_previous); }

}  // namespace Zuvonet
