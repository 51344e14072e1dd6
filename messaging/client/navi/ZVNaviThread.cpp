/*
 * Builds and sends the navigation POST and turns the HTTP result into exactly one of the success
 * or failure callbacks. requestNavi assembles the request from requestBody and the app key header
 * and hands it to pf::HTTPClient with the navigation thread's executor. The completion lambda
 * sorts the response in a fixed order: oversize body, transfer failure or status over 499, a 200
 * with a usable "cmp" server (stored through the cache's saveNavi), any other 200, the 401/403
 * pair, then everything else.
 */
#include "messaging/client/navi/ZVNaviThread.h"

#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/SerialQueue.h"

pf::ExecutorPtr ZVNaviThread::networkThread()
{
    // Created on first use and never deleted; every request hands its completion to this same
    // executor.
    static pf::SerialQueue* queue = new pf::SerialQueue("cn.zuvonet.naviThread");
    return queue->executor();
}

// Plain concatenation, so the configured host needs its trailing '/': "nav/" gives "nav/navi.xml".
QUrl ZVNaviThread::defaultURL() { return QUrl(pf::Config::shared().navigationHost() + QStringLiteral("navi.xml")); }

QByteArray ZVNaviThread::requestBody(const QString& token, const QString& version)
{
    // Everything but letters, digits and "-._~" is escaped, "+" and "/" included.
    return "token=" + QUrl::toPercentEncoding(token) + "&v=" + version.toUtf8();
}

pf::HTTPClientTaskPtr ZVNaviThread::requestNavi(const QUrl& url, const QString& appKey, const QString& token,
                                                const QString& version, double timeoutSeconds, Success success,
                                                Failure failure)
{
    // Stores into the shared manager.
    return requestNavi(url, appKey, token, version, timeoutSeconds, std::move(success), std::move(failure),
                       ZVNaviDataManager::sharedInstance());
}

pf::HTTPClientTaskPtr ZVNaviThread::requestNavi(const QUrl& url, const QString& appKey, const QString& token,
                                                const QString& version, double timeoutSeconds, Success success,
                                                Failure failure, ZVNaviDataManager& cache)
{
    pf::HTTPRequest req;
    req.method = "POST";
    req.url = url;
    req.body = requestBody(token, version);
    req.headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", "Zuvonet"}, {"appId", appKey.toUtf8()}};
    // Seconds become whole milliseconds by truncation, e.g. 2.5 gives 2500.
    req.timeoutMs = int(timeoutSeconds * 1000);
    // A larger body comes back with the TooLarge outcome, which the handler checks first.
    req.maxBodyBytes = kMaxAnswerBytes;

    // Skips a null Failure, so each branch below can call fail without checking.
    auto fail = [failure](int code, const QString& text) {
        if (failure)
            failure(code, text);
    };
    // Everything else is copied into the lambda, but cache is held by reference, so it must
    // outlive the task.
    return pf::HTTPClient::send(req, networkThread(), [=, &cache](const pf::HTTPResponse& r) {
        if (r.outcome == pf::HTTPResponse::TooLarge) {
            zvLog(QStringLiteral("navi content error: answer over %1 bytes").arg(kMaxAnswerBytes), 6, true);
            fail(30008, QStringLiteral("navi data error"));
            return;
        }
        if (!r.hasReply() || r.statusCode > 499) {
            if (!r.hasReply())
                zvLog(QStringLiteral("NSURLConnection error:%1,%2").arg(r.networkError).arg(r.errorText), 6, true);
            zvLog(QStringLiteral("navi respone code: %1").arg(r.statusCode), 6, true);
            // No reply gives 30004; a reply with a status over 499 gives 30007.
            fail(r.hasReply() ? 30007 : 30004, QString());
            return;
        }
        zvLog(QStringLiteral("navi response code:%1").arg(r.statusCode), 2, true);
        const QString text = QString::fromUtf8(r.body);
        // The body is parsed for every status, because the 401/403 branch below needs its
        // responseCode.
        const auto navi = ZVNaviDataInfo::decodeWithXmlString(text);
        if (r.statusCode == 200 && navi->isSuccess) {
            // E.g. "h:80" is accepted, while "h" is refused with 30008 and the stored answer is
            // left as it was.
            if (navi->server.split(QLatin1Char(':')).size() != 2) {
                zvLog(QStringLiteral("navi content error: %1").arg(text), 6, true);
                fail(30008, QStringLiteral("no server info found"));
                return;
            }
            const bool changed = cache.saveNavi(text, navi, appKey, token);
            if (success)
                success(changed);
            return;
        }
        if (r.statusCode == 200) {
            zvLog(QStringLiteral("navi content error: %1").arg(text), 6, true);
            fail(30008, QStringLiteral("navi data error"));
            return;
        }
        // Only the crossed pairs give 31004; a 401 whose answer code is also 401 falls through to
        // 30007.
        if ((r.statusCode == 401 && navi->responseCode == 403) || (r.statusCode == 403 && navi->responseCode == 401)) {
            fail(31004, QString());
            return;
        }
        zvLog(QStringLiteral("navi content code %1, error: %2").arg(r.statusCode).arg(text), 6, true);
        fail(30007, QString());
    });
}
