/*
 * Returns a path for `name` inside one temporary folder per process, created on the first call and
 * removed at exit.
 */
#include "tests/support/OwnFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

namespace farmlink::test {

QString ownFilePath(const QString& name)
{
    static QTemporaryDir folder(QDir::tempPath() + "/farmlink-files-XXXXXX");
    if (!folder.isValid())
        qFatal("cannot create a folder for the test's files");
    return folder.filePath(name);
}

}  // namespace farmlink::test
