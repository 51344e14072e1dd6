#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <errno.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pf::AppHome {

namespace {

// Never destroyed: any thread may ask for a folder while exit() runs the destructors of statics.
std::mutex& namedMutex = *new std::mutex;
// Folders known named in their parent on the disk, with the identity they had then.
auto& named = *new std::map<QByteArray, std::pair<dev_t, ino_t>>;

// A folder is on the disk once its name is, and its name once the folder holding it
// is flushed after it was made. Each folder of `path` and every one above it is
// flushed into its parent once per process (again once made anew), whoever made it:
// an earlier start may have made it and ended before the flush.
void keepNamed(const QString& path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    std::lock_guard<std::mutex> lock(namedMutex);
    for (qsizetype from = 1; from < native.size();) {
        qsizetype end = native.indexOf('/', from);
        if (end == -1)
            end = native.size();
        const QByteArray folder = native.left(end);
        from = end + 1;
        struct stat st { };
        if (::stat(folder.constData(), &st) != 0)
            return;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        auto it = named.find(folder);
        if (it == named.end() || it->second != id) {
            const qsizetype slash = folder.lastIndexOf('/');
            const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
            const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool flushed = fd >= 0 && ::fsync(fd) == 0;
            // A file system that cannot flush a folder is asked once.
            const bool cannot = fd >= 0 && !flushed && (errno == EINVAL || errno == EROFS);
            if (fd >= 0)
                ::close(fd);
            if (flushed || cannot)
                named[folder] = id;
        }
    }
}

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    keepNamed(path);
    return path;
}

// The home's own folders; an older home may have them open to others.
QString ensuredPrivate(const QString& path)
{
    ensured(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
    return path;
}

// What the app writes is the user's alone, as a phone keeps each app's sandbox: every
// file and folder made from the first use of the home on (by our code, SQLite or Qt)
// is owner-only. Set once for the process, before anything is made under the home.
void keepPrivate()
{
    static std::once_flag once;
    std::call_once(once, [] { ::umask(077); });
}

}  // namespace

QString root()
{
    keepPrivate();
    QString r = qEnvironmentVariable("FARMLINK_HOME");
    if (r.isEmpty())
        r = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/farmlink";
    return ensured(QDir::cleanPath(r));
}

QString documentsPath() { return ensuredPrivate(root() + "/Documents"); }
QString libraryPath() { return ensuredPrivate(root() + "/Library"); }
QString cachesPath()
{
    libraryPath();
    return ensuredPrivate(root() + "/Library/Caches");
}
QString preferencesPath()
{
    libraryPath();
    return ensuredPrivate(root() + "/Library/Preferences");
}
QString tmpPath() { return ensuredPrivate(root() + "/tmp"); }

bool makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    keepNamed(path);
    return true;
}

bool removeDocumentsAndCaches()
{
    bool ok = true;
    for (const QString& p : {root() + "/Documents", root() + "/Library/Caches"}) {
        QDir d(p);
        if (d.exists() && !d.removeRecursively())
            ok = false;
        // Made again, they are named again: a new folder may have the old one's inode.
        const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(p).absoluteFilePath()));
        std::lock_guard<std::mutex> lock(namedMutex);
        for (auto it = named.begin(); it != named.end();)
            it = it->first == native || it->first.startsWith(native + '/') ? named.erase(it) : std::next(it);
    }
    return ok;
}

}  // namespace pf::AppHome
