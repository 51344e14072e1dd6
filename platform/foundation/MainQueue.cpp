#include "platform/foundation/MainQueue.h"

#include "platform/foundation/ActingFor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueueOrder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pf {

namespace {
std::atomic<int> g_pending{0};
// Every post bumps it (release) and every delivery reads it (acquire) first, so thread
// checkers see the hand-over that Qt's event queue makes out of their sight.
std::atomic<unsigned long> g_handoff{0};

std::shared_ptr<MainQueue>& sharedMainQueue()
{
    // Never destroyed: other statics may post during exit.
    static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *q;
}
}  // namespace

namespace {
// One posted task. The event queue owns it; an event dropped unrun (the application
// went away first) still leaves the pending count right.
class TaskEvent : public QEvent {
public:
    static QEvent::Type type()
    {
        static const int t = QEvent::registerEventType();
        return static_cast<QEvent::Type>(t);
    }
    explicit TaskEvent(Task t) : QEvent(type()), task(std::move(t)) { ++g_pending; }
    ~TaskEvent() override
    {
        if (!ran)
            --g_pending;
    }
    void run()
    {
        ran = true;
        --g_pending;
        Task t = std::move(task);
        if (t)
            t();
    }
    Task task;
    bool ran = false;
};

// Receives the task events on the application's thread.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        g_handoff.load(std::memory_order_acquire);
        if (e->type() == TaskEvent::type()) {
            static_cast<TaskEvent*>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

// Never destroyed: a thread may post while exit() runs the destructors of statics.
std::mutex& g_dispatcherMutex = *new std::mutex;
QPointer<Dispatcher>& g_dispatcher = *new QPointer<Dispatcher>;

QObject* dispatcher(QCoreApplication* app)
{
    std::lock_guard<std::mutex> lock(g_dispatcherMutex);
    if (!g_dispatcher || g_dispatcher->parent() != app) {
        auto* d = new Dispatcher();
        d->moveToThread(app->thread());
        d->setParent(app);  // goes with the application, pending tasks included
        g_dispatcher = d;
    }
    return g_dispatcher.data();
}
}  // namespace

void MainQueue::async(Task task) { postToMainQueue(std::move(task)); }

unsigned long postToMainQueue(Task task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("pf::mainQueue: no application object; task dropped");
        return g_handoff.load(std::memory_order_acquire);
    }
    // A posted event: after posting, this thread touches nothing the main thread uses.
    auto* event = new TaskEvent(std::move(task));
    const unsigned long number = g_handoff.fetch_add(1, std::memory_order_release) + 1;
    QCoreApplication::postEvent(dispatcher(app), event);
    return number;
}

unsigned long mainQueuePostedCount() { return g_handoff.load(std::memory_order_acquire); }

void MainQueue::sync(Task task)
{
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
    // Our own wait rather than a blocking queued call, so the hand-over is visible to
    // thread checkers and a task dropped at shutdown releases the waiter.
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        void finish()
        {
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_all();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    struct Finisher {
        explicit Finisher(std::shared_ptr<Waiter> waiter) : w(std::move(waiter)) { }
        ~Finisher() { w->finish(); }
        std::shared_ptr<Waiter> w;
    };
    auto finisher = std::make_shared<Finisher>(waiter);
    async([&task, finisher] { task(); });
    finisher.reset();
    std::unique_lock<std::mutex> l(waiter->m);
    waiter->cv.wait(l, [&] { return waiter->done; });
}

bool MainQueue::isCurrent() const
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int MainQueue::pendingCount() const { return g_pending.load(); }

MainQueue& mainQueue() { return *sharedMainQueue(); }

ExecutorPtr mainExecutor() { return sharedMainQueue(); }

std::shared_ptr<Timer> after(long long ms, Task fn)
{
    // It acts for whom the code that set it acted for (a screen), like a reply.
    if (const ActingFor setFor = ActingFor::now(); setFor && fn)
        fn = [setFor, fn = std::move(fn)] { setFor.run(fn); };
    return Clock::shared().schedule(mainExecutor(), ms, 0, std::move(fn));
}

bool runMainQueueUntil(const std::function<bool()>& pred, int timeoutMs)
{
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

bool drainMainQueue(int timeoutMs)
{
    return runMainQueueUntil([] { return g_pending.load() == 0; }, timeoutMs);
}

}  // namespace pf
