#include "tests/support/syscalls/SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <shared_mutex>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Not instrumented: a sanitizer's start calls these before its shadow memory is there (a
// folder for its log), and reaches nothing else here then.
#define SYSCALLS_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

namespace syscalls {
namespace {

// How many watches live, and how many of them see a log's writes: constant-initialised,
// read without a lock.
std::atomic<int> g_watches{0};
std::atomic<int> g_logWatches{0};

SYSCALLS_UNINSTRUMENTED inline bool Watching() { return g_watches.load(std::memory_order_relaxed) != 0; }
SYSCALLS_UNINSTRUMENTED inline bool WatchingLogs() { return g_logWatches.load(std::memory_order_relaxed) != 0; }

struct Watcher {
    std::shared_ptr<std::function<void(const Call&)>> observer;
    bool logWrites;
};

// Held shared while watchers are told, so that a watch ends only once no call uses it.
std::shared_mutex& WatchersMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

std::vector<Watcher>& Watchers()
{
    static std::vector<Watcher> watchers;
    return watchers;
}

bool Watched()
{
    std::shared_lock<std::shared_mutex> lock(WatchersMutex());
    return !Watchers().empty();
}

bool WatchedLogs()
{
    std::shared_lock<std::shared_mutex> lock(WatchersMutex());
    return std::any_of(Watchers().begin(), Watchers().end(), [](const Watcher& w) { return w.logWrites; });
}

void Tell(const Call& call)
{
    std::shared_lock<std::shared_mutex> lock(WatchersMutex());
    for (const auto& watcher : Watchers())
        if (call.kind != Call::kWriteLog || watcher.logWrites)
            (*watcher.observer)(call);
}

std::string PathOf(int fd)
{
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}

int Flush(int fd, long number)
{
    if (!Watched())
        return static_cast<int>(::syscall(number, fd));
    struct stat status { };
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    Call call{folder ? Call::kFlushFolder : Call::kFlushFile, Call::kStarting, fd, PathOf(fd)};
    Tell(call);
    const int result = static_cast<int>(::syscall(number, fd));
    call.stage = result == 0 ? Call::kDone : Call::kFailed;
    Tell(call);
    return result;
}

// A write told only when its file is a write-ahead log: every other write goes on untold.
template <typename Write> ssize_t WriteTo(int fd, Write write)
{
    if (!WatchedLogs())
        return write();
    const std::string path = PathOf(fd);
    static constexpr char kLog[] = "-wal";
    if (path.size() < sizeof kLog || path.compare(path.size() - (sizeof kLog - 1), sizeof kLog - 1, kLog) != 0)
        return write();
    Call call{Call::kWriteLog, Call::kStarting, fd, path};
    Tell(call);
    const ssize_t result = write();
    call.stage = result >= 0 ? Call::kDone : Call::kFailed;
    Tell(call);
    return result;
}

void MadeFolder(const char* path)
{
    if (Watched())
        Tell({Call::kMakeFolder, Call::kDone, -1, Resolved(path)});
}

}  // namespace

Watch::Watch(std::function<void(const Call&)> observer, bool logWrites)
    : m_observer(std::make_shared<std::function<void(const Call&)>>(std::move(observer))), m_logWrites(logWrites)
{
    std::unique_lock<std::shared_mutex> lock(WatchersMutex());
    Watchers().push_back({m_observer, logWrites});
    g_watches.fetch_add(1, std::memory_order_release);
    if (logWrites)
        g_logWatches.fetch_add(1, std::memory_order_release);
}

Watch::~Watch()
{
    std::unique_lock<std::shared_mutex> lock(WatchersMutex());
    auto& watchers = Watchers();
    watchers.erase(
        std::remove_if(watchers.begin(), watchers.end(), [this](const Watcher& w) { return w.observer == m_observer; }),
        watchers.end());
    g_watches.fetch_sub(1, std::memory_order_release);
    if (m_logWrites)
        g_logWatches.fetch_sub(1, std::memory_order_release);
}

std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace syscalls

// The process's own: the C library's are never reached by name.
extern "C" SYSCALLS_UNINSTRUMENTED int fsync(int fd)
{
    return syscalls::Watching() ? syscalls::Flush(fd, SYS_fsync) : static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" SYSCALLS_UNINSTRUMENTED int fdatasync(int fd)
{
    return syscalls::Watching() ? syscalls::Flush(fd, SYS_fdatasync) : static_cast<int>(::syscall(SYS_fdatasync, fd));
}
// A write-ahead log's frames reach it by pwrite (SQLite's way here); write itself is left to
// the C library, whose callers' pipes and event counters a thread sanitizer orders by it.
extern "C" SYSCALLS_UNINSTRUMENTED ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at)
{
    if (!syscalls::WatchingLogs())
        return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, size, at));
    return syscalls::WriteTo(fd, [=] { return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, size, at)); });
}
extern "C" SYSCALLS_UNINSTRUMENTED ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t at)
{
    if (!syscalls::WatchingLogs())
        return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, size, at));
    return syscalls::WriteTo(fd, [=] { return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, size, at)); });
}
extern "C" SYSCALLS_UNINSTRUMENTED int mkdir(const char* path, mode_t mode)
{
    const int result = static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
    if (result == 0 && syscalls::Watching())
        syscalls::MadeFolder(path);
    return result;
}
