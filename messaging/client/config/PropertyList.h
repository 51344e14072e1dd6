#pragma once
// Reads an XML property list into Qt values: dict → QVariantMap, array → QVariantList,
// string → QString, integer → qint64, real → double, true/false → bool,
// data → QByteArray, date → QDateTime.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace plist {

// None for a document that is not a well-formed property list.
std::optional<QVariant> parse(const QByteArray& xml, QString* error = nullptr);
// None for a missing or unreadable file, or one that does not parse.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);

}  // namespace plist
