/*
 * Runs a loopback TCP server that speaks the scrambled, length-prefixed frame format, so tests can
 * script how a messaging client is answered and then inspect what it sent. The constructor binds
 * and starts an accept thread. Each accepted connection gets its own reader thread that cuts
 * frames, unscrambles and decodes them, then hands them to HandlePacket, which picks an answer
 * from handlers or scripted replies and writes it back. Settings, handlers, recorded packets and
 * the connection list live under m_mutex, and m_changed is notified on changes so WaitFor can
 * wake. Send methods without an id push server-initiated frames to the newest connection.
 */
#include "tests/support/messaging/FakeMessagingServer.h"

#include "messaging/core/wire/ScrambleTable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fakemsg {

// ---- frame helpers --------------------------------------------------------

Bytes EncodeRemainingLength(size_t length)
{
    // Encodes the length seven bits per byte, low group first, with bit 0x80 marking that another
    // byte follows. For 321 the loop emits 0xC1 (65 plus the flag) then 0x02, and the reader sums
    // 65 + 2*128 back to 321. Lengths under 128 take one byte.
    Bytes out;
    while (length >= 128) {
        out.push_back(static_cast<uint8_t>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<uint8_t>(length));
    return out;
}

void Scramble(Bytes& body)
{
    // XORs each byte with the eight-byte table, repeating by index. Because XOR undoes itself, the
    // same call scrambles an outgoing body and unscrambles an incoming one.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] ^= Zuvonet::kScrambleTable[i % 8];
}

Bytes EncodeFrame(uint8_t header, const Bytes& plainBody)
{
    // Works on a copy so the caller's plain body stays unchanged.
    Bytes body = plainBody;
    Scramble(body);
    const Bytes length = EncodeRemainingLength(body.size());
    // The checksum covers only the header and the length bytes, not the body. For header 0x30 and
    // a 200-byte body the length bytes are 0xC8 0x01, giving 0x30 ^ 0xC8 ^ 0x01 = 0xF9.
    uint8_t checksum = header;
    for (uint8_t b : length)
        checksum ^= b;
    Bytes out;
    // Layout is header, checksum, length bytes, scrambled body; the two fixed bytes are the 2 in
    // the reserve.
    out.reserve(2 + length.size() + body.size());
    out.push_back(header);
    out.push_back(checksum);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void PutU16(Bytes& out, uint16_t value)
{
    // Big-endian, high byte first, matching Reader::U16.
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU32(Bytes& out, uint32_t value)
{
    // Big-endian, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutText(Bytes& out, const std::string& text)
{
    // Length-prefixed with a big-endian two-byte count, the layout Reader::Text reads back.
    PutU16(out, static_cast<uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

namespace {

// Reads fields from an unscrambled body; any overrun marks it bad.
class Reader {
public:
    // Keeps a reference, so the body must outlive the reader; DecodeBody passes the packet's own
    // body.
    explicit Reader(const Bytes& body) : m_body(body) { }
    bool ok() const { return m_ok; }
    size_t left() const { return m_body.size() - m_pos; }
    uint8_t U8()
    {
        // Each read checks the bytes left before touching the body. On overrun it returns 0 or
        // empty without advancing, and ok() stays false from then on, even if later reads fit.
        if (left() < 1)
            return Fail();
        return m_body[m_pos++];
    }
    uint16_t U16()
    {
        if (left() < 2)
            return Fail();
        uint16_t v = static_cast<uint16_t>((m_body[m_pos] << 8) | m_body[m_pos + 1]);
        m_pos += 2;
        return v;
    }
    uint16_t U16LE()
    {
        if (left() < 2)
            return Fail();
        // Little-endian, low byte first, unlike U16; only the connect keep-alive is read this way.
        uint16_t v = static_cast<uint16_t>(m_body[m_pos] | (m_body[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    std::string Text()
    {
        // A failed length read leaves m_ok false, and the check below then returns an empty string
        // instead of reading n bytes.
        uint16_t n = U16();
        if (!m_ok || left() < n) {
            Fail();
            return {};
        }
        std::string s(m_body.begin() + static_cast<long>(m_pos), m_body.begin() + static_cast<long>(m_pos + n));
        m_pos += n;
        return s;
    }
    std::string Raw(size_t n)
    {
        if (left() < n) {
            Fail();
            return {};
        }
        std::string s(m_body.begin() + static_cast<long>(m_pos), m_body.begin() + static_cast<long>(m_pos + n));
        m_pos += n;
        return s;
    }
    Bytes Rest()
    {
        // Takes whatever remains, possibly nothing, and never fails.
        Bytes b(m_body.begin() + static_cast<long>(m_pos), m_body.end());
        m_pos = m_body.size();
        return b;
    }

private:
    // Returning 0 lets the numeric readers fail and return in one statement.
    uint8_t Fail()
    {
        m_ok = false;
        return 0;
    }
    const Bytes& m_body;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Fills the typed fields of a packet from its already-unscrambled body, chosen by type. Any short
// read sets malformed, which makes HandlePacket skip handlers and answers while still recording
// the packet. Types with no layout here keep only the raw body.
void DecodeBody(ClientPacket& p)
{
    Reader r(p.body);
    switch (p.type) {
    case kConnect: {
        ConnectInfo& c = p.connect;
        c.protocolName = r.Text();
        c.protocolVersion = r.U8();
        c.flags = r.U8();
        c.keepAlive = r.U16LE();
        c.clientId = r.Text();
        // Optional fields follow the client id only when their flag bits are set, in this order:
        // 0x04 brings a will topic and message, then 0x80 a user name, then 0x40 a password.
        if (c.flags & 0x04) {
            c.willTopic = r.Text();
            c.willMessage = r.Text();
        }
        if (c.flags & 0x80)
            c.userName = r.Text();
        if (c.flags & 0x40)
            c.password = r.Text();
        break;
    }
    case kPublish:
    case kQuery:
        // Publish and query share one layout: 8 raw signature bytes, topic, target id, big-endian
        // message id, and everything after as payload.
        p.signature = r.Raw(8);
        p.topic = r.Text();
        p.targetId = r.Text();
        p.messageId = r.U16();
        p.payload = r.Rest();
        break;
    case kPubAck:
    case kQueryCon:
        p.messageId = r.U16();
        break;
    case kDisconnect:
        p.code = r.U16();
        break;
    default:
        break;
    }
    p.malformed = !r.ok();
}

}  // namespace

// ---- server ---------------------------------------------------------------

struct FakeMessagingServer::Connection {
    // Taken from m_nextConnection; handlers, the close callback and the Send*To methods identify
    // connections by it.
    int id = 0;
    // Set to -1 once the socket is closed.
    int fd = -1;
    // Self-pipe: writing a byte to the write end makes the reader's poll return, so its loop ends.
    int abortPipe[2] = {-1, -1};
    // Read by the reader when it closes: true sends a reset through zero linger. It also releases
    // a reader waiting while reading is paused.
    std::atomic<bool> abrupt{false};
    // Serialises sends with the close, so no send reaches a closed or reused descriptor.
    std::mutex writeMutex;
    // Set by CloseClient or the reader; once true, Write refuses.
    bool closed = false;
    ~Connection()
    {
        // Only the pipe ends are closed here; the socket is closed by the reader thread.
        if (abortPipe[0] >= 0)
            close(abortPipe[0]);
        if (abortPipe[1] >= 0)
            close(abortPipe[1]);
    }
    void Abort(bool withReset)
    {
        // The flag is stored before the wake byte, so the reader sees it when its poll returns.
        abrupt = withReset;
        (void)!write(abortPipe[1], "x", 1);
    }
};

FakeMessagingServer::FakeMessagingServer() : FakeMessagingServer(0) { }

FakeMessagingServer::FakeMessagingServer(uint16_t port)
{
    // Listens on loopback only. Port 0 lets the system choose, and getsockname reads the chosen
    // port back into m_port.
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    // Lets a fixed port be bound again right after an earlier server on it closed.
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 16) != 0) {
        close(m_listenFd);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The wake pipe lets the destructor end the accept thread's blocking poll.
    if (pipe2(m_wakeFd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The thread starts last so AcceptLoop sees every field already set.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FakeMessagingServer::~FakeMessagingServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Order matters. The stop flag and lifted pause release readers waiting on m_changed, and
        // the wake byte ends the accept poll. Joining the accept thread before taking m_readers
        // means no reader is added after the swap.
        m_stopping = true;
        m_pauseReading = false;
        m_changed.notify_all();
    }
    (void)!write(m_wakeFd[1], "x", 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> readers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Abort(false) wakes each reader for an orderly close; each reader closes its own socket.
        for (auto& c : m_connections)
            c->Abort(false);
        readers.swap(m_readers);
    }
    for (auto& t : readers)
        t.join();
    // Descriptors are closed only after every thread that polls them has joined.
    close(m_listenFd);
    close(m_wakeFd[0]);
    close(m_wakeFd[1]);
}

void FakeMessagingServer::AcceptLoop()
{
    while (!m_stopping) {
        // Polls the listening socket and the wake pipe together. Any event on the wake pipe ends
        // the loop; a failed accept or pipe setup only skips that client.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        // Disables send coalescing, so small answer frames go out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        if (pipe2(connection->abortPipe, O_CLOEXEC) != 0) {
            close(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again under the lock the destructor uses to set the flag, so once stopping
        // begins no further connection or reader is added.
        if (m_stopping) {
            close(fd);
            connection->fd = -1;
            return;
        }
        // Ids increase by one per accepted connection. m_lastClosed is reset so clientClosed now
        // describes this newest connection.
        connection->id = m_nextConnection++;
        m_connections.push_back(connection);
        m_lastClosed = false;
        // The reader holds its own shared_ptr, so the connection stays alive for the whole loop.
        m_readers.emplace_back([this, connection] { ReadLoop(connection); });
        m_changed.notify_all();
    }
}

void FakeMessagingServer::ReadLoop(std::shared_ptr<Connection> connection)
{
    // Runs on its own thread per connection until the peer closes, recv fails or the abort pipe
    // fires, then closes the socket and reports. Bytes accumulate in buffer, and every complete
    // frame is cut out and handled in arrival order on this thread. A slow handler or reply delay
    // therefore also holds back reading.
    Bytes buffer;
    uint8_t chunk[65536];
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // While reading is paused the thread waits here before polling, so incoming bytes stay
            // in the kernel. Stop or an abrupt abort releases it.
            m_changed.wait(lock, [&] { return !m_pauseReading || m_stopping || connection->abrupt; });
        }
        pollfd fds[2] = {{connection->fd, POLLIN, 0}, {connection->abortPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The abort pipe is checked first, so once it fires, any unread data is abandoned.
        if (fds[1].revents)
            break;
        ssize_t n = recv(connection->fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed; any error other than EINTR also ends the loop.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Cut whole frames.
        for (;;) {
            // A frame needs the header and checksum bytes before its length can be read.
            if (buffer.size() < 2)
                break;
            size_t pos = 2;
            size_t length = 0;
            size_t multiplier = 1;
            bool complete = false;
            uint8_t computed = buffer[0];
            // Decodes the length while folding each length byte into the checksum, the reverse of
            // EncodeFrame; pos ends just past the last length byte.
            while (pos < buffer.size()) {
                uint8_t b = buffer[pos++];
                computed ^= b;
                length += (b & 0x7F) * multiplier;
                multiplier *= 128;
                if (!(b & 0x80)) {
                    complete = true;
                    break;
                }
                // Gives up once a fifth length byte still carries the continuation bit; a fifth
                // byte without it is accepted.
                if (pos - 2 > 4)
                    break;  // more length bytes than the protocol ever uses
            }
            // An unfinished length waits for more data. The over-long case instead counts one bad
            // frame and discards everything buffered, since the frame boundary is lost.
            if (!complete) {
                if (pos - 2 > 4) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_badFrames;
                    buffer.clear();
                    m_changed.notify_all();
                }
                break;
            }
            // A checksum mismatch also drops the whole buffer, including later frames already
            // received, and counts one bad frame.
            if (computed != buffer[1]) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_badFrames;
                buffer.clear();
                m_changed.notify_all();
                break;
            }
            // Body not fully received yet: keep the bytes and wait for the next recv.
            if (buffer.size() - pos < length)
                break;
            ClientPacket packet;
            packet.header = buffer[0];
            // Header bits: type in the high nibble, dup flag 0x08, qos in bits 1-2. Header 0x3A
            // gives type 3, dup set, qos 1.
            packet.type = buffer[0] >> 4;
            packet.dup = (buffer[0] & 0x08) != 0;
            packet.qos = (buffer[0] >> 1) & 0x03;
            packet.body.assign(buffer.begin() + static_cast<long>(pos),
                               buffer.begin() + static_cast<long>(pos + length));
            Scramble(packet.body);
            // The frame is erased before handling, so the loop continues with whatever follows it.
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos + length));
            DecodeBody(packet);
            HandlePacket(connection, std::move(packet));
        }
    }
    {
        // Only this thread closes the descriptor, so no read races a reused number.
        std::lock_guard<std::mutex> w(connection->writeMutex);
        // Zero linger makes close send a reset instead of an orderly shutdown.
        if (connection->abrupt) {
            linger lg{1, 0};
            setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        close(connection->fd);
        connection->fd = -1;
        connection->closed = true;
    }
    std::shared_ptr<std::function<void(int)>> onClose;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the newest connection's close sets the flag; closing an older one leaves
        // clientClosed unchanged.
        if (!m_connections.empty() && m_connections.back() == connection)
            m_lastClosed = true;
        onClose = m_closeHandler;
        m_changed.notify_all();
    }
    // The close handler runs outside the lock and is skipped during shutdown. The copied pointer
    // keeps it alive if it is replaced meanwhile.
    if (onClose && !m_stopping)
        (*onClose)(connection->id);
}

void FakeMessagingServer::HandlePacket(const std::shared_ptr<Connection>& connection, ClientPacket packet)
{
    // Each handler is copied under the lock and called without it, so handlers may call back into
    // the server, which takes the same lock. When a connect handler is set it alone decides the
    // ConnAck, and returning nothing suppresses it. The scripted answer is built under the lock
    // and sent before the packet is recorded.
    Bytes answer;
    std::optional<Reply> custom;
    packet.connection = connection->id;
    std::optional<std::pair<uint16_t, std::string>> connAck;
    bool connectHandled = false;
    if (!packet.malformed && packet.type == kConnect) {
        std::shared_ptr<ConnectHandler> handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handler = m_connectHandler;
        }
        if (handler) {
            connectHandled = true;
            connAck = (*handler)(connection->id, packet.connect);
        }
    }
    if (!packet.malformed && packet.type == kPubAck) {
        std::shared_ptr<std::function<void(int, uint16_t)>> onAck;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            onAck = m_ackHandler;
        }
        // Client acks only notify the handler; no answer is built for them.
        if (onAck)
            (*onAck)(connection->id, packet.messageId);
    }
    if (!packet.malformed && (packet.type == kPublish || packet.type == kQuery)) {
        std::shared_ptr<Responder> responder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            responder = m_responder;
        }
        // A reply returned by the responder overrides the per-topic and default replies below.
        if (responder)
            custom = (*responder)(packet);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (m_silent || packet.malformed ? 0 : packet.type) {
        case kConnect:
            if (connectHandled) {
                if (connAck) {
                    Bytes body;
                    PutU16(body, connAck->first);
                    // A success code (0) carries the user id text; other codes carry the code
                    // alone.
                    if (connAck->first == 0)
                        PutText(body, connAck->second);
                    answer = EncodeFrame(kConnAck << 4, body);
                }
            } else if (!m_connAckSilent) {
                Bytes body;
                PutU16(body, m_connAckCode);
                if (m_connAckCode == 0)
                    PutText(body, m_connAckUser);
                answer = EncodeFrame(kConnAck << 4, body);
            }
            break;
        case kPublish:
        case kQuery: {
            auto it = m_replies.find(packet.topic);
            // Precedence: responder result, then the reply set for this topic, then the default. A
            // reply with answer false sends nothing.
            const Reply& reply = custom ? *custom : it != m_replies.end() ? it->second : m_defaultReply;
            if (!reply.answer)
                break;
            // Publish is answered with a PubAck and query with a QueryAck, both echoing the
            // client's message id.
            answer = packet.type == kPublish
                         ? BuildPubAck(packet.messageId, reply.status, reply.time, reply.milliseconds, reply.uid)
                         : BuildQueryAck(packet.messageId, reply.status, reply.time, reply.payload, reply.qos);
            break;
        }
        case kPingReq:
            if (m_answerPings)
                answer = {kPingResp << 4, kPingResp << 4, 0};
            break;
        default:
            break;
        }
    }
    if (!answer.empty())
        Answer(connection, std::move(answer));
    // Recorded after the answer went out, so a test that saw the packet knows
    // that anything it sends next arrives behind the answer.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.push_back(std::move(packet));
    m_changed.notify_all();
}

void FakeMessagingServer::Answer(const std::shared_ptr<Connection>& connection, Bytes bytes)
{
    // While replies are held, the frame is queued with its connection for ReleaseHeld. Otherwise
    // the delay is slept on the reader thread, outside the lock, before writing.
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hold) {
            m_held.emplace_back(connection, std::move(bytes));
            return;
        }
        delay = m_delay;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    Write(connection, bytes);
}

bool FakeMessagingServer::Write(const std::shared_ptr<Connection>& connection, const Bytes& bytes)
{
    // Returns false for a missing or closed connection or a send error, and true once every byte
    // is sent. The write mutex is held for the whole frame, so two writers never interleave pieces
    // and the reader cannot close the descriptor mid-send.
    if (!connection)
        return false;
    size_t chunk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        chunk = m_writeChunk;
    }
    std::lock_guard<std::mutex> w(connection->writeMutex);
    if (connection->closed || connection->fd < 0)
        return false;
    // Chunk 0 means one send for the whole buffer; chunk 3 sends a 7-byte frame as 3, 3 and 1.
    if (chunk == 0)
        chunk = bytes.size();
    size_t sent = 0;
    // Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a write to a
    // peer-closed socket into an error return instead of a SIGPIPE signal.
    while (sent < bytes.size()) {
        size_t piece = std::min(chunk, bytes.size() - sent);
        ssize_t n = send(connection->fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::shared_ptr<FakeMessagingServer::Connection> FakeMessagingServer::byId(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Linear search; an unknown id yields null, which Write reports as false.
    for (const auto& c : m_connections)
        if (c->id == id)
            return c;
    return nullptr;
}

void FakeMessagingServer::SetConnectHandler(ConnectHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty function is stored as null so HandlePacket's null check skips it. The shared_ptr
    // lets a reader finish calling the old handler while a new one is set.
    m_connectHandler = handler ? std::make_shared<ConnectHandler>(std::move(handler)) : nullptr;
}

void FakeMessagingServer::SetCloseHandler(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closeHandler = handler ? std::make_shared<std::function<void(int)>>(std::move(handler)) : nullptr;
}

void FakeMessagingServer::SetAckHandler(std::function<void(int, uint16_t)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackHandler = handler ? std::make_shared<std::function<void(int, uint16_t)>>(std::move(handler)) : nullptr;
}

bool FakeMessagingServer::SendPublishTo(int connection, const std::string& topic, const std::string& targetId,
                                        uint16_t messageId, const Bytes& payload, int qos, uint32_t time)
{
    // Targets a connection by id instead of the newest; dup is always false here.
    return Write(byId(connection), BuildPublish(topic, targetId, messageId, payload, qos, false, time));
}

bool FakeMessagingServer::SendPubAckTo(int connection, uint16_t messageId, uint16_t status, uint32_t time,
                                       uint16_t milliseconds, const std::optional<std::string>& uid)
{
    return Write(byId(connection), BuildPubAck(messageId, status, time, milliseconds, uid));
}

std::shared_ptr<FakeMessagingServer::Connection> FakeMessagingServer::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The newest connection, or null if none. Every Send method without an id targets it even
    // after it closed, and Write then returns false.
    return m_connections.empty() ? nullptr : m_connections.back();
}

void FakeMessagingServer::Notify()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Wakes WaitFor callers so a condition on state outside the server is rechecked at once.
    m_changed.notify_all();
}

// ---- script ---------------------------------------------------------------

void FakeMessagingServer::SetConnAck(uint16_t code, std::string userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Used only when no connect handler is set.
    m_connAckCode = code;
    m_connAckUser = std::move(userId);
}

void FakeMessagingServer::SetConnAckSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // When silent, connect packets are still recorded but get no ConnAck.
    m_connAckSilent = silent;
}

void FakeMessagingServer::SetReply(const std::string& topic, Reply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any earlier reply for the same topic and takes precedence over the default.
    m_replies[topic] = std::move(reply);
}

void FakeMessagingServer::SetDefaultReply(Reply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultReply = std::move(reply);
}

void FakeMessagingServer::SetResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = responder ? std::make_shared<Responder>(std::move(responder)) : nullptr;
}

void FakeMessagingServer::SetAnswerPings(bool answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerPings = answer;
}

void FakeMessagingServer::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Suppresses every scripted answer, ConnAck and ping responses included. Handlers and the
    // responder still run.
    m_silent = silent;
}

void FakeMessagingServer::SetWriteChunk(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // 0 sends each frame in one call; smaller values make the client receive frames in pieces.
    m_writeChunk = bytes;
}

void FakeMessagingServer::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Applied per answer on the reader thread, not to held replies released later.
    m_delay = delay;
}

void FakeMessagingServer::SetHoldReplies(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Turning hold off does not send what was queued; ReleaseHeld does.
    m_hold = hold;
}

void FakeMessagingServer::SetPauseReading(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauseReading = paused;
    // The notify releases readers waiting on the pause.
    m_changed.notify_all();
}

void FakeMessagingServer::ReleaseHeld()
{
    // Takes the queue and clears hold in one locked step, then writes in queue order without the
    // lock. Frames for connections closed since are dropped, because Write refuses them.
    std::vector<std::pair<std::shared_ptr<Connection>, Bytes>> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        held.swap(m_held);
        m_hold = false;
    }
    for (auto& [connection, bytes] : held)
        Write(connection, bytes);
}

// ---- server-initiated traffic ---------------------------------------------

bool FakeMessagingServer::SendRaw(const Bytes& bytes) { return Write(current(), bytes); }

bool FakeMessagingServer::SendSplit(const Bytes& bytes, const std::vector<size_t>& cuts)
{
    // Cuts must rise; a cut not past the previous one or beyond the end is skipped. For 10 bytes
    // and cuts {3, 3, 12, 7} it writes [0,3) and [3,7), then the rest [7,10).
    auto connection = current();
    size_t start = 0;
    for (size_t cut : cuts) {
        if (cut <= start || cut > bytes.size())
            continue;
        if (!Write(connection, Bytes(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(cut))))
            return false;
        start = cut;
    }
    if (start < bytes.size())
        return Write(connection, Bytes(bytes.begin() + static_cast<long>(start), bytes.end()));
    return true;
}

bool FakeMessagingServer::SendPublish(const std::string& topic, const std::string& targetId, uint16_t messageId,
                                      const Bytes& payload, int qos, bool dup, uint32_t time)
{
    return SendRaw(BuildPublish(topic, targetId, messageId, payload, qos, dup, time));
}

Bytes FakeMessagingServer::BuildPublish(const std::string& topic, const std::string& targetId, uint16_t messageId,
                                        const Bytes& payload, int qos, bool dup, uint32_t time) const
{
    // Server publishes start with 8 zero bytes and a big-endian time, then topic, target id,
    // message id and payload.
    Bytes body(8, 0);
    PutU32(body, time);
    PutText(body, topic);
    PutText(body, targetId);
    PutU16(body, messageId);
    body.insert(body.end(), payload.begin(), payload.end());
    // qos is masked to two bits, so qos 5 is sent as 1.
    uint8_t header = static_cast<uint8_t>((kPublish << 4) | (dup ? 0x08 : 0) | ((qos & 3) << 1));
    return EncodeFrame(header, body);
}

Bytes FakeMessagingServer::BuildPubAck(uint16_t messageId, uint16_t status, uint32_t time, uint16_t milliseconds,
                                       const std::optional<std::string>& uid, bool dup) const
{
    // Message id, time, status, milliseconds, then the uid text only when one is given.
    Bytes body;
    PutU16(body, messageId);
    PutU32(body, time);
    PutU16(body, status);
    PutU16(body, milliseconds);
    if (uid)
        PutText(body, *uid);
    return EncodeFrame(static_cast<uint8_t>((kPubAck << 4) | (dup ? 0x08 : 0)), body);
}

bool FakeMessagingServer::SendPubAck(uint16_t messageId, uint16_t status, uint32_t time, uint16_t milliseconds,
                                     const std::optional<std::string>& uid, bool dup)
{
    return SendRaw(BuildPubAck(messageId, status, time, milliseconds, uid, dup));
}

Bytes FakeMessagingServer::BuildQueryAck(uint16_t messageId, uint16_t status, uint32_t time, const Bytes& payload,
                                         int qos) const
{
    // Message id, time and status, then the payload as-is; qos goes into header bits 1-2.
    Bytes body;
    PutU16(body, messageId);
    PutU32(body, time);
    PutU16(body, status);
    body.insert(body.end(), payload.begin(), payload.end());
    return EncodeFrame(static_cast<uint8_t>((kQueryAck << 4) | ((qos & 3) << 1)), body);
}

bool FakeMessagingServer::SendQueryAck(uint16_t messageId, uint16_t status, uint32_t time, const Bytes& payload,
                                       int qos)
{
    return SendRaw(BuildQueryAck(messageId, status, time, payload, qos));
}

bool FakeMessagingServer::SendDisconnect(uint16_t code)
{
    Bytes body;
    // The body is only the big-endian code.
    PutU16(body, code);
    return SendRaw(EncodeFrame(kDisconnect << 4, body));
}

bool FakeMessagingServer::SendConnAck(uint16_t code, const std::string& userId)
{
    // Same layout as the automatic ConnAck: the user id is included only for code 0.
    Bytes body;
    PutU16(body, code);
    if (code == 0)
        PutText(body, userId);
    return SendRaw(EncodeFrame(kConnAck << 4, body));
}

void FakeMessagingServer::CloseClient(bool abrupt)
{
    // Acts on the newest connection only; does nothing when none was accepted.
    auto connection = current();
    if (!connection)
        return;
    {
        // Writes stop at once; the reader thread closes (with a reset when abrupt).
        std::lock_guard<std::mutex> w(connection->writeMutex);
        connection->closed = true;
    }
    connection->Abort(abrupt);
}

// ---- observations ---------------------------------------------------------

int FakeMessagingServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The reader does not remove a connection when it closes, so closed ones are counted too.
    return static_cast<int>(m_connections.size());
}

std::vector<ClientPacket> FakeMessagingServer::packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy so callers can iterate without holding the lock.
    return m_packets;
}

std::vector<ClientPacket> FakeMessagingServer::packetsOfType(int type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ClientPacket> out;
    for (const auto& p : m_packets)
        if (p.type == type)
            out.push_back(p);
    return out;
}

int FakeMessagingServer::countOfType(int type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& p : m_packets)
        if (p.type == type)
            ++n;
    return n;
}

int FakeMessagingServer::badFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrames;
}

bool FakeMessagingServer::clientClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Describes only the newest connection.
    return m_lastClosed;
}

std::optional<ConnectInfo> FakeMessagingServer::lastConnect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searches newest first, so the latest connect wins; nullopt if none was recorded.
    for (auto it = m_packets.rbegin(); it != m_packets.rend(); ++it)
        if (it->type == kConnect)
            return it->connect;
    return std::nullopt;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Checks every millisecond. After the deadline it checks once more, so a condition that became
    // true right at timeout still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        // Polling a condition, not waiting out a duration.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool FakeMessagingServer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    // The condition may take the server's lock itself, so poll it between
    // notifications instead of evaluating it under the lock.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each wait lasts at most 20 ms, so changes made without a notification are still noticed,
        // and a notify wakes it early. It gives up only when a wait timed out past the deadline,
        // then checks the condition once more without the lock.
        if (m_changed.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return condition();
        }
    }
}

bool FakeMessagingServer::WaitForCount(int type, int count, std::chrono::milliseconds timeout) const
{
    // Counts recorded packets, malformed ones included, since those are recorded with their type.
    return WaitFor([&] { return countOfType(type) >= count; }, timeout);
}

bool FakeMessagingServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const
{
    // Closed connections stay in the list, so they still count toward the total.
    return WaitFor([&] { return connectionCount() >= count; }, timeout);
}

}  // namespace fakemsg
