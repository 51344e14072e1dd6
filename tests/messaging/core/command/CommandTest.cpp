// The life of a command: attach, send, one answer, one notification, gone.

#include "messaging/core/command/Command.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/FakeClock.h"
#include "proto/Payload.pb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Zuvonet {
namespace {

// One recorded publish or query. callback is the one the command passed, and the tests hand
// answers back through it.
struct SentPacket {
    bool publish;
    std::string topic;
    std::string target;
    int qos;
    std::string payload;
    ICallback* callback;
};

// Stands in for the client core and its channel; may fail a send at once,
// as the channel does when the network is down.
class FakeClient : public ICommandClient {
public:
    // Tests may set channel to nullptr to make a command fail before anything is sent.
    CChannel* GetChannel() override { return channel; }
    std::string GetCurrentUserId() override { return "me"; }
    void SetClockOffset(int64_t offset) override { clockOffset = offset; }
    void ChannelPublish(CChannel* c, const char* topic, const char* target, int qos, const unsigned char* payload,
                        int32_t length, ICallback* callback) override
    {
        Record(true, c, topic, target, qos, payload, length, callback);
    }
    void ChannelQuery(CChannel* c, const char* topic, const char* target, int qos, const unsigned char* payload,
                      int32_t length, ICallback* callback) override
    {
        Record(false, c, topic, target, qos, payload, length, callback);
    }

    // A non-null address that is only compared in Record and never dereferenced.
    CChannel* channel = reinterpret_cast<CChannel*>(&channelToken);
    int channelToken = 0;
    // Stays empty unless a command calls SetClockOffset, so tests can check that no offset was
    // set.
    std::optional<int64_t> clockOffset;
    std::vector<SentPacket> sent;
    bool failAtOnce = false;

private:
    // Copies the payload bytes, using an empty string for a null payload. With failAtOnce it then
    // calls OnResult(30002) from inside the send, so the command ends before SendRequest returns.
    void Record(bool publish, CChannel* c, const char* topic, const char* target, int qos, const unsigned char* payload,
                int32_t length, ICallback* callback)
    {
        EXPECT_EQ(c, channel);
        sent.push_back({publish, topic, target, qos,
                        payload ? std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(length)) : "",
                        callback});
        if (failAtOnce)
            callback->OnResult(30002, "net unavailable.");
    }
};

// Kept outside the command so the counts outlive its deletion. destroyed counts destructor runs.
struct Counts {
    int answers = 0;
    int errors = 0;
    int decodes = 0;
    int destroyed = 0;
    int lastError = 0;
    std::string answer;
};

// A history-like query: sends a HistoryMessageInput, reads a
// HistoryMessagesOuput, tells its listener once.
class TestCommand : public CCommand {
public:
    explicit TestCommand(Counts& counts) : m_counts(counts) { }
    // Tests create commands with new and never delete them. This count shows that End() freed the
    // command.
    ~TestCommand() override { ++m_counts.destroyed; }

    void SendRequest() override
    {
        pb::HistoryMessageInput input;
        input.set_targetid("peer");
        input.set_datatime(1234567890123LL);
        input.set_size(20);
        // Topic "qryPMsg", empty target, qos 1. The first test checks that this is a query, not a
        // publish, and that the payload parses back into these three fields.
        Query("qryPMsg", "", 1, &input);
    }
    // m_parsed keeps ParsePayload's result. Only the first list entry's content is kept.
    void DecodeResponse() override
    {
        ++m_counts.decodes;
        pb::HistoryMessagesOuput output;
        m_parsed = ParsePayload(output);
        if (output.list_size() > 0)
            m_answer = output.list(0).content();
    }
    // Status 0 counts as an answer and anything else as an error. End() comes last because it
    // frees the command, so nothing of it may be touched afterwards.
    void NotifyResult() override
    {
        if (Status() == 0) {
            ++m_counts.answers;
            m_counts.answer = m_answer;
        } else {
            ++m_counts.errors;
            m_counts.lastError = Status();
        }
        End();
    }

    bool m_parsed = false;

private:
    Counts& m_counts;
    std::string m_answer;
};

class CommandTest : public ::testing::Test {
protected:
    // m_clock is declared before m_scoped, so it exists when m_scoped is built from it. The first
    // test's offset shows that commands read this fake time, 1700000005000.
    CommandTest() : m_scoped(m_clock) { }
    FakeClock m_clock{1700000005000};
    ScopedClock m_scoped;
    FakeClient m_client;
    Counts m_counts;
};

// A serialized history answer with synctime 5 and one message carrying the given content.
std::string Answer(const std::string& content)
{
    pb::HistoryMessagesOuput output;
    output.set_synctime(5);
    auto* message = output.add_list();
    message->set_content(content);
    return output.SerializeAsString();
}

TEST_F(CommandTest, AnswerAfterPayloadNotifiesOnceAndEnds)
{
    auto* command = new TestCommand(m_counts);
    command->Attach(&m_client);
    EXPECT_EQ(command->CurrentUserId(), "me");
    command->SendRequest();

    ASSERT_EQ(m_client.sent.size(), 1u);
    const SentPacket& packet = m_client.sent[0];
    EXPECT_FALSE(packet.publish);
    EXPECT_EQ(packet.topic, "qryPMsg");
    EXPECT_EQ(packet.target, "");
    EXPECT_EQ(packet.qos, 1);
    pb::HistoryMessageInput input;
    ASSERT_TRUE(input.ParseFromString(packet.payload));
    EXPECT_EQ(input.targetid(), "peer");
    EXPECT_EQ(input.datatime(), 1234567890123LL);
    EXPECT_EQ(input.size(), 20);
    // After the send, the command stays alive waiting for its result.
    EXPECT_EQ(m_counts.destroyed, 0);  // waiting for its answer

    const std::string answer = Answer("{\"text\":\"hello\"}");
    packet.callback->OnPayload(reinterpret_cast<const unsigned char*>(answer.data()),
                               static_cast<int32_t>(answer.size()));
    // The result text is the server time in milliseconds. The offset is the fake local time minus
    // it: 1700000005000 - 1700000000123 = 4877.
    packet.callback->OnResult(0, "1700000000123");
    EXPECT_EQ(m_counts.decodes, 1);
    EXPECT_EQ(m_counts.answers, 1);
    EXPECT_EQ(m_counts.errors, 0);
    EXPECT_EQ(m_counts.answer, "{\"text\":\"hello\"}");
    EXPECT_EQ(m_counts.destroyed, 1);
    ASSERT_TRUE(m_client.clockOffset.has_value());
    EXPECT_EQ(*m_client.clockOffset, 1700000005000 - 1700000000123);
}

TEST_F(CommandTest, FailureSkipsDecodingEvenWithAPayload)
{
    auto* command = new TestCommand(m_counts);
    command->Attach(&m_client);
    command->SendRequest();
    ASSERT_EQ(m_client.sent.size(), 1u);
    const std::string answer = Answer("{}");
    m_client.sent[0].callback->OnPayload(reinterpret_cast<const unsigned char*>(answer.data()),
                                         static_cast<int32_t>(answer.size()));
    // A failing code means the payload that came before is never decoded, and no clock offset is
    // set.
    m_client.sent[0].callback->OnResult(30003, "response timeout");
    EXPECT_EQ(m_counts.decodes, 0);
    EXPECT_EQ(m_counts.errors, 1);
    EXPECT_EQ(m_counts.lastError, 30003);
    EXPECT_EQ(m_counts.destroyed, 1);
    EXPECT_FALSE(m_client.clockOffset.has_value());
}

TEST_F(CommandTest, ImmediateSendFailureEndsTheCommandInsideSendRequest)
{
    // The error arrives and the command is destroyed before SendRequest returns.
    m_client.failAtOnce = true;
    auto* command = new TestCommand(m_counts);
    command->Attach(&m_client);
    command->SendRequest();
    EXPECT_EQ(m_counts.errors, 1);
    EXPECT_EQ(m_counts.lastError, 30002);
    EXPECT_EQ(m_counts.destroyed, 1);
}

// Without a channel the request could never be answered: it fails at once.
TEST_F(CommandTest, NoChannelOrClientFailsAtOnce)
{
    // With no channel nothing is sent, yet the error code is 30002, the same as a failed send. A
    // command attached to nullptr fails the same way, which raises errors to 2.
    m_client.channel = nullptr;
    auto* command = new TestCommand(m_counts);
    command->Attach(&m_client);
    command->SendRequest();
    EXPECT_TRUE(m_client.sent.empty());
    EXPECT_EQ(m_counts.lastError, 30002);
    EXPECT_EQ(m_counts.destroyed, 1);

    auto* unattached = new TestCommand(m_counts);
    unattached->Attach(nullptr);
    unattached->SendRequest();
    EXPECT_EQ(m_counts.errors, 2);
    EXPECT_EQ(m_counts.destroyed, 2);
}

// A missing payload reads as an empty answer; one that does not parse is a
// failure (33004), never a success with empty fields.
TEST_F(CommandTest, EmptyPayloadDecodesAsEmptyAndMalformedOneFails)
{
    struct Case {
        const char* name;
        std::string payload;
        bool parsed;
        int32_t status;
    };
    // A zero-length payload is a valid, empty protobuf message. The truncated and garbage payloads
    // must fail with kErrAnswerInvalid.
    const Case cases[] = {
        {"none", "", true, 0},
        {"truncated", Answer("{}").substr(0, 5), false, kErrAnswerInvalid},
        {"garbage", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11), false, kErrAnswerInvalid},
    };
    for (const Case& c : cases) {
        Counts counts;
        auto* command = new TestCommand(counts);
        command->Attach(&m_client);
        command->OnPayload(reinterpret_cast<const unsigned char*>(c.payload.data()),
                           static_cast<int32_t>(c.payload.size()));
        // A null payload stores nothing. Otherwise the stored copy keeps its length and has a zero
        // byte one past its end.
        if (c.payload.empty()) {
            EXPECT_EQ(command->Payload(), nullptr) << c.name;
        } else {
            EXPECT_EQ(command->PayloadLength(), static_cast<int32_t>(c.payload.size())) << c.name;
            EXPECT_EQ(command->Payload()[c.payload.size()], 0) << c.name;
        }
        // DecodeResponse is called directly, then the result is 0 with no text. A failed parse
        // still turns into an error, so only the empty case counts as an answer, and the answer
        // stays "" because an empty output has no list entries.
        command->DecodeResponse();
        EXPECT_EQ(command->m_parsed, c.parsed) << c.name;
        command->OnResult(0, nullptr);
        EXPECT_EQ(counts.answers, c.status == 0 ? 1 : 0) << c.name;
        EXPECT_EQ(counts.lastError, c.status) << c.name;
        EXPECT_EQ(counts.answer, "") << c.name;
        EXPECT_EQ(counts.destroyed, 1) << c.name;
    }
}

// In these cases, up to ten characters are read as seconds and multiplied by 1000 ("5" gives
// 5000), while eleven or more are read as milliseconds. Text that is not a number gives 0, and
// empty or null text gives no time at all.
TEST(ServerTime, ParsesSecondsAndMilliseconds)
{
    struct Case {
        const char* text;
        std::optional<int64_t> time;
    };
    const Case cases[] = {
        {"1700000000", 1700000000000},     // "%u": 10 digits of seconds
        {"1700000000123", 1700000000123},  // "%u%03d": seconds and three digits of milliseconds
        {"1700000000007", 1700000000007},
        {"4294967295", 4294967295000},  // largest "%u" still fits
        {"12345678901", 12345678901},   // 11 characters: milliseconds
        {"5", 5000},
        {"0", 0},
        {"abc", 0},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseServerTime(c.text), c.time) << (c.text ? c.text : "(null)");
}

TEST_F(CommandTest, ServerTimeSetsTheClockOffsetOnlyWhenNotZero)
{
    struct Case {
        const char* text;
        int64_t serverTime;
        bool offsetSet;
    };
    const Case cases[] = {{"1700000000", 1700000000000, true}, {"0", 0, false}, {nullptr, 0, false}};
    for (const Case& c : cases) {
        FakeClient client;
        Counts counts;
        int64_t seen = -1;
        // Records ServerTime() before the base NotifyResult calls End() and frees the command.
        struct TimeCommand : TestCommand {
            TimeCommand(Counts& counts, int64_t& seen) : TestCommand(counts), m_seen(seen) { }
            void NotifyResult() override
            {
                m_seen = ServerTime();
                TestCommand::NotifyResult();
            }
            int64_t& m_seen;
        };
        auto* command = new TimeCommand(counts, seen);
        command->Attach(&client);
        // "1700000000" gives 1700000000000, so the offset is 1700000005000 - 1700000000000 = 5000.
        // "0" and null both give a server time of 0, and no offset is set.
        command->OnResult(0, c.text);
        EXPECT_EQ(seen, c.serverTime) << (c.text ? c.text : "(null)");
        EXPECT_EQ(client.clockOffset.has_value(), c.offsetSet);
        if (c.offsetSet) {
            EXPECT_EQ(*client.clockOffset, 5000);
        }
    }
}

}  // namespace
}  // namespace Zuvonet
