#pragma once
// A clock that moves only when told. Sleepers wait until the fake time has
// passed their deadline (or, with auto-advance, move the time themselves).

#include "messaging/core/base/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zuvonet {

class FakeClock : public IClock {
 public:
  explicit FakeClock(int64_t startMilliseconds = 1700000000000);

  int64_t NowMilliseconds() override;
  void SleepMilliseconds(int64_t milliseconds) override;

  void Advance(int64_t milliseconds);
  void SetNow(int64_t milliseconds);
  // When set, a sleep advances the time by its own length and returns at once.
  void SetAutoAdvance(bool on);

  // Waits (real time, at most timeoutMs) until at least `count` threads sleep.
  bool WaitForSleepers(int count, int64_t timeoutMs = 5000);
  int Sleepers();
  // Lets every current and future sleep return at once (for tear-down).
  void ReleaseSleepers();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int64_t m_now;
  int m_sleepers = 0;
  bool m_autoAdvance = false;
  bool m_released = false;
};

}  // namespace Zuvonet
