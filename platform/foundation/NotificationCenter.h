#pragma once
// Named notifications between screens: post by name with an object and a user-info
// dictionary; observers are called synchronously on the posting thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {

struct Notification {
    QString name;
    // The sender or any object it passes (a QObject*, a std::shared_ptr<T> or a value
    // wrapped with QVariant::fromValue). Read it back with qvariant_cast<T>.
    QVariant object;
    QVariantMap userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;
using ObserverId = long long;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // `observer` is only an identity for removeObserver(observer); the caller removes
    // it before the observer dies (typically in its destructor).
    ObserverId addObserver(const void* observer, const QString& name, NotificationHandler fn);
    // Tied to a QObject's life: never called once the object is destroyed.
    ObserverId addObserver(QObject* observer, const QString& name, NotificationHandler fn);
    // Tied to a shared object's life: never called once the last owner let it go.
    template <class T>
    ObserverId addObserver(const std::shared_ptr<T>& observer, const QString& name, NotificationHandler fn)
    {
        std::weak_ptr<T> weak = observer;
        return add(observer.get(), name, std::move(fn), [weak] { return !weak.expired(); });
    }

    // After these return the removed handlers are not called again by later posts.
    void removeObserver(ObserverId id);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const QString& name);

    // Calls every live observer of `name`, in the order they were added. Observers
    // added or removed by a handler take effect for the next post (a removed one is
    // skipped at once).
    void postNotificationName(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});
    void postNotification(const Notification& n);

    int observerCount(const QString& name) const;

private:
    struct Entry {
        ObserverId id;
        const void* observer;
        QString name;
        NotificationHandler fn;
        std::function<bool()> alive;
        std::atomic<bool> removed{false};
    };
    ObserverId add(const void* observer, const QString& name, NotificationHandler fn, std::function<bool()> alive);
    void pruneLocked();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ObserverId nextId_ = 1;
};

}  // namespace pf
