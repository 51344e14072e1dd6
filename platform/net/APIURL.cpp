/*
 * Builds the request addresses for the app's services. Each builder adds its fixed query items,
 * and hostURL joins the base, the path and the query. Every key and value passes through
 * percentEncodedQuery, so reserved characters stay data. Hosts and the store id come from Config.
 */
#include "platform/net/APIURL.h"

#include "platform/foundation/Config.h"

#include <QByteArray>

namespace pf {

QString percentEncodedQuery(const QueryItems& items)
{
    QByteArray out;
    // Items keep their order and duplicates are kept; an empty list gives an empty string.
    for (const auto& [k, v] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(k);
        out += '=';
        out += QUrl::toPercentEncoding(v);
    }
    return QString::fromLatin1(out);
}

QUrl hostURL(const QString& baseUrl, const QString& path, const QueryItems& query)
{
    QString base = baseUrl;
    if (!base.endsWith('/'))
        base += '/';
    QString s = base + path;
    if (!query.isEmpty())
        s += '?' + percentEncodedQuery(query);
    // Strict: the text is already encoded and must be taken as it stands.
    return QUrl(s, QUrl::StrictMode);
}

QUrl mainApiURL(const QString& module, const QString& action, const QueryItems& more)
{
    QueryItems q{{"app", "wap"}, {"mod", module}, {"act", action}};
    // Extra items follow app, mod and act, so a key that repeats one of these appears twice in the
    // query.
    q += more;
    return hostURL(Config::shared().mainApiHost(), "index.php", q);
}

QUrl seedsURL(const QString& module, const QString& action, const QueryItems& more)
{
    QueryItems q{{"app", "wap"}, {"mod", module}, {"act", action}};
    q += more;
    return hostURL(Config::shared().seedsHost(), "think1/index.php", q);
}

QUrl appStoreLookupURL()
{
    return hostURL(Config::shared().appStoreHost(), "lookup", {{"id", Config::shared().key(Config::kAppStoreId)}});
}

QUrl priceURL(const QString& action, const QueryItems& more)
{
    // Encoding the action turns any "/" into "%2F", which keeps it a single path segment.
    QString segment = QString::fromLatin1(QUrl::toPercentEncoding(action));
    return hostURL(Config::shared().priceHost(), "index.php/Jk/" + segment, more);
}

}  // namespace pf
