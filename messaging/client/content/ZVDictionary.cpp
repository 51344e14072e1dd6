/*
 * Wraps one JSON object and reads its keys under fixed, lenient rules. Each reader looks the key
 * up once, checks the JSON type and returns none (or 0) for a wrong type instead of failing. The
 * two factories are how raw values and bytes become a dictionary, and both refuse anything that is
 * not an object.
 */
#include "messaging/client/content/ZVDictionary.h"

#include <QJsonDocument>

std::optional<ZVDictionary> ZVDictionary::initWithDictionary(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return ZVDictionary(value.toObject());
}

std::optional<ZVDictionary> ZVDictionary::fromData(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A parse error and a well-formed document that is not an object (an array such as [1,2]) both
    // give none.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return ZVDictionary(doc.object());
}

ZVText ZVDictionary::stringObjectForKey(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isString())
        return v.toString();
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

std::optional<double> ZVDictionary::numberObjectForKey(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

qint64 ZVDictionary::integerForKey(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    if (v.isDouble())
        return v.toInteger();
    // Only booleans reach a value here: true gives 1, and anything else, absent included, gives 0.
    return qint64(numberObjectForKey(key).value_or(0));
}

ZVText ZVDictionary::strictStringForKey(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    return v.isString() ? ZVText(v.toString()) : std::nullopt;
}

std::optional<qint64> ZVDictionary::integerOrNumericTextForKey(const QString& key) const
{
    const QJsonValue v = object_.value(key);
    // The truncated double is the fallback, so 2.7 gives 2 here, unlike integerForKey, which gives
    // 0.
    if (v.isDouble())
        return v.toInteger(qint64(v.toDouble()));
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isString()) {
        bool ok = false;
        // Spaces are trimmed first: " 42 " gives 42, and "3.9" fails this parse, then reads as a
        // double and truncates to 3.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok)
            return qint64(d);
    }
    return std::nullopt;
}
