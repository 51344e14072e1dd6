#pragma once
// A loopback HTTP server with scripted replies, standing in for the main API
// ("index.php?app=wap&mod=..&act=.."), the price host ("index.php/Jk/<action>") and the
// upload host. Every request is logged for assertions.
//
// Serves one request per connection (no keep-alive) so stop() never waits on idle
// connections. start() returns once the port is listening.
//
// This file needs only Qt Core and cpp-httplib (no GoogleTest), so the local sandbox
// program can compile it too and serve its fixture files through setFallback().

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace farmlink::test {

// What the server answers.
struct StubReply {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body = R"({"message":"ok"})";
    // Held this long before answering (cut short by stop()).
    int delayMs = 0;
    // Sends the status line and headers promising a body, then closes the connection:
    // the client sees a body cut short.
    bool dropConnection = false;
    // Extra reply headers. With a Content-Encoding among them the body goes out as given.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent in chunks, without a Content-Length.
    bool chunked = false;
    // Chunked: only this many bytes of the body go out, then the connection closes
    // before the last (empty) chunk; -1 sends it all.
    qsizetype chunkedCutAfter = -1;
    // Not chunked: the whole body's length is declared, only this many bytes of it go
    // out, then the connection closes; -1 sends it all.
    qsizetype lengthCutAfter = -1;

    // A JSON reply, labelled "text/html" as the service labels them unless told otherwise.
    static StubReply json(const QJsonValue& v, int status = 200,
                          const QByteArray& contentType = "text/html; charset=utf-8");
    static StubReply raw(const QByteArray& body, const QByteArray& contentType, int status = 200);
    static StubReply dropped();
    // A chunked reply of `body` cut after `sentBytes` of it (0: right after the headers).
    static StubReply chunkedCut(const QByteArray& body, qsizetype sentBytes);
    // A reply declaring the length of `body` that closes after `sentBytes` of it.
    static StubReply lengthCut(const QByteArray& body, const QByteArray& contentType, qsizetype sentBytes);
    StubReply withDelay(int ms) const
    {
        StubReply r = *this;
        r.delayMs = ms;
        return r;
    }
};

// A request that fails, of each kind a screen must tell its user about: an error
// status, a reply that is not JSON, a dropped connection, and the server gone
// (nothing on its port; `live` is what it answers once it is back).
struct FailureKind {
    const char* name;
    StubReply reply;
    bool serverDown;
};
std::vector<FailureKind> failureKinds(const StubReply& live);
// The same, and the replies a list cannot read: an empty 200, an array, a number and an
// empty object. A list tells of each as it tells of a failed request.
std::vector<FailureKind> listFailureKinds(const StubReply& live);

// A list reply of `rows` rows {"id":"N"} under `key` beside the members of `rest`,
// written as text as a server sends it (a million rows: about 16 MB).
StubReply hugeListReply(const QString& key, int rows = 1000000, const QJsonObject& rest = {});

struct FormPart {
    QString name;
    QString fileName;
    QString contentType;
    QByteArray content;
};

struct LoggedRequest {
    QString method;                             // "GET", "POST"
    QString path;                               // decoded, e.g. "/index.php"
    QByteArray rawQuery;                        // as sent, still percent-encoded
    QList<QPair<QString, QString>> queryItems;  // decoded, in order
    QString contentType;                        // the request's Content-Type header
    QByteArray body;
    QJsonValue json;                         // the body parsed as JSON, else undefined
    std::vector<FormPart> parts;             // multipart form parts
    QList<QPair<QString, QString>> headers;  // request headers as received

    QString header(const QString& name) const;  // first of that name (any case), or null

    QString queryValue(const QString& key) const;  // first value, or null QString
    bool hasQueryItem(const QString& key) const;
    QString module() const { return queryValue("mod"); }
    QString action() const { return queryValue("act"); }
    const FormPart* part(const QString& name) const;
};

class FakeApiServer {
public:
    FakeApiServer();
    ~FakeApiServer();
    FakeApiServer(const FakeApiServer&) = delete;
    FakeApiServer& operator=(const FakeApiServer&) = delete;

    // Listens on `host`:`port` (0 = a free port) and returns once it accepts
    // connections. False when the port could not be bound. stop() may follow at once.
    bool start(const QString& host = "127.0.0.1", int port = 0);
    // Stops serving; delayed replies are cut short. Idempotent.
    void stop();
    // Started and not stopped since.
    bool isRunning() const;
    int port() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;

    // ---- scripting (thread-safe). Lookup order for a request: the queued one-shot
    // replies of its route, its standing reply, the fallback, the default reply.
    // A route is the main API's module + action, or any other path ("/index.php/Jk/x").
    void setReply(const QString& module, const QString& action, const StubReply& reply);
    void queueReply(const QString& module, const QString& action, const StubReply& reply);
    void setPathReply(const QString& path, const StubReply& reply);
    void queuePathReply(const QString& path, const StubReply& reply);
    void setDefaultReply(const StubReply& reply);
    // Answers requests no scripted reply matched; nothing lets the default answer.
    void setFallback(std::function<std::optional<StubReply>(const LoggedRequest&)> fallback);
    void clearReplies();
    // Limits of a service people use (the sandbox sets them; tests of the app need
    // none). Call before start(). A body declared over `bytes` is refused with 413 from
    // its Content-Length, before it is read; a chunked body, or a POST, PUT, PATCH or
    // DELETE with no Content-Length at all, with 411.
    void setMaxBodyBytes(size_t bytes);
    // A connection whose request has not come in whole within `ms` is closed, however
    // slowly it keeps sending: a slow client holds a worker that long at most. The time
    // a reply is held or delayed does not count.
    void setRequestDeadline(int ms);
    // Connections closed by the deadline so far.
    int deadlineCuts() const;
    // While held, requests are logged but not answered until releaseReplies() or stop():
    // a test can look at a screen's busy state without racing a loopback reply.
    void holdReplies();
    void releaseReplies();

    // ---- log (thread-safe)
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requestsFor(const QString& module, const QString& action) const;
    std::vector<LoggedRequest> requestsForPath(const QString& path) const;
    std::optional<LoggedRequest> lastRequest() const;
    int requestCount() const;
    void clearLog();
    // Blocks until at least `n` requests were logged (counted from the start or the
    // last clearLog) or `timeoutMs` passed. For clients on other threads; a client on
    // the main queue needs pf::runMainQueueUntil instead.
    bool waitForRequestCount(int n, int timeoutMs = 30000) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace farmlink::test
