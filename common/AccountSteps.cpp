/*
 * Each begin bumps one shared counter; only the newest ticket equals it.
 */
#include "common/AccountSteps.h"

namespace account {
namespace {
quint64 latest = 0;
}

Step Step::begin() { return Step(++latest); }

bool Step::isLatest() const { return n_ != 0 && n_ == latest; }

}  // namespace account
