#pragma once
// Posts the gzipped engine log as one multipart form part "fileLog" to the log server,
// with the application key and the user's token in headers (each left out when empty).

#include "platform/net/HTTPClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace pf {
class UserDefaults;
}

class ZVLogUploader {
public:
    static constexpr int kTimeoutMs = 60000;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    ZVLogUploader();  // draws a 32-character boundary

    const QString& randomBoundary() const { return randomBoundary_; }

    // Completion on `on` with the server's reply or the transfer's failure.
    pf::HTTPClientTaskPtr uploadFileWithURL(const QUrl& url, const QByteArray& data, const QString& appKey,
                                            const QString& token, pf::ExecutorPtr on,
                                            std::function<void(const pf::HTTPResponse&)> completion) const;

    // The multipart request of one upload.
    pf::HTTPRequest request(const QUrl& url, const QByteArray& data, const QString& appKey, const QString& token,
                            const QString& fileName) const;
    QByteArray getStartString(const QString& fileName) const;
    QByteArray getEndString() const;
    // `count` characters drawn from letters and digits.
    static QString getRandomString(int count);
    // "<device token or 22 random characters>_<ms since 1970>.gzip".
    static QString fileName(pf::UserDefaults& settings);

private:
    QString randomBoundary_;
};
