#pragma once
// The navigation request: one POST of "token=<escaped token>&v=<version>" to the
// navigation address, answered with XML. A good answer is stored in the navigation
// cache. Runs on the navigation thread and returns at once; the callbacks run there.
//
// Failures: 30004 transfer failed (refused, time-out, TLS check), 30007 HTTP status
// other than 200 (or over 499), 30008 an answer without a usable server
// ("navi data error", "no server info found"), 31004 HTTP 401 with answer code 403 or
// 403 with 401. Certificates of an https address are checked; the answer is bounded.

#include "platform/net/HTTPClient.h"

#include <QString>
#include <QUrl>

#include <functional>

class ZVNaviDataManager;

class ZVNaviThread {
public:
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    using Success = std::function<void(bool serverChanged)>;
    using Failure = std::function<void(int code, const QString& description)>;

    static pf::HTTPClientTaskPtr requestNavi(const QUrl& url, const QString& appKey, const QString& token,
                                             const QString& version, double timeoutSeconds, Success success,
                                             Failure failure);
    // The same, storing into `cache` (tests).
    static pf::HTTPClientTaskPtr requestNavi(const QUrl& url, const QString& appKey, const QString& token,
                                             const QString& version, double timeoutSeconds, Success success,
                                             Failure failure, ZVNaviDataManager& cache);

    // "navi.xml" on the "navigation" host of the settings file.
    static QUrl defaultURL();
    // "token=...&v=..." with the token's reserved characters escaped.
    static QByteArray requestBody(const QString& token, const QString& version);
    // The navigation thread's executor.
    static pf::ExecutorPtr networkThread();
};
