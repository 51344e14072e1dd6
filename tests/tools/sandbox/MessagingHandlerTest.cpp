// The messaging handler: the navigation host and the messaging server.

#include "messaging/client/facade/ZVUserWrites.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/tools/sandbox/SandboxFixture.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

TEST_F(SandboxTest, NavigationAnswersIssuedTokensAndTakesLogUploads)
{
    const QUrl base(box->baseUrl(sandbox::Host::Navigation));
    httplib::Client client(base.host().toStdString(), base.port());
    Reply refused = toReply(client.Post("/navi.xml", "token=abc&v=2.7.0", "application/x-www-form-urlencoded"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.body.find("<code>403</code>"), std::string::npos);

    const QString token =
        api("dologinjk", {{"phone", "13800000000"}, {"password", "farm1234"}}).json.value("yun_token").toString();
    ASSERT_GE(token.size(), 20) << "random, not derived from the user id";
    EXPECT_EQ(box->userOfMessagingToken(token), "10000001");
    const std::string form = "token=" + QUrl::toPercentEncoding(token).toStdString() + "&v=2.7.0";
    Reply navi = toReply(client.Post("/navi.xml", form, "application/x-www-form-urlencoded"));
    EXPECT_EQ(navi.status, 200);
    EXPECT_EQ(navi.contentType.rfind("text/xml", 0), 0u);
    EXPECT_NE(navi.body.find("<server>127.0.0.1:" + std::to_string(box->messagingPort()) + "</server>"),
              std::string::npos)
        << navi.body;

    httplib::Headers headers{{"ZV-User-Token", "secret-token"}};
    httplib::MultipartFormDataItems items{
        {"fileLog", std::string(1234, 'z'), "dev_1.gzip", "application/octet-stream"}};
    Reply upload = toReply(client.Post("/", headers, items));
    EXPECT_EQ(upload.status, 200);
    const QString lines = logLines().join('\n');
    EXPECT_TRUE(lines.contains("log upload of 1234 bytes")) << qPrintable(lines);
    EXPECT_FALSE(lines.contains("secret-token"));
    EXPECT_FALSE(lines.contains(token));
}

// Two signed-in clients, each the real core in a process of its own.
class SandboxMessagingTest : public SandboxTest {
protected:
    QString login(const QString& phone)
    {
        return api("dologinjk", {{"phone", phone}, {"password", "farm1234"}}).json.value("yun_token").toString();
    }
    // `port`: the messaging server's unless given; `env`: added to the process's environment.
    std::unique_ptr<QProcess> peer(const QString& token, QStringList tail, const QString& home = {}, int port = 0,
                                   const std::map<QString, QString>& env = {})
    {
        auto p = std::make_unique<QProcess>();
        homes.push_back(std::make_unique<QTemporaryDir>());
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments(QStringList{"--peer", QString::number(port != 0 ? port : box->messagingPort()), token,
                                    home.isEmpty() ? homes.back()->path() : home} +
                        tail);
        if (!env.empty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const auto& [name, value] : env)
                environment.insert(name, value);
            p->setProcessEnvironment(environment);
        }
        p->start();
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    // A sign-in on a home that stored all that waited for `user`: its first sync starts
    // past it, so nothing stays kept.
    void signInSyncingPast(const QString& phone, const QString& user, const QString& home)
    {
        auto settled = peer(login(phone), {"1", "60"}, home);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->messaging()->keptCount(user) == 0; }, 30000));
        settled->kill();
        EXPECT_TRUE(settled->waitForFinished(30000));
    }
    static QString finish(QProcess& p, int expectedCode = 0)
    {
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), expectedCode) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
};

TEST_F(SandboxMessagingTest, TwoClientsExchangeMessagesOfflineAndOnline)
{
    const QString first = login("13800000000"), second = login("13800000001");
    auto* relay = box->messaging();
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->keptCount("10000001"), 4) << "the seed's waiting messages, one in a group";
    EXPECT_EQ(relay->keptCount("10000002"), 2) << "a picture and a voice wait for the second";

    // The first is offline: the second's message is kept for it.
    auto offline = peer(second, {"10000001", "明天一起去看看玉米地", "0", "10"});
    const QString sent = finish(*offline);
    EXPECT_TRUE(sent.contains("CONNACK 0 10000002")) << qPrintable(sent);
    EXPECT_TRUE(sent.contains("SENT 0"));
    EXPECT_EQ(relay->keptCount("10000001"), 5);

    // The first comes online, pulls what waits, then hears a message as it is sent.
    auto receiver = peer(first, {"6", "20"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay->isOnline("10000001"); }, 10000));
    auto online = peer(second, {"10000001", "化肥已经到了", "0", "10"});
    finish(*online);
    const QString heard = finish(*receiver);
    EXPECT_TRUE(heard.contains("CONNACK 0 10000001")) << qPrintable(heard);
    for (const char* text : {"玉米螟", "测土配方施肥", "明天一起去看看玉米地", "化肥已经到了"})
        EXPECT_TRUE(heard.contains(QString::fromUtf8(text))) << text << "\n" << qPrintable(heard);
    EXPECT_EQ(heard.count("RECV 10000002"), 6);
    // The five pulled wait for the next sync's acknowledgement, which the client's own
    // later sync may already have brought (none is kept then); the one relayed is
    // acknowledged either way.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int kept = relay->keptCount("10000001");
            return kept == 5 || kept == 0;
        },
        10000))
        << relay->keptCount("10000001");

    // A token never issued is refused.
    auto stranger = peer("not-issued", {"0", "5"});
    finish(*stranger, 4);
}

// A login's tokens replace the user's earlier ones; a password change or reset revokes
// them, and the messaging server refuses a revoked token as incorrect; a restart keeps
// the tokens still valid, a token past its lifetime is void.
TEST_F(SandboxMessagingTest, OldTokensAreReplacedRevokedAndEnd)
{
    const QString phone = "13800000001", uid = "10000002";
    auto tokens = [&](const QString& password) {
        const QJsonObject reply = api("dologinjk", {{"phone", phone}, {"password", password}}).json;
        return std::pair{reply.value("token").toString(), reply.value("yun_token").toString()};
    };
    auto valid = [&](const std::pair<QString, QString>& t) {
        const bool service = box->userOfServiceToken(t.first) == uid;
        const bool messaging = box->userOfMessagingToken(t.second) == uid;
        EXPECT_EQ(service, messaging);
        return service && messaging;
    };
    auto connects = [&](const QString& yunToken) {
        auto p = peer(yunToken, {"0", "10"});
        const bool done = p->waitForFinished(30000);
        EXPECT_TRUE(done);
        return p->exitCode() == 0 ? QStringLiteral("connected") : QString::number(p->exitCode());
    };
    const auto first = tokens("farm1234");
    const auto second = tokens("farm1234");
    ASSERT_FALSE(first.first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_FALSE(valid(first)) << "a new login replaces the earlier tokens";
    EXPECT_TRUE(valid(second));
    EXPECT_EQ(connects(first.second), "4") << "refused as token-incorrect";
    EXPECT_EQ(connects(second.second), "connected");

    box.reset();
    startSandbox();
    EXPECT_TRUE(valid(second)) << "a valid token outlives a restart";

    const std::string target = "/index.php?app=wap&mod=Public&act=changePasswordjk&token=" +
                               QUrl::toPercentEncoding(second.first).toStdString();
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    const QJsonObject change{{"uid", uid}, {"oldpwd", "farm1234"}, {"newpwd", "newpass1"}};
    ASSERT_EQ(toReply(client.Post(target, QJsonDocument(change).toJson().toStdString(), "application/json"))
                  .json.value("message")
                  .toString(),
              "ok");
    EXPECT_FALSE(valid(second)) << "a password change revokes them";
    EXPECT_EQ(connects(second.second), "4");

    const auto third = tokens("newpass1");
    ASSERT_TRUE(valid(third));
    ASSERT_EQ(message("sendSMSjk", {{"phone", phone}, {"type", "find"}}), "OK");
    ASSERT_EQ(message("isValidVerifyjk", {{"phone", phone}, {"verifyCode", box->smsCode(phone)}}), "OK");
    ASSERT_EQ(message("resetPasswordjk", {{"phone", phone}, {"pwd", "newpass2"}}), "ok");
    EXPECT_FALSE(valid(third)) << "a reset revokes them";
    box.reset();
    startSandbox();
    EXPECT_FALSE(valid(third)) << "a revoked token stays revoked after a restart";

    // A token's lifetime, across a restart.
    pf::ScopedFakeClock clock(QDateTime::currentDateTime());
    const auto fourth = tokens("newpass2");
    clock->advance(sandbox::Sandbox::kTokenLifetimeMs - 1);
    box.reset();
    startSandbox();
    EXPECT_TRUE(valid(fourth));
    clock->advance(1);
    EXPECT_FALSE(valid(fourth));
    box.reset();
    startSandbox();
    EXPECT_FALSE(valid(fourth));
    QFile state(statePath);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_FALSE(state.readAll().contains(fourth.first.toUtf8())) << "an ended token is not kept";
}

// A message reaches a recipient whose app died before storing it: the recipient's
// process is stopped (its socket still takes the relayed bytes), the sender is told
// "sent", the recipient is killed and starts again on the same home; its next sync
// brings the message, once. Privately and in a discussion.
TEST_F(SandboxMessagingTest, AMessageOutlivesARecipientThatDiedBeforeStoringIt)
{
    const QString first = login("13800000000"), second = login("13800000001");
    box->messaging()->addGroup("diz-kept", "看地", {"10000001", "10000002"}, 2);
    const struct {
        const char* name;
        const char* target;
        const char* text;
    } rows[] = {
        {"private", "10000002", "暂停时发的私信"},
        {"discussion", "2:diz-kept", "暂停时发的讨论组消息"},
    };
    // The recipient's home holds what waited for it (its seeded picture and voice).
    QTemporaryDir home;
    finish(*peer(second, {"2", "20"}, home.path()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto receiver = peer(second, {"99", "60"}, home.path());
        QString heard;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                heard += QString::fromUtf8(receiver->readAllStandardOutput());
                return heard.contains("CONNACK 0") && box->messaging()->isOnline("10000002");
            },
            20000))
            << qPrintable(heard);
        ::kill(pid_t(receiver->processId()), SIGSTOP);
        auto sender = peer(first, {QString::fromLatin1(row.target), QString::fromUtf8(row.text), "0", "10"});
        EXPECT_TRUE(finish(*sender).contains("SENT 0"));
        receiver->kill();
        ASSERT_TRUE(receiver->waitForFinished(30000));
        EXPECT_FALSE(
            (heard + QString::fromUtf8(receiver->readAllStandardOutput())).contains(QString::fromUtf8(row.text)));

        auto again = peer(second, {"1", "20"}, home.path());
        const QString later = finish(*again);
        EXPECT_EQ(later.count(QString::fromUtf8(row.text)), 1) << qPrintable(later);
    }
}

// Reconnects a client gave up on while the server stalled reach the server late, each
// as a connection of the user that then closes; the connection still open keeps the
// user reachable (the messages to it were kept, not relayed, until its next login).
TEST_F(SandboxMessagingTest, AStaleConnectionClosingLeavesTheUserOnline)
{
    const QString first = login("13800000000"), second = login("13800000001");
    auto* relay = box->messaging();
    ASSERT_TRUE(relay);
    // The waiting messages are fetched into a home, and acknowledged by the sync its next
    // connection starts with: from then on nothing is kept for the user but what is not
    // acknowledged (a client acknowledges a fetched page only with a later sync, which
    // may come at any time or not at all: a count read before would not be settled).
    QTemporaryDir home;
    const QString waiting = finish(*peer(first, {"4", "20"}, home.path()));
    EXPECT_EQ(waiting.count("RECV 10000002"), 4) << qPrintable(waiting);
    auto receiver = peer(first, {"1", "20"}, home.path());  // the live one
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return relay->isOnline("10000001") && relay->keptCount("10000001") == 0; }, 10000))
        << relay->keptCount("10000001");
    auto stale = peer(first, {"0", "5"});
    finish(*stale);
    // The server has seen it close: only the receiver's connection is left open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay->openConnectionCount("10000001") == 1; }, 10000));
    EXPECT_TRUE(relay->isOnline("10000001"));
    auto online = peer(second, {"10000001", "还在线吗", "0", "10"});
    const QString sent = finish(*online);
    EXPECT_TRUE(sent.contains("SENT 0")) << qPrintable(sent);
    const QString heard = finish(*receiver);
    EXPECT_TRUE(heard.contains(QString::fromUtf8("还在线吗"))) << qPrintable(heard);
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay->keptCount("10000001") == 0; }, 10000))
        << "relayed and acknowledged: " << relay->keptCount("10000001");
}

// A home that kept the messages of an earlier run of the sandbox still gets those of a
// later run: the server's message ids do not repeat across runs (a client drops a
// message whose id it has stored).
TEST_F(SandboxMessagingTest, ALaterRunsMessagesReachAHomeThatKeptAnEarlierRuns)
{
    QTemporaryDir home;  // the third account's (nothing waits for it), kept across the runs
    for (const char* text : {"第一次运行", "第二次运行"}) {
        SCOPED_TRACE(text);
        if (QString::fromUtf8(text) == "第二次运行") {
            box.reset();
            startSandbox();
        }
        const QString third = login("13800000002"), second = login("13800000001");
        auto receiver = peer(third, {"1", "20"}, home.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->messaging()->isOnline("10000003"); }, 10000));
        auto sender = peer(second, {"10000003", QString::fromUtf8(text), "0", "10"});
        finish(*sender);
        const QString heard = finish(*receiver);
        EXPECT_TRUE(heard.contains(QString::fromUtf8(text))) << qPrintable(heard);
    }
}

TEST_F(SandboxMessagingTest, SeededMessagesReachAKeptHomeOnceAcrossRuns)
{
    QTemporaryDir home;  // the first account's, kept across the runs
    const QString first = login("13800000000");
    auto receiver = peer(first, {"4", "20"}, home.path());
    const QString heard = finish(*receiver);
    EXPECT_EQ(heard.count("RECV 10000002"), 4) << qPrintable(heard);

    box.reset();
    startSandbox();
    const QString again = login("13800000000"), second = login("13800000001");
    // The seeds come first on connect: were they taken again, the one message looked for would be a seed.
    receiver = peer(again, {"1", "20"}, home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->messaging()->isOnline("10000001"); }, 10000));
    auto sender = peer(second, {"10000001", QString::fromUtf8("第二次运行"), "0", "10"});
    finish(*sender);
    const QString later = finish(*receiver);
    EXPECT_TRUE(later.contains(QString::fromUtf8("第二次运行"))) << qPrintable(later);
    EXPECT_FALSE(later.contains(QString::fromUtf8("玉米螟"))) << qPrintable(later);
}

// A loopback socket bound to `port` (0: a free one), or -1 when it cannot be bound.
int boundLoopbackSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The port a socket is bound to.
int localPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Started again on its state file, the sandbox's messaging server is where the apps
// were told it is (a free one when that port is taken), and a seed an app had at an
// earlier start (its next sync started past it) is not served again: a user signed in
// anew (signing out deletes every chat) would get it twice.
TEST_F(SandboxMessagingTest, AStartOnTheSameStateKeepsTheMessagingPortAndDeliversEachSeedOnce)
{
    const int port = box->messagingPort();
    ASSERT_GT(port, 0);
    QTemporaryDir home;
    const QString heard = finish(*peer(login("13800000000"), {"4", "20"}, home.path()));
    EXPECT_EQ(heard.count("RECV 10000002"), 4) << qPrintable(heard);
    signInSyncingPast("13800000000", "10000001", home.path());

    box.reset();
    startSandbox();
    EXPECT_EQ(box->messagingPort(), port);
    EXPECT_EQ(box->messaging()->keptCount("10000001"), 0) << "delivered at the first start";
    EXPECT_EQ(box->messaging()->keptCount("10000002"), 2) << "never delivered: still waiting";

    const QString again = login("13800000000"), second = login("13800000001");
    auto receiver = peer(again, {"1", "20"});  // a fresh home
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->messaging()->isOnline("10000001"); }, 10000));
    finish(*peer(second, {"10000001", QString::fromUtf8("第二次启动"), "0", "10"}));
    const QString later = finish(*receiver);
    EXPECT_TRUE(later.contains(QString::fromUtf8("第二次启动"))) << qPrintable(later);
    EXPECT_FALSE(later.contains(QString::fromUtf8("玉米螟"))) << qPrintable(later);

    // The port taken meanwhile: a free one, and the navigation answer names it.
    box.reset();
    const int taken = boundLoopbackSocket(port);
    ASSERT_GE(taken, 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    startSandbox();
    const int moved = box->messagingPort();
    ::close(taken);
    EXPECT_NE(moved, port);
    const QString token = login("13800000000");
    const QUrl base(box->baseUrl(sandbox::Host::Navigation));
    httplib::Client navigation(base.host().toStdString(), base.port());
    const Reply navi =
        toReply(navigation.Post("/navi.xml", "token=" + QUrl::toPercentEncoding(token).toStdString() + "&v=2.7.0",
                                "application/x-www-form-urlencoded"));
    EXPECT_NE(navi.body.find("<server>127.0.0.1:" + std::to_string(moved) + "</server>"), std::string::npos)
        << navi.body;
}

// Reads one whole frame from a socket: header, checksum, length, then the body
// unscrambled. False at the end of the stream or on a malformed frame.
bool readMessagingFrame(int fd, uint8_t& header, fakemsg::Bytes& body)
{
    auto readAll = [fd](uint8_t* to, size_t n) {
        for (size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd, to + got, n - got, 0);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    };
    uint8_t head[2];
    if (!readAll(head, 2))
        return false;
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = 0;
        if (shift > 21 || !readAll(&b, 1))
            return false;
        length |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    header = head[0];
    body.assign(length, 0);
    if (!readAll(body.data(), length))
        return false;
    fakemsg::Scramble(body);
    return true;
}

fakemsg::Bytes queryFrame(const std::string& topic, uint16_t id, const std::string& payload,
                          const std::string& targetId = {})
{
    fakemsg::Bytes body(8, 0);  // signature
    fakemsg::PutText(body, topic);
    fakemsg::PutText(body, targetId);
    fakemsg::PutU16(body, id);
    body.insert(body.end(), payload.begin(), payload.end());
    return fakemsg::EncodeFrame(uint8_t(fakemsg::kQuery << 4 | 1 << 1), body);
}

int loopbackSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port != 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A bare client of the sandbox's messaging server: sends sync requests from the times
// a test gives and reads the answers as they come, frame by frame.
class BareSyncClient {
public:
    BareSyncClient(int port, const QString& token) : fd_(loopbackSocket(port))
    {
        if (fd_ < 0)
            return;
        timeval wait{30, 0};  // a failing test ends instead of hanging
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        fakemsg::Bytes body;
        fakemsg::PutText(body, "WMTP");
        body.insert(body.end(), {3, 0x40, 60, 0});  // version, password flag, keep-alive
        fakemsg::PutText(body, "bare-client");
        fakemsg::PutText(body, token.toStdString());
        send(fakemsg::EncodeFrame(fakemsg::kConnect << 4, body));
        uint8_t header = 0;
        Zuvonet::ConnAckBody ack;
        connected_ = readMessagingFrame(fd_, header, body) && header >> 4 == fakemsg::kConnAck &&
                     Zuvonet::DecodeConnAck(body.data(), body.size(), ack) && ack.returnCode == 0;
    }
    ~BareSyncClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return connected_; }

    struct Answer {
        bool answered = false;
        int64_t syncTime = 0;
        std::vector<std::string> ids;
        std::vector<int64_t> notified;  // "s_ntf" times that came before the answer
    };
    // Skips other publishes (relayed messages stay unacknowledged, so kept).
    Answer pull(int64_t from)
    {
        Zuvonet::pb::SyncRequestMsg request;
        request.set_synctime(from);
        const uint16_t id = ++lastId_;
        send(queryFrame("pullMsg", id, request.SerializeAsString()));
        Answer answer;
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(fd_, header, body)) {
            if (header >> 4 == fakemsg::kPublish) {
                Zuvonet::ServerPublishBody publish;
                Zuvonet::pb::NotifyMsg notify;
                if (Zuvonet::DecodeServerPublish(body.data(), body.size(), publish) && publish.topic == "s_ntf" &&
                    notify.ParseFromArray(publish.payload.data(), int(publish.payload.size())))
                    answer.notified.push_back(notify.time());
                continue;
            }
            Zuvonet::QueryAckBody ack;
            if (header >> 4 != fakemsg::kQueryAck || !Zuvonet::DecodeQueryAck(body.data(), body.size(), ack) ||
                ack.messageId != id)
                continue;
            Zuvonet::pb::HistoryMessagesOuput page;
            answer.answered = ack.status == 0 && page.ParseFromArray(ack.payload.data(), int(ack.payload.size()));
            answer.syncTime = page.synctime();
            for (const auto& entry : page.list())
                answer.ids.push_back(entry.msgid());
            return answer;
        }
        return answer;
    }
    // The name and portrait the server answers for a user; none when it knows no such user.
    std::optional<std::pair<std::string, std::string>> userInfo(const std::string& userId)
    {
        Zuvonet::pb::ChannelInfosInput input;
        input.set_page(1);
        const uint16_t id = ++lastId_;
        send(queryFrame("userInf", id, input.SerializeAsString(), userId));
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(fd_, header, body)) {
            Zuvonet::QueryAckBody ack;
            if (header >> 4 != fakemsg::kQueryAck || !Zuvonet::DecodeQueryAck(body.data(), body.size(), ack) ||
                ack.messageId != id)
                continue;
            Zuvonet::pb::GetUserInfoOutput user;
            if (ack.status != 0 || !user.ParseFromArray(ack.payload.data(), int(ack.payload.size())))
                return std::nullopt;
            return std::make_pair(user.username(), user.userportrait());
        }
        return std::nullopt;
    }
    // Waits for the "s_ntf" the server sends behind the CONNACK when something is kept.
    bool waitForNotice()
    {
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(fd_, header, body))
            if (header >> 4 == fakemsg::kPublish)
                return true;
        return false;
    }

private:
    void send(const fakemsg::Bytes& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    int fd_ = -1;
    bool connected_ = false;
    uint16_t lastId_ = 0;
};

// A picture a user changes is the one every reply naming that user carries: the friend
// list, search, the phone-book match, friend requests, follow lists, the home page and
// mine tab, the sign-in reply, answers and replies the user writes, and the messaging
// server's user lookup, which answers the main API's picture.
TEST_F(SandboxMessagingTest, EveryReplyNamingAUserCarriesTheirPictureAsItIsNow)
{
    const QUrl base(box->baseUrl(sandbox::Host::MainApi));
    httplib::Client client(base.host().toStdString(), base.port());
    auto call = [&](const QString& moduleAction, const QJsonObject& body, const QString& query = {}) {
        const std::string target = ("/index.php?app=wap&" + moduleAction + query).toStdString();
        return toReply(
                   client.Post(signedIn(target, body), QJsonDocument(body).toJson().toStdString(), "application/json"))
            .json;
    };
    // 老李 (10000002), a friend of 10000001 whom each follows, asks 10000003 to be friends.
    ASSERT_EQ(call("mod=Zhuanti&act=sendRequestjk", {{"uid", "10000002"}, {"friendid", "10000003"}, {"verify", "你好"}})
                  .value("message")
                  .toString(),
              "ok");
    const QString picture = box->baseUrl(sandbox::Host::Upload) + "pictures/crop_rice.png";
    ASSERT_EQ(
        call("mod=Public&act=changeAvatarjk", {{"uid", "10000002"}, {"image", picture}}).value("message").toString(),
        "ok");
    ASSERT_EQ(call("mod=Question&act=addCommentjk", {{"uid", "10000002"}, {"question_id", "5000"}, {"content", "晒田"}})
                  .value("message")
                  .toString(),
              "ok");

    auto rowOf = [](const QJsonArray& rows, const char* idKey) {
        for (const QJsonValue& v : rows)
            if (v.toObject().value(idKey).toString() == "10000002")
                return v.toObject();
        return QJsonObject();
    };
    const QJsonObject answer =
        rowOf(call("mod=Question&act=questiondetailjk", {{"uid", "10000001"}}, "&id=5000").value("answer").toArray(),
              "answerer_id");
    struct Named {
        const char* what;
        QString shown;
    };
    const Named named[] = {
        {"friend list",
         rowOf(call("mod=Zhuanti&act=getfriendlistjk", {}, "&uid=10000001").value("result").toArray(), "id")
             .value("portrait")
             .toString()},
        {"search", call("mod=Zhuanti&act=searchFriedndjk", {{"uid", "10000001"}, {"tel", "13800000001"}})
                       .value("userinfo")
                       .toObject()
                       .value("uimage")
                       .toString()},
        {"phone book", rowOf(call("mod=Zhuanti&act=getDirectoryjk",
                                  {{"uid", "10000003"}, {"list", QJsonArray{QJsonObject{{"tel", "13800000001"}}}}})
                                 .value("info")
                                 .toArray(),
                             "uid")
                           .value("image")
                           .toString()},
        {"requests", rowOf(call("mod=Zhuanti&act=myVerifyListjk", {{"uid", "10000003"}}).value("meg").toArray(), "uid")
                         .value("uimage")
                         .toString()},
        {"following",
         rowOf(call("mod=Public&act=myFollowingjk", {{"uid", "10000001"}, {"time", "0"}}).value("myfocusper").toArray(),
               "uid")
             .value("uimage")
             .toString()},
        {"fans",
         rowOf(call("mod=Public&act=myFollowerjk", {{"uid", "10000001"}, {"time", "0"}}).value("myfocusper").toArray(),
               "uid")
             .value("uimage")
             .toString()},
        {"home page", call("mod=Profile&act=homepagejk", {{"uid", "10000001"}, {"taid", "10000002"}})
                          .value("tainfo")
                          .toObject()
                          .value("image")
                          .toString()},
        {"mine tab",
         call("mod=Profile&act=userInfojk", {}, "&uid=10000002").value("myinfo").toObject().value("image").toString()},
        {"answer", answer.value("answerer_image").toString()},
        {"reply", call("mod=Question&act=doReplyjk", {{"uid", "10000002"}, {"replay", "谢谢"}})
                      .value("replay")
                      .toObject()
                      .value("userimage")
                      .toString()},
        {"sign-in",
         api("dologinjk", {{"phone", "13800000001"}, {"password", "farm1234"}}).json.value("image").toString()},
    };
    for (const Named& n : named)
        EXPECT_EQ(n.shown, picture) << n.what;

    BareSyncClient messaging(box->messagingPort(), login("13800000000"));
    ASSERT_TRUE(messaging.connected());
    const auto user = messaging.userInfo("10000002");
    ASSERT_TRUE(user);
    EXPECT_EQ(QString::fromStdString(user->first), "玉米种植户老李");
    EXPECT_EQ(QString::fromStdString(user->second), picture) << "messaging lookup";
    // A user with no picture is answered as the main API answers it: none.
    const auto plain = messaging.userInfo("10000004");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->second, "");
    EXPECT_EQ(call("mod=Zhuanti&act=searchFriedndjk", {{"uid", "10000001"}, {"tel", "13800000003"}})
                  .value("userinfo")
                  .toObject()
                  .value("uimage")
                  .toString(),
              "");
}

// Between one client and the sandbox's messaging server: passes everything both ways
// until the cut. At the next page: once the client asks for a sync page from a time past
// 0, that request reaches the server, then both sides are closed before any answer comes
// back. At the first sync answer: the server's answer to the client's first sync request
// is dropped on its way, and the client's side closed.
class SyncCuttingProxy {
public:
    enum class Cut { AtTheNextPage, AtTheFirstSyncAnswer };
    explicit SyncCuttingProxy(int serverPort, Cut at = Cut::AtTheNextPage)
        : serverPort_(serverPort), at_(at), listen_(boundLoopbackSocket(0))
    {
        ::listen(listen_, 1);
        port_ = localPort(listen_);
        accepter_ = std::thread([this] { run(); });
    }
    ~SyncCuttingProxy()
    {
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int fd : {client_, server_})
                if (fd >= 0)
                    ::shutdown(fd, SHUT_RDWR);
        }
        accepter_.join();
        for (int fd : {listen_, client_, server_})
            if (fd >= 0)
                ::close(fd);
    }
    int port() const { return port_; }
    bool cut() const { return cut_; }

private:
    void run()
    {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = loopbackSocket(serverPort_);
        {
            std::lock_guard lock(mutex_);
            client_ = client;
            server_ = server;
            if (stopping_ || server < 0)
                return;
        }
        std::thread down([this] { pumpDown(); });
        pumpUp();
        down.join();
    }
    // Server to client, until the cut.
    void pumpDown()
    {
        if (at_ == Cut::AtTheFirstSyncAnswer) {
            uint8_t header = 0;
            fakemsg::Bytes body;
            while (readMessagingFrame(server_, header, body)) {
                Zuvonet::QueryAckBody ack;
                std::lock_guard lock(mutex_);
                if (header >> 4 == fakemsg::kQueryAck && Zuvonet::DecodeQueryAck(body.data(), body.size(), ack) &&
                    ack.messageId == syncRequestId_) {
                    cutting_ = true;
                    cut_ = true;
                    break;
                }
                const fakemsg::Bytes frame = fakemsg::EncodeFrame(header, body);
                (void)!::send(client_, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
            std::lock_guard lock(mutex_);
            ::shutdown(client_, SHUT_RDWR);
            return;
        }
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(server_, chunk, sizeof chunk, 0);
            std::lock_guard lock(mutex_);
            if (n <= 0 || cutting_) {
                ::shutdown(client_, SHUT_RDWR);
                return;
            }
            (void)!::send(client_, chunk, size_t(n), MSG_NOSIGNAL);
        }
    }
    // Client to server, frame by frame, until the client asks for its next page.
    void pumpUp()
    {
        uint8_t header = 0;
        fakemsg::Bytes body;
        while (readMessagingFrame(client_, header, body)) {
            Zuvonet::ClientPublishBody query;
            fakemsg::SyncRequestFields request;
            const bool sync = header >> 4 == fakemsg::kQuery &&
                              Zuvonet::DecodeClientPublish(body.data(), body.size(), query) && query.topic == "pullMsg";
            if (sync && at_ == Cut::AtTheFirstSyncAnswer) {
                // Before the request goes on: its answer cannot come back sooner.
                std::lock_guard lock(mutex_);
                if (syncRequestId_ == 0)
                    syncRequestId_ = query.messageId;
            }
            const bool nextPage = sync && at_ == Cut::AtTheNextPage &&
                                  fakemsg::DecodeSyncRequest(query.payload, request) && request.syncTime > 0;
            if (nextPage) {
                std::lock_guard lock(mutex_);
                cutting_ = true;
            }
            const fakemsg::Bytes frame = fakemsg::EncodeFrame(header, body);
            (void)!::send(server_, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (nextPage) {
                // The server reads the request before the end of the stream.
                ::shutdown(server_, SHUT_WR);
                ::shutdown(client_, SHUT_RDWR);
                cut_ = true;
                return;
            }
        }
        ::shutdown(server_, SHUT_WR);
    }

    const int serverPort_;
    const Cut at_;
    int listen_ = -1;
    int port_ = 0;
    std::thread accepter_;
    std::mutex mutex_;
    int client_ = -1;
    int server_ = -1;
    bool stopping_ = false;
    bool cutting_ = false;        // guarded by mutex_: nothing more reaches the client
    uint16_t syncRequestId_ = 0;  // guarded by mutex_: the client's first sync request
    std::atomic<bool> cut_{false};
};

fakemsg::DownMessage backlogMessage(int index, int64_t time)
{
    fakemsg::DownMessage m;
    m.from = "10000002";
    m.type = 1 + index % 3;  // private, discussion, group
    m.groupId = m.type == 2 ? "diz-backlog" : m.type == 3 ? "grp-backlog" : "";
    m.content = "{\"content\":\"积压 " + std::to_string(index) + "\"}";
    m.dataTime = time;
    m.msgId = "backlog-" + std::to_string(index);
    return m;
}

// The contents a peer's output says it received, each with the number of times.
void countReceived(const QString& output, std::map<QString, int>& seen)
{
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("RECV ")))
            ++seen[line.section(QLatin1Char(' '), 2)];
}

// What waits for a user is served at most 200 a page, an "s_ntf" ahead of the answer
// telling of more; a message stays kept until a request asks from past its time,
// whatever its kind (private, discussion, group, a notice).
TEST_F(SandboxMessagingTest, SyncPagesHoldAtMostTwoHundredAndKeepWhatIsNotAskedPast)
{
    const QString token = login("13800000002");
    auto* relay = box->messaging();
    relay->addGroup("diz-backlog", "看地", {"10000002", "10000003"}, 2);
    relay->addGroup("grp-backlog", "种植", {"10000002", "10000003"}, 3);
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    std::vector<std::string> ids;
    for (int i = 0; i < 250; ++i) {
        relay->keep("10000003", backlogMessage(i, start + i));
        ids.push_back("backlog-" + std::to_string(i));
    }
    relay->notify("10000002", "10000003", "ZV:ContactNtf", "{\"operation\":\"Request\"}");
    ASSERT_EQ(relay->keptCount("10000003"), 251);

    BareSyncClient client(box->messagingPort(), token);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.waitForNotice());
    const std::vector<std::string> firstPage(ids.begin(), ids.begin() + 200);

    const BareSyncClient::Answer first = client.pull(0);
    ASSERT_TRUE(first.answered);
    EXPECT_EQ(first.ids, firstPage);
    EXPECT_EQ(first.syncTime, start + 199);
    ASSERT_EQ(first.notified.size(), 1u) << "more waits";
    EXPECT_GT(first.notified[0], start + 249);

    const BareSyncClient::Answer again = client.pull(0);
    EXPECT_EQ(again.ids, firstPage) << "served, not yet asked past: still kept";
    EXPECT_EQ(relay->keptCount("10000003"), 251);

    const BareSyncClient::Answer second = client.pull(start + 199);
    ASSERT_EQ(second.ids.size(), 51u);
    EXPECT_EQ(std::vector<std::string>(second.ids.begin(), second.ids.end() - 1),
              std::vector<std::string>(ids.begin() + 200, ids.end()));
    EXPECT_TRUE(second.notified.empty());
    EXPECT_EQ(relay->keptCount("10000003"), 51);

    const BareSyncClient::Answer notice = client.pull(start + 249);
    EXPECT_EQ(notice.ids, std::vector<std::string>{second.ids.back()}) << "the notice is kept like the rest";
    EXPECT_EQ(relay->keptCount("10000003"), 1);
    EXPECT_TRUE(client.pull(second.syncTime).ids.empty());
    EXPECT_EQ(relay->keptCount("10000003"), 0);
}

// A page never ends inside one time's messages: the next request's time drops them all.
TEST_F(SandboxMessagingTest, ASyncPageEndsBetweenTwoTimes)
{
    const QString token = login("13800000002");
    auto* relay = box->messaging();
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    const struct {
        const char* name;
        int distinct;  // messages of a time of their own, then
        int shared;    // messages of one later time
        size_t firstPage;
    } rows[] = {
        {"a time across the page's end", 199, 3, 199},
        {"one time fills the page", 0, 201, 201},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int index = 0;
        for (; index < row.distinct; ++index)
            relay->keep("10000003", backlogMessage(index, start + index));
        for (int i = 0; i < row.shared; ++i, ++index)
            relay->keep("10000003", backlogMessage(index, start + row.distinct));
        BareSyncClient client(box->messagingPort(), token);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.waitForNotice());
        const BareSyncClient::Answer first = client.pull(0);
        EXPECT_EQ(first.ids.size(), row.firstPage);
        const BareSyncClient::Answer rest = client.pull(first.syncTime);
        EXPECT_EQ(first.ids.size() + rest.ids.size(), size_t(index));
        EXPECT_TRUE(client.pull(start + row.distinct).ids.empty());
        EXPECT_EQ(relay->keptCount("10000003"), 0);
    }
}

// A long backlog and a recipient whose first sync is cut short, then a sign-in on the
// same home: every message arrives, once. Cut by the app ending at the first commit
// that would store a message, or by the connection closing once the app asks for
// its next page.
class SandboxBacklogTest : public SandboxMessagingTest { };

TEST_F(SandboxBacklogTest, ABacklogArrivesWholeAfterAFirstSyncCutShort)
{
    enum class Cut { AppEndsAtItsFirstStore, ConnectionClosesAtTheNextPage };
    const struct {
        int count;
        Cut cut;
    } rows[] = {
        {250, Cut::AppEndsAtItsFirstStore},
        {2000, Cut::AppEndsAtItsFirstStore},
        {250, Cut::ConnectionClosesAtTheNextPage},
        {2000, Cut::ConnectionClosesAtTheNextPage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count
                                        << (row.cut == Cut::AppEndsAtItsFirstStore ? " app ends" : " cut"));
        box.reset();
        startSandbox();
        const QString token = login("13800000002");
        auto* relay = box->messaging();
        relay->addGroup("diz-backlog", "看地", {"10000002", "10000003"}, 2);
        relay->addGroup("grp-backlog", "种植", {"10000002", "10000003"}, 3);
        const int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 0; i < row.count; ++i)
            relay->keep("10000003", backlogMessage(i, start + i));

        QTemporaryDir home;
        std::map<QString, int> seen;
        if (row.cut == Cut::AppEndsAtItsFirstStore) {
            auto first = peer(token, {QString::number(row.count), "25"}, home.path(), 0,
                              {{"FARMLINK_PEER_END_AT_FIRST_STORE", "1"}});
            countReceived(finish(*first, 9), seen);
        } else {
            SyncCuttingProxy proxy(box->messagingPort());
            auto first = peer(token, {QString::number(row.count), "25"}, home.path(), proxy.port());
            EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.cut(); }, 30000));
            first->kill();
            ASSERT_TRUE(first->waitForFinished(30000));
            countReceived(QString::fromUtf8(first->readAllStandardOutput()), seen);
        }
        const int before = int(seen.size());
        auto again = peer(token, {QString::number(row.count - before), "25"}, home.path());
        countReceived(finish(*again), seen);
        EXPECT_EQ(int(seen.size()), row.count) << before << " before the sign-in";
        for (const auto& [content, times] : seen)
            EXPECT_EQ(times, 1) << qPrintable(content);
    }
}

// The seeded messages count as delivered once an app has them, as every message does: a
// sign-in whose first sync answer is lost on its way, then a restart, and they still
// wait; they come once, to the same home and to a fresh one; a sync past them ends
// them, across a restart too.
class SandboxSeedTest : public SandboxMessagingTest { };

TEST_F(SandboxSeedTest, SeedsWhoseSyncAnswerWasCutComeOnceAfterARestart)
{
    QTemporaryDir home;
    {
        SyncCuttingProxy proxy(box->messagingPort(), SyncCuttingProxy::Cut::AtTheFirstSyncAnswer);
        auto first = peer(login("13800000000"), {"4", "60"}, home.path(), proxy.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.cut(); }, 30000));
        first->kill();
        ASSERT_TRUE(first->waitForFinished(30000));
        EXPECT_FALSE(QString::fromUtf8(first->readAllStandardOutput()).contains("RECV"));
    }
    box.reset();
    startSandbox();
    ASSERT_EQ(box->messaging()->keptCount("10000001"), 4) << "no app has them yet";

    QTemporaryDir fresh;
    for (const auto& [name, dir] : {std::pair{"the same home", home.path()}, std::pair{"a fresh home", fresh.path()}}) {
        SCOPED_TRACE(name);
        std::map<QString, int> seen;
        countReceived(finish(*peer(login("13800000000"), {"4", "30"}, dir)), seen);
        EXPECT_EQ(seen.size(), 4u);
        for (const auto& [content, times] : seen)
            EXPECT_EQ(times, 1) << qPrintable(content);
    }

    signInSyncingPast("13800000000", "10000001", home.path());
    box.reset();
    startSandbox();
    EXPECT_EQ(box->messaging()->keptCount("10000001"), 0) << "the app has them: not served again";
}

// Texts reach an online recipient that does not store them: its files cannot grow (a
// full disk), so none may be acknowledged and the relay keeps them all; or the app ends
// at the commit of the first, or once it has told of the first (stored, not yet
// acknowledged). A sign-in on the same home with room brings every text, once.
class SandboxLiveIntakeTest : public SandboxMessagingTest { };

TEST_F(SandboxLiveIntakeTest, TextsAnOnlineRecipientDidNotStoreArriveAfterASignInWithRoom)
{
    enum class Trouble { FilesCannotGrow, AppEndsAtItsFirstStore, AppEndsOnceItToldOfTheFirst };
    const struct {
        const char* name;
        Trouble trouble;
        const char* env;
    } rows[] = {
        {"files cannot grow", Trouble::FilesCannotGrow, "FARMLINK_PEER_FILES_CANNOT_GROW"},
        {"the app ends at its first store", Trouble::AppEndsAtItsFirstStore, "FARMLINK_PEER_END_AT_FIRST_STORE"},
        {"the app ends once it told of the first", Trouble::AppEndsOnceItToldOfTheFirst,
         "FARMLINK_PEER_END_AT_FIRST_DELIVERY"},
    };
    constexpr int kTexts = 20;
    const QString text = QString::fromUtf8("满仓");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box.reset();
        startSandbox();
        const QString sender = login("13800000001"), recipient = login("13800000002");
        auto* relay = box->messaging();
        QTemporaryDir home;
        auto first = peer(recipient, {"99", "60"}, home.path(), 0, {{row.env, "1"}});
        QString heard;
        const auto hears = [&](const QString& line) {
            return QTest::qWaitFor(
                [&] {
                    heard += QString::fromUtf8(first->readAllStandardOutput());
                    return heard.contains(line);
                },
                15000);
        };
        ASSERT_TRUE(hears(row.trouble == Trouble::FilesCannotGrow ? "FILES CANNOT GROW" : "CONNACK 0"))
            << qPrintable(heard);

        const QString sent = finish(*peer(sender, {"10000003", text, "0", "10"}, {}, 0,
                                          {{"FARMLINK_PEER_SEND_COUNT", QString::number(kTexts)}}));
        EXPECT_EQ(sent.count("SENT 0"), kTexts) << qPrintable(sent);
        if (row.trouble == Trouble::FilesCannotGrow) {
            // Not one to store: told of and acknowledged after the texts, in order.
            relay->notify("10000002", "10000003", "ZV:ContactNtf", "{\"operation\":\"Barrier\"}");
            ASSERT_TRUE(hears("Barrier")) << qPrintable(heard);
            ASSERT_TRUE(QTest::qWaitFor([&] { return relay->keptCount("10000003") <= kTexts; }, 10000));
            EXPECT_FALSE(heard.contains(text)) << "told of but not stored";
            first->kill();
            ASSERT_TRUE(first->waitForFinished(30000));
            EXPECT_EQ(relay->keptCount("10000003"), kTexts) << "acknowledged but not stored";
        } else {
            ASSERT_TRUE(first->waitForFinished(30000));
            EXPECT_EQ(first->exitCode(), 9);
        }
        heard += QString::fromUtf8(first->readAllStandardOutput());

        std::map<QString, int> seen;
        const auto texts = [&] {
            return int(std::count_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first.contains(text); }));
        };
        countReceived(heard, seen);
        const int before = texts();
        countReceived(finish(*peer(recipient, {QString::number(kTexts - before), "20"}, home.path())), seen);
        for (const auto& [content, times] : seen)
            EXPECT_EQ(times, 1) << qPrintable(content);
        EXPECT_EQ(texts(), kTexts) << before << " before the sign-in";
    }
}

// The app's facade (the real core, in this process) as the first account, through the
// sandbox's navigation and messaging server; the second account in a child process.
struct FacadeInbox : ZVIMClientReceiveMessageDelegate {
    std::mutex mutex;
    QStringList texts;
    std::vector<std::shared_ptr<ZVMessage>> media;
    void onReceived(const std::shared_ptr<ZVMessage>& m, int, const std::any&) override
    {
        const auto* text = dynamic_cast<const ZVTextMessage*>(m->content.get());
        std::lock_guard lock(mutex);
        texts << (text ? text->content.value_or(QString()) : QString());
        if (!text)
            media.push_back(m);
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(texts.size());
    }
};

// Signs the facade out and ends the engine under it: no channel, client or store left
// for the next test.
void endFacade(std::shared_ptr<ZVIMClient>& client)
{
    client->logout();
    Zuvonet::DestroyChannel(2);
    EXPECT_TRUE(QTest::qWaitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
    pf::drainMainQueue();
    Zuvonet::ResetCurrentClient();
    Zuvonet::GetMessageStore().CloseMessageStore();
    client.reset();
    pf::drainMainQueue();
}

TEST_F(SandboxMessagingTest, TheFacadeConnectsThroughTheSandboxAndHearsTheOtherAccount)
{
    const QString first = login("13800000000"), second = login("13800000001");
    QTemporaryDir dir;
    pf::UserDefaults settings(dir.filePath("settings"));
    ZVNaviDataManager navi(settings);
    ZuvoIMLibExtensionManager extensions{{}};
    ZVLocalConfiguration config{QVariantMap()};
    pf::AppState appState;
    ZVIMClient::Environment env;
    env.settings = &settings;
    env.navi = &navi;
    env.configuration = &config;
    env.extensions = &extensions;
    env.appState = &appState;
    env.clock = std::make_shared<pf::FakeClock>();
    env.naviServer = QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml");
    auto client = ZVIMClient::create(env);
    static int runs = 0;  // a key of its own per run: fresh store folders
    client->initIMClientWithAppKey(QString("sandbox-app-%1").arg(++runs));
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    auto inbox = std::make_shared<FacadeInbox>();
    client->setReceiveMessageDelegate(inbox);
    // As the second account: a picture and a voice from the first wait for it.
    client->connect(second, {}, {}, {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->getConnectionStatus() == ZVConnectionStatus::Connected && inbox->count() >= 2; }, 15000));

    // The seeded picture and voice: a thumbnail, the picture downloads, the voice plays.
    {
        std::lock_guard lock(inbox->mutex);
        ASSERT_EQ(inbox->media.size(), 2u);
        auto* image = dynamic_cast<ZVImageMessage*>(inbox->media[0]->content.get());
        auto* voice = dynamic_cast<ZVVoiceMessage*>(inbox->media[1]->content.get());
        ASSERT_TRUE(image && voice);
        EXPECT_FALSE(image->thumbnailImage().isNull());
        const auto wav = voice->wavAudioData();
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->size(), 48 + 100 * 320) << "two seconds of tone";
        EXPECT_EQ(voice->duration, 2);
    }
    std::optional<QString> downloaded;
    client->downloadMediaMessage(inbox->media[0]->messageId, {}, [&](const QString& p) { downloaded = p; }, {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.has_value(); }, 10000));
    EXPECT_EQ(QImage(*downloaded).size(), QImage(dataDir() + "/upload/pictures/crop_corn.png").size());

    auto peerProcess = peer(first, {"10000002", "晚上开会", "0", "10"});
    finish(*peerProcess);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox->count() >= 3; }, 10000));
    EXPECT_EQ(client->currentUserId(), "10000002");
    {
        std::lock_guard lock(inbox->mutex);
        EXPECT_EQ(inbox->texts.last(), "晚上开会");
    }

    // The other account's name and portrait, from the sandbox's accounts.
    std::shared_ptr<ZVUserInfo> other;
    std::atomic<int> failed{0};
    client->getUserInfo(
        "10000001", [&](const std::shared_ptr<ZVUserInfo>& u) { other = u; }, [&](int code) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other || failed != 0; }, 10000));
    ASSERT_TRUE(other) << failed.load();
    EXPECT_EQ(other->name(), QString::fromUtf8("演示农户"));
    const QUrl portrait(other->portraitUri().value_or(QString()));
    EXPECT_EQ(portrait.toString(), box->baseUrl(sandbox::Host::Upload) + "pictures/crop_wheat.png")
        << "the picture the main API answers";
    QImage picture;
    bool loaded = false;
    pf::ImageLoader loader;
    loader.setDiskDirectory(dir.filePath("images"));
    loader.load(portrait, [&](const QImage& image, const QString&, pf::ImageCacheType) {
        picture = image;
        loaded = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    EXPECT_EQ(picture.size(), QImage(dataDir() + "/upload/pictures/crop_wheat.png").size());
    failed = 0;
    client->getUserInfo("9999", {}, [&](int code) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed != 0; }, 10000)) << "an unknown user is an error";

    // A public-service page's upload of the user's details is answered with its token.
    QString token;
    failed = 0;
    client->uploadUserInfoWithName(
        "8sdj", R"({"name":"演示"})", [&](const QString& t) { token = t; },
        [&](int code, const QString&) { failed = code; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !token.isEmpty() || failed != 0; }, 10000));
    EXPECT_TRUE(token.startsWith("ps-token-10000002-")) << token.toStdString() << " " << failed.load();
    // Every answer carries the server's clock, which the client sets its own by: what it
    // stores while offline keeps today's time.
    EXPECT_LT(std::llabs(client->getDeltaTime()), 60000) << client->getDeltaTime();

    endFacade(client);
}

struct StatusTrail : ZVConnectionStatusChangeDelegate {
    std::mutex mutex;
    std::vector<qint64> seen;
    void onConnectionStatusChanged(qint64 status) override
    {
        std::lock_guard lock(mutex);
        seen.push_back(status);
    }
    std::vector<qint64> trail()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    int attempts()
    {
        const auto all = trail();
        return int(std::count(all.begin(), all.end(), ZVConnectionStatus::Connecting));
    }
};

// The app kept the navigation answer of a sandbox that has since started again
// elsewhere: its first connect fails on the closed port, and the first retry asks the
// navigation host again and connects to where the server is now (the real core, real
// TCP).
TEST_F(SandboxMessagingTest, AKeptAnswerNamingAClosedPortIsAskedForAgainOnTheFirstRetry)
{
    const QString token = login("13800000001");
    const int probe = boundLoopbackSocket(0);
    ASSERT_GE(probe, 0);
    const int closedPort = localPort(probe);
    ::close(probe);
    ASSERT_NE(closedPort, box->messagingPort());
    FacadeSurroundings around;
    ZVNaviDataManager& navi = around.navi;
    static int runs = 0;  // a key of its own per run: fresh store folders
    const QString appKey = QString("sandbox-moved-%1").arg(++runs);
    const QString kept = QString("<navi><code>200</code><server>127.0.0.1:%1</server>"
                                 "<uploadServer>127.0.0.1:1</uploadServer></navi>")
                             .arg(closedPort);
    navi.saveNavi(kept, ZVNaviDataInfo::decodeWithXmlString(kept), appKey, token);
    auto clock = std::make_shared<pf::FakeClock>();
    auto client = ZVIMClient::create(
        around.environment(nullptr, clock, QUrl(box->baseUrl(sandbox::Host::Navigation) + "navi.xml")));
    client->initIMClientWithAppKey(appKey);
    // The kept file opened before the case writes (a write meanwhile is kept).
    client->userWrites()->waitForKeeping();
    auto statuses = std::make_shared<StatusTrail>();
    client->setZVConnectionStatusChangeDelegate(statuses);

    client->connect(token, {}, {}, {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return client->getConnectionStatus() == ZVConnectionStatus::NotConnected && client->hasReconnectTimer();
        },
        15000))
        << "the kept port is closed";
    // The failed channel ends within the back-off's first second (the core answers a
    // connect while it is still there with 30015).
    ASSERT_TRUE(QTest::qWaitFor([] { return Zuvonet::LiveChannelThreads() == 0; }, 10000));
    // The back-off's first second, then the retry's own tenth.
    clock->advance(1000);
    pf::drainMainQueue();
    clock->advance(100);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return statuses->attempts() == 2 && client->getConnectionStatus() != ZVConnectionStatus::Connecting; },
        15000));
    EXPECT_EQ(client->getConnectionStatus(), ZVConnectionStatus::Connected);
    EXPECT_EQ(navi.getNaviServerInfo("cmp").value_or(QStringList()).join(':').toStdString(),
              "127.0.0.1:" + std::to_string(box->messagingPort()));
    EXPECT_EQ(client->currentUserId(), "10000002");

    endFacade(client);
}

}  // namespace
