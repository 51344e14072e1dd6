/*
 * Builds and sends a one-part multipart/form-data POST that carries the log bytes in the field
 * fileLog. Each uploader draws a 32-character random boundary when it is constructed and uses it
 * both in the Content-Type header and in the start and end delimiters. The file name is built anew
 * for each send from the stored device token and the current time.
 */
#include "messaging/client/log/ZVLogUploader.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <QRandomGenerator>

namespace {
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
}

ZVLogUploader::ZVLogUploader() : randomBoundary_(getRandomString(32)) { }

QString ZVLogUploader::getRandomString(int count)
{
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return s;
}

QString ZVLogUploader::fileName(pf::UserDefaults& settings)
{
    QString device = settings.stringForKey(QStringLiteral("zvDeviceToken"));
    // Without a stored token, a random 22-character name is used, so two such uploads get
    // unrelated names.
    if (device.isEmpty())
        device = getRandomString(22);
    // The token becomes part of a file name on the server: keep it to one plain name.
    device.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('"'), QLatin1Char('_'));
    const qint64 ms = pf::Clock::shared().currentMSecsSinceEpoch();
    // Example: token "abc" at 1234 ms gives "abc_1234.gzip".
    return QStringLiteral("%1_%2.gzip").arg(device).arg(ms);
}

QByteArray ZVLogUploader::getStartString(const QString& fileName) const
{
    return "--" + randomBoundary_.toUtf8() + "\r\n" + "Content-Disposition: form-data; name=\"fileLog\"; filename=\"" +
           fileName.toUtf8() + "\"\r\n" + "Content-Type: application/octet-stream\r\n" + "\r\n";
}

// The body closes with CRLF CRLF and then the boundary followed by two dashes, which marks the
// last part.
QByteArray ZVLogUploader::getEndString() const { return "\r\n\r\n--" + randomBoundary_.toUtf8() + "--\r\n"; }

pf::HTTPRequest ZVLogUploader::request(const QUrl& url, const QByteArray& data, const QString& appKey,
                                       const QString& token, const QString& fileName) const
{
    pf::HTTPRequest req;
    req.method = "POST";
    req.url = url;
    req.timeoutMs = kTimeoutMs;
    req.maxBodyBytes = kMaxReplyBytes;
    // The key and token headers are left out when their values are empty rather than sent blank.
    if (!appKey.isEmpty())
        req.headers.append(qMakePair(QByteArray("ZV-App-Key"), appKey.toUtf8()));
    if (!token.isEmpty())
        req.headers.append(qMakePair(QByteArray("ZV-User-Token"), token.toUtf8()));
    req.headers.append(qMakePair(QByteArray("Accept-Encoding"), QByteArray("gzip")));
    req.headers.append(
        qMakePair(QByteArray("Content-Type"), "multipart/form-data; boundary=" + randomBoundary_.toUtf8()));
    // data goes between the two delimiters unchanged; the uploader adds no encoding of its own.
    req.body = getStartString(fileName) + data + getEndString();
    return req;
}

pf::HTTPClientTaskPtr ZVLogUploader::uploadFileWithURL(const QUrl& url, const QByteArray& data, const QString& appKey,
                                                       const QString& token, pf::ExecutorPtr on,
                                                       std::function<void(const pf::HTTPResponse&)> completion) const
{
    const QString name = fileName(pf::UserDefaults::standardUserDefaults());
    return pf::HTTPClient::send(request(url, data, appKey, token, name), std::move(on), std::move(completion));
}
