/*
 * Compares the bytes a finished reply delivered with its Content-Length header, after ruling out
 * replies that carry no body by method or status, and returns a message only when fewer bytes
 * arrived.
 */
#include "platform/net/ReplyBody.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace pf {

QString bodyCutShort(const QNetworkReply& reply, qint64 bodyBytes)
{
    // These carry no body whatever length they name.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    // A HEAD sent as a custom verb counts as HEAD too.
    const bool head = reply.operation() == QNetworkAccessManager::HeadOperation ||
                      (reply.operation() == QNetworkAccessManager::CustomOperation &&
                       reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray() == "HEAD");
    if (head || (code >= 100 && code < 200) || code == 204 || code == 304)
        return {};
    const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
    // No declared length, or at least that many bytes (500 of 500), counts as whole.
    if (!declared.isValid() || bodyBytes >= declared.toLongLong())
        return {};
    return QStringLiteral("reply body cut short: %1 of %2 bytes").arg(bodyBytes).arg(declared.toLongLong());
}

}  // namespace pf
