#include "tests/support/FakeApiServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace farmlink::test {

namespace {

QString routeKey(const QString& module, const QString& action) { return "api:" + module + "/" + action; }
QString pathKey(const QString& path) { return "path:" + path; }

QList<QPair<QString, QString>> parseQuery(const QByteArray& raw)
{
    QList<QPair<QString, QString>> out;
    if (raw.isEmpty())
        return out;
    for (const QByteArray& pair : raw.split('&')) {
        if (pair.isEmpty())
            continue;
        int eq = pair.indexOf('=');
        QByteArray k = eq < 0 ? pair : pair.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Form decoding: '+' is a space, as PHP reads it.
        k.replace('+', ' ');
        v.replace('+', ' ');
        out.append({QUrl::fromPercentEncoding(k), QUrl::fromPercentEncoding(v)});
    }
    return out;
}

// A Content-Length of at most `cap` bytes; one that is not a number is past any cap.
bool declaredLengthWithin(const std::string& value, size_t cap)
{
    if (value.empty() || value.size() > 19 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoull(value) <= cap;
}

using SteadyClock = std::chrono::steady_clock;

// The loopback peer port of a connected socket of ours on `localPort`, else -1.
int peerPortOn(int fd, int localPort)
{
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    sockaddr_storage local{}, peer{};
    socklen_t n = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.ss_family != AF_INET)
        return -1;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != localPort)
        return -1;
    n = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.ss_family != AF_INET)
        return -1;  // the listening socket
    return ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
}

}  // namespace

// Closes connections of one server whose request has not come in whole in time. The
// HTTP library reads each request on a worker with a timeout per read only, so it
// watches the process' sockets on the server's port from outside: a connection is
// timed from when it is first seen; a request that reached its handler is not timed
// until the handler returns (then the reply must go out within the deadline too).
class RequestDeadline {
public:
    RequestDeadline(int localPort, int deadlineMs) : port_(localPort), deadline_(deadlineMs)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~RequestDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void handlerStarted(int peerPort)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answering_[peerPort] = true;
    }
    void handlerEnded(int peerPort)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answering_.erase(peerPort);
        rearmed_[peerPort] = SteadyClock::now();
    }
    int cuts() const { return cuts_.load(); }

private:
    void run()
    {
        const auto tick = std::chrono::milliseconds(std::max(20, std::min(200, deadline_ / 10)));
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
            lock.unlock();
            const auto now = SteadyClock::now();
            std::map<std::pair<int, int>, SteadyClock::time_point> seen;
            std::vector<int> late;
            if (DIR* dir = opendir("/proc/self/fd")) {
                while (dirent* e = readdir(dir)) {
                    const int fd = atoi(e->d_name);
                    if (e->d_name[0] < '0' || e->d_name[0] > '9')
                        continue;
                    const int peer = peerPortOn(fd, port_);
                    if (peer < 0)
                        continue;
                    const auto key = std::make_pair(fd, peer);
                    auto it = firstSeen_.find(key);
                    seen[key] = it == firstSeen_.end() ? now : it->second;
                }
                closedir(dir);
            }
            lock.lock();
            for (auto& [key, since] : seen) {
                if (answering_.count(key.second))
                    continue;
                auto r = rearmed_.find(key.second);
                const auto from = r != rearmed_.end() && r->second > since ? r->second : since;
                if (now - from > std::chrono::milliseconds(deadline_)) {
                    // Checked again just before: the descriptor may have been reused.
                    if (peerPortOn(key.first, port_) == key.second) {
                        shutdown(key.first, SHUT_RDWR);
                        ++cuts_;
                    }
                }
            }
            firstSeen_.swap(seen);
            for (auto r = rearmed_.begin(); r != rearmed_.end();) {
                const bool open = std::any_of(firstSeen_.begin(), firstSeen_.end(),
                                              [&](const auto& kv) { return kv.first.second == r->first; });
                r = open ? std::next(r) : rearmed_.erase(r);
            }
        }
    }

    const int port_;
    const int deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::pair<int, int>, SteadyClock::time_point> firstSeen_;  // (fd, peer port)
    std::map<int, bool> answering_;                                     // peer ports
    std::map<int, SteadyClock::time_point> rearmed_;
    std::atomic<int> cuts_{0};
    std::thread thread_;
};

StubReply StubReply::json(const QJsonValue& v, int status, const QByteArray& contentType)
{
    StubReply r;
    r.status = status;
    r.contentType = contentType;
    if (v.isObject())
        r.body = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    else if (v.isArray())
        r.body = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    else {
        QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        r.body = a.mid(1, a.size() - 2);
    }
    return r;
}

StubReply StubReply::raw(const QByteArray& body, const QByteArray& contentType, int status)
{
    StubReply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

StubReply StubReply::dropped()
{
    StubReply r;
    r.dropConnection = true;
    return r;
}

StubReply StubReply::chunkedCut(const QByteArray& body, qsizetype sentBytes)
{
    StubReply r = raw(body, "text/html; charset=utf-8");
    r.chunked = true;
    r.chunkedCutAfter = sentBytes;
    return r;
}

StubReply StubReply::lengthCut(const QByteArray& body, const QByteArray& contentType, qsizetype sentBytes)
{
    StubReply r = raw(body, contentType);
    r.lengthCutAfter = sentBytes;
    return r;
}

std::vector<FailureKind> failureKinds(const StubReply& live)
{
    return {
        {"HTTP 500", StubReply::raw("oops", "text/html", 500), false},
        {"not JSON", StubReply::raw("<html>", "text/html"), false},
        {"dropped", StubReply::dropped(), false},
        {"server down", live, true},
    };
}

std::vector<FailureKind> listFailureKinds(const StubReply& live)
{
    std::vector<FailureKind> kinds = {
        {"an empty 200", StubReply::raw("", "text/html"), false},
        {"an array", StubReply::raw("[]", "text/html"), false},
        {"a number", StubReply::raw("7", "text/html"), false},
        {"an empty object", StubReply::raw("{}", "text/html"), false},
    };
    const auto failed = failureKinds(live);
    kinds.insert(kinds.begin(), failed.begin(), failed.end() - 1);
    kinds.push_back(failed.back());  // the server gone stays last: it is not restarted
    return kinds;
}

StubReply hugeListReply(const QString& key, int rows, const QJsonObject& rest)
{
    QByteArray body = "{\"" + key.toUtf8() + "\":[";
    body.reserve(rows * 16 + 64);
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            body += ',';
        body += "{\"id\":\"" + QByteArray::number(i) + "\"}";
    }
    body += ']';
    // The other members after the list, as their own compact object's.
    const QByteArray others = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    if (others.size() > 2)
        body += ',' + others.mid(1, others.size() - 2);
    body += '}';
    return StubReply::raw(body, "text/html; charset=utf-8");
}

QString LoggedRequest::queryValue(const QString& key) const
{
    for (const auto& [k, v] : queryItems)
        if (k == key)
            return v;
    return {};
}

QString LoggedRequest::header(const QString& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QString();
}

bool LoggedRequest::hasQueryItem(const QString& key) const
{
    for (const auto& kv : queryItems)
        if (kv.first == key)
            return true;
    return false;
}

const FormPart* LoggedRequest::part(const QString& name) const
{
    for (const auto& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// One connection's socket, read through a small buffer (the library reads a request's
// head a byte at a time), each wait bounded by the server's timeouts.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs)
    { }

    bool is_readable() const override { return begin_ < end_ || waitFor(POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs_); }
    ssize_t read(char* ptr, size_t size) override
    {
        if (begin_ == end_) {
            if (!waitFor(POLLIN, readTimeoutMs_))
                return -1;
            ssize_t n;
            do
                n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            begin_ = 0;
            end_ = size_t(n);
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(getsockname, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    bool waitFor(short events, int ms) const
    {
        pollfd p{fd_, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void addressOf(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        char text[INET6_ADDRSTRLEN] = {};
        port = -1;
        if (name(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        if (a.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&a);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    const int fd_;
    const int readTimeoutMs_;
    const int writeTimeoutMs_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The library's server, serving one request per connection, with three changes (the third:
// a port another socket listens on is never shared, see the constructor):
// - it listens with a queue of 5 connections: past that, the kernel drops a burst's
//   connection attempts and their clients retry only after 1, 3, 7... seconds, so the
//   bound socket listens again with a deep queue (the kernel caps it);
// - it closes a connection at once after its reply: a client still sending a refused
//   body would be reset before it reads the refusal. Such a connection is closed
//   gently instead, reading (and dropping) no more than an accepted body would be.
class LoopbackServer : public httplib::Server {
public:
    static constexpr int kListenQueue = 4096;
    static constexpr int kLingerMs = 500;
    // A port another socket listens on is never shared (the library's own options reuse
    // it, and the kernel would split the connections between the two); a port left in
    // TIME_WAIT by an earlier run is taken again.
    LoopbackServer()
    {
        set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    }
    void deepenListenQueue() { ::listen(svr_sock_, kListenQueue); }
    // Ends the accept loop whether it has started yet or not: the library's own stop()
    // does nothing before the loop runs, which then waits for ever. The socket is shut
    // down (an accept under way returns) and closed only once the loop has ended, so
    // its number is not taken by another socket while the loop may still use it.
    socket_t stopListening()
    {
        const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET)
            ::shutdown(sock, SHUT_RDWR);
        return sock;
    }
    // From a handler: the request is answered without its body being read.
    static void refusedUnread() { refused_ = true; }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        refused_ = false;
        ConnectionStream stream(sock, int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                                int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
        bool served = false;
        pollfd p{sock, POLLIN, 0};
        // A connection opened and never used is dropped after the keep-alive wait.
        if (svr_sock_ != INVALID_SOCKET && ::poll(&p, 1, int(keep_alive_timeout_sec_ * 1000)) > 0) {
            bool closed = false;
            served = process_request(stream, true, closed, nullptr);
        }
        if (refused_) {
            // Until the client has read the reply and closes, or pauses: a client still
            // sending does not.
            ::shutdown(sock, SHUT_WR);
            char drop[4096];
            size_t dropped = 0;
            ssize_t n = 0;
            pollfd in{sock, POLLIN, 0};
            while (dropped<payload_max_length_&& ::poll(&in, 1, kLingerMs)> 0 &&
                   (n = ::recv(sock, drop, sizeof drop, 0)) > 0)
                dropped += size_t(n);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    static thread_local bool refused_;
};

thread_local bool LoopbackServer::refused_ = false;

class FakeApiServer::Impl {
public:
    LoopbackServer server;
    std::thread thread;
    std::atomic<bool> serving{false};
    int port = 0;
    QString host;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // new request logged, or stopping
    bool stopping = false;
    bool held = false;
    int deadlineMs = 0;
    std::unique_ptr<RequestDeadline> deadline;
    std::vector<LoggedRequest> log;
    std::map<QString, std::deque<StubReply>> queued;
    std::map<QString, StubReply> standing;
    StubReply defaultReply;
    std::function<std::optional<StubReply>(const LoggedRequest&)> fallback;

    LoggedRequest record(const httplib::Request& req)
    {
        LoggedRequest r;
        r.method = QString::fromStdString(req.method);
        QByteArray target = QByteArray::fromStdString(req.target);
        int q = target.indexOf('?');
        QByteArray rawPath = q < 0 ? target : target.left(q);
        r.path = QUrl::fromPercentEncoding(rawPath);
        r.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        r.queryItems = parseQuery(r.rawQuery);
        r.contentType = QString::fromStdString(req.get_header_value("Content-Type"));
        r.body = QByteArray::fromStdString(req.body);
        for (const auto& [k, v] : req.headers)
            r.headers.append({QString::fromStdString(k), QString::fromStdString(v)});
        QJsonParseError err{};
        QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
        if (err.error == QJsonParseError::NoError) {
            if (doc.isObject())
                r.json = doc.object();
            else if (doc.isArray())
                r.json = doc.array();
        }
        for (const auto& [name, f] : req.files)
            r.parts.push_back(FormPart{QString::fromStdString(f.name), QString::fromStdString(f.filename),
                                       QString::fromStdString(f.content_type), QByteArray::fromStdString(f.content)});
        return r;
    }

    StubReply choose(const LoggedRequest& r)
    {
        std::function<std::optional<StubReply>(const LoggedRequest&)> fb;
        StubReply def;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<QString> keys;
            if (r.path == "/index.php" && r.hasQueryItem("mod"))
                keys.push_back(routeKey(r.module(), r.action()));
            keys.push_back(pathKey(r.path));
            for (const QString& k : keys) {
                auto qi = queued.find(k);
                if (qi != queued.end() && !qi->second.empty()) {
                    StubReply s = qi->second.front();
                    qi->second.pop_front();
                    return s;
                }
                auto si = standing.find(k);
                if (si != standing.end())
                    return si->second;
            }
            fb = fallback;
            def = defaultReply;
        }
        if (fb)
            if (auto s = fb(r))
                return *s;
        return def;
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        RequestDeadline* watch = deadline.get();
        if (watch)
            watch->handlerStarted(req.remote_port);
        struct Ended {
            RequestDeadline* watch;
            int port;
            ~Ended()
            {
                if (watch)
                    watch->handlerEnded(port);
            }
        } ended{watch, req.remote_port};
        LoggedRequest r = record(req);
        StubReply reply = choose(r);
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(r);
        }
        changed.notify_all();
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !held || stopping; });
        }
        if (reply.delayMs > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopping; });
        }
        res.status = reply.status;
        if (reply.dropConnection) {
            // Headers go out promising a body; the provider fails, so the connection closes.
            res.set_content_provider(64, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        for (const auto& [k, v] : reply.headers)
            res.set_header(k.toStdString(), v.toStdString());
        const bool encoded = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
            return h.first.compare("Content-Encoding", Qt::CaseInsensitive) == 0;
        });
        if (encoded) {
            // A body the reply encoded itself goes out as it is, never compressed again.
            auto body = std::make_shared<std::string>(reply.body.toStdString());
            res.set_content_provider(body->size(), reply.contentType.toStdString(),
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                         return true;
                                     });
            return;
        }
        if (reply.lengthCutAfter >= 0) {
            auto body = std::make_shared<std::string>(reply.body.toStdString());
            const size_t end = std::min(body->size(), size_t(reply.lengthCutAfter));
            res.set_content_provider(body->size(), reply.contentType.toStdString(),
                                     [body, end](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= end)
                                             return false;  // closes the connection short of the length
                                         sink.write(body->data() + offset, std::min(length, end - offset));
                                         return true;
                                     });
            return;
        }
        if (reply.chunked) {
            // Framed here rather than by the library, which would compress the chunks for
            // a client that accepts gzip: a cut must reach the client as cut bytes.
            const std::string body = reply.body.toStdString();
            const size_t end =
                reply.chunkedCutAfter < 0 ? body.size() : std::min(body.size(), size_t(reply.chunkedCutAfter));
            const bool cut = reply.chunkedCutAfter >= 0;
            res.set_header("Transfer-Encoding", "chunked");
            auto sent = std::make_shared<size_t>(0);  // of the body; the provider's offset counts the framing too
            res.set_content_provider(reply.contentType.toStdString(),
                                     [body, end, cut, sent](size_t, httplib::DataSink& sink) {
                                         const size_t offset = *sent;
                                         if (offset < end) {
                                             const size_t n = std::min<size_t>(256, end - offset);
                                             *sent += n;
                                             char size[16];
                                             const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
                                             sink.write(size, size_t(len));
                                             sink.write(body.data() + offset, n);
                                             sink.write("\r\n", 2);
                                             return true;
                                         }
                                         if (cut)
                                             return false;  // closes the connection without the last chunk
                                         sink.write("0\r\n\r\n", 5);
                                         sink.done();
                                         return true;
                                     });
            return;
        }
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

FakeApiServer::FakeApiServer() : impl_(std::make_unique<Impl>())
{
    impl_->server.set_keep_alive_max_count(1);
    // A connection a client opened and never used holds up stop() this long.
    impl_->server.set_keep_alive_timeout(1);
    impl_->server.set_read_timeout(5, 0);
    impl_->server.set_write_timeout(5, 0);
    Impl* impl = impl_.get();
    auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl_->server.Get(".*", h);
    impl_->server.Post(".*", h);
    impl_->server.Put(".*", h);
    impl_->server.Delete(".*", h);
}

FakeApiServer::~FakeApiServer() { stop(); }

bool FakeApiServer::start(const QString& host, int port)
{
    if (impl_->thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = false;
    }
    const std::string h = host.toStdString();
    int bound = port == 0 ? impl_->server.bind_to_any_port(h) : (impl_->server.bind_to_port(h, port) ? port : -1);
    if (bound <= 0)
        return false;
    impl_->server.deepenListenQueue();
    impl_->port = bound;
    impl_->host = host;
    if (impl_->deadlineMs > 0)
        impl_->deadline = std::make_unique<RequestDeadline>(bound, impl_->deadlineMs);
    // Ready once the socket listens: connections wait in its queue until the accept
    // loop takes them, and stop() ends the loop at any moment, started or not.
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    impl_->serving = true;
    return true;
}

void FakeApiServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    if (impl_->thread.joinable()) {
        const socket_t sock = impl_->server.stopListening();
        impl_->thread.join();
        if (sock != INVALID_SOCKET)
            ::close(sock);
    }
    impl_->serving = false;
    impl_->deadline.reset();
}

void FakeApiServer::setMaxBodyBytes(size_t bytes)
{
    impl_->server.set_payload_max_length(bytes);
    // Refused from the headers, before any body is read: the library reads a body past
    // its cap to the end before answering 413, and a chunked body, or one of a method
    // that carries a body with no length at all (read until the client closes), would
    // be read whole, so a capped server asks for the length instead.
    impl_->server.set_pre_routing_handler([bytes](const httplib::Request& req, httplib::Response& res) {
        std::string coding = req.get_header_value("Transfer-Encoding");
        for (char& c : coding)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool carriesBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
                                 req.method == "DELETE" || req.method == "PRI";
        if (coding.find("chunked") != std::string::npos || (carriesBody && !req.has_header("Content-Length")))
            res.status = 411;
        else if (req.has_header("Content-Length") &&
                 !declaredLengthWithin(req.get_header_value("Content-Length"), bytes))
            res.status = 413;
        else
            return httplib::Server::HandlerResponse::Unhandled;
        LoopbackServer::refusedUnread();
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
}

void FakeApiServer::setRequestDeadline(int ms) { impl_->deadlineMs = ms; }

int FakeApiServer::deadlineCuts() const { return impl_->deadline ? impl_->deadline->cuts() : 0; }

void FakeApiServer::holdReplies()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->held = true;
}

void FakeApiServer::releaseReplies()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->held = false;
    }
    impl_->changed.notify_all();
}

bool FakeApiServer::isRunning() const { return impl_->serving; }
int FakeApiServer::port() const { return impl_->port; }

QString FakeApiServer::baseUrl() const { return QString("http://%1:%2/").arg(impl_->host).arg(impl_->port); }

void FakeApiServer::setReply(const QString& module, const QString& action, const StubReply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->standing[routeKey(module, action)] = reply;
}

void FakeApiServer::queueReply(const QString& module, const QString& action, const StubReply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued[routeKey(module, action)].push_back(reply);
}

void FakeApiServer::setPathReply(const QString& path, const StubReply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->standing[pathKey(path)] = reply;
}

void FakeApiServer::queuePathReply(const QString& path, const StubReply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued[pathKey(path)].push_back(reply);
}

void FakeApiServer::setDefaultReply(const StubReply& reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultReply = reply;
}

void FakeApiServer::setFallback(std::function<std::optional<StubReply>(const LoggedRequest&)> fallback)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fallback = std::move(fallback);
}

void FakeApiServer::clearReplies()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued.clear();
    impl_->standing.clear();
    impl_->defaultReply = StubReply();
    impl_->fallback = nullptr;
}

std::vector<LoggedRequest> FakeApiServer::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<LoggedRequest> FakeApiServer::requestsFor(const QString& module, const QString& action) const
{
    std::vector<LoggedRequest> out;
    for (auto& r : requests())
        if (r.path == "/index.php" && r.module() == module && r.action() == action)
            out.push_back(r);
    return out;
}

std::vector<LoggedRequest> FakeApiServer::requestsForPath(const QString& path) const
{
    std::vector<LoggedRequest> out;
    for (auto& r : requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

std::optional<LoggedRequest> FakeApiServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->log.empty())
        return std::nullopt;
    return impl_->log.back();
}

int FakeApiServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<int>(impl_->log.size());
}

void FakeApiServer::clearLog()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

bool FakeApiServer::waitForRequestCount(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return static_cast<int>(impl_->log.size()) >= n; });
}

}  // namespace farmlink::test
