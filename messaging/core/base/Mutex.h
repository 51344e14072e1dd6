/*
 * Defines a minimal lock interface, a non-recursive std::mutex implementation of it, and a guard
 * that locks on construction and unlocks on destruction.
 */
#pragma once

#include <mutex>

namespace Zuvonet {

class IMutex {
 public:
  virtual ~IMutex() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Not recursive: a thread must not Lock a mutex it already holds.
class Mutex : public IMutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock() override { m_mutex.lock(); }
  void Unlock() override { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

class CLockGuard {
 public:
  explicit CLockGuard(IMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  // Dereferences the pointer, so it must not be null.
  explicit CLockGuard(IMutex* mutex) : CLockGuard(*mutex) {}
  ~CLockGuard() { m_mutex.Unlock(); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  // Holds only a reference; the mutex must outlive the guard.
  IMutex& m_mutex;
};

}  // namespace Zuvonet
