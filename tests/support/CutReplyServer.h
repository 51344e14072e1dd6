#pragma once
// A loopback TCP server that answers every request with exactly the bytes it is given,
// then closes the connection cleanly (FIN, the request read whole first, so no reset):
// a reply cut wherever a test wants it, its framing untouched by any HTTP library. Also
// busy loops to run beside a test, so that it sees a loaded machine whatever else runs.
//
//   farmlink::test::CutReplyServer server;  ASSERT_TRUE(server.start());
//   server.setReply("/picture.png", farmlink::test::chunkedReply(body, 3584, false));  // cut mid-chunk
//   QUrl url = server.url("/picture.png");

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace farmlink::test {

class CutReplyServer {
public:
    CutReplyServer();
    ~CutReplyServer();  // stops
    bool start();
    void stop();
    // What every later request gets, byte for byte; one for `path` takes precedence, and
    // a path ending in "/" answers every path under it that has no reply of its own.
    void setReply(const QByteArray& bytes);
    void setReply(const QString& path, const QByteArray& bytes);
    QUrl url(const QString& path) const;
    int served() const;  // replies written so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A 200 reply of `body` in chunks of `chunkSize` bytes, its bytes cut after `cutAt` bytes
// of the body (the chunk framing around them kept); `lastChunk`: the closing 0-chunk
// follows (only when nothing was cut). `contentType` names the body.
QByteArray chunkedReply(const QByteArray& body, qsizetype cutAt, bool lastChunk, qsizetype chunkSize = 1024,
                        const QByteArray& contentType = "application/octet-stream");
// A 200 reply declaring the whole length of `body` and carrying only its first `cutAt` bytes.
QByteArray lengthReply(const QByteArray& body, qsizetype cutAt,
                       const QByteArray& contentType = "application/octet-stream");

// Every way a test cuts a 200 reply of `body` short of its framing, each closed cleanly:
// chunked (four chunks) right after the headers, after 10 bytes, inside the fourth
// chunk, after the fourth chunk's size line, and whole but without the closing 0-chunk;
// a declared length not reached after the headers, after three chunks' worth, one byte
// short. One table for every path that reads a body.
struct CutReply {
    const char* name;
    QByteArray bytes;
};
std::vector<CutReply> repliesCutShort(const QByteArray& body, const QByteArray& contentType);
// The same body framed whole: chunked with its 0-chunk, and with its length.
std::vector<CutReply> repliesWhole(const QByteArray& body, const QByteArray& contentType);

// Threads spinning until destroyed, one for each core.
class BusyLoops {
public:
    BusyLoops();
    ~BusyLoops();

private:
    std::atomic<bool> busy_{true};
    std::vector<std::thread> loops_;
};

}  // namespace farmlink::test
