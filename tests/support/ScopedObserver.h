#pragma once
// An observer of one notification for as long as the object lives: removed however its
// scope ends (a failed assertion included), so a later post never reaches a handler over
// locals that are gone.

#include "platform/foundation/NotificationCenter.h"

#include <QString>

namespace farmlink::test {

class ScopedObserver {
public:
    ScopedObserver(const QString& name, pf::NotificationHandler handler)
        : id_(pf::NotificationCenter::defaultCenter().addObserver(static_cast<const void*>(this), name,
                                                                  std::move(handler)))
    { }
    ~ScopedObserver() { pf::NotificationCenter::defaultCenter().removeObserver(id_); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    pf::ObserverId id_;
};

}  // namespace farmlink::test
