#include "platform/foundation/MainQueue.h"

#include "platform/foundation/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <atomic>

namespace pf {

namespace {
std::atomic<int> g_pending{0};

std::shared_ptr<MainQueue>& sharedMainQueue() {
    // Never destroyed: other statics may post during exit.
    static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *q;
}
} // namespace

void MainQueue::async(Task task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("pf::mainQueue: no application object; task dropped");
        return;
    }
    ++g_pending;
    // The functor is destroyed unrun if the application goes away first.
    struct Guard {
        Task fn;
        bool ran = false;
        ~Guard() {
            if (!ran)
                --g_pending;
        }
    };
    auto guard = std::make_shared<Guard>();
    guard->fn = std::move(task);
    QMetaObject::invokeMethod(
        app,
        [guard] {
            guard->ran = true;
            --g_pending;
            Task fn = std::move(guard->fn);
            if (fn)
                fn();
        },
        Qt::QueuedConnection);
}

void MainQueue::sync(Task task) {
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("pf::mainQueue: no application object; task dropped");
        return;
    }
    QMetaObject::invokeMethod(app, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

bool MainQueue::isCurrent() const {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int MainQueue::pendingCount() const { return g_pending.load(); }

MainQueue& mainQueue() { return *sharedMainQueue(); }

ExecutorPtr mainExecutor() { return sharedMainQueue(); }

std::shared_ptr<Timer> after(long long ms, Task fn) {
    return Clock::shared().schedule(mainExecutor(), ms, 0, std::move(fn));
}

bool runMainQueueUntil(const std::function<bool()>& pred, int timeoutMs) {
    if (pred())
        return true;
    if (!QCoreApplication::instance())
        return pred();
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the wait below regularly so the time-out is seen without sleeping.
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!pred()) {
        if (elapsed.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

bool drainMainQueue(int timeoutMs) {
    return runMainQueueUntil([] { return g_pending.load() == 0; }, timeoutMs);
}

} // namespace pf
