/*
 * Keeps the app's foreground/background state and its background tasks behind one mutex, and posts
 * each state notification only after that mutex is released. Task ids count up from 1, so
 * kInvalidBackgroundTask (0) never names a task; each task stays in the map until ended or reset.
 */
#include "platform/foundation/AppState.h"

#include "platform/foundation/NotificationCenter.h"

#include <vector>

namespace pf {

const QString& AppState::didEnterBackgroundNotification()
{
    static const QString& name = *new QString(
        QStringLiteral("UIApplicationDidEnterBackgroundNotification"));  // never destroyed: posted from any thread
    return name;
}

const QString& AppState::willEnterForegroundNotification()
{
    static const QString& name = *new QString(
        QStringLiteral("UIApplicationWillEnterForegroundNotification"));  // never destroyed: posted from any thread
    return name;
}

AppState& AppState::shared()
{
    // Never destroyed, so a thread calling in while exit() runs destructors still finds it.
    static auto* state = new AppState();
    return *state;
}

ApplicationState AppState::applicationState() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void AppState::enterBackground()
{
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Background;
    }
    NotificationCenter::defaultCenter().postNotificationName(didEnterBackgroundNotification());
}

void AppState::enterForeground()
{
    {
        std::lock_guard lock(mutex_);
        state_ = ApplicationState::Active;
    }
    NotificationCenter::defaultCenter().postNotificationName(willEnterForegroundNotification());
}

AppState::BackgroundTaskId AppState::beginBackgroundTask(std::function<void()> expiry)
{
    std::lock_guard lock(mutex_);
    const BackgroundTaskId id = next_++;
    tasks_[id] = std::move(expiry);
    return id;
}

void AppState::endBackgroundTask(BackgroundTaskId id)
{
    // Declared before the lock, so the handler and what it captured are destroyed after the
    // unlock.
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end())
        return;
    dropped = std::move(it->second);
    tasks_.erase(it);
}

int AppState::backgroundTaskCount() const
{
    std::lock_guard lock(mutex_);
    return int(tasks_.size());
}

void AppState::expireBackgroundTasks()
{
    // Handlers are copied, not moved: tasks stay until ended, and a handler may call
    // endBackgroundTask without deadlock.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, fn] : tasks_)
            handlers.push_back(fn);
    }
    for (auto& fn : handlers)
        if (fn)
            fn();
}

void AppState::reset()
{
    std::map<BackgroundTaskId, std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    state_ = ApplicationState::Active;
    dropped.swap(tasks_);
}

}  // namespace pf
