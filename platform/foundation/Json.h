#pragma once
// JSON helpers. Server replies are untrusted and loosely typed (ids arrive as numbers
// or strings, flags as booleans, numbers or "1"): these readers never fail, they give
// the empty value of the asked type.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pf::json {

// Parses any JSON value (object, array or scalar). Nothing on error, with `error` set.
std::optional<QJsonValue> parse(const QByteArray& bytes, QString* error = nullptr);
// The text of a JSON value with every array cut after its first `maxElements` elements
// (at least one): what follows them up to the array's end is skipped unread, strings and
// nesting respected, so a reply of a million rows costs one scan of its bytes instead of
// a million parsed rows. Text with no longer array, malformed text too, comes back as it
// is; `cut` (optional) tells whether anything was dropped.
QByteArray boundArrays(const QByteArray& text, qsizetype maxElements, bool* cut = nullptr);
// Compact UTF-8 text of a value.
QByteArray toBytes(const QJsonValue& v);
// Indented text for debug output.
QString describe(const QJsonValue& v);

// Text of a string, number (12 -> "12", 1.5 -> "1.5") or boolean ("1"/"0"); else "".
QString toString(const QJsonValue& v);
// Integer of a number, a numeric string or a boolean; else 0.
qint64 toInteger(const QJsonValue& v);
double toDouble(const QJsonValue& v);
// True for true, a non-zero number, or "1"/"true"/"yes" (any case); else false.
bool toBool(const QJsonValue& v);

inline QString string(const QJsonObject& o, const QString& key) { return toString(o.value(key)); }
inline qint64 integer(const QJsonObject& o, const QString& key) { return toInteger(o.value(key)); }
inline double number(const QJsonObject& o, const QString& key) { return toDouble(o.value(key)); }
inline bool boolean(const QJsonObject& o, const QString& key) { return toBool(o.value(key)); }
inline QJsonArray array(const QJsonObject& o, const QString& key) { return o.value(key).toArray(); }
inline QJsonObject object(const QJsonObject& o, const QString& key) { return o.value(key).toObject(); }

// A list of models from an array of objects, in order; non-object elements are
// skipped. T is default-constructible and has `void setKeyValues(const QJsonObject&)`.
template <class T> std::vector<std::shared_ptr<T>> modelsFromArray(const QJsonArray& a)
{
    std::vector<std::shared_ptr<T>> out;
    out.reserve(a.size());
    for (const QJsonValue& v : a) {
        if (!v.isObject())
            continue;
        auto m = std::make_shared<T>();
        m->setKeyValues(v.toObject());
        out.push_back(std::move(m));
    }
    return out;
}

// One model from an object value; nullptr when `v` is not an object.
template <class T> std::shared_ptr<T> modelFromValue(const QJsonValue& v)
{
    if (!v.isObject())
        return nullptr;
    auto m = std::make_shared<T>();
    m->setKeyValues(v.toObject());
    return m;
}

}  // namespace pf::json
