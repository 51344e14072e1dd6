/*
 * Parses an XML property list by recursive descent over one QXmlStreamReader: parse checks the
 * <plist> wrapper and hands its single child to readValue, which dispatches on the element name to
 * readDict, readArray or a scalar conversion. Each reader starts at a start element and consumes
 * through its matching end element, so the caller can go on with readNextStartElement. Any failure
 * returns none all the way up, and errors raised inside the reader stay on it for parse to report.
 */
#include "messaging/client/config/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

namespace plist {

namespace {

// Checked in readValue with the root at depth 0, so a value at depth 65 fails the whole parse.
constexpr int kMaxDepth = 64;

// Declared ahead because readDict and readArray recurse back into it.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

// Reads up to the end of the current element; false when something else is inside.
std::optional<QString> readText(QXmlStreamReader& xml)
{
    // A child element here sets an error on the reader itself, so parse also sees it through
    // hasError.
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError())
        return std::nullopt;
    return text;
}

std::optional<QVariant> readDict(QXmlStreamReader& xml, int depth)
{
    QVariantMap map;
    // Keys and values alternate; readNextStartElement returns false at </dict>. A repeated key
    // replaces the earlier value.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        auto key = readText(xml);
        // A key with no value element after it, as at the end of the dict, fails.
        if (!key || !xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        map.insert(*key, *value);
    }
    // readNextStartElement also returns false on a reader error, so the loop's end alone does not
    // mean success.
    if (xml.hasError())
        return std::nullopt;
    return QVariant(map);
}

std::optional<QVariant> readArray(QXmlStreamReader& xml, int depth)
{
    QVariantList list;
    // Every child element is one value, whatever its kind.
    while (xml.readNextStartElement()) {
        auto value = readValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        list << *value;
    }
    if (xml.hasError())
        return std::nullopt;
    return QVariant(list);
}

// At a start element; reads it whole.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    // The element name is tested, and the flags below computed, before readText moves the reader
    // on.
    const auto name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml, depth);
    if (name == QLatin1String("array"))
        return readArray(xml, depth);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool v = name == QLatin1String("true");
        // readText consumes through </true> or </false>; a child element inside fails.
        if (!readText(xml))
            return std::nullopt;
        return QVariant(v);
    }
    const bool isString = name == QLatin1String("string"), isInteger = name == QLatin1String("integer"),
               isReal = name == QLatin1String("real"), isData = name == QLatin1String("data"),
               isDate = name == QLatin1String("date");
    if (!isString && !isInteger && !isReal && !isData && !isDate)
        return std::nullopt;
    auto text = readText(xml);
    if (!text)
        return std::nullopt;
    bool ok = true;
    if (isString)
        return QVariant(*text);
    if (isInteger) {
        // Only a plain integer passes: " 42 " gives 42, "4.2" fails.
        const qint64 v = text->trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    if (isReal) {
        const double v = text->trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    // Line breaks and indentation inside <data> are dropped before decoding: simplified turns each
    // run of white space into one space, and remove deletes those.
    if (isData)
        return QVariant(QByteArray::fromBase64(text->simplified().remove(QLatin1Char(' ')).toLatin1()));
    // Any text that is not an ISO 8601 date fails the whole parse.
    const QDateTime d = QDateTime::fromString(text->trimmed(), Qt::ISODate);
    return d.isValid() ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
}

}  // namespace

std::optional<QVariant> parse(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader xml(bytes);
    std::optional<QVariant> result;
    // The root must be <plist> holding at least one element; an empty <plist/> leaves result
    // unset.
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") && xml.readNextStartElement()) {
        result = readValue(xml, 0);
        // Nothing but the end of <plist> may follow.
        if (result && xml.readNextStartElement())
            result.reset();
    }
    // A reader error is reported as is; well-formed XML of the wrong shape gets the generic
    // message.
    if (xml.hasError() || !result) {
        if (error)
            *error = xml.hasError() ? xml.errorString() : QStringLiteral("not a property list");
        return std::nullopt;
    }
    return result;
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // The error text of a failed parse reaches the caller through the same pointer.
    return parse(f.readAll(), error);
}

}  // namespace plist
