/*
 * Runs HTTP transfers on one background thread built on a libcurl multi handle, and hands each
 * result to the caller's executor. send wraps the request in a transfer and posts its start to
 * that thread, where the transfer configures an easy handle. Curl's header, body and progress
 * callbacks fill the response and queue caller callbacks through the task's deliver. The thread's
 * loop runs posted work, drives curl, ends finished and idle-timed-out transfers, and then sleeps
 * in curl_multi_poll until curl, a deadline or the wake pipe needs it. Cancelling flags the task
 * so queued callbacks are skipped, and posts a drop of the handle to the thread.
 */
#include "platform/net/HTTPClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>

#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pf {

QByteArray HTTPResponse::header(const QByteArray& name) const
{
    // A case-insensitive linear scan: the first matching header wins, and a missing header gives
    // an empty array.
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

void HTTPClientTask::cancel()
{
    {
        // Holding runMutex_ waits out any callback running inside deliver, so no callback starts
        // after cancel has set the flag. exchange turns a second cancel into a no-op.
        std::lock_guard lock(runMutex_);
        if (cancelled_.exchange(true))
            return;
    }
    // The transfer itself stops on its own thread; its callbacks are already dead.
    std::function<void()> abort;
    {
        std::lock_guard lock(abortMutex_);
        // abort_ is moved out under its lock so it runs at most once, and it is called only after
        // that lock is released.
        abort = std::move(abort_);
    }
    if (abort)
        abort();
}

void HTTPClientTask::deliver(std::function<void()> fn)
{
    if (cancelled_.load())
        return;
    // The lambda holds the task alive past the caller's handle. cancelled_ is checked again under
    // runMutex_ because cancel may come between queueing and running.
    executor_->async([self = shared_from_this(), fn = std::move(fn)]() {
        std::lock_guard lock(self->runMutex_);
        if (!self->cancelled_.load())
            fn();
    });
}

struct HTTPClientTransfer;

namespace {
using SteadyClock = std::chrono::steady_clock;
}  // namespace

// The thread that carries every transfer: one multi handle, driven by its own loop.
// Made on first use; stopped when the application object goes away.
class HTTPClientThread {
public:
    static HTTPClientThread& shared()
    {
        // Allocated and never deleted; stop runs from the application's post routine instead of a
        // destructor.
        static HTTPClientThread* t = new HTTPClientThread;
        return *t;
    }

    // Runs `fn` on the network thread; false once the thread stopped.
    bool post(std::function<void()> fn)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return false;
            posted_.push_back(std::move(fn));
        }
        // Writing to the pipe makes the loop's poll return, so it picks up the new work.
        wake();
        return true;
    }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Network thread only.
    CURLM* multi() const { return multi_; }
    void add(CURL* easy, std::shared_ptr<HTTPClientTransfer> transfer);
    // Takes the handle out of the multi handle and frees it; no completion follows.
    void drop(CURL* easy);
    void closeIdleConnections();

private:
    HTTPClientThread()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Woken through a pipe of its own: the multi handle is touched by this thread alone.
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0)
            qFatal("no pipe for the network thread");
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
        // Only when a QCoreApplication exists is stop registered to run when the application
        // object is torn down.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { shared().stop(); });
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake();
        // join waits for run to leave its loop; work still queued at that point is never run, and
        // post then refuses new work.
        thread_.join();
    }

    void wake()
    {
        const char byte = 1;
        // The write end is nonblocking, so this call never stalls when the pipe is full.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);  // full: a wake is already due
    }

    void run();
    void ended(CURL* easy, CURLcode result);
    void endTimedOut();
    long waitMs();

    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    bool stopped_ = false;
    // The read end [0] is polled together with the multi handle; the write end [1] receives the
    // wake bytes.
    int wake_[2] = {-1, -1};
    CURLM* multi_ = nullptr;
    // Keeps each running transfer alive, keyed by its easy handle, until it ends or is dropped.
    std::map<CURL*, std::shared_ptr<HTTPClientTransfer>> running_;
    // Set when closing was asked for while transfers ran; run closes the connections once running_
    // is empty.
    bool closeIdleWhenDone_ = false;
};

namespace {

// QNetworkReply's code for a failed transfer, which callers already know.
int networkErrorFor(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
        return int(QNetworkReply::ConnectionRefusedError);
    case CURLE_COULDNT_RESOLVE_HOST:
        return int(QNetworkReply::HostNotFoundError);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return int(QNetworkReply::ProxyNotFoundError);
    case CURLE_OPERATION_TIMEDOUT:
        return int(QNetworkReply::TimeoutError);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return int(QNetworkReply::SslHandshakeFailedError);
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return int(QNetworkReply::RemoteHostClosedError);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return int(QNetworkReply::ProtocolUnknownError);
    case CURLE_URL_MALFORMAT:
        return int(QNetworkReply::ProtocolInvalidOperationError);
    case CURLE_TOO_MANY_REDIRECTS:
        return int(QNetworkReply::TooManyRedirectsError);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
        return int(QNetworkReply::ProtocolFailure);
    default:
        return int(QNetworkReply::UnknownNetworkError);
    }
}

// Gives the first Content-Length value, trimmed; it gives -1 when the header is absent or not a
// number, such as "abc".
qint64 declaredLength(const HTTPHeaders& headers)
{
    for (const auto& [k, v] : headers)
        if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 n = v.trimmed().toLongLong(&ok);
            return ok ? n : -1;
        }
    return -1;
}

// True when any Transfer-Encoding header mentions "chunked", in any letter case.
bool isChunked(const HTTPHeaders& headers)
{
    for (const auto& [k, v] : headers)
        if (k.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && v.toLower().contains("chunked"))
            return true;
    return false;
}

}  // namespace

// One transfer; lives on the network thread until it ended.
struct HTTPClientTransfer : std::enable_shared_from_this<HTTPClientTransfer> {
    HTTPRequest request;
    HTTPCallbacks callbacks;
    std::shared_ptr<HTTPClientTask> task;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // Curl writes its detailed message here; transferEnded prefers that message over
    // curl_easy_strerror when it is not empty.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<QFile> file;
    HTTPResponse response;
    // Reset at each status line, so after a 100 Continue or a followed redirect it holds the final
    // reply's code.
    int status = 0;       // of the header block being read
    HTTPHeaders headers;  // of the header block being read
    qint64 received = 0;
    qint64 sentReported = -1;  // upload progress last handed over
    qint64 receivedReported = -1;
    bool ended = false;  // the outcome is set; what still comes is dropped
    // Set once the headers are handed over, so later calls to headersEnded do nothing.
    bool headersSent = false;
    // Updated by header, body and upload-progress activity. endTimedOut measures timeoutMs from
    // this point, so the limit is on idleness, not total duration.
    SteadyClock::time_point lastActivity = SteadyClock::now();

    ~HTTPClientTransfer()
    {
        // easy is still null when the download file failed to open, because that happens before
        // curl_easy_init.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    void start()
    {
        // The file is opened before any curl work, so a path that cannot be written ends the
        // transfer with FileError and no request is sent.
        if (!request.downloadPath.isEmpty()) {
            file = std::make_unique<QFile>(request.downloadPath);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                response.outcome = HTTPResponse::FileError;
                response.errorText = file->errorString();
                finish();
                return;
            }
        }
        easy = curl_easy_init();
        const QByteArray url = request.url.toEncoded();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals, which it would otherwise do for name-resolution timeouts,
        // while it runs on this background thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        if (request.followRedirects) {
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
            // A transfer that starts on https may only be redirected to https, while one that
            // starts on http may go to either.
            const bool secure = request.url.scheme().compare("https", Qt::CaseInsensitive) == 0;
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        }
        const QByteArray method = request.method.toUpper();
        // HEAD asks for no body, and a GET without a body uses HTTPGET. Any other method, or a GET
        // that carries a body, is sent as that method with the body as POST fields. A POST with an
        // empty body still sends a zero length.
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "GET" && request.body.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            if (method != "POST")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
            if (method == "POST" || !request.body.isEmpty()) {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
                // Curl reads the body from this pointer without copying it; the pointer stays
                // valid because `request` lives in this transfer.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
            }
        }
        bool codingAsked = false;
        for (const auto& [k, v] : request.headers) {
            codingAsked = codingAsked || k.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
            // "Name;" sends a header with an empty value.
            const QByteArray line = v.isEmpty() ? k + ';' : k + ": " + v;
            headerList = curl_slist_append(headerList, line.constData());
        }
        // Bodies as sent: the caller decodes what it asked for.
        if (!codingAsked)
            headerList = curl_slist_append(headerList, "Accept-Encoding: identity");
        headerList = curl_slist_append(headerList, "Expect:");  // the body goes at once
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HTTPClientTransfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HTTPClientTransfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HTTPClientTransfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        lastActivity = SteadyClock::now();
        // abort_ is set after the handle is registered. A drop it posts runs on the network
        // thread, so it can only run after start returns.
        HTTPClientThread::shared().add(easy, shared_from_this());
        std::lock_guard lock(task->abortMutex_);
        // The abort holds only a weak pointer, so a cancel after the transfer was released finds
        // nothing to drop. It posts its work because only the network thread touches the multi
        // handle.
        task->abort_ = [weak = weak_from_this()] {
            HTTPClientThread::shared().post([weak] {
                auto self = weak.lock();
                if (self && self->easy)
                    HTTPClientThread::shared().drop(self->easy);
            });
        };
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<HTTPClientTransfer*>(self);
        // Curl hands over one header line per call, line ending included; trimming turns the blank
        // line that ends a block into an empty one.
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        t->lastActivity = SteadyClock::now();
        if (line.startsWith("HTTP/")) {
            // A new reply (after an informational one or a redirect followed).
            const QList<QByteArray> parts = line.split(' ');
            // From "HTTP/1.1 404 Not Found" the second word gives 404; a status line with no space
            // gives 0.
            t->status = parts.size() > 1 ? parts[1].toInt() : 0;
            t->headers.clear();
        } else if (line.isEmpty()) {
            // Returning 0 makes curl abort with a write error. Because ended is set, transferEnded
            // keeps the outcome already chosen.
            t->headersEnded();
            if (t->ended)
                return 0;  // ends the transfer; its outcome is already set
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            // Lines with no colon, or with a colon in first place, are ignored.
            t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * count;
    }

    void headersEnded()
    {
        // Informational (1xx) blocks, and any block after the one already handed over, are
        // skipped.
        if (headersSent || status < 200)
            return;
        long followed = 0;
        if (request.followRedirects && status >= 300 && status < 400) {
            // A redirect curl goes on to follow is not the reply.
            char* next = nullptr;
            // A 3xx with no redirect target, such as a 304 or a redirect without Location, has a
            // null URL and is handed over as the reply.
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
            followed = next ? 1 : 0;
        }
        if (followed)
            return;
        headersSent = true;
        response.statusCode = status;
        response.headers = headers;
        if (auto cb = callbacks.response)
            task->deliver([cb, code = status, h = headers] { cb(code, h); });
        // For example, with maxBodyBytes 1000 and Content-Length 5000, the transfer ends before
        // any body byte is stored. A reply with no declared length is checked byte by byte in
        // onBody instead.
        const qint64 declared = declaredLength(headers);
        if (request.maxBodyBytes >= 0 && declared > request.maxBodyBytes)
            endTooLarge();
    }

    void endTooLarge()
    {
        response.outcome = HTTPResponse::TooLarge;
        response.errorText = QStringLiteral("reply body over %1 bytes").arg(request.maxBodyBytes);
        response.body.clear();
        ended = true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<HTTPClientTransfer*>(self);
        const qsizetype n = qsizetype(size * count);
        t->lastActivity = SteadyClock::now();
        t->headersEnded();
        if (t->ended)
            return 0;  // ends the transfer; its outcome is already set
        const QByteArray chunk(data, n);
        t->received += n;
        // For example, with a limit of 1000 and chunks of 600, the first chunk brings the count to
        // 600 and is kept. The second brings it to 1200 and ends the transfer as TooLarge without
        // storing that chunk.
        if (t->request.maxBodyBytes >= 0 && t->received > t->request.maxBodyBytes) {
            t->endTooLarge();
            return 0;
        }
        if (t->file) {
            // A short write ends the transfer as FileError; its outcome is then kept by
            // transferEnded.
            if (t->file->write(chunk) != n) {
                t->response.outcome = HTTPResponse::FileError;
                t->response.errorText = t->file->errorString();
                t->ended = true;
                return 0;
            }
        } else {
            t->response.body += chunk;
        }
        // Chunks go to the data callback whether they were kept in memory or written to the file.
        if (auto cb = t->callbacks.data)
            t->task->deliver([cb, chunk] { cb(chunk); });
        return size_t(n);
    }

    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
    {
        auto* t = static_cast<HTTPClientTransfer*>(self);
        if (upNow != t->sentReported && upTotal > 0) {
            // Handed over once a percent (and at the end): a large body goes a few kilobytes a
            // call, and each is work on the completion's executor (often the window's thread).
            const bool newPercent =
                t->sentReported < 0 || upNow == upTotal || upNow * 100 / upTotal != t->sentReported * 100 / upTotal;
            t->sentReported = upNow;
            t->lastActivity = SteadyClock::now();
            if (auto cb = t->callbacks.uploadProgress; cb && newPercent)
                t->task->deliver([cb, upNow, upTotal] { cb(upNow, upTotal); });
        }
        // Download progress reports the transfer's own byte count rather than downNow, with a
        // total of -1 when curl does not know the size.
        if (t->received != t->receivedReported && downNow > 0)
            t->reportReceived(downTotal > 0 ? downTotal : -1);
        // Always 0, so curl never aborts from here; cancelling goes through drop instead.
        return 0;
    }

    void reportReceived(qint64 total)
    {
        receivedReported = received;
        if (auto cb = callbacks.downloadProgress)
            task->deliver([cb, got = received, total] { cb(got, total); });
    }

    // The transfer ended as curl says. The one rule of every reply lives here: a body is
    // whole only when its framing says so; anything short of that is no reply.
    void transferEnded(CURLcode rc)
    {
        if (!ended) {
            // CURLE_OK without a handed-over reply, for example after only informational headers,
            // falls to the last branch as Transport with "no reply".
            if (rc == CURLE_OK && headersSent) {
                response.outcome = HTTPResponse::Completed;
            } else if (rc == CURLE_PARTIAL_FILE) {
                // The connection closed before the framing ended the body.
                response.outcome = HTTPResponse::Transport;
                response.networkError = int(QNetworkReply::RemoteHostClosedError);
                // For example, Content-Length 5000 with 3200 bytes received gives "3200 of 5000
                // bytes". Without a length, or when the reply is chunked, only the count is given.
                const qint64 declared = declaredLength(headers);
                response.errorText =
                    declared >= 0 && !isChunked(headers)
                        ? QStringLiteral("reply body cut short: %1 of %2 bytes").arg(received).arg(declared)
                        : QStringLiteral("reply body cut short: %1 bytes, without its last chunk").arg(received);
            } else {
                response.outcome = rc == CURLE_OPERATION_TIMEDOUT ? HTTPResponse::TimedOut : HTTPResponse::Transport;
                response.networkError = networkErrorFor(rc);
                response.errorText = rc == CURLE_OK
                                         ? QStringLiteral("no reply")
                                         : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
            }
        }
        // A last progress report ensures the caller sees the final byte count even when no
        // progress call followed the last chunk.
        if (response.outcome == HTTPResponse::Completed && receivedReported != received && received > 0)
            reportReceived(declaredLength(response.headers));
        finish();
    }

    void timedOut()
    {
        // endTimedOut has already dropped the handle, so curl gives no completion of its own, and
        // this one is the only one.
        response.outcome = HTTPResponse::TimedOut;
        response.networkError = int(QNetworkReply::TimeoutError);
        response.errorText = QStringLiteral("no byte for %1 ms").arg(request.timeoutMs);
        ended = true;
        finish();
    }

    void finish()
    {
        // Setting ended first makes any later curl callback for this transfer return at once.
        ended = true;
        {
            std::lock_guard lock(task->abortMutex_);
            task->abort_ = nullptr;
        }
        // What came of a failed transfer is never handed over as a body.
        if (response.outcome != HTTPResponse::Completed)
            response.body.clear();
        // The file is closed in every case, but filePath is set only for a completed download.
        if (file) {
            file->close();
            if (response.outcome == HTTPResponse::Completed)
                response.filePath = request.downloadPath;
        }
        // The response is copied into the lambda because the executor runs it later, on another
        // thread.
        if (auto cb = callbacks.completion)
            task->deliver([cb, r = response] { cb(r); });
    }
};

void HTTPClientThread::add(CURL* easy, std::shared_ptr<HTTPClientTransfer> transfer)
{
    // running_ keeps the transfer, and with it the callback data curl points to, alive for as long
    // as the multi handle holds the easy handle.
    running_[easy] = std::move(transfer);
    curl_multi_add_handle(multi_, easy);
}

void HTTPClientThread::drop(CURL* easy)
{
    auto it = running_.find(easy);
    if (it == running_.end())
        return;
    // The transfer is moved out so it lives until this function returns. finish is not called, so
    // no completion is delivered.
    auto transfer = std::move(it->second);
    running_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    transfer->ended = true;
    if (transfer->file)
        transfer->file->close();
    {
        std::lock_guard lock(transfer->task->abortMutex_);
        transfer->task->abort_ = nullptr;
    }
}

void HTTPClientThread::ended(CURL* easy, CURLcode result)
{
    auto it = running_.find(easy);
    if (it == running_.end())
        return;
    // The handle leaves running_ and the multi handle before transferEnded runs. The transfer, and
    // with it the easy handle, is released when this returns.
    auto transfer = std::move(it->second);
    running_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    transfer->transferEnded(result);
}

void HTTPClientThread::endTimedOut()
{
    const auto now = SteadyClock::now();
    // Late handles are collected first because drop erases from running_, which is being iterated.
    std::vector<CURL*> late;
    for (const auto& [easy, t] : running_)
        if (t->request.timeoutMs > 0 && now - t->lastActivity >= std::chrono::milliseconds(t->request.timeoutMs))
            late.push_back(easy);
    for (CURL* easy : late) {
        // The copied pointer keeps the transfer alive across drop, so timedOut can still fill in
        // and deliver its response.
        auto transfer = running_[easy];
        drop(easy);
        transfer->timedOut();
    }
}

long HTTPClientThread::waitMs()
{
    // For example, if curl asks for 250 ms and a transfer with a 30000 ms timeout has been idle
    // for 29900 ms, the wait is 101. The one-second cap applies when nothing asks sooner.
    long wait = 1000;
    long curlWait = -1;
    curl_multi_timeout(multi_, &curlWait);
    if (curlWait >= 0)
        wait = std::min(wait, curlWait);
    const auto now = SteadyClock::now();
    for (const auto& [easy, t] : running_) {
        if (t->request.timeoutMs <= 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            t->lastActivity + std::chrono::milliseconds(t->request.timeoutMs) - now);
        // The extra millisecond wakes the loop just past the deadline, where the >= test in
        // endTimedOut ends the transfer.
        wait = std::min<long>(wait, std::max<long>(0, long(left.count()) + 1));
    }
    return wait;
}

void HTTPClientThread::closeIdleConnections()
{
    // Closing is put off while transfers run; run performs it once running_ is empty.
    if (!running_.empty()) {
        closeIdleWhenDone_ = true;
        return;
    }
    closeIdleWhenDone_ = false;
    // A fresh multi handle starts with an empty connection cache, so the next transfers open new
    // connections.
    curl_multi_cleanup(multi_);
    multi_ = curl_multi_init();
}

void HTTPClientThread::run()
{
    for (;;) {
        // Posted work is swapped out under the lock and run without it, so a posted function can
        // itself post without deadlock.
        std::deque<std::function<void()>> posted;
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                break;
            posted.swap(posted_);
        }
        for (auto& fn : posted)
            fn();
        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        int left = 0;
        // Each CURLMSG_DONE ends its transfer with curl's result code.
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
            if (msg->msg == CURLMSG_DONE)
                ended(msg->easy_handle, msg->data.result);
        endTimedOut();
        if (closeIdleWhenDone_ && running_.empty())
            closeIdleConnections();
        {
            std::lock_guard lock(mutex_);
            // New posted work or a stop request skips the poll, so it is handled at once.
            if (!posted_.empty() || stopped_)
                continue;
        }
        curl_waitfd woken{wake_[0], CURL_WAIT_POLLIN, 0};
        // Waits on curl's sockets and the wake pipe for at most waitMs.
        curl_multi_poll(multi_, &woken, 1, int(waitMs()), nullptr);
        if (woken.revents) {
            char drained[64];
            // The pipe is drained so the next poll blocks until a new wake; because the read end
            // is nonblocking, the loop stops once the pipe is empty.
            while (::read(wake_[0], drained, sizeof drained) > 0) { }
        }
    }
    // On stop, handles leave the multi handle and transfers are released without a completion.
    for (auto& [easy, t] : running_)
        curl_multi_remove_handle(multi_, easy);
    running_.clear();
}

HTTPClientTaskPtr HTTPClient::send(const HTTPRequest& request, ExecutorPtr on, HTTPCallbacks callbacks)
{
    // The task is returned at once. The transfer starts later on the network thread, is skipped if
    // cancelled first, and never starts once the thread has stopped.
    auto task = std::make_shared<HTTPClientTask>();
    task->executor_ = std::move(on);
    auto transfer = std::make_shared<HTTPClientTransfer>();
    transfer->request = request;
    transfer->callbacks = std::move(callbacks);
    transfer->task = task;
    HTTPClientThread::shared().post([transfer] {
        if (!transfer->task->isCancelled())
            transfer->start();
    });
    return task;
}

void HTTPClient::closeIdleConnections()
{
    auto& thread = HTTPClientThread::shared();
    // On the network thread itself, the close runs directly, since waiting there on posted work
    // would never end.
    if (thread.isCurrent()) {
        thread.closeIdleConnections();
        return;
    }
    // Other threads block on the promise until the network thread has run the close; if the thread
    // has stopped, post fails and this returns at once.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    // A stopped thread runs nothing more.
    if (thread.post([done, &thread] {
            thread.closeIdleConnections();
            done->set_value();
        }))
        ended.wait();
}

HTTPClientTaskPtr HTTPClient::send(const HTTPRequest& request, ExecutorPtr on,
                                   std::function<void(const HTTPResponse&)> completion)
{
    // Lets a caller that needs only the completion use the full callback form.
    HTTPCallbacks cb;
    cb.completion = std::move(completion);
    return send(request, std::move(on), std::move(cb));
}

}  // namespace pf
