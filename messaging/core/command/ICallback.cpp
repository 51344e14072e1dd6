/*
 * Keeps a per-thread stack of acknowledgement runs. Each run links the run it replaced, queues
 * deferred calls, and runs them on Flush or when destroyed.
 */
#include "messaging/core/command/ICallback.h"

#include <utility>

namespace Zuvonet {

namespace {
thread_local AcknowledgementRun* t_acknowledgementRun = nullptr;
}  // namespace

AcknowledgementRun::AcknowledgementRun() : m_outer(t_acknowledgementRun) { t_acknowledgementRun = this; }

AcknowledgementRun::~AcknowledgementRun() {
  Flush();
  t_acknowledgementRun = m_outer;
}

void AcknowledgementRun::Flush() {
  if (m_work.empty()) return;
  // What the calls start themselves runs at once, in their order.
  AcknowledgementRun* const active = std::exchange(t_acknowledgementRun, m_outer);
  // Swapping the list out first leaves m_work empty for anything queued while the calls run.
  std::vector<std::function<void()>> work;
  work.swap(m_work);
  for (std::function<void()>& call : work)
    call();
  t_acknowledgementRun = active;
}

void AfterAcknowledgements(std::function<void()> work) {
  if (t_acknowledgementRun == nullptr) {
    work();
    return;
  }
  t_acknowledgementRun->m_work.push_back(std::move(work));
}

}  // namespace Zuvonet
