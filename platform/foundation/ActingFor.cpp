#include "platform/foundation/ActingFor.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace pf {

namespace {

// Installed once, on the main thread, before any scope is read; read only there.
struct Hooks {
    ActingFor::Read read;
    ActingFor::Enter enter;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void ActingFor::install(Read read, Enter enter) { hooks() = {std::move(read), std::move(enter)}; }

ActingFor ActingFor::now()
{
    ActingFor a;
    if (onMainThread() && hooks().read)
        a.who_ = hooks().read();
    return a;
}

void ActingFor::run(const std::function<void()>& fn) const
{
    if (who_ && onMainThread() && hooks().enter)
        hooks().enter(who_, fn);
    else
        fn();
}

}  // namespace pf
