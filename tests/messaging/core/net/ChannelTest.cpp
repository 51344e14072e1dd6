// The protocol engine and channel against the fake server on loopback.

#include "messaging/core/api/ResultCodes.h"
#include "tests/messaging/core/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <numeric>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

using namespace Zuvonet;
using fakemsg::Bytes;
using fakemsg::Reply;

// Drives the channel and its protocol engine against a fake server on loopback, with a test clock
// that the tests advance by hand so time-outs fire only when a test moves time on. Each test
// connects through the fixture (ConnectOk, or Connect with its own RecordingCallback), sets
// per-topic replies or faults on the server, sends requests through ChannelPublish, ChannelQuery
// or ChannelNotifyEnv, and then checks the packets the server recorded and what each callback
// heard. The network thread runs on its own, so tests wait on server counts or callback results,
// and call RunTwoTurns after a clock advance so the loop has looked at the new time before a test
// asserts that nothing fired. Device information and the recorded status events outlive a single
// step, so tests that change them reset them. Payload turns text into bytes and Target makes
// distinct target ids.
Bytes Payload(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds a distinct target id per index, for example Target(12) gives "t12", so the ordering test
// can match each received PUBLISH to the request that sent it.
std::string Target(int i)
{
    std::string target = "t";
    target += std::to_string(i);
    return target;
}

TEST_F(ChannelTest, ConnectSendsTheConnectFieldsAndConnAckZeroGivesTheUserId)
{
    // Device information is shared state read when the CONNECT is built, so it is cleared again at
    // the end of the test; the will message shows the maker "Maker-X" arriving as "Maker_X".
    SetDeviceInformation("Maker-X", "Model", "17.1", "WIFI", "Carrier");
    server->SetConnAck(0, "user-42");
    auto channel = ConnectOk();
    // A successful connect answers with the text "0" and hands on the user id from CONNACK as the
    // single payload.
    EXPECT_EQ(connectCallback.text(), "0");
    ASSERT_EQ(connectCallback.payloadsCopy().size(), 1u);
    EXPECT_EQ(connectCallback.payloadsCopy()[0], Payload("user-42"));

    ASSERT_TRUE(server->WaitForCount(fakemsg::kConnect, 1));
    auto connects = server->packetsOfType(fakemsg::kConnect);
    ASSERT_EQ(connects.size(), 1u);
    // The header and flag values are compared as the exact bytes the fake server decoded, so any
    // change in the CONNECT encoding shows up here.
    const auto& c = connects[0].connect;
    EXPECT_EQ(connects[0].header, 0x14);
    EXPECT_FALSE(connects[0].malformed);
    EXPECT_EQ(c.protocolName, "Zvnet");
    EXPECT_EQ(c.protocolVersion, 3);
    EXPECT_EQ(c.flags, 0xE4);
    EXPECT_EQ(c.keepAlive, 10);
    EXPECT_EQ(c.clientId, "device-1");
    EXPECT_EQ(c.willTopic.value_or("?"), "farmlink");
    EXPECT_EQ(c.willMessage.value_or("?"), "iOS-Maker_X|Model|17.1|WIFI|Carrier-2.7.0");
    EXPECT_EQ(c.userName.value_or("?"), "app-key");
    EXPECT_EQ(c.password.value_or("?"), "token-1");
    // After a successful connect the new channel is the one the process reports as current.
    EXPECT_EQ(CurrentChannel(), channel);
    SetDeviceInformation("", "", "", "", "");
}

struct ConnAckCase {
    uint16_t code;
    std::string userId;
    int32_t status;
    std::string text;
};

TEST_F(ChannelTest, ConnAckCodesAnswerTheConnectRequest)
{
    // Each row pairs a CONNACK return code with the status and text the connect callback must get;
    // codes 10 and 500 fall back to the same answer as code 3.
    const std::vector<ConnAckCase> cases = {
        {0, "", 0, "0"},
        {1, "", 31001, "version is incorrect"},
        {2, "", 31002, "id reject"},
        {3, "", 31003, "server unavaliable"},
        {4, "", 31004, "token incorrect."},
        {5, "", 31005, "not authorized"},
        {6, "", 31006, "server unavaliable"},
        {7, "", 31007, "package name is invalid"},
        {8, "", 31008, "APP is blocked or deleted"},
        {9, "", 31009, "current user is blocked"},
        // Unknown codes still end the wait for an answer.
        {10, "", 31003, "server unavaliable"},
        {500, "", 31003, "server unavaliable"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE("CONNACK " + std::to_string(tc.code));
        // Each case must open exactly one new connection, which is checked against this count
        // after StopAll.
        const int before = server->connectionCount();
        server->SetConnAck(tc.code, tc.userId);
        RecordingCallback& callback = NewCallback();
        auto channel = Connect(callback);
        EXPECT_EQ(callback.status(), tc.status);
        EXPECT_EQ(callback.text(), tc.text);
        EXPECT_EQ(callback.resultCount(), 1u);
        // An empty user id is not handed on as a payload.
        EXPECT_TRUE(callback.payloadsCopy().empty());
        // Only code 6 is expected to make the client close the socket itself; the other codes are
        // checked only through the callback.
        if (tc.code == 6) {
            EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); })) << "redirect closes the connection";
        }
        // StopAll ends the channel before the next case, so the next Connect is not answered as a
        // reuse of this one.
        StopAll();
        EXPECT_EQ(server->connectionCount(), before + 1);
        // Checked again after StopAll so that stopping the channel cannot add a second answer to
        // an already answered connect.
        EXPECT_EQ(callback.resultCount(), 1u) << "answered exactly once";
    }
}

TEST_F(ChannelTest, SilenceAfterConnectIsAnsweredByTheConnAckWatch)
{
    // The server takes the CONNECT but never answers, so only the client's ten-second watch can
    // answer the callback.
    server->SetConnAckSilent(true);
    auto channel =
        CChannel::Create("farmlink", "device-1", "app-key", "token-1", "127.0.0.1", server->port(), &connectCallback);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kConnect, 1));
    // The watch begins when the network thread is back from sending, which may
    // be after the server has the packet: the loop turns first.
    RunTwoTurns(channel);
    // 9000 ms plus the later 1000 ms puts the clock exactly 10 s past the start of the watch, the
    // first point at which it must fire.
    clock.Advance(9000);
    RunTwoTurns(channel);  // not valid yet: the turns answer 30002 at once
    EXPECT_FALSE(connectCallback.HasResult()) << "9 seconds is within the watch";
    clock.Advance(1000);
    ASSERT_TRUE(connectCallback.WaitResult());
    EXPECT_EQ(connectCallback.status(), 31000);
    EXPECT_EQ(connectCallback.text(), "connect ack timeout");
    // The watch failing also closes the connection, which the server sees as a client close.
    EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));
}

TEST_F(ChannelTest, RefusedPortAnswersTheConnectAndEndsTheChannel)
{
    // Binding with port zero lets the kernel pick a free loopback port; reading it back and
    // closing the socket leaves a port that nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint16_t port = ntohs(addr.sin_port);
    close(fd);  // nothing listens there now

    RecordingCallback& callback = NewCallback();
    Connect(callback, port);
    // Refused at once (30010) or when the non-blocking connect completes (30002).
    const bool immediate = callback.status() == 30010 && callback.text() == "failed to connect";
    const bool later = callback.status() == 30002 && callback.text() == "connect failed.";
    EXPECT_TRUE(immediate || later) << callback.status() << " " << callback.text();
    // A refused connect must also end the channel's thread and clear the current channel, with the
    // callback answered once.
    EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
    EXPECT_EQ(CurrentChannel(), nullptr);
    EXPECT_EQ(callback.resultCount(), 1u);
}

TEST_F(ChannelTest, ConnectWithinTwoSecondsReusesTheChannel)
{
    auto first = ConnectOk();
    // At 2000 ms after the first connect a new Create is still answered with 30015 and hands back
    // the same channel without opening a connection.
    clock.Advance(2000);
    RecordingCallback& second = NewCallback();
    auto again = CChannel::Create("farmlink", "device-1", "app-key", "token-1", "127.0.0.1", server->port(), &second);
    ASSERT_TRUE(second.WaitResult());
    EXPECT_EQ(second.status(), 30015);
    EXPECT_EQ(second.text(), "reconnect in 3s");
    EXPECT_EQ(again, first);
    EXPECT_EQ(server->connectionCount(), 1);

    // Later, the old channel is stopped with DISCONNECT 3 and a new one made.
    clock.Advance(1000);
    RecordingCallback& third = NewCallback();
    auto fresh = Connect(third);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(third.status(), 0);
    ASSERT_TRUE(server->WaitForConnections(2));
    ASSERT_TRUE(server->WaitForCount(fakemsg::kDisconnect, 1));
    auto disconnects = server->packetsOfType(fakemsg::kDisconnect);
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].code, 3);
    EXPECT_TRUE(first->WaitFinished(5000));
}

TEST_F(ChannelTest, PublishIsAcknowledgedRefusedOrTimedOut)
{
    auto channel = ConnectOk();
    // Three topics get three behaviours: an answer with uid and time, a refusal with status 405,
    // and no answer at all.
    Reply ok;
    ok.uid = "UID-1";
    ok.time = 1700000123;
    ok.milliseconds = 7;
    server->SetReply("ppMsg", ok);
    Reply refused;
    refused.status = 405;
    // An empty uid still travels in the reply, but the callback must not get a uid call for it.
    refused.uid = "";  // present but empty: no uid call
    server->SetReply("pgMsg", refused);
    Reply silent;
    silent.answer = false;
    server->SetReply("pdMsg", silent);

    const Bytes body = Payload("hello");
    RecordingCallback& acked = NewCallback();
    RecordingCallback& denied = NewCallback();
    RecordingCallback& unanswered = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer-1", 1, body.data(), body.size(), &acked);
    ChannelPublish(channel, "pgMsg", "group-1", 1, body.data(), body.size(), &denied);
    ChannelPublish(channel, "pdMsg", "disc-1", 1, body.data(), body.size(), &unanswered);

    ASSERT_TRUE(acked.WaitResult());
    EXPECT_EQ(acked.status(), 0);
    // The success text joins the server time and the milliseconds padded to three digits:
    // 1700000123 and 7 give "1700000123007".
    EXPECT_EQ(acked.text(), "1700000123007");
    EXPECT_EQ(acked.uidsCopy(), std::vector<std::string>{"UID-1"});
    ASSERT_TRUE(denied.WaitResult());
    EXPECT_EQ(denied.status(), 405);
    EXPECT_TRUE(denied.uidsCopy().empty());

    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 3));
    auto sent = server->packetsOfType(fakemsg::kPublish);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header, 0x32);
    EXPECT_EQ(sent[0].topic, "ppMsg");
    EXPECT_EQ(sent[0].targetId, "peer-1");
    EXPECT_EQ(sent[0].payload, body);
    // Requests in flight at the same time need distinct message ids so each acknowledgement finds
    // its own request.
    EXPECT_NE(sent[0].messageId, sent[1].messageId);

    // The unanswered publish has a 31 s wait: after 30000 ms and a loop turn it must still be
    // waiting, and 1000 ms more makes it fail with 30003.
    clock.Advance(30000);
    RunTwoTurns(channel);
    EXPECT_FALSE(unanswered.HasResult()) << "30 seconds is within the wait";
    clock.Advance(1000);
    ASSERT_TRUE(unanswered.WaitResult());
    EXPECT_EQ(unanswered.status(), 30003);
    EXPECT_EQ(unanswered.text(), "response timeout");
    // Each time-out is followed by a ping.
    EXPECT_TRUE(server->WaitForCount(fakemsg::kPingReq, 1));
}

TEST_F(ChannelTest, IdenticalQueriesShareOnePacketAndBothHearTheAnswer)
{
    auto channel = ConnectOk();
    Reply answer;
    answer.payload = Payload("info");
    answer.status = 0;
    answer.time = 1700000999;
    server->SetReply("dizInf", answer);
    // Held replies keep all three queries in flight together, so the two identical ones can be
    // seen sharing a single packet.
    server->SetHoldReplies(true);

    const Bytes body = Payload("q");
    RecordingCallback& first = NewCallback();
    RecordingCallback& second = NewCallback();
    RecordingCallback& other = NewCallback();
    ChannelQuery(channel, "dizInf", "disc-9", 1, body.data(), body.size(), &first);
    ChannelQuery(channel, "dizInf", "disc-9", 1, body.data(), body.size(), &second);
    ChannelQuery(channel, "dizInf", "disc-8", 1, body.data(), body.size(), &other);
    // Two packets for three queries: the first two match in topic, target and body, while disc-8
    // differs in target.
    ASSERT_TRUE(server->WaitForCount(fakemsg::kQuery, 2));
    server->ReleaseHeld();

    for (RecordingCallback* cb : {&first, &second, &other}) {
        ASSERT_TRUE(cb->WaitResult());
        EXPECT_EQ(cb->status(), 0);
        EXPECT_EQ(cb->text(), "1700000999");
        EXPECT_EQ(cb->payloadsCopy(), std::vector<Bytes>{Payload("info")});
        EXPECT_EQ(cb->resultCount(), 1u);
    }
    // The order fields record when each callback ran, so this checks that the second asker of the
    // shared query is answered before the first.
    EXPECT_LT(second.order, first.order) << "the later asker hears first";
    EXPECT_EQ(server->countOfType(fakemsg::kQuery), 2);
    auto queries = server->packetsOfType(fakemsg::kQuery);
    EXPECT_EQ(queries[0].header, 0x52);
    // Each QUERYACK with QoS 1 is confirmed with its message id.
    ASSERT_TRUE(server->WaitForCount(fakemsg::kQueryCon, 2));
    auto confirms = server->packetsOfType(fakemsg::kQueryCon);
    EXPECT_EQ(confirms[0].header, 0x70);
    // The QUERYCON that confirms a QoS 1 answer carries the message id of the query it confirms.
    EXPECT_EQ(confirms[0].messageId, queries[0].messageId);
}

TEST_F(ChannelTest, IncomingPublishIsAcknowledgedUnlessDupAndDeliveredUnlessEmpty)
{
    auto channel = ConnectOk();
    // The arguments are topic, target, message id, payload, QoS and dup; the three publishes cover
    // dup with a payload, no dup with an empty payload, and no dup with a payload.
    ASSERT_TRUE(server->SendPublish("s_msg", "peer-2", 0x0101, Payload("dup"), 1, true));
    ASSERT_TRUE(server->SendPublish("s_msg", "peer-3", 0x0202, Bytes{}, 1, false));
    ASSERT_TRUE(server->SendPublish("s_ntf", "peer-4", 0x0303, Payload("fresh"), 1, false));
    ASSERT_TRUE(WaitPublishes(2));
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPubAck, 2));
    // The loop turns so any late PUBACK would already be recorded before the count of
    // acknowledgements is checked.
    RunTwoTurns(channel);

    auto delivered = publishes();
    // The empty publish is acknowledged but not delivered, and the dup publish is delivered but
    // not acknowledged, so both lists have two entries with different members.
    ASSERT_EQ(delivered.size(), 2u) << "the empty payload is not delivered";
    EXPECT_EQ(delivered[0].topic, "s_msg");
    EXPECT_EQ(delivered[0].targetId, "peer-2");
    EXPECT_EQ(delivered[0].payload, Payload("dup"));
    EXPECT_EQ(delivered[0].info.dup, 8);
    EXPECT_EQ(delivered[0].info.messageId, 0x0101);
    EXPECT_EQ(delivered[1].topic, "s_ntf");
    EXPECT_EQ(delivered[1].info.dup, 0);
    EXPECT_EQ(delivered[1].qos, 1);

    auto acks = server->packetsOfType(fakemsg::kPubAck);
    ASSERT_EQ(acks.size(), 2u) << "the dup publish gets no PUBACK";
    EXPECT_EQ(acks[0].header, 0x40);
    EXPECT_EQ(acks[0].messageId, 0x0202);
    EXPECT_EQ(acks[1].messageId, 0x0303);
}

TEST_F(ChannelTest, AnIncomingPublishTheReceiverDoesNotHoldIsNotAcknowledged)
{
    auto channel = ConnectOk();
    // The publish on topic "refused" is expected to be declined by the receiver and so must get no
    // PUBACK, while the one on s_msg is held and acknowledged.
    ASSERT_TRUE(server->SendPublish("refused", "peer-5", 0x0505, Payload("kept by the server"), 1, false));
    ASSERT_TRUE(server->SendPublish("s_msg", "peer-6", 0x0606, Payload("held"), 1, false));
    ASSERT_TRUE(WaitPublishes(2));
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPubAck, 1));
    RunTwoTurns(channel);

    auto acks = server->packetsOfType(fakemsg::kPubAck);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].messageId, 0x0606) << "only the held one is acknowledged";
}

TEST_F(ChannelTest, ServerPubAckWithDupIsHandedOnAsANotice)
{
    auto channel = ConnectOk();
    // The arguments are message id, status, server time, milliseconds, uid and dup; a PUBACK
    // marked dup is delivered through the publish path with an empty topic and payload.
    ASSERT_TRUE(server->SendPubAck(77, 0, 1700000500, 12, std::string("UID-77"), true));
    ASSERT_TRUE(WaitPublishes(1));
    auto notice = publishes()[0];
    EXPECT_EQ(notice.topic, "");
    EXPECT_TRUE(notice.payload.empty());
    EXPECT_EQ(notice.info.dup, 8);
    EXPECT_EQ(notice.info.messageId, 77);
    EXPECT_EQ(notice.info.serverTime, 1700000500);
    EXPECT_EQ(notice.info.milliseconds, 12);
    EXPECT_EQ(notice.info.uid, "UID-77");
}

TEST_F(ChannelTest, PingEvery180SecondsAndAMissingAnswerClosesTheConnection)
{
    auto channel = ConnectOk();
    // The first ping goes out 180 s after connecting; the server answers it, so 3 s later no 30013
    // may have been reported.
    clock.Advance(180000);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPingReq, 1));
    EXPECT_EQ(server->packetsOfType(fakemsg::kPingReq)[0].header, 0xC0);
    RunTwoTurns(channel);  // the answer arrived
    clock.Advance(3000);
    RunTwoTurns(channel);
    for (const auto& e : statuses())
        EXPECT_NE(e.status, 30013);

    // With ping answers turned off, the second ping goes unanswered: 2000 ms on nothing has fired,
    // and at 3000 ms the engine must report 30013, end its thread and close the socket.
    server->SetAnswerPings(false);
    clock.Advance(180000);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPingReq, 2));
    clock.Advance(2000);
    RunTwoTurns(channel);
    for (const auto& e : statuses())
        EXPECT_NE(e.status, 30013) << "2 seconds is within the wait";
    clock.Advance(1000);
    ASSERT_TRUE(WaitStatus(30013));
    EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
    EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));
}

// The engine's time-outs count milliseconds from the moment their wait began, wherever
// in a second that was: neither early (a 31 s wait ending after 30.2 s) nor late (a ping
// still unanswered 2.5 s on).
TEST_F(ChannelTest, TimeOutsCountMillisecondsFromWhereverTheWaitBegan)
{
    // Each row starts one kind of wait at a chosen offset into a second and gives two points after
    // it, one where the time-out must not have fired yet and one where it must have.
    struct Row {
        const char* name;
        int64_t intoSecond;  // ms into a second when the wait begins
        // Begins the wait on a new channel; says whether its time-out has fired.
        std::function<std::function<bool()>(std::shared_ptr<CChannel>&)> begin;
        int64_t within;  // ms after the beginning: not fired yet
        int64_t past;    // ms after the beginning: fired
    };
    const Row rows[] = {
        {"an unanswered request", 900,
         [this](std::shared_ptr<CChannel>& channel) {
             channel = Connect(NewCallback());
             Reply silent;
             silent.answer = false;
             server->SetReply("pdMsg", silent);
             // Counted before sending because earlier rows may already have left PUBLISH packets
             // on the server.
             const int sent = int(server->packetsOfType(fakemsg::kPublish).size());
             RecordingCallback& waiting = NewCallback();
             const Bytes body = Payload("hello");
             ChannelPublish(channel, "pdMsg", "disc-1", 1, body.data(), body.size(), &waiting);
             EXPECT_TRUE(server->WaitForCount(fakemsg::kPublish, sent + 1));
             // The returned check reads the callback through a reference, so it answers whether
             // that one request has been answered yet.
             return std::function<bool()>([&waiting] { return waiting.HasResult(); });
         },
         30200, 31000},
        {"a connect without its acknowledgement", 900,
         [this](std::shared_ptr<CChannel>& channel) {
             server->SetConnAckSilent(true);
             const int connects = int(server->packetsOfType(fakemsg::kConnect).size());
             RecordingCallback& connect = NewCallback();
             channel =
                 CChannel::Create("farmlink", "device-1", "app-key", "token-1", "127.0.0.1", server->port(), &connect);
             EXPECT_TRUE(server->WaitForCount(fakemsg::kConnect, connects + 1));
             // The wait begins when the network thread is back from sending, which
             // may be after the server has the packet: the loop turns first.
             RunTwoTurns(channel);
             return std::function<bool()>([&connect] { return connect.HasResult(); });
         },
         9200, 10000},
        {"a ping without its answer", 0,
         [this](std::shared_ptr<CChannel>& channel) {
             channel = Connect(NewCallback());
             server->SetAnswerPings(false);
             const int pings = int(server->packetsOfType(fakemsg::kPingReq).size());
             // The ping is due 180 s after connecting, so the clock jumps that far to send it, and
             // this row's wait starts right at a whole second.
             clock.Advance(180000);
             EXPECT_TRUE(server->WaitForCount(fakemsg::kPingReq, pings + 1));
             return std::function<bool()>([this] {
                 for (const auto& e : statuses())
                     if (e.status == 30013)
                         return true;
                 return false;
             });
         },
         2000, 2500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Moves the clock at least 10 s on and lands it intoSecond ms into a second: from 12345
        // ms, 12 plus 10 gives 22000, plus 900 gives 22900.
        clock.SetNow((clock.NowMilliseconds() / 1000 + 10) * 1000 + r.intoSecond);
        std::shared_ptr<CChannel> channel;
        // The row's begin fills channel through the reference and returns the check for whether
        // its time-out has fired.
        const std::function<bool()> fired = r.begin(channel);
        ASSERT_TRUE(channel);
        // From 900 ms into a second, 30200 ms later crosses 31 whole-second marks though only 30.2
        // s have passed, so a count of whole seconds would fire here too early.
        clock.Advance(r.within);
        RunTwoTurns(channel);
        EXPECT_FALSE(fired()) << r.within << " ms is within the wait";
        // Moves on to the row's past point, where the time-out must fire within WaitUntil's wait.
        clock.Advance(r.past - r.within);
        EXPECT_TRUE(WaitUntil(fired)) << "not fired " << r.past << " ms on";
        StopAll();
        // Server settings changed by a row are put back so the next row starts from a server that
        // answers CONNECT and pings.
        server->SetConnAckSilent(false);
        server->SetAnswerPings(true);
    }
}

TEST_F(ChannelTest, ServerDisconnectCodesAreReported)
{
    // Each pair maps a DISCONNECT code sent by the server to the status the client must report for
    // it.
    const std::vector<std::pair<uint16_t, int32_t>> cases = {{1, 31010}, {2, 31011}};
    for (const auto& [code, status] : cases) {
        SCOPED_TRACE(code);
        {
            // Status events collect for the whole test, so they are cleared under their lock so
            // WaitStatus can only find events from this case.
            std::lock_guard<std::mutex> lock(eventsMutex);
            statusEvents.clear();
        }
        RecordingCallback& callback = NewCallback();
        auto channel = Connect(callback);
        ASSERT_EQ(callback.status(), 0);
        ASSERT_TRUE(server->SendDisconnect(code));
        ASSERT_TRUE(WaitStatus(status));
        // After the server's DISCONNECT, closing the socket from the server side must also be
        // reported as 30011 and must end the channel thread.
        server->CloseClient(false);
        ASSERT_TRUE(WaitStatus(30011));
        EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
        EXPECT_EQ(callback.resultCount(), 1u);
        StopAll();
    }
}

TEST_F(ChannelTest, AbruptCloseFailsWaitingRequestsAndEndsTheChannel)
{
    auto channel = ConnectOk();
    Reply silent;
    silent.answer = false;
    // With no reply for any topic, the publish stays waiting until the connection is closed under
    // it.
    server->SetDefaultReply(silent);
    RecordingCallback& waiting = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &waiting);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 1));

    server->CloseClient(true);
    // The closed connection is reported with 30011, and the waiting request is answered with 30003
    // instead of being left open.
    ASSERT_TRUE(WaitStatus(30011));
    ASSERT_TRUE(waiting.WaitResult());
    EXPECT_EQ(waiting.status(), 30003);
    EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
    EXPECT_EQ(CurrentChannel(), nullptr);
    EXPECT_EQ(connectCallback.resultCount(), 1u) << "no late 30002 for an answered connect";

    // A request through the ended channel is still answered.
    RecordingCallback& late = NewCallback();
    // A publish on a channel that has ended is answered with 30001 before ChannelPublish returns,
    // which is why HasResult is checked without waiting.
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &late);
    ASSERT_TRUE(late.HasResult());
    EXPECT_EQ(late.status(), 30001);
}

TEST_F(ChannelTest, LargeQueryAnswerArrivingOneByteAtATimeIsDeliveredWhole)
{
    auto channel = ConnectOk();
    Reply big;
    // 100 KiB of bytes that change from one index to the next, so a lost, repeated or reordered
    // byte changes the compared payload.
    big.payload.resize(100 * 1024);
    for (size_t i = 0; i < big.payload.size(); ++i)
        big.payload[i] = static_cast<uint8_t>(i * 31 + 7);
    server->SetReply("pullMsg", big);
    // The server writes one byte at a time, so the answer arrives over many reads and must be put
    // back together before it is delivered.
    server->SetWriteChunk(1);
    RecordingCallback& callback = NewCallback();
    ChannelQuery(channel, "pullMsg", "me", 1, nullptr, 0, &callback);
    ASSERT_TRUE(callback.WaitResult(60s));
    EXPECT_EQ(callback.status(), 0);
    auto payloads = callback.payloadsCopy();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_TRUE(payloads[0] == big.payload);
    // Once the large answer is complete the loop must be back on its idle select interval.
    EXPECT_EQ(channel->selectInterval(), IdleSelectInterval()) << "back to the idle interval";
}

TEST_F(ChannelTest, FramesSplitAtEveryHeaderByteAreCutWhole)
{
    auto channel = ConnectOk();
    // A body over 16383 bytes has a three-byte length: cut after the header,
    // the checksum and each length byte, and inside the body.
    Bytes body(8, 0);
    fakemsg::PutU32(body, 1);
    fakemsg::PutText(body, "s_msg");
    fakemsg::PutText(body, "split");
    fakemsg::PutU16(body, 9);
    body.insert(body.end(), 20000, 0x11);
    const Bytes publish = fakemsg::EncodeFrame(0x30, body);
    // The fifth byte of the frame without its high bit set is taken as a sign that the length
    // field used three bytes.
    ASSERT_EQ(publish[4] & 0x80, 0) << "three length bytes";
    // The server sends the frame in pieces split at these points; the client must still deliver
    // one publish with the full 20000-byte body.
    ASSERT_TRUE(server->SendSplit(publish, {1, 2, 3, 4, 100, 20000}));
    ASSERT_TRUE(WaitPublishes(1));
    EXPECT_EQ(publishes()[0].targetId, "split");
    EXPECT_EQ(publishes()[0].payload, Bytes(20000, 0x11));
}

TEST_F(ChannelTest, DamagedFrameClosesTheConnection)
{
    auto channel = ConnectOk();
    Reply silent;
    silent.answer = false;
    server->SetDefaultReply(silent);
    RecordingCallback& waiting = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &waiting);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 1));
    // The bytes give a PUBLISH header with a checksum that does not match, so the client closes
    // the connection instead of scanning for the next frame.
    ASSERT_TRUE(server->SendRaw(Bytes{0x30, 0x99, 0x05, 1, 2, 3, 4, 5}));  // wrong checksum
    // No guessing at a new frame start: the client drops the connection.
    ASSERT_TRUE(WaitStatus(30011));
    EXPECT_TRUE(server->WaitFor([&] { return server->clientClosed(); }));
    ASSERT_TRUE(waiting.WaitResult());
    EXPECT_EQ(waiting.status(), 30003);
    EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
}

TEST_F(ChannelTest, EnvironmentStatuses)
{
    auto channel = ConnectOk();
    // Status 103 makes the channel send a ping at once.
    ChannelNotifyEnv(channel, 103);  // resumed: ping
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPingReq, 1));

    Reply silent;
    silent.answer = false;
    server->SetReply("ppMsg", silent);
    RecordingCallback& waiting = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &waiting);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 1));
    // After 101 the publish already waiting fails with 30003, and new requests are answered at
    // once with 30002 "net unavailable.".
    ChannelNotifyEnv(channel, 101);  // network lost: waiting requests fail at the next check
    ASSERT_TRUE(waiting.WaitResult());
    EXPECT_EQ(waiting.status(), 30003);
    RecordingCallback& refused = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &refused);
    ASSERT_TRUE(refused.HasResult());
    EXPECT_EQ(refused.status(), 30002);
    EXPECT_EQ(refused.text(), "net unavailable.");

    // A null channel is passed with 102; the test only requires that the call returns.
    ChannelNotifyEnv(nullptr, 102);
    // After 101 the channel is no longer valid, so 107 ends it without sending any DISCONNECT.
    ChannelNotifyEnv(channel, 107);  // grace period over: DISCONNECT 2 only when valid
    EXPECT_TRUE(WaitUntil([] { return LiveChannelThreads() == 0; }));
    EXPECT_EQ(server->countOfType(fakemsg::kDisconnect), 0);

    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        statusEvents.clear();
    }
    // On the ended channel, 103 reports exactly one status, 30001, instead of pinging.
    ChannelNotifyEnv(channel, 103);
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_EQ(statuses()[0].status, 30001);
}

TEST_F(ChannelTest, DestroyChannelSendsDisconnectAndEndsWithoutReport)
{
    auto channel = ConnectOk();
    // The argument becomes the DISCONNECT code the server sees, and the channel ends without a
    // second answer to the connect callback.
    DestroyChannel(2);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kDisconnect, 1));
    EXPECT_EQ(server->packetsOfType(fakemsg::kDisconnect)[0].header, 0xE0);
    EXPECT_EQ(server->packetsOfType(fakemsg::kDisconnect)[0].code, 2);
    EXPECT_TRUE(channel->WaitFinished(5000));
    EXPECT_EQ(connectCallback.resultCount(), 1u);
    RecordingCallback& afterwards = NewCallback();
    // A query on the destroyed channel is answered at once with 30001 and an empty text.
    ChannelQuery(channel, "userInf", "u", 1, nullptr, 0, &afterwards);
    ASSERT_TRUE(afterwards.HasResult());
    EXPECT_EQ(afterwards.status(), 30001);
    EXPECT_EQ(afterwards.text(), "");
}

// ---- mended faults ----------------------------------------------------------

TEST_F(ChannelTest, RequestWithoutAChannelIsAnswered)
{
    RecordingCallback& publish = NewCallback();
    RecordingCallback& query = NewCallback();
    // A null channel still answers the callback, with 30001, before the call returns.
    ChannelPublish(nullptr, "ppMsg", "x", 1, nullptr, 0, &publish);
    ChannelQuery(nullptr, "userInf", "x", 1, nullptr, 0, &query);
    ASSERT_TRUE(publish.HasResult());
    ASSERT_TRUE(query.HasResult());
    EXPECT_EQ(publish.status(), 30001);
    EXPECT_EQ(query.status(), 30001);
}

TEST_F(ChannelTest, FailedThreadStartIsAnsweredAndDoesNotBlockTheNextConnect)
{
    // The next channel thread start fails: Create must answer 30010 at once and leave no current
    // channel behind.
    FailNextChannelThreadStartForTesting();
    RecordingCallback& failed = NewCallback();
    CChannel::Create("farmlink", "d", "k", "t", "127.0.0.1", server->port(), &failed);
    ASSERT_TRUE(failed.HasResult());
    EXPECT_EQ(failed.status(), 30010);
    EXPECT_EQ(CurrentChannel(), nullptr);
    // Connecting right after the failed start is not answered as a reuse within the two-second
    // window, because the failed channel never became current.
    auto channel = ConnectOk();  // at once, not refused as a reconnect within 2 s
    EXPECT_EQ(connectCallback.status(), 0);
}

TEST_F(ChannelTest, AReusedMessageIdNeverAnswersAnotherCommand)
{
    auto channel = ConnectOk();
    Reply silent;
    silent.answer = false;
    server->SetReply("slow", silent);
    RecordingCallback& first = NewCallback();
    ChannelPublish(channel, "slow", "", 1, nullptr, 0, &first);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 1));
    const uint16_t firstId = server->packetsOfType(fakemsg::kPublish)[0].messageId;

    // The counter comes round to the id still waiting.
    channel->SetMessageIdCounterForTesting(static_cast<uint16_t>(firstId - 1));
    server->SetReply("later", silent);
    RecordingCallback& second = NewCallback();
    ChannelPublish(channel, "later", "", 1, nullptr, 0, &second);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 2));
    const uint16_t secondId = server->packetsOfType(fakemsg::kPublish)[1].messageId;
    EXPECT_NE(secondId, firstId);

    // Acknowledging firstId must answer only the first publish; after a loop turn the second is
    // still waiting for its own id.
    ASSERT_TRUE(server->SendPubAck(firstId, 0, 1700000001, 0, std::string("U-first")));
    ASSERT_TRUE(first.WaitResult());
    EXPECT_EQ(first.uidsCopy(), std::vector<std::string>{"U-first"});
    RunTwoTurns(channel);
    EXPECT_FALSE(second.HasResult());
    ASSERT_TRUE(server->SendPubAck(secondId, 0, 1700000002, 0, std::string("U-second")));
    ASSERT_TRUE(second.WaitResult());
    EXPECT_EQ(second.uidsCopy(), std::vector<std::string>{"U-second"});
}

TEST_F(ChannelTest, OutputThatTheKernelCannotTakeIsQueuedInOrder)
{
    auto channel = ConnectOk();
    Reply silent;
    silent.answer = false;
    server->SetDefaultReply(silent);
    // While the server reads nothing, 64 publishes of 64 KiB each, 4 MiB in all, exceed what the
    // socket buffers take, so the rest must be queued by the client.
    server->SetPauseReading(true);
    // Far more than the socket buffers hold while the server reads nothing.
    const int count = 64;
    std::vector<RecordingCallback*> sentCallbacks;
    for (int i = 0; i < count; ++i) {
        Bytes body(64 * 1024, static_cast<uint8_t>(i));
        sentCallbacks.push_back(&NewCallback());
        ChannelPublish(channel, "ppMsg", Target(i), 1, body.data(), body.size(), sentCallbacks.back());
    }
    // Queued output is not a failure, so no callback may be answered before the server reads
    // again.
    for (auto* cb : sentCallbacks)
        EXPECT_FALSE(cb->HasResult()) << "nothing failed";
    server->SetPauseReading(false);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, count, 20s));
    EXPECT_EQ(server->badFrames(), 0);
    auto sent = server->packetsOfType(fakemsg::kPublish);
    // Each packet's target and first body byte must match its index, showing the queue was sent
    // whole and in the order of the calls.
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(sent[i].targetId, Target(i));
        ASSERT_EQ(sent[i].payload.size(), 64u * 1024u);
        EXPECT_EQ(sent[i].payload.front(), static_cast<uint8_t>(i));
    }
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// A PUBACK too large for one read switches the loop to its fast interval like
// a large QUERYACK; its completion must switch it back and re-enable time-outs.
TEST_F(ChannelTest, LargePubAckEndsTheLargeAnswerMode)
{
    auto channel = ConnectOk();
    Reply bigUid;
    // A 30000-character uid makes the PUBACK too large for one read, so it takes the same path as
    // a large query answer.
    bigUid.uid = std::string(30000, 'u');
    server->SetReply("ppMsg", bigUid);
    Reply silent;
    silent.answer = false;
    server->SetReply("pdMsg", silent);

    RecordingCallback& acked = NewCallback();
    ChannelPublish(channel, "ppMsg", "peer", 1, nullptr, 0, &acked);
    ASSERT_TRUE(acked.WaitResult());
    ASSERT_EQ(acked.uidsCopy().size(), 1u);
    EXPECT_EQ(acked.uidsCopy()[0].size(), 30000u);
    EXPECT_EQ(channel->selectInterval(), IdleSelectInterval());

    RecordingCallback& unanswered = NewCallback();
    ChannelPublish(channel, "pdMsg", "peer", 1, nullptr, 0, &unanswered);
    ASSERT_TRUE(server->WaitForCount(fakemsg::kPublish, 2));
    // The clock moves 31 s without a RunTwoTurns call, so the unanswered publish only fails with
    // 30003 if the loop is checking time-outs again on its own.
    clock.Advance(31000);
    ASSERT_TRUE(unanswered.WaitResult());
    EXPECT_EQ(unanswered.status(), 30003);
}

}  // namespace
}  // namespace nettest
