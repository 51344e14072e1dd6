#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtGlobal>

#include <mutex>
#include <sys/stat.h>

namespace pf::AppHome {

namespace {

QString ensured(const QString& path)
{
    QDir().mkpath(path);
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

bool removeDocumentsAndCaches()
{
    bool ok = true;
    for (const QString& p : {root() + "/Documents", root() + "/Library/Caches"}) {
        QDir d(p);
        if (d.exists() && !d.removeRecursively())
            ok = false;
    }
    return ok;
}

}  // namespace pf::AppHome
