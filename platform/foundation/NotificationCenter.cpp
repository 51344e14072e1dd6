/*
 * Keeps one list of observer entries, each held by shared_ptr. add() stamps an id and appends it
 * under the mutex, and the removal calls mark entries removed and then prune. A post copies the
 * matching entries under the lock and calls their handlers after releasing it, checking the
 * removed flag and the liveness callback again just before each call. Entries whose observer died
 * stay in the list until the next add or remove prunes them.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace pf {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Allocated once and never deleted, so the center stays usable while statics are destroyed at
    // exit.
    static auto* c = new NotificationCenter();
    return *c;
}

ObserverId NotificationCenter::add(const void* observer, const QString& name, NotificationHandler fn,
                                   std::function<bool()> alive)
{
    auto e = std::make_shared<Entry>();
    e->observer = observer;
    e->name = name;
    e->fn = std::move(fn);
    e->alive = std::move(alive);
    std::lock_guard<std::mutex> lock(mutex_);
    // Pruning on each add drops entries of dead observers, so the list does not keep growing with
    // destroyed QObjects.
    pruneLocked();
    // Ids start at 1, are taken under the lock and are never reused, so concurrent adds get
    // distinct ids.
    e->id = nextId_++;
    entries_.push_back(e);
    return e->id;
}

ObserverId NotificationCenter::addObserver(const void* observer, const QString& name, NotificationHandler fn)
{
    return add(observer, name, std::move(fn), nullptr);
}

ObserverId NotificationCenter::addObserver(QObject* observer, const QString& name, NotificationHandler fn)
{
    // The QPointer turns null when the object is destroyed; the liveness check then fails and the
    // entry is skipped.
    QPointer<QObject> p(observer);
    return add(observer, name, std::move(fn), [p] { return !p.isNull(); });
}

void NotificationCenter::pruneLocked()
{
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [](const std::shared_ptr<Entry>& e) { return e->removed || (e->alive && !e->alive()); }),
        entries_.end());
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_)
        if (e->id == id)
            e->removed = true;
    pruneLocked();
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_)
        if (e->observer == observer)
            e->removed = true;
    pruneLocked();
}

void NotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_)
        if (e->observer == observer && e->name == name)
            e->removed = true;
    pruneLocked();
}

void NotificationCenter::postNotificationName(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification& n)
{
    // The handlers run outside the lock, so a handler can add, remove or post without deadlocking
    // on the non-recursive mutex. An entry added during this post is not in the copy.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& e : entries_)
            if (e->name == n.name)
                targets.push_back(e);
    }
    for (auto& e : targets) {
        // When handler A removes B during the same post, B's flag is already set and B is skipped
        // here.
        if (e->removed || (e->alive && !e->alive()))
            continue;
        if (e->fn)
            e->fn(n);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto& e : entries_)
        if (e->name == name && !e->removed && (!e->alive || e->alive()))
            ++n;
    return n;
}

}  // namespace pf
