#pragma once
// Threads that must not stall on a lock another connection holds, perhaps for
// a minute: the network thread (its connection goes unread meanwhile), the
// store's own thread (its statements hold the store from everyone else), and
// the app's thread while it reads or signs out. What such a lock refuses them
// is left for later (queued, tried again) or refused at once.

namespace Zuvonet {

// Marks the calling thread for its life.
class ShortWaits {
 public:
  ShortWaits();
  ~ShortWaits();
  ShortWaits(const ShortWaits&) = delete;
  ShortWaits& operator=(const ShortWaits&) = delete;

 private:
  bool m_outer;
};

// Whether the calling thread is marked.
bool OnlyShortWaits();

}  // namespace Zuvonet
