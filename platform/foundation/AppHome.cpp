#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

namespace pf::AppHome {

namespace {
QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}
} // namespace

QString root() {
    QString r = qEnvironmentVariable("FARMLINK_HOME");
    if (r.isEmpty())
        r = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/farmlink";
    return ensured(QDir::cleanPath(r));
}

QString documentsPath() { return ensured(root() + "/Documents"); }
QString libraryPath() { return ensured(root() + "/Library"); }
QString cachesPath() { return ensured(root() + "/Library/Caches"); }
QString preferencesPath() { return ensured(root() + "/Library/Preferences"); }
QString tmpPath() { return ensured(root() + "/tmp"); }

bool removeDocumentsAndCaches() {
    bool ok = true;
    for (const QString& p : {root() + "/Documents", root() + "/Library/Caches"}) {
        QDir d(p);
        if (d.exists() && !d.removeRecursively())
            ok = false;
    }
    return ok;
}

} // namespace pf::AppHome
