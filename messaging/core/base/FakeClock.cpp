/*
 * Implements a test clock whose time moves only through Advance, SetNow or auto-advancing sleeps.
 * All state sits under one mutex and one condition variable, so every change wakes sleepers and
 * WaitForSleepers alike.
 */
#include "messaging/core/base/FakeClock.h"

#include <chrono>

namespace Zuvonet {

FakeClock::FakeClock(int64_t startMilliseconds) : m_now(startMilliseconds) {}

int64_t FakeClock::NowMilliseconds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_now;
}

void FakeClock::SleepMilliseconds(int64_t milliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // In auto-advance mode a sleep moves the time itself and is never counted as a sleeper.
  if (m_autoAdvance) {
    if (milliseconds > 0) m_now += milliseconds;
    m_changed.notify_all();
    return;
  }
  // The deadline is fixed on entry; a non-positive length sleeps until the time is not behind its
  // current value, which is already true.
  const int64_t deadline = m_now + (milliseconds > 0 ? milliseconds : 0);
  ++m_sleepers;
  // Wakes WaitForSleepers so a test sees this thread asleep before it advances the time.
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_released || m_now >= deadline; });
  --m_sleepers;
  m_changed.notify_all();
}

void FakeClock::Advance(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now += milliseconds;
  m_changed.notify_all();
}

void FakeClock::SetNow(int64_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_now = milliseconds;
  m_changed.notify_all();
}

void FakeClock::SetAutoAdvance(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_autoAdvance = on;
  m_changed.notify_all();
}

bool FakeClock::WaitForSleepers(int count, int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns false when the real-time timeout passes first.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_sleepers >= count; });
}

int FakeClock::Sleepers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sleepers;
}

void FakeClock::ReleaseSleepers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_released = true;
  m_changed.notify_all();
}

}  // namespace Zuvonet
