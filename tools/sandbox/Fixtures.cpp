/*
 * Shared helpers for the stub hosts. They read a request field from the JSON body or the query,
 * recognise main API calls, and build JSON or plain replies. They also check file name components,
 * mask control characters, make random tokens and map hosts to fixture directories. The rest
 * choose among a fixture's "_variants" by their "when" values, gather the rows of every page of a
 * fixture, and search them.
 */
#include "tools/sandbox/Fixtures.h"

#include "platform/foundation/Json.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <set>
#include <vector>

namespace sandbox {

QString field(const LoggedRequest& r, const char* key)
{
    // A body value wins over a query item of the same name. A body that is not an object reads as
    // empty, so the query is used.
    QJsonValue v = r.json.toObject().value(QLatin1String(key));
    if (v.isUndefined())
        return r.queryValue(QString::fromLatin1(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, array and object values read as an empty string.
    return QString();
}

bool isApiCall(Host host, const LoggedRequest& r)
{
    const bool apiPath = r.path == QLatin1String("/index.php") || r.path == QLatin1String("/think1/index.php");
    // Both script paths count, but only on the main host and only with a "mod" query item.
    return host == Host::MainApi && apiPath && r.hasQueryItem("mod");
}

bool isCall(const LoggedRequest& r, const char* module, const char* action)
{
    return r.module() == QLatin1String(module) && r.action() == QLatin1String(action);
}

StubReply jsonReply(const QJsonObject& o) { return StubReply::json(o); }

StubReply message(const char* text) { return jsonReply(QJsonObject{{"message", QString::fromLatin1(text)}}); }

StubReply notFound() { return StubReply::raw("not found\n", "text/plain; charset=utf-8", 404); }

StubReply sameKind(const QJsonObject& o, const StubReply& served)
{
    // Keeps the served reply's content type with a default status, for answers rewritten from a
    // fixture.
    return StubReply::raw(QJsonDocument(o).toJson(QJsonDocument::Compact), served.contentType);
}

std::optional<QJsonObject> answerObject(const StubReply& reply)
{
    const std::optional<QJsonValue> parsed = pf::json::parse(reply.body);
    // A non-200 status, unparsable JSON or a non-object all give nothing.
    if (reply.status != 200 || !parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->toObject();
}

bool safeComponent(const QString& s)
{
    // Anchored whole: "$" alone would let a name end in a line break.
    static const QRegularExpression ok(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*")));
    // Device names, with any extension, that some file systems never store as files.
    static const QRegularExpression device(
        QRegularExpression::anchoredPattern(QStringLiteral("(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?")),
        QRegularExpression::CaseInsensitiveOption);
    // Accepts dot-separated runs of letters, digits, "_" and "-", up to 100 characters. "x.png"
    // passes. "a/b", "/", "", "x..png" and "x.png\n" fail the pattern, and "nul.png" fails as a
    // device name.
    return !s.isEmpty() && s.size() <= 100 && ok.match(s).hasMatch() && !device.match(s).hasMatch();
}

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators
// would fake lines of their own.
QString printable(QString s)
{
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        // Each offending UTF-16 unit becomes "?", so "x\t.png" is logged as "x?.png".
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('?');
    }
    return s;
}

QString randomToken()
{
    // 18 bytes is a multiple of 3, so the base64url text is always 24 characters with no padding.
    QByteArray token(18, '\0');
    QRandomGenerator::system()->generate(token.begin(), token.end());
    return QString::fromLatin1(token.toBase64(QByteArray::Base64UrlEncoding));
}

const char* hostDir(Host h)
{
    switch (h) {
    case Host::MainApi:
        return "main";
    case Host::Price:
        return "price";
    case Host::Upload:
        return "upload";
    case Host::Navigation:
        return "navigation";
    }
    // Reached only for a value outside the enumerators.
    return "main";
}

namespace {

// The first of a "_variants" fixture's variants whose "when" values all equal the request's.
std::optional<QJsonObject> matchingVariant(const QJsonObject& root, const LoggedRequest& r)
{
    for (const QJsonValue& v : root.value(QLatin1String("_variants")).toArray()) {
        const QJsonObject variant = v.toObject();
        const QJsonObject when = variant.value(QLatin1String("when")).toObject();
        bool matches = true;
        // Stops at the first mismatch. A variant with an empty "when" matches every request and
        // shadows all variants after it. A non-string "when" value reads as "", so it matches only
        // a missing or empty field.
        for (auto it = when.begin(); it != when.end() && matches; ++it)
            matches = field(r, it.key().toUtf8().constData()) == it.value().toString();
        if (matches)
            return variant;
    }
    return std::nullopt;
}

}  // namespace

QByteArray chooseVariant(const QByteArray& body, const LoggedRequest& r)
{
    // Invalid JSON parses to an empty object, which has no "_variants", so the body is returned as
    // it came.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    if (!root.contains(QLatin1String("_variants")))
        return body;
    if (const auto variant = matchingVariant(root, r))
        return QJsonDocument(variant->value(QLatin1String("reply")).toObject()).toJson(QJsonDocument::Compact);
    // No variant matched: the "_default" object is served, and "{}" when there is none.
    return QJsonDocument(root.value(QLatin1String("_default")).toObject()).toJson(QJsonDocument::Compact);
}

bool hasMatchingVariant(const QJsonObject& root, const LoggedRequest& r)
{
    return matchingVariant(root, r).has_value();
}

QJsonArray rowsOf(const std::optional<QJsonObject>& root, const char* key)
{
    QJsonArray rows;
    if (!root)
        return rows;
    QJsonArray pages;
    // Pages are every variant's reply, then "_default". A missing one contributes no rows.
    for (const QJsonValue& v : root->value(QLatin1String("_variants")).toArray())
        pages.append(v.toObject().value(QLatin1String("reply")));
    pages.append(root->value(QLatin1String("_default")));
    if (!root->contains(QLatin1String("_variants")) && !root->contains(QLatin1String("_default")))
        pages.append(*root);  // a list of one page
    for (const QJsonValue& page : pages)
        for (const QJsonValue& row : page.toObject().value(QLatin1String(key)).toArray())
            rows.append(row);
    return rows;
}

std::optional<QJsonArray> searchOwn(const LoggedRequest& r, const std::optional<QJsonObject>& fixed,
                                    const std::function<QJsonArray()>& candidates, const char* idKey,
                                    const char* titleKey)
{
    // A variant written for this request takes precedence; nothing returned tells the caller to
    // serve the fixture.
    if (fixed && hasMatchingVariant(*fixed, r))
        return std::nullopt;  // a page written for these words
    const QStringList words = field(r, "search").split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString time = field(r, "time");
    // Only the first page carries results. A later "time" cursor skips every row, giving an empty
    // list.
    const bool firstPage = time.isEmpty() || time == QLatin1String("0");
    auto matches = [&words](const QString& text) {
        for (const QString& w : words)
            if (!text.contains(w, Qt::CaseInsensitive))
                return false;
        // A search with no words matches nothing.
        return !words.isEmpty();
    };
    std::set<QString> seen;
    std::vector<QJsonObject> found;
    for (const QJsonValue& v : candidates()) {
        const QJsonObject row = v.toObject();
        const QString id = row.value(QLatin1String(idKey)).toString();
        // Rows without an id, or repeating an id already seen, are skipped; the first occurrence
        // is kept.
        if (id.isEmpty() || !seen.insert(id).second || !firstPage)
            continue;
        if (matches(row.value(QLatin1String(titleKey)).toString()))
            found.push_back(row);
    }
    // Newest "created" first. Being stable, it keeps candidate order among equal stamps, and a
    // non-numeric stamp sorts as 0.
    std::stable_sort(found.begin(), found.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QLatin1String("created")).toString().toLongLong() >
               b.value(QLatin1String("created")).toString().toLongLong();
    });
    QJsonArray list;
    for (const QJsonObject& row : found)
        list.append(row);
    return list;
}

}  // namespace sandbox
