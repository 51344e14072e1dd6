#pragma once
// Small file helpers of the client tests.

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole file, or empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
