/*
 * Keeps a per-thread flag that each ShortWaits sets for its life and restores to the outer value
 * afterwards, so nested markers unwind correctly.
 */
#include "messaging/core/base/ShortWaits.h"

namespace Zuvonet {

namespace {
thread_local bool t_shortWaits = false;
}  // namespace

ShortWaits::ShortWaits() : m_outer(t_shortWaits) { t_shortWaits = true; }

ShortWaits::~ShortWaits() { t_shortWaits = m_outer; }

bool OnlyShortWaits() { return t_shortWaits; }

}  // namespace Zuvonet
