// The TCP socket and its handler, driven by hand against the fake server.

#include "messaging/core/net/SocketHandler.h"
#include "tests/messaging/core/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

using namespace Zuvonet;
using fakemsg::Bytes;

// Counts connect, disconnect and connect-failure callbacks in atomics and keeps every received
// byte in arrival order.
class ProbeSocket : public TcpSocket {
public:
    using TcpSocket::TcpSocket;
    void OnConnected() override { ++connected; }
    void OnDisconnect() override { ++disconnects; }
    void OnConnectFailed() override { ++connectFailures; }
    void OnBytesReceived(const uint8_t* bytes, size_t count) override
    {
        received.insert(received.end(), bytes, bytes + count);
    }
    std::atomic<int> connected{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> connectFailures{0};
    Bytes received;
};

// Turns the handler's loop until the condition holds (at most ~5 s).
bool Drive(SocketHandler& handler, const std::function<bool()>& condition)
{
    // 500 rounds of a Select(0, 10000) give the ~5 s bound; the condition is checked once more
    // after the last round.
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        handler.Select(0, 10000);
    }
    return condition();
}

TEST(TcpSocketTest, BytesQueuedWhileConnectingGoOutFirstAndEchoIsRead)
{
    fakemsg::FakeMessagingServer server;
    SocketHandler handler;
    ProbeSocket socket(handler);
    ASSERT_TRUE(socket.ConnectTo("127.0.0.1", server.port()));
    const Bytes ping = {0xC0, 0xC0, 0x00};
    // The socket is not yet in the handler, so nothing can be flushed; the bytes wait for the
    // connect to complete.
    const int queued = socket.SendBuf(ping.data(), ping.size());
    EXPECT_EQ(queued, -3) << "held until the connect completes";
    // Added only after the send, so the queued bytes must go out when the handler sees the connect
    // finish.
    handler.Add(&socket);
    ASSERT_TRUE(Drive(handler, [&] { return socket.connected == 1; }));
    ASSERT_TRUE(Drive(handler, [&] { return socket.received.size() >= 3; }));
    EXPECT_EQ(socket.received, (Bytes{0xD0, 0xD0, 0x00})) << "the queued ping was answered";
    // Exactly one ping request at the server shows the held bytes went out once.
    EXPECT_TRUE(server.WaitForCount(fakemsg::kPingReq, 1));
    EXPECT_EQ(server.countOfType(fakemsg::kPingReq), 1);
}

// A bare loopback listener whose accepted end the test reads (or not) by hand.
class RawPeer {
public:
    RawPeer()
    {
        // Port 0 on loopback lets the kernel pick a free port, read back below with getsockname.
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 1);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~RawPeer()
    {
        if (peer >= 0)
            close(peer);
        close(m_listen);
    }
    bool Accept()
    {
        peer = accept(m_listen, nullptr, nullptr);
        return peer >= 0;
    }
    void Reset()
    {
        // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
        linger lg{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close(peer);
        peer = -1;
    }
    uint16_t port = 0;
    int peer = -1;

private:
    int m_listen = -1;
};

TEST(TcpSocketTest, SendTheKernelCannotTakeIsQueuedAndFlushedLater)
{
    RawPeer peer;
    SocketHandler handler;
    ProbeSocket socket(handler);
    ASSERT_TRUE(socket.ConnectTo("127.0.0.1", peer.port));
    handler.Add(&socket);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Drive(handler, [&] { return socket.connected == 1; }));

    // Fill the kernel's buffers while the peer reads nothing.
    const std::vector<char> filler(64 * 1024, 'A');
    size_t filled = 0;
    for (;;) {
        // Writes straight to the descriptor, bypassing SendBuf, until the kernel refuses with
        // EAGAIN; filled counts every byte it accepted.
        ssize_t n = send(socket.GetSocket(), filler.data(), filler.size(), MSG_NOSIGNAL);
        if (n < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
            break;
        }
        filled += static_cast<size_t>(n);
    }
    // With the kernel buffers full, SendBuf takes nothing, returns 0 and keeps all 4 bytes in its
    // own queue.
    EXPECT_EQ(socket.SendBuf("MARK", 4), 0);
    EXPECT_EQ(socket.PendingOutputBytes(), 4u) << "a send that takes nothing queues the bytes";

    std::string tail;
    size_t total = 0;
    char buffer[65536];
    // Non-blocking, so draining inside the condition never stalls the handler's turns.
    fcntl(peer.peer, F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(Drive(handler, [&] {
        for (;;) {
            ssize_t n = recv(peer.peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
            tail.append(buffer, static_cast<size_t>(n));
            // Keeps only the last 8 bytes, enough to check that MARK arrived after all the filler.
            if (tail.size() > 8)
                tail.erase(0, tail.size() - 8);
        }
        // Met only once every filler byte plus the 4 queued ones has arrived, which needs the
        // handler to flush its queue.
        return total == filled + 4;
    }));
    EXPECT_EQ(tail.substr(tail.size() - 4), "MARK");
    EXPECT_EQ(socket.PendingOutputBytes(), 0u);
}

TEST(TcpSocketTest, FatalSendIsReportedWithoutSigpipeAndTheDisconnectWaitsForTheLoop)
{
    signal(SIGPIPE, SIG_DFL);  // a send without MSG_NOSIGNAL would end the test process
    RawPeer peer;
    SocketHandler handler;
    ProbeSocket socket(handler);
    ASSERT_TRUE(socket.ConnectTo("127.0.0.1", peer.port));
    handler.Add(&socket);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Drive(handler, [&] { return socket.connected == 1; }));

    // The peer resets the connection; the socket then reads that reset by hand.
    peer.Reset();
    // Take the reset off the socket by hand, so the next send meets EPIPE.
    char scratch[16];
    ASSERT_TRUE(WaitUntil([&] {
        ssize_t n = recv(socket.GetSocket(), scratch, sizeof scratch, 0);
        // End of stream or any error other than EAGAIN means the reset has been taken.
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }));
    const Bytes bytes(100, 0x42);
    EXPECT_EQ(socket.SendBuf(bytes.data(), bytes.size()), -1) << "a failed send is not success";
    EXPECT_EQ(socket.disconnects, 0) << "not reported on the sending thread";
    // The failure is reported only on the next Select, once, and the socket leaves the handler.
    handler.Select(0, 0);
    EXPECT_EQ(socket.disconnects, 1);
    handler.Select(0, 0);
    EXPECT_EQ(socket.disconnects, 1) << "reported once";
    EXPECT_FALSE(handler.Contains(&socket));
    // -2 here matches the never-connected case in the next test.
    EXPECT_EQ(socket.SendBuf(bytes.data(), bytes.size()), -2);
}

TEST(TcpSocketTest, CloseWithoutDescriptorReturnsZero)
{
    SocketHandler handler;
    ProbeSocket socket(handler);
    // A socket that never connected has nothing to close.
    EXPECT_EQ(socket.Close(), 0);
    EXPECT_EQ(socket.SendBuf("x", 1), -2);
}

// Descriptor numbers past 1023 are fine for poll(); an fd_set would overrun.
TEST_F(ChannelTest, DescriptorNumbersAbove1023WorkEndToEnd)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200)
        GTEST_SKIP() << "hard limit too low";
    const rlimit saved = limit;
    // Raises the soft limit to 4096, or to the hard limit if lower; a hard limit of 2048 gives
    // 2048, still above the 1100 reached below.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> fillers;
    for (;;) {
        // Opening /dev/null until a descriptor reaches 1100 uses up the low numbers, so later
        // sockets get numbers above 1023.
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (fd >= 1100)
            break;
    }
    // Confirms the next socket really lands at 1024 or above before the channel is made.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(probe, 1024);
    close(probe);

    auto channel = ConnectOk();
    fakemsg::Reply ok;
    ok.uid = "UID-high";
    server->SetReply("ppMsg", ok);
    RecordingCallback& callback = NewCallback();
    // A 0 result shows a full publish round trip on a high-numbered descriptor.
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &callback);
    ASSERT_TRUE(callback.WaitResult());
    EXPECT_EQ(callback.status(), 0);
    // Channels stop before the fillers close and the old limit returns.
    StopAll();
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace nettest
