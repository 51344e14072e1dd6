#pragma once
// A plain HTTP client for the messaging engine (the session manager speaks JSON only):
// any method, headers and raw body, a time-out, no cache, the reply's status, headers
// and body (in memory or written to a file as it arrives), upload and download
// progress, and the completion on an executor the caller picks. Transfers run on one
// network thread of their own, so callers on any thread may start them. Certificates
// get the system's default checks; nothing is ignored. Bodies come as sent (no coding is
// asked for unless the caller names one). A body is whole only when its framing says so
// (its declared length reached, or its last chunk read): one cut short in any way fails as
// a transport error, whatever the order the close and the last bytes came in. The bytes
// are carried by libcurl, which reads the framing itself.
//
//   pf::HTTPRequest req;  req.method = "POST";  req.url = url;  req.body = body;
//   req.headers = {{"User-Agent", "Zuvonet"}};  req.timeoutMs = 10000;
//   auto task = pf::HTTPClient::send(req, queue.executor(), [](const pf::HTTPResponse& r) { ... });
//   task->cancel();  // from any thread: afterwards no callback of it runs

#include "platform/foundation/Executor.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pf {

using HTTPHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HTTPRequest {
    QByteArray method = "GET";
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;
    // No byte transferred for this long ends the request (HTTPResponse::TimedOut); 0: never.
    int timeoutMs = 60000;
    // When set, the body goes to this file (replaced) instead of memory.
    QString downloadPath;
    // A body longer than this (or declared so) ends the request (HTTPResponse::TooLarge);
    // -1: no bound.
    qint64 maxBodyBytes = -1;
    // Redirects are followed (never from https to http); else a redirect is the reply.
    bool followRedirects = false;
};

struct HTTPResponse {
    enum Outcome {
        Completed,  // a reply came: look at statusCode
        Transport,  // no whole reply: refused, reset, body cut short, name lookup, TLS check failed...
        TimedOut,
        TooLarge,   // the body passed maxBodyBytes; what came is dropped
        FileError,  // the download file could not be written
    };
    Outcome outcome = Transport;
    int statusCode = 0;    // HTTP status when a reply came, or when it came before a failure
    HTTPHeaders headers;   // reply headers as received (also before a failure)
    QByteArray body;       // the body when kept in memory; empty unless Completed
    QString filePath;      // the written file when downloading to a file
    int networkError = 0;  // QNetworkReply::NetworkError's code for a failed transfer, else 0
    QString errorText;

    bool hasReply() const { return outcome == Completed; }
    bool isSuccess() const { return hasReply() && statusCode >= 200 && statusCode < 300; }
    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

struct HTTPCallbacks {
    // Once, when the reply's status and headers arrived (before its body).
    std::function<void(int statusCode, const HTTPHeaders& headers)> response;
    std::function<void(qint64 sent, qint64 total)> uploadProgress;  // total -1 when unknown
    std::function<void(qint64 received, qint64 total)> downloadProgress;
    // Each chunk as it arrives (besides being kept in memory or written to the file).
    std::function<void(const QByteArray& chunk)> data;
    std::function<void(const HTTPResponse& response)> completion;  // exactly once unless cancelled
};

class HTTPClientTask : public std::enable_shared_from_this<HTTPClientTask> {
public:
    // From any thread. After it returns no callback of this request runs; one that is
    // running on another thread is waited for. Inside a callback it stops the rest.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

private:
    friend class HTTPClient;
    friend struct HTTPClientTransfer;
    friend class HTTPClientThread;
    // Runs `fn` on the completion executor unless cancelled by then.
    void deliver(std::function<void()> fn);

    ExecutorPtr executor_;
    std::recursive_mutex runMutex_;
    std::atomic<bool> cancelled_{false};
    std::mutex abortMutex_;
    std::function<void()> abort_;  // set while the transfer runs
};

using HTTPClientTaskPtr = std::shared_ptr<HTTPClientTask>;

class HTTPClient {
public:
    // Starts `request`; callbacks run on `on`. Returns at once.
    static HTTPClientTaskPtr send(const HTTPRequest& request, ExecutorPtr on, HTTPCallbacks callbacks);
    static HTTPClientTaskPtr send(const HTTPRequest& request, ExecutorPtr on,
                                  std::function<void(const HTTPResponse&)> completion);
    // Closes the connections kept open for later requests, now or, while transfers run,
    // when the last of them ends (tests: a loopback server then stops at once).
    static void closeIdleConnections();
};

}  // namespace pf
