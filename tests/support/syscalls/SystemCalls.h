#pragma once
// The system calls that put files and folders on the disk, as the process makes them:
// a binary linking this defines fsync, fdatasync, mkdir, pwrite and pwrite64
// itself, so that every caller (the store's file layer, SQLite, Qt) reaches them here.
// Each call goes on to the kernel unchanged and is told to every watcher, on the calling
// thread (a write only when its file is a write-ahead log, named "...-wal", and only to
// a watch that asks for them).

#include <functional>
#include <memory>
#include <string>

namespace syscalls {

struct Call {
    enum Kind {
        kMakeFolder,   // mkdir that made its folder
        kFlushFile,    // fsync or fdatasync of anything but a folder
        kFlushFolder,  // fsync or fdatasync of a folder
        kWriteLog,     // pwrite to a file whose name ends in "-wal": a commit's frames
    };
    // A flush or a log write is told as it starts and again once back; a folder made, once
    // made.
    enum Stage { kStarting, kDone, kFailed };
    Kind kind;
    Stage stage;
    int fd;            // a flush's or a write's, else -1
    std::string path;  // with every link resolved
};

// Tells `observer` of every call while it lives (a log's writes only with `logWrites`). Observers run on the calling
// thread inside the call; they must not flush, make folders or write to a log themselves.
class Watch {
public:
    explicit Watch(std::function<void(const Call&)> observer, bool logWrites = false);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    std::shared_ptr<std::function<void(const Call&)>> m_observer;
    bool m_logWrites;
};

// The path of `path` with every link resolved; `path` itself when it does not exist.
std::string Resolved(const std::string& path);

}  // namespace syscalls
