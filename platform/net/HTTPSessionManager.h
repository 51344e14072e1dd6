#pragma once
// The HTTP session manager each screen owns: GET/POST of a full address with an
// optional JSON body, JSON replies, multipart uploads, cancel-all. Use it from the main
// thread; completions arrive on the main queue. Success gives the parsed JSON value;
// every failure (transport, HTTP status, a body empty, cut short or refused,
// unacceptable content type, unparsable body) gives an HTTPError, never a crash. After
// cancelAllOperations() (or the manager's destruction) no completion of its earlier
// requests runs. A completion acts for whom the code that started the request acted for
// (pf::ActingFor): a reply to a screen's request goes with that screen. No array of a
// reply is read past kMaxArrayElements elements: the rest is dropped unread, so a reply
// of a million rows costs a scan of its bytes, never a million rows parsed. A large reply
// is scanned and parsed on a worker thread, so that the main thread only hands the value
// over; the request runs (and can be cancelled) until then. A success callback that also
// takes a `const pf::ReplyInfo&` learns whether that happened (`cut`), so a list can say so.
//
//   // member: std::shared_ptr<pf::HTTPSessionManager> manager_;  (built on first use)
//   manager_->POST(pf::mainApiURL("Public", "changeSexjk"), {{"uid", uid}, {"sex", sex}},
//       [this](const QJsonValue& reply) {
//           if (reply.toObject().value("message").toString() == "ok") ...
//       },
//       [](const pf::HTTPError&) { /* most screens end silently */ });
//   // in the screen's destructor: manager_->cancelAllOperations() (or just drop it)

#include "platform/net/HTTPClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace pf {

struct HTTPError {
    enum class Kind {
        Transport,    // no HTTP reply: refused, reset, time-out, DNS...
        HTTPStatus,   // a reply outside 200..299
        ContentType,  // a body labelled with a type the manager does not accept
        Parse,        // an accepted body that is not JSON
        Body,         // a 2xx reply whose body did not come whole: empty, cut short of what
                      // its framing said (see pf::HTTPClient), in a coding not asked for ("gzip"
                      // and "deflate" are), or not inflating whole
    };
    Kind kind = Kind::Transport;
    int statusCode = 0;     // HTTP status when a reply came, else 0
    QString contentType;    // the reply's media type, lower case, without parameters
    QByteArray body;        // the reply body as received
    QString message;        // readable detail for debug output
    bool timedOut = false;  // the manager's deadline passed with no reply
};

// What the manager knows of a successful reply besides its value.
struct ReplyInfo {
    // Some array of the reply had more than HTTPSessionManager::kMaxArrayElements
    // elements: the value holds only the first ones of it.
    bool cut = false;
};

namespace detail {
template <class F> constexpr bool isFunction = false;
template <class R, class... A> constexpr bool isFunction<std::function<R(A...)>> = true;
}  // namespace detail

// A success callback: one taking the value alone, or the value and its ReplyInfo.
class ReplySuccess {
public:
    ReplySuccess() = default;
    ReplySuccess(std::nullptr_t) { }
    template <class F>
    requires std::is_invocable_v<F&, const QJsonValue&, const ReplyInfo&> ReplySuccess(F f) : fn_(std::move(f)) { }
    template <class F>
    requires(!std::is_invocable_v<F&, const QJsonValue&, const ReplyInfo&> &&
             std::is_invocable_v<F&, const QJsonValue&>) ReplySuccess(F f)
    {
        // An empty function or null pointer stays an empty callback.
        if constexpr (std::is_pointer_v<F> || detail::isFunction<F>) {
            if (!f)
                return;
        }
        fn_ = [f = std::move(f)](const QJsonValue& v, const ReplyInfo&) mutable { std::invoke(f, v); };
    }

    explicit operator bool() const { return bool(fn_); }
    void operator()(const QJsonValue& value, const ReplyInfo& info = {}) const { fn_(value, info); }

private:
    std::function<void(const QJsonValue&, const ReplyInfo&)> fn_;
};

class HTTPSessionManager;
class Timer;
struct ReadReply;
struct ReplyOutcome;

// Parts of a multipart form body.
class MultipartFormData {
public:
    void appendPartWithFileData(const QByteArray& data, const QString& name, const QString& fileName,
                                const QString& mimeType);
    void appendPartWithFormData(const QByteArray& data, const QString& name);

    struct Part {
        QString name;
        QString fileName;  // empty for a plain field
        QString mimeType;
        QByteArray data;
    };
    const std::vector<Part>& parts() const { return parts_; }

private:
    std::vector<Part> parts_;
};

// One running request. Cancel it alone (main thread), or all of a manager's at once.
// After cancel() neither of its callbacks runs.
class HTTPTask {
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }

private:
    friend class HTTPSessionManager;
    void endRun();  // finished: the manager lets it go
    HTTPSessionManager* owner_ = nullptr;
    HTTPClientTaskPtr transfer_;
    ReplySuccess success_;
    std::function<void(const HTTPError&)> failure_;
    std::shared_ptr<Timer> deadline_;
    QString sessionToken_;  // the session token the request carried, if any
    bool cancelled_ = false;
    bool finished_ = false;
};

using HTTPTaskPtr = std::shared_ptr<HTTPTask>;

class HTTPSessionManager {
public:
    using Success = ReplySuccess;
    using Failure = std::function<void(const HTTPError& error)>;
    using ConstructingBody = std::function<void(MultipartFormData& formData)>;

    // Past any list a screen shows (a page is tens of rows, the longest option lists
    // thousands): a reply's arrays keep this many elements at most.
    static constexpr qsizetype kMaxArrayElements = 10000;

    // A new manager (the platform's class method of the same name).
    static std::shared_ptr<HTTPSessionManager> manager();
    HTTPSessionManager();
    ~HTTPSessionManager();  // cancels everything still running
    HTTPSessionManager(const HTTPSessionManager&) = delete;
    HTTPSessionManager& operator=(const HTTPSessionManager&) = delete;

    // Default: "application/json", "text/json", "text/javascript", "text/html".
    void setAcceptableContentTypes(const QSet<QString>& types);
    QSet<QString> acceptableContentTypes() const { return acceptable_; }
    // Transfer time-out per request, default 60 s; 0 disables it.
    void setTimeoutInterval(int ms) { timeoutMs_ = ms; }
    int timeoutInterval() const { return timeoutMs_; }
    // A whole-request deadline on pf::Clock, for requests started from now on: a
    // request still unanswered then is cancelled and fails as a Transport error with
    // timedOut set. 0 (the default) sets none.
    void setDeadline(int ms) { deadlineMs_ = ms; }
    int deadline() const { return deadlineMs_; }

    // GET: `parameters` (may be empty) are added to the address's query.
    HTTPTaskPtr GET(const QUrl& url, const QJsonObject& parameters, Success success, Failure failure);
    // POST: a non-empty `parameters` is sent as a JSON body; an empty one sends no body.
    HTTPTaskPtr POST(const QUrl& url, const QJsonObject& parameters, Success success, Failure failure);
    // POST of a multipart form: each parameter becomes a text field, then the parts
    // added by `constructingBody`.
    HTTPTaskPtr POST(const QUrl& url, const QJsonObject& parameters, ConstructingBody constructingBody, Success success,
                     Failure failure);

    // The platform's operation-queue cancel: no completion of any earlier request runs.
    void cancelAllOperations();
    int runningTaskCount() const { return static_cast<int>(tasks_.size()); }
    // Over every manager (main thread): requests started so far, and those still running,
    // whose completion has neither returned nor been cancelled. Tests wait on these to
    // know a reply was handled, or that no request went out.
    static int startedTaskTotal();
    static int runningTaskTotal();

    // The signed-in user's service token: every request to the main API ("index.php" on
    // its host) carries it as "token", unless the request names a token itself. Set once
    // by the account; an empty value adds nothing. A server that does not know the
    // parameter ignores it; pages and links built from the same address never carry it.
    static void setSessionToken(std::function<QString()> source);
    // `url` as it is sent: with the session token when it goes to the main API.
    static QUrl withSessionToken(const QUrl& url);
    // Runs (main thread) when the main API answers 401 to a request that carried the
    // session token: the service no longer knows that token (revoked, expired). After the
    // request's own failure, with the token it carried. Empty: none.
    static void setSessionTokenRefused(std::function<void(const QString& token)> observer);

    // Tests: runs on the main thread as each reply arrives, before its value is read (a
    // large one's on a worker). Empty: none.
    static void setArrivalObserver(std::function<void()> observer);

    // Closes the idle connections every manager keeps open (tests: a loopback server
    // then stops without waiting for a connection that will never carry a request).
    static void closeIdleConnections();

    // Media type of a Content-Type header value: lower case, parameters dropped.
    static QString mediaType(const QByteArray& contentTypeHeader);

private:
    HTTPTaskPtr start(const HTTPRequest& request, Success success, Failure failure);
    ReplyOutcome outcomeOf(const HTTPResponse& response, const QString& path) const;
    void finished(const HTTPTaskPtr& task, const HTTPResponse& response, const QString& path);
    // A large reply read on a worker, then completed on the main thread.
    static void readLarge(const HTTPTaskPtr& task, std::shared_ptr<ReplyOutcome> out);
    static void readNextLarge();
    static void complete(const HTTPTaskPtr& task, const ReplyOutcome& out, const ReadReply* read);
    void forget(HTTPTask* task);
    friend class HTTPTask;

    QSet<QString> acceptable_;
    int timeoutMs_ = 60000;
    int deadlineMs_ = 0;
    std::vector<HTTPTaskPtr> tasks_;
};

}  // namespace pf
