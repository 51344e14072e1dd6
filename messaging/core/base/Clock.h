#pragma once
// Time for the whole core goes through one replaceable clock, so that the
// engine's time-outs (2 s, 10 s, 31 s, 180 s) can be tested without waiting.

#include <cstdint>

namespace Zuvonet {

class IClock {
 public:
  virtual ~IClock() = default;
  // Wall-clock milliseconds since 1970.
  virtual int64_t NowMilliseconds() = 0;
  virtual void SleepMilliseconds(int64_t milliseconds) = 0;
};

class SystemClock : public IClock {
 public:
  int64_t NowMilliseconds() override;
  // A select on no descriptors, as the engine's loop expects.
  void SleepMilliseconds(int64_t milliseconds) override;
};

// The clock the core reads; the system clock unless one was installed.
IClock& CurrentClock();
// Installs a clock (nullptr restores the system clock). The caller keeps it
// alive while installed.
void SetClock(IClock* clock);

int64_t NowMilliseconds();
// Whole seconds of the same clock, for the engine's second-based time-outs.
int64_t NowSeconds();
void SleepMilliseconds(int64_t milliseconds);

// Installs a clock for a scope, then puts back the previous one.
class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  IClock* m_previous;
};

}  // namespace Zuvonet
