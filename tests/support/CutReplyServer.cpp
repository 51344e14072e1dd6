/*
 * Serves fixed byte strings over a loopback TCP port and builds those byte strings as HTTP replies
 * cut at a chosen body offset. start() binds an ephemeral port and runs an acceptor thread, which
 * hands each connection to a detached thread. That thread reads the whole request, picks a reply
 * by path, sends it, half-closes, and drains until the client closes. All threads share Impl,
 * whose mutex guards the replies and the open-connection count, and whose wake pipe ends every
 * pending poll once stop() writes to it. BusyLoops keeps every core spinning for the lifetime of
 * the object.
 */
#include "tests/support/CutReplyServer.h"

#include <QString>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace farmlink::test {

struct CutReplyServer::Impl {
    int listener = -1;
    // A pipe whose read end is polled by the acceptor and by every connection. The single byte
    // that stop() writes is never read, so every later poll sees it as well.
    int wake[2] = {-1, -1};
    quint16 port = 0;
    std::thread acceptor;
    std::mutex mutex;
    QByteArray reply;
    QHash<QString, QByteArray> replies;  // by path
    std::condition_variable idle;
    int serving = 0;  // connections still open
    std::atomic<int> served{0};
    std::atomic<bool> stopping{false};

    // Reads the request (headers, then a body of its Content-Length), so that closing
    // afterwards sends a clean end rather than a reset.
    bool readRequest(int fd, QString& path)
    {
        QByteArray in;
        char buf[4096];
        // Stays -1 until the blank line ending the headers arrives, then becomes the total request
        // size: headers ending at index 100 with Content-Length 20 give 100+4+20 = 124.
        qsizetype need = -1;
        while (need < 0 || in.size() < need) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A wake byte ends the read even when request data is also waiting.
            if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN))
                return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            in.append(buf, qsizetype(n));
            if (need < 0) {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                qsizetype length = 0;
                // The path is the second space-separated field of the request line, taken raw, so
                // any query string stays part of it; no such field gives an empty path.
                const QList<QByteArray> requestLine = in.left(in.indexOf("\r\n")).split(' ');
                path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
                for (const QByteArray& line : in.left(end).split('\n')) {
                    const QByteArray l = line.trimmed();
                    if (l.toLower().startsWith("content-length:"))
                        length = l.mid(15).trimmed().toLongLong();
                }
                need = end + 4 + length;
            }
        }
        return true;
    }

    void serve(int fd)
    {
        if (QString path; readRequest(fd, path)) {
            QByteArray bytes;
            {
                std::lock_guard lock(mutex);
                bytes = reply;
                // Walks up the path's directories: "/img/a.png" tries "/img/a.png", then "/img/",
                // then "/" and stops. An empty path or no match keeps the default reply, which may
                // be empty.
                for (QString p = path; !p.isEmpty(); p.truncate(p.lastIndexOf('/', -2) + 1)) {
                    if (auto it = replies.constFind(p); it != replies.cend()) {
                        bytes = *it;
                        break;
                    }
                    if (p == "/")
                        break;
                }
            }
            qsizetype sent = 0;
            while (sent < bytes.size()) {
                // MSG_NOSIGNAL turns a peer that has already closed into an error return instead
                // of SIGPIPE, and the loop resumes after partial sends.
                const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            // Counted even when sending stopped early. Half-closing sends FIN while the socket
            // keeps reading, since closing with unread input could send a reset instead.
            ++served;
            ::shutdown(fd, SHUT_WR);
            // Wait for the client's own close, reading what it may still send.
            char buf[1024];
            for (;;) {
                pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
                if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN) || ::recv(fd, buf, sizeof buf, 0) <= 0)
                    break;
            }
        }
        ::close(fd);
    }

    void acceptLoop()
    {
        for (;;) {
            pollfd p[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
                return;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            // The count rises under the lock before the thread exists, so stop() cannot see zero
            // while a connection is about to be served.
            std::lock_guard lock(mutex);
            ++serving;
            std::thread([this, fd] {
                serve(fd);
                std::lock_guard lock(mutex);
                if (--serving == 0)
                    idle.notify_all();
            }).detach();
        }
    }
};

CutReplyServer::CutReplyServer() : impl_(std::make_unique<Impl>()) { }

CutReplyServer::~CutReplyServer() { stop(); }

bool CutReplyServer::start()
{
    if (::pipe(impl_->wake) != 0)
        return false;
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 from the zeroed address lets the kernel choose a port, which getsockname then reads
    // back. A failure here returns false and leaves the opened descriptors for stop() to close.
    if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listener, 128) != 0 ||
        ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
    return true;
}

void CutReplyServer::stop()
{
    // The exchange makes a second call, such as the destructor's after an explicit stop(), return
    // at once.
    if (impl_->stopping.exchange(true))
        return;
    if (impl_->wake[1] >= 0 && ::write(impl_->wake[1], "x", 1) != 1) { }
    if (impl_->acceptor.joinable())
        impl_->acceptor.join();
    {
        std::unique_lock lock(impl_->mutex);
        // Connection threads are detached and use Impl, so Impl must not be destroyed until they
        // have all finished.
        impl_->idle.wait(lock, [this] { return impl_->serving == 0; });
    }
    for (int fd : {impl_->listener, impl_->wake[0], impl_->wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void CutReplyServer::setReply(const QByteArray& bytes)
{
    std::lock_guard lock(impl_->mutex);
    impl_->reply = bytes;
}

void CutReplyServer::setReply(const QString& path, const QByteArray& bytes)
{
    std::lock_guard lock(impl_->mutex);
    impl_->replies.insert(path, bytes);
}

QUrl CutReplyServer::url(const QString& path) const
{
    // The path is appended as given, so it should begin with "/".
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(impl_->port).arg(path));
}

int CutReplyServer::served() const { return impl_->served.load(); }

QByteArray chunkedReply(const QByteArray& body, qsizetype cutAt, bool lastChunk, qsizetype chunkSize,
                        const QByteArray& contentType)
{
    QByteArray framed;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray chunk = body.mid(at, chunkSize);
        framed += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    if (lastChunk)
        framed += "0\r\n\r\n";
    // The cut counts body bytes: find where the `cutAt`th one sits in the framing.
    qsizetype bodySeen = 0, cutPos = framed.size();
    if (cutAt < body.size()) {
        qsizetype pos = 0;
        for (qsizetype at = 0; at < body.size(); at += chunkSize) {
            const qsizetype n = std::min(chunkSize, body.size() - at);
            const qsizetype head = QByteArray::number(n, 16).size() + 2;
            if (bodySeen + n > cutAt) {
                cutPos = pos + head + (cutAt - bodySeen);
                break;
            }
            bodySeen += n;
            pos += head + n + 2;
        }
        // The loop would keep the first chunk's size line; a cut at 0 keeps only the headers.
        if (cutAt == 0)
            cutPos = 0;
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + framed.left(cutPos);
}

QByteArray lengthReply(const QByteArray& body, qsizetype cutAt, const QByteArray& contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body.left(cutAt);
}

std::vector<CutReply> repliesCutShort(const QByteArray& body, const QByteArray& contentType)
{
    // chunk is the body size divided by four, rounded up and at least 1, so a 4096-byte body
    // splits into four chunks of 1024. With a 10-byte body, chunk 3 makes the "inside the fourth
    // chunk" offset 10, the whole body.
    const qsizetype chunk = std::max<qsizetype>(1, (body.size() + 3) / 4);
    return {
        {"chunked, closed after the headers", chunkedReply(body, 0, false, chunk, contentType)},
        {"chunked, closed after 10 bytes", chunkedReply(body, 10, false, chunk, contentType)},
        {"chunked, closed inside the fourth chunk",
         chunkedReply(body, 3 * chunk + chunk / 2, false, chunk, contentType)},
        {"chunked, closed after the fourth chunk's size", chunkedReply(body, 3 * chunk, false, chunk, contentType)},
        {"chunked, closed before the 0-chunk", chunkedReply(body, body.size(), false, chunk, contentType)},
        {"length declared, closed after the headers", lengthReply(body, 0, contentType)},
        {"length declared, closed after three quarters", lengthReply(body, 3 * chunk, contentType)},
        {"length declared, closed one byte short", lengthReply(body, body.size() - 1, contentType)},
    };
}

std::vector<CutReply> repliesWhole(const QByteArray& body, const QByteArray& contentType)
{
    const qsizetype chunk = std::max<qsizetype>(1, (body.size() + 3) / 4);
    return {
        {"chunked, whole", chunkedReply(body, body.size(), true, chunk, contentType)},
        {"length declared, whole", lengthReply(body, body.size(), contentType)},
    };
}

BusyLoops::BusyLoops()
{
    // hardware_concurrency() may return 0, so at least one thread runs.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
        loops_.emplace_back([this] {
            while (busy_.load(std::memory_order_relaxed)) { }
        });
}

BusyLoops::~BusyLoops()
{
    // The threads capture this, so they are joined before the members they read are destroyed.
    busy_ = false;
    for (auto& t : loops_)
        t.join();
}

}  // namespace farmlink::test
