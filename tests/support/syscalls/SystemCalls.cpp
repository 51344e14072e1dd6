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

// How many watches live: constant-initialised, read without a lock.
std::atomic<int> g_watches{0};

SYSCALLS_UNINSTRUMENTED inline bool Watching() { return g_watches.load(std::memory_order_relaxed) != 0; }

// Held shared while watchers are told, so that a watch ends only once no call uses it.
std::shared_mutex& WatchersMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<std::function<void(const Call&)>>>& Watchers()
{
    static std::vector<std::shared_ptr<std::function<void(const Call&)>>> watchers;
    return watchers;
}

bool Watched()
{
    std::shared_lock<std::shared_mutex> lock(WatchersMutex());
    return !Watchers().empty();
}

void Tell(const Call& call)
{
    std::shared_lock<std::shared_mutex> lock(WatchersMutex());
    for (const auto& watcher : Watchers())
        (*watcher)(call);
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

void MadeFolder(const char* path)
{
    if (Watched())
        Tell({Call::kMakeFolder, Call::kDone, -1, Resolved(path)});
}

}  // namespace

Watch::Watch(std::function<void(const Call&)> observer)
    : m_observer(std::make_shared<std::function<void(const Call&)>>(std::move(observer)))
{
    std::unique_lock<std::shared_mutex> lock(WatchersMutex());
    Watchers().push_back(m_observer);
    g_watches.fetch_add(1, std::memory_order_release);
}

Watch::~Watch()
{
    std::unique_lock<std::shared_mutex> lock(WatchersMutex());
    auto& watchers = Watchers();
    watchers.erase(std::remove(watchers.begin(), watchers.end(), m_observer), watchers.end());
    g_watches.fetch_sub(1, std::memory_order_release);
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
extern "C" SYSCALLS_UNINSTRUMENTED int mkdir(const char* path, mode_t mode)
{
    const int result = static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
    if (result == 0 && syscalls::Watching())
        syscalls::MadeFolder(path);
    return result;
}
