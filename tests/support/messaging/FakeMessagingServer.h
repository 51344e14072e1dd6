#pragma once
// A loopback TCP server that speaks the messaging packet protocol with its own
// frame encoder and decoder (it shares only the scramble table with the core),
// scripted per topic, with fault injection for the engine's tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakemsg {

using Bytes = std::vector<uint8_t>;

enum PacketType : uint8_t {
    kConnect = 1,
    kConnAck = 2,
    kPublish = 3,
    kPubAck = 4,
    kQuery = 5,
    kQueryAck = 6,
    kQueryCon = 7,
    kPingReq = 12,
    kPingResp = 13,
    kDisconnect = 14,
};

// Frame-level helpers, independent of the core's.
Bytes EncodeRemainingLength(size_t length);
void Scramble(Bytes& body);
// Header byte, checksum, remaining length, then the body scrambled.
Bytes EncodeFrame(uint8_t header, const Bytes& plainBody);
void PutU16(Bytes& out, uint16_t value);
void PutU32(Bytes& out, uint32_t value);
void PutText(Bytes& out, const std::string& text);

// How long a wait for an event gives it before the test fails. Only a failing test waits
// this long, so it is set for a machine with every core busy, not for a quiet one.
inline constexpr std::chrono::milliseconds kEventWait = std::chrono::seconds(30);

// Polls, in real time, for a condition that another thread makes true.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventWait);

struct ConnectInfo {
    std::string protocolName;
    int protocolVersion = -1;
    uint8_t flags = 0;
    uint16_t keepAlive = 0;  // read little-endian
    std::string clientId;
    std::optional<std::string> willTopic;
    std::optional<std::string> willMessage;
    std::optional<std::string> userName;
    std::optional<std::string> password;
};

// One packet the client sent, decoded.
struct ClientPacket {
    uint8_t header = 0;
    int type = 0;
    int qos = 0;
    bool dup = false;
    Bytes body;  // unscrambled
    // PUBLISH / QUERY
    std::string signature;
    std::string topic;
    std::string targetId;
    uint16_t messageId = 0;  // also PUBACK and QUERYCON
    Bytes payload;
    // DISCONNECT
    uint16_t code = 0;
    ConnectInfo connect;
    bool malformed = false;
    int connection = 0;  // which connection sent it (1 for the first accepted)
};

// How the server answers a PUBLISH or QUERY on a topic.
struct Reply {
    bool answer = true;  // false: leave it unanswered
    uint16_t status = 0;
    uint32_t time = 1700000000;
    uint16_t milliseconds = 0;       // PUBACK only
    std::optional<std::string> uid;  // PUBACK only; absent writes nothing
    Bytes payload;                   // QUERYACK only
    int qos = 1;                     // QUERYACK header QoS
};

class FakeMessagingServer {
public:
    FakeMessagingServer();
    // On that loopback port (0: a free one); throws std::runtime_error when it is taken.
    explicit FakeMessagingServer(uint16_t port);
    ~FakeMessagingServer();
    FakeMessagingServer(const FakeMessagingServer&) = delete;
    FakeMessagingServer& operator=(const FakeMessagingServer&) = delete;

    uint16_t port() const { return m_port; }

    // Script. Each applies to what arrives after it.
    void SetConnAck(uint16_t code, std::string userId = "user-1");
    void SetConnAckSilent(bool silent);
    void SetReply(const std::string& topic, Reply reply);
    void SetDefaultReply(Reply reply);
    // Asked first for every PUBLISH and QUERY (outside the server's lock, so it
    // may send); a returned reply replaces the scripted one.
    using Responder = std::function<std::optional<Reply>(const ClientPacket&)>;
    void SetResponder(Responder responder);
    // Asked for every CONNECT (outside the server's lock): the CONNACK code and user id
    // for that connection, replacing SetConnAck's; none leaves it unanswered.
    using ConnectHandler =
        std::function<std::optional<std::pair<uint16_t, std::string>>(int connection, const ConnectInfo&)>;
    void SetConnectHandler(ConnectHandler handler);
    // Told once a connection has closed (on its reader thread).
    void SetCloseHandler(std::function<void(int connection)> handler);
    // Told of every PUBACK a client sends (outside the server's lock): the connection and
    // the message id of the server's PUBLISH it acknowledges.
    void SetAckHandler(std::function<void(int connection, uint16_t messageId)> handler);
    void SetAnswerPings(bool answer);
    // Nothing at all is answered while silent.
    void SetSilent(bool silent);
    // Every write is cut into pieces of this many bytes (0: whole).
    void SetWriteChunk(size_t bytes);
    // Automatic answers wait this long (real time) before they go out.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Automatic answers are kept back until ReleaseHeld().
    void SetHoldReplies(bool hold);
    void ReleaseHeld();
    // While paused the server reads nothing, so the client's send buffer fills.
    void SetPauseReading(bool paused);

    // Server-initiated traffic to the current connection. Returns false when
    // there is no connection or the write failed.
    bool SendRaw(const Bytes& bytes);
    // Sends bytes cut at the given offsets, one write per piece.
    bool SendSplit(const Bytes& bytes, const std::vector<size_t>& cuts);
    bool SendPublish(const std::string& topic, const std::string& targetId, uint16_t messageId, const Bytes& payload,
                     int qos = 1, bool dup = false, uint32_t time = 1700000000);
    bool SendPubAck(uint16_t messageId, uint16_t status, uint32_t time, uint16_t milliseconds,
                    const std::optional<std::string>& uid, bool dup = false);
    bool SendQueryAck(uint16_t messageId, uint16_t status, uint32_t time, const Bytes& payload, int qos = 1);
    bool SendDisconnect(uint16_t code);
    // The same to one connection of several.
    bool SendPublishTo(int connection, const std::string& topic, const std::string& targetId, uint16_t messageId,
                       const Bytes& payload, int qos = 1, uint32_t time = 1700000000);
    bool SendPubAckTo(int connection, uint16_t messageId, uint16_t status, uint32_t time, uint16_t milliseconds,
                      const std::optional<std::string>& uid);
    bool SendConnAck(uint16_t code, const std::string& userId);
    Bytes BuildPublish(const std::string& topic, const std::string& targetId, uint16_t messageId, const Bytes& payload,
                       int qos = 1, bool dup = false, uint32_t time = 1700000000) const;
    Bytes BuildQueryAck(uint16_t messageId, uint16_t status, uint32_t time, const Bytes& payload, int qos = 1) const;
    Bytes BuildPubAck(uint16_t messageId, uint16_t status, uint32_t time, uint16_t milliseconds,
                      const std::optional<std::string>& uid, bool dup = false) const;
    // Closes the current connection; abrupt sends a reset instead of a FIN.
    void CloseClient(bool abrupt);

    // Observations.
    int connectionCount() const;
    std::vector<ClientPacket> packets() const;
    std::vector<ClientPacket> packetsOfType(int type) const;
    int countOfType(int type) const;
    int badFrames() const;
    bool clientClosed() const;  // the last connection saw end of stream
    std::optional<ConnectInfo> lastConnect() const;

    // Waits (real time) for a condition on the server's state.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventWait) const;
    bool WaitForCount(int type, int count, std::chrono::milliseconds timeout = kEventWait) const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout = kEventWait) const;

private:
    struct Connection;

    void AcceptLoop();
    void ReadLoop(std::shared_ptr<Connection> connection);
    void HandlePacket(const std::shared_ptr<Connection>& connection, ClientPacket packet);
    bool Write(const std::shared_ptr<Connection>& connection, const Bytes& bytes);
    void Answer(const std::shared_ptr<Connection>& connection, Bytes bytes);
    std::shared_ptr<Connection> current() const;
    std::shared_ptr<Connection> byId(int id) const;
    void Notify();

    int m_listenFd = -1;
    int m_wakeFd[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::thread> m_readers;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<ClientPacket> m_packets;
    int m_badFrames = 0;
    bool m_lastClosed = false;

    uint16_t m_connAckCode = 0;
    std::string m_connAckUser = "user-1";
    bool m_connAckSilent = false;
    std::map<std::string, Reply> m_replies;
    std::shared_ptr<Responder> m_responder;
    std::shared_ptr<ConnectHandler> m_connectHandler;
    std::shared_ptr<std::function<void(int)>> m_closeHandler;
    std::shared_ptr<std::function<void(int, uint16_t)>> m_ackHandler;
    int m_nextConnection = 1;
    Reply m_defaultReply;
    bool m_answerPings = true;
    bool m_silent = false;
    size_t m_writeChunk = 0;
    std::chrono::milliseconds m_delay{0};
    bool m_hold = false;
    bool m_pauseReading = false;
    std::vector<std::pair<std::shared_ptr<Connection>, Bytes>> m_held;
};

}  // namespace fakemsg
