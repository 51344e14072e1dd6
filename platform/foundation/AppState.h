#pragma once
// The app's foreground/background state as the platform reports it: posts
// "UIApplicationDidEnterBackgroundNotification" and
// "UIApplicationWillEnterForegroundNotification" on the default notification centre,
// and keeps background tasks whose expiry handlers run when background time is over
// (tests fire them with expireBackgroundTasks()). Thread-safe; notifications and
// handlers run on the calling thread, outside the lock.

#include <QString>

#include <functional>
#include <map>
#include <mutex>

namespace pf {

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

class AppState {
public:
    using BackgroundTaskId = long long;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

    static const QString& didEnterBackgroundNotification();
    static const QString& willEnterForegroundNotification();

    static AppState& shared();

    ApplicationState applicationState() const;
    // Sets the state and posts the notification (ui::Application calls these).
    void enterBackground();
    void enterForeground();

    // `expiry` runs when the background time is over; the task stays until ended.
    BackgroundTaskId beginBackgroundTask(std::function<void()> expiry);
    // Ending an unknown or already ended task does nothing.
    void endBackgroundTask(BackgroundTaskId id);
    int backgroundTaskCount() const;
    // Runs the expiry handler of every running task (the platform's time is up).
    void expireBackgroundTasks();

    // Foreground, no tasks (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    ApplicationState state_ = ApplicationState::Active;
    BackgroundTaskId next_ = 1;
    std::map<BackgroundTaskId, std::function<void()>> tasks_;
};

}  // namespace pf
