#include "platform/net/HTTPSessionManager.h"

#include "platform/foundation/ActingFor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/net/APIURL.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <optional>
#include <zlib.h>

namespace pf {

// What a finished reply comes to: a failure, or a body to read as JSON.
struct ReplyOutcome {
    HTTPError err;
    bool failed = true;
    QByteArray json;  // trimmed, when not failed
    QString path;
};

// A reply's JSON as read: its value, or why there is none.
struct ReadReply {
    std::optional<QJsonValue> value;
    bool cut = false;
    QString parseError;
};

namespace {

// AF-style form encoding of nested parameters: key=v, key[]=v, key[sub]=v.
void appendPairs(QList<QPair<QString, QString>>& out, const QString& key, const QJsonValue& v)
{
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            appendPairs(out, key + "[]", e);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            appendPairs(out, key + "[" + it.key() + "]", it.value());
    } else {
        out.append({key, json::toString(v)});
    }
}

QString queryFromParameters(const QJsonObject& parameters)
{
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        appendPairs(pairs, it.key(), it.value());
    QByteArray out;
    for (const auto& [k, v] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(k, "[]");
        out += '=';
        out += QUrl::toPercentEncoding(v);
    }
    return QString::fromLatin1(out);
}

QByteArray trimmedBody(const QByteArray& body)
{
    QByteArray b = body;
    if (b.startsWith("\xEF\xBB\xBF"))
        b = b.mid(3);  // some PHP hosts send a byte-order mark
    return b.trimmed();
}

// One bad byte in a title must not cost the whole page: the JSON reader refuses
// invalid UTF-8 outright, so such sequences become U+FFFD first.
QByteArray validUtf8(const QByteArray& body)
{
    if (body.isValidUtf8())
        return body;
    return QString::fromUtf8(body).toUtf8();
}

// The codings every request asks for, inflated here: a stream that never ends is no
// whole body.
constexpr char kAcceptEncoding[] = "gzip, deflate";
// Past this much output, a body inflating more than kInflateRatio-fold is refused.
constexpr qsizetype kInflateThreshold = 10 * 1024 * 1024;
constexpr qsizetype kInflateRatio = 40;

HTTPRequest requestFor(const QByteArray& method, const QUrl& url, int timeoutMs)
{
    HTTPRequest req;
    req.method = method;
    req.url = url;
    req.timeoutMs = timeoutMs;
    req.headers = {{"Accept-Encoding", kAcceptEncoding}};
    return req;
}

// A whole zlib stream (`windowBits` as zlib takes them), or nothing.
std::optional<QByteArray> inflateStream(const QByteArray& in, int windowBits)
{
    z_stream s{};
    if (inflateInit2(&s, windowBits) != Z_OK)
        return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    s.avail_in = static_cast<uInt>(in.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - s.avail_out));
        if (out.size() > kInflateThreshold && out.size() > kInflateRatio * in.size()) {
            rc = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END)
        return std::nullopt;  // cut short, corrupt or too large
    return out;
}

// The body without its content coding; nothing for a coding the manager did not ask
// for or a body that does not decode whole.
std::optional<QByteArray> decodedBody(const QByteArray& coding, const QByteArray& body)
{
    const QByteArray c = coding.trimmed().toLower();
    if (c.isEmpty() || c == "identity")
        return body;
    if (c == "gzip" || c == "x-gzip")
        return inflateStream(body, MAX_WBITS + 32);  // gzip, or zlib mislabelled
    if (c == "deflate") {
        // Meant as a zlib stream (gzip passes too); some servers send it bare.
        if (auto out = inflateStream(body, MAX_WBITS + 32))
            return out;
        return inflateStream(body, -MAX_WBITS);
    }
    return std::nullopt;
}

// The arrays kept to their bound, then parsed. Runs on any thread.
ReadReply readJson(const QByteArray& body, const QString& path)
{
    ReadReply out;
    const QByteArray bounded = json::boundArrays(body, HTTPSessionManager::kMaxArrayElements, &out.cut);
    if (out.cut)
        qDebug() << "reply to" << path << "read up to" << HTTPSessionManager::kMaxArrayElements << "elements an array";
    out.value = json::parse(validUtf8(bounded), &out.parseError);
    return out;
}

void deliver(const ReadReply& read, HTTPError err, const HTTPSessionManager::Success& success,
             const HTTPSessionManager::Failure& failure)
{
    if (!read.value) {
        err.kind = HTTPError::Kind::Parse;
        err.message = "reply is not JSON: " + read.parseError;
        if (failure)
            failure(err);
        return;
    }
    if (success)
        success(*read.value, ReplyInfo{read.cut});
}

// Past this size a reply's JSON is read off the main thread: a list of thousands of rows
// takes tens of milliseconds to cut and parse, which a person would feel as a stall.
constexpr qsizetype kReadOnWorkerBytes = 256 * 1024;

// The worker that reads large replies, one at a time in the order they came.
SerialQueue& replyReader()
{
    static SerialQueue* queue = new SerialQueue("pf.net.replies");  // lives with the process
    return *queue;
}

// Large replies waiting for the worker (main thread only). One is read at a time and
// handed over before the next is read, so two lists' replies never land in one turn
// of the event loop.
struct LargeRead {
    std::weak_ptr<HTTPTask> task;
    std::shared_ptr<ReplyOutcome> out;
};
std::deque<LargeRead> waitingReads;
bool readingLarge = false;

}  // namespace

// ---- MultipartFormData ------------------------------------------------------------

void MultipartFormData::appendPartWithFileData(const QByteArray& data, const QString& name, const QString& fileName,
                                               const QString& mimeType)
{
    parts_.push_back(Part{name, fileName, mimeType, data});
}

void MultipartFormData::appendPartWithFormData(const QByteArray& data, const QString& name)
{
    parts_.push_back(Part{name, {}, {}, data});
}

// ---- HTTPTask ---------------------------------------------------------------------

namespace {
int startedTasks = 0;
int runningTasks = 0;
}  // namespace

void HTTPTask::cancel()
{
    if (finished_ || cancelled_)
        return;
    cancelled_ = true;
    --runningTasks;
    if (deadline_)
        deadline_->cancel();
    deadline_ = nullptr;
    success_ = nullptr;
    failure_ = nullptr;
    if (transfer_)
        transfer_->cancel();
    transfer_ = nullptr;
    if (owner_)
        owner_->forget(this);
}

// ---- HTTPSessionManager -----------------------------------------------------------

std::shared_ptr<HTTPSessionManager> HTTPSessionManager::manager() { return std::make_shared<HTTPSessionManager>(); }

HTTPSessionManager::HTTPSessionManager()
    : acceptable_({"application/json", "text/json", "text/javascript", "text/html"})
{ }

HTTPSessionManager::~HTTPSessionManager() { cancelAllOperations(); }

void HTTPSessionManager::setAcceptableContentTypes(const QSet<QString>& types)
{
    acceptable_.clear();
    for (const QString& t : types)
        acceptable_.insert(t.trimmed().toLower());
}

namespace {
std::function<QString()>& sessionTokenSource()
{
    static std::function<QString()> source;
    return source;
}
}  // namespace

void HTTPSessionManager::setSessionToken(std::function<QString()> source) { sessionTokenSource() = std::move(source); }

QUrl HTTPSessionManager::withSessionToken(const QUrl& url)
{
    const QString token = sessionTokenSource() ? sessionTokenSource()() : QString();
    if (token.isEmpty())
        return url;
    const QUrl api = hostURL(Config::shared().mainApiHost(), QStringLiteral("index.php"));
    if (url.scheme() != api.scheme() || url.host() != api.host() || url.port(80) != api.port(80) ||
        url.path() != api.path())
        return url;
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return url;  // the request's own token, as its service names it
    QUrl u = url;
    const QString q = u.query(QUrl::FullyEncoded);
    const QString extra = QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    u.setQuery(q.isEmpty() ? extra : q + '&' + extra, QUrl::StrictMode);
    return u;
}

namespace {
std::function<void(const QString&)>& tokenRefusedObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

// The session token `url` carries to the main API, else nothing.
QString sessionTokenIn(const QUrl& url)
{
    const QString token = sessionTokenSource() ? sessionTokenSource()() : QString();
    if (token.isEmpty())
        return QString();
    const QUrl api = hostURL(Config::shared().mainApiHost(), QStringLiteral("index.php"));
    if (url.scheme() != api.scheme() || url.host() != api.host() || url.port(80) != api.port(80) ||
        url.path() != api.path())
        return QString();
    return QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == token ? token : QString();
}
}  // namespace

void HTTPSessionManager::setSessionTokenRefused(std::function<void(const QString&)> observer)
{
    tokenRefusedObserver() = std::move(observer);
}

namespace {
std::function<void()>& arrivalObserver()
{
    static std::function<void()> observer;
    return observer;
}
}  // namespace

void HTTPSessionManager::setArrivalObserver(std::function<void()> observer) { arrivalObserver() = std::move(observer); }

void HTTPSessionManager::closeIdleConnections() { HTTPClient::closeIdleConnections(); }

QString HTTPSessionManager::mediaType(const QByteArray& header)
{
    QByteArray t = header;
    int semi = t.indexOf(';');
    if (semi >= 0)
        t.truncate(semi);
    return QString::fromLatin1(t.trimmed()).toLower();
}

HTTPTaskPtr HTTPSessionManager::GET(const QUrl& url, const QJsonObject& parameters, Success success, Failure failure)
{
    QUrl u = url;
    if (!parameters.isEmpty()) {
        QString q = u.query(QUrl::FullyEncoded);
        QString extra = queryFromParameters(parameters);
        u.setQuery(q.isEmpty() ? extra : q + "&" + extra, QUrl::StrictMode);
    }
    return start(requestFor("GET", withSessionToken(u), timeoutMs_), std::move(success), std::move(failure));
}

HTTPTaskPtr HTTPSessionManager::POST(const QUrl& url, const QJsonObject& parameters, Success success, Failure failure)
{
    HTTPRequest req = requestFor("POST", withSessionToken(url), timeoutMs_);
    if (!parameters.isEmpty()) {
        req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        req.body = QJsonDocument(parameters).toJson(QJsonDocument::Compact);
    } else {
        // No body; say so plainly rather than leave the type to a default.
        req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    }
    return start(req, std::move(success), std::move(failure));
}

HTTPTaskPtr HTTPSessionManager::POST(const QUrl& url, const QJsonObject& parameters, ConstructingBody constructingBody,
                                     Success success, Failure failure)
{
    MultipartFormData form;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        QList<QPair<QString, QString>> pairs;
        appendPairs(pairs, it.key(), it.value());
        for (const auto& [k, v] : pairs)
            form.appendPartWithFormData(v.toUtf8(), k);
    }
    if (constructingBody)
        constructingBody(form);

    // A boundary no part holds.
    QByteArray boundary;
    for (bool clash = true; clash;) {
        boundary = "boundary_.oOo._" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        clash = std::any_of(form.parts().begin(), form.parts().end(),
                            [&](const MultipartFormData::Part& p) { return p.data.contains(boundary); });
    }
    // Quotes and line breaks would break the header; names come from our code, file names
    // may not.
    auto clean = [](QString s) {
        s.remove('"').remove('\r').remove('\n');
        return s.toUtf8();
    };
    HTTPRequest req = requestFor("POST", withSessionToken(url), timeoutMs_);
    req.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=\"" + boundary + "\"")));
    for (const auto& p : form.parts()) {
        req.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + clean(p.name) + '"';
        if (!p.fileName.isEmpty())
            req.body += "; filename=\"" + clean(p.fileName) + '"';
        req.body += "\r\n";
        if (!p.mimeType.isEmpty())
            req.body += "Content-Type: " + clean(p.mimeType) + "\r\n";
        req.body += "\r\n" + p.data + "\r\n";
    }
    req.body += "--" + boundary + "--\r\n";
    return start(req, std::move(success), std::move(failure));
}

HTTPTaskPtr HTTPSessionManager::start(const HTTPRequest& request, Success success, Failure failure)
{
    auto task = std::make_shared<HTTPTask>();
    ++startedTasks;
    ++runningTasks;
    task->owner_ = this;
    // The answer acts for whom the request was made for (a screen), like the code that
    // made it, whether or not its callbacks were bound to an owner.
    if (const ActingFor madeFor = ActingFor::now()) {
        if (success)
            success = [madeFor, s = std::move(success)](const QJsonValue& value, const ReplyInfo& info) {
                madeFor.run([&] { s(value, info); });
            };
        if (failure)
            failure = [madeFor, f = std::move(failure)](const HTTPError& err) { madeFor.run([&] { f(err); }); };
    }
    task->success_ = std::move(success);
    task->failure_ = std::move(failure);
    task->sessionToken_ = sessionTokenIn(request.url);
    tasks_.push_back(task);
    std::weak_ptr<HTTPTask> weak = task;
    // Cancelled with its task (and so with this manager) before this can run.
    task->transfer_ =
        HTTPClient::send(request, mainExecutor(), [this, weak, path = request.url.path()](const HTTPResponse& r) {
            if (auto t = weak.lock())
                finished(t, r, path);
        });
    if (deadlineMs_ > 0) {
        task->deadline_ = after(deadlineMs_, [weak] {
            auto t = weak.lock();
            if (!t || t->finished_ || t->cancelled_)
                return;
            Failure failure = std::move(t->failure_);
            t->cancel();
            t->finished_ = true;
            HTTPError err;
            err.kind = HTTPError::Kind::Transport;
            err.timedOut = true;
            err.message = QStringLiteral("no reply before the deadline");
            if (failure)
                failure(err);
        });
    }
    return task;
}

void HTTPSessionManager::forget(HTTPTask* task)
{
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [task](const HTTPTaskPtr& t) { return t.get() == task; }),
                 tasks_.end());
}

void HTTPSessionManager::cancelAllOperations()
{
    std::vector<HTTPTaskPtr> running;
    running.swap(tasks_);
    for (auto& t : running) {
        t->owner_ = nullptr;
        t->cancel();
    }
}

int HTTPSessionManager::startedTaskTotal() { return startedTasks; }
int HTTPSessionManager::runningTaskTotal() { return runningTasks; }

void HTTPTask::endRun()
{
    finished_ = true;
    if (owner_)
        owner_->forget(this);
    owner_ = nullptr;
}

ReplyOutcome HTTPSessionManager::outcomeOf(const HTTPResponse& response, const QString& path) const
{
    ReplyOutcome out;
    HTTPError& err = out.err;
    err.statusCode = response.statusCode;
    err.contentType = mediaType(response.header("Content-Type"));
    err.body = response.body;
    const bool goodStatus = err.statusCode >= 200 && err.statusCode <= 299;
    if (!response.hasReply()) {
        // The client hands over no body that its framing did not end.
        err.kind = goodStatus ? HTTPError::Kind::Body : HTTPError::Kind::Transport;
        err.message = goodStatus ? QStringLiteral("body cut short: ") + response.errorText : response.errorText;
        return out;
    }
    const std::optional<QByteArray> decoded = decodedBody(response.header("Content-Encoding"), err.body);
    if (!goodStatus) {
        err.kind = HTTPError::Kind::HTTPStatus;
        err.message = QString("HTTP status %1").arg(err.statusCode);
        if (decoded)
            err.body = *decoded;
        return out;
    }
    if (!decoded) {
        err.kind = HTTPError::Kind::Body;
        err.message = QString("body in content coding \"%1\" not read whole")
                          .arg(QString::fromLatin1(response.header("Content-Encoding")));
        return out;
    }
    err.body = *decoded;
    out.json = trimmedBody(err.body);
    if (out.json.isEmpty()) {
        // A JSON reply always carries a body: an empty one was lost.
        err.kind = HTTPError::Kind::Body;
        err.message = QStringLiteral("empty body");
        return out;
    }
    if (!acceptable_.contains(err.contentType)) {
        err.kind = HTTPError::Kind::ContentType;
        err.message = QString("unacceptable content type \"%1\"").arg(err.contentType);
        return out;
    }
    out.failed = false;
    out.path = path;
    return out;
}

void HTTPSessionManager::finished(const HTTPTaskPtr& task, const HTTPResponse& response, const QString& path)
{
    task->transfer_ = nullptr;
    if (task->deadline_)
        task->deadline_->cancel();
    task->deadline_ = nullptr;
    auto out = std::make_shared<ReplyOutcome>(outcomeOf(response, path));
    if (!out->failed && out->json.size() >= kReadOnWorkerBytes) {
        // Read on a worker; the task stays running (and cancellable) until it is handed back.
        readLarge(task, std::move(out));
        if (arrivalObserver())
            arrivalObserver()();
        return;
    }
    if (arrivalObserver())
        arrivalObserver()();
    const ReadReply read = out->failed ? ReadReply{} : readJson(out->json, out->path);
    const QString refused = out->failed && out->err.kind == HTTPError::Kind::HTTPStatus && out->err.statusCode == 401
                                ? task->sessionToken_
                                : QString();
    complete(task, *out, &read);
    if (!refused.isEmpty() && tokenRefusedObserver())
        tokenRefusedObserver()(refused);
}

void HTTPSessionManager::readLarge(const HTTPTaskPtr& task, std::shared_ptr<ReplyOutcome> out)
{
    waitingReads.push_back({task, std::move(out)});
    if (!readingLarge)
        readNextLarge();
}

void HTTPSessionManager::readNextLarge()
{
    while (!waitingReads.empty()) {
        LargeRead job = std::move(waitingReads.front());
        waitingReads.pop_front();
        if (auto t = job.task.lock(); !t || t->cancelled_)
            continue;
        readingLarge = true;
        replyReader().async([job = std::move(job)] {
            auto read = std::make_shared<const ReadReply>(readJson(job.out->json, job.out->path));
            mainQueue().async([job, read]() mutable {
                readingLarge = false;
                if (auto t = job.task.lock(); t && !t->cancelled_)
                    complete(t, *job.out, read.get());
                // The parsed reply goes where it was made: freeing it costs time too.
                replyReader().async([out = std::move(job.out), read = std::move(read)] {});
                if (!readingLarge)
                    readNextLarge();
            });
        });
        return;
    }
}

void HTTPSessionManager::complete(const HTTPTaskPtr& task, const ReplyOutcome& out, const ReadReply* read)
{
    // The task counts as running until its completion returned.
    struct Ended {
        ~Ended() { --runningTasks; }
    } ended;
    Success success = std::move(task->success_);
    Failure failure = std::move(task->failure_);
    task->success_ = nullptr;
    task->failure_ = nullptr;
    // Below this point the manager may be gone: a callback may release it.
    task->endRun();
    if (!read)
        return;
    if (out.failed) {
        if (failure)
            failure(out.err);
        return;
    }
    deliver(*read, out.err, success, failure);
}

}  // namespace pf
