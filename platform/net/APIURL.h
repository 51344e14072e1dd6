#pragma once
// Building the service addresses. Every value is percent-encoded as UTF-8 (Chinese
// text, "&", "=", "+" and spaces included), so no value can change the query's shape.

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace pf {

using QueryItems = QList<QPair<QString, QString>>;

// "k1=v1&k2=v2" with keys and values percent-encoded (unreserved characters kept).
QString percentEncodedQuery(const QueryItems& items);

// <main API host>index.php?app=wap&mod=<module>&act=<action>[&more...]
QUrl mainApiURL(const QString& module, const QString& action, const QueryItems& more = {});
// <price host>index.php/Jk/<action>[?more...]; `action` must be one path segment.
QUrl priceURL(const QString& action, const QueryItems& more = {});
// <variety finder host>think1/index.php?app=wap&mod=<module>&act=<action>[&more...]
QUrl seedsURL(const QString& module, const QString& action, const QueryItems& more = {});
// <store lookup host>lookup?id=<the app's store id>
QUrl appStoreLookupURL();
// <base> + relative path (a trusted constant) + optional query.
QUrl hostURL(const QString& baseUrl, const QString& path, const QueryItems& query = {});

}  // namespace pf
