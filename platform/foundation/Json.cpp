/*
 * Holds lenient JSON helpers: parsing of any single value, trimming of oversized arrays in raw
 * text before parsing, compact or indented output, and conversions of loosely typed fields to
 * string, integer, double or bool with fixed fallbacks. boundArrays works on the bytes without
 * parsing them, tracking strings and the nesting of containers so it can cut long arrays cheaply.
 */
#include "platform/foundation/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pf::json {

std::optional<QJsonValue> parse(const QByteArray& bytes, QString* error)
{
    // QJsonDocument parses only objects and arrays; wrapping lets a scalar through too.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
    // Example: the bytes "1,2" wrap to "[1,2]", which has two elements and is rejected; empty
    // bytes wrap to "[]" and are rejected too.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error)
            *error = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not one JSON value");
        return std::nullopt;
    }
    return doc.array().at(0);
}

namespace {

// Where the string opened by the quote at `at` ends: its closing quote, else the end of the text.
qsizetype endOfString(const char* p, qsizetype n, qsizetype at)
{
    for (qsizetype i = at + 1; i < n; ++i) {
        // A backslash skips the character after it, so an escaped quote does not close the string.
        if (p[i] == '\\')
            ++i;
        else if (p[i] == '"')
            return i;
    }
    return n;
}

// Where the array whose elements start at `from` ends: its "]", else the end of the text.
qsizetype endOfArray(const char* p, qsizetype n, qsizetype from)
{
    // Counts containers opened inside the array, so a closer met at depth 0 belongs to the array
    // itself.
    int depth = 0;
    for (qsizetype i = from; i < n; ++i) {
        const char c = p[i];
        if (c == '"')
            i = endOfString(p, n, i);
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            if (depth == 0)
                return i;
            --depth;
        }
    }
    return n;
}

}  // namespace

QByteArray boundArrays(const QByteArray& text, qsizetype maxElements, bool* cut)
{
    if (cut)
        *cut = false;
    // The bound is at least 1, so every array keeps its first element.
    maxElements = std::max<qsizetype>(1, maxElements);
    // Each element past the bound takes two bytes at least (itself and a comma).
    if (text.size() <= 2 * maxElements + 1)
        return text;
    const char* p = text.constData();
    const qsizetype n = text.size();
    std::vector<qsizetype> commas;  // per open container: commas seen in it, -1 for an object
    QByteArray out;
    qsizetype kept = 0;  // text before this is in `out`
    for (qsizetype i = 0; i < n; ++i) {
        switch (p[i]) {
        case '"':
            i = endOfString(p, n, i);
            break;
        case '[':
            commas.push_back(0);
            break;
        case '{':
            // -1 marks an object, so commas between its members are never counted.
            commas.push_back(-1);
            break;
        case ']':
        case '}':
            if (!commas.empty())
                commas.pop_back();
            break;
        case ',':
            // Counts commas in the innermost array only. Example with bound 2: "[1,2,3,4]" reaches
            // its second comma at index 4, keeps "[1,2", skips to the "]" at index 8 and yields
            // "[1,2]".
            if (commas.empty() || commas.back() < 0 || ++commas.back() < maxElements)
                break;
            // This comma starts the element past the bound: the rest of the array goes.
            out.append(p + kept, i - kept);
            // Copying resumes at the array's own "]", so the output stays balanced; containers
            // nested in the dropped tail are skipped by endOfArray.
            kept = endOfArray(p, n, i + 1);
            i = kept - 1;  // its "]" is read next
            if (cut)
                *cut = true;
            break;
        default:
            break;
        }
    }
    // Nothing was cut, so the original text is returned unchanged.
    if (kept == 0)
        return text;
    out.append(p + kept, n - kept);
    return out;
}

QByteArray toBytes(const QJsonValue& v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // A scalar is written as a one-element array with the brackets stripped: true gives "[true]",
    // which becomes "true".
    return a.mid(1, a.size() - 2);
}

QString describe(const QJsonValue& v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented));
    // Scalars have nothing to indent, so they use the compact form.
    return QString::fromUtf8(toBytes(v));
}

QString toString(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        double d = v.toDouble();
        // Whole numbers below 2^53, past which doubles no longer hold every integer, print without
        // a fraction: 3.0 gives "3", while 0.5 gives "0.5".
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        // Bools read as "1" or "0"; null, arrays and objects read as empty.
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

qint64 toInteger(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        double d = v.toDouble();
        // NaN, infinities and values past the qint64 range read as 0; the cast truncates toward
        // zero, so -2.9 gives -2.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return 0;
        return static_cast<qint64>(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        const QString s = v.toString().trimmed();
        // "42" gives 42; "12.7" fails the integer parse and falls through to the double parse,
        // giving 12; "abc" gives 0.
        qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        double d = s.toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(d);
        return 0;
    }
    default:
        return 0;
    }
}

double toDouble(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return v.toDouble();
    case QJsonValue::Bool:
        return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        double d = v.toString().trimmed().toDouble(&ok);
        // Unparsable text reads as 0.
        return ok ? d : 0;
    }
    default:
        return 0;
    }
}

bool toBool(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0;
    case QJsonValue::String: {
        const QString s = v.toString().trimmed().toLower();
        // " TRUE " and "yes" are true; "no" and "false" fail the number parse and are false; "0.0"
        // is false and "2" is true.
        if (s == "true" || s == "yes")
            return true;
        bool ok = false;
        double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    default:
        return false;
    }
}

}  // namespace pf::json
