#pragma once
// Read-only view of a JSON object with the engine's three readings: text (a string as
// it stands, an object as its compact JSON text, anything else absent), number (a
// number or true/false, anything else absent) and raw.

#include "messaging/client/base/ZVText.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

class ZVDictionary {
public:
    // None unless `value` is a JSON object.
    static std::optional<ZVDictionary> initWithDictionary(const QJsonValue& value);
    // The body parsed as JSON, when it is an object.
    static std::optional<ZVDictionary> fromData(const QByteArray& body);

    explicit ZVDictionary(QJsonObject object) : object_(std::move(object)) { }

    ZVText stringObjectForKey(const QString& key) const;
    std::optional<double> numberObjectForKey(const QString& key) const;
    // 0 when absent.
    qint64 integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const { return integerForKey(key) != 0; }
    QJsonValue objectForKey(const QString& key) const { return object_.value(key); }
    // A JSON string only; anything else is absent.
    ZVText strictStringForKey(const QString& key) const;
    // A number, true/false, or a text holding a number ("123"); anything else is absent.
    std::optional<qint64> integerOrNumericTextForKey(const QString& key) const;
    const QJsonObject& object() const { return object_; }

private:
    QJsonObject object_;
};
