/*
 * Builds and reads, by hand, the protocol-buffer payloads the fake messaging server exchanges with
 * the client, and scripts a service that answers its publishes, syncs and room pulls. Small
 * writers put varints, tags, integers and length-delimited fields into a byte vector, and Walk
 * reads them back, handing each varint or length-delimited field to a callback by field number.
 * The Encode functions compose these writers per message, and the Decode functions fill a fields
 * struct from Walk's callbacks. ScriptedService installs itself as the server's responder and
 * keeps its offline and room queues, fault scripts and counters behind one mutex, shared between
 * the test thread that scripts it and the server thread that calls Respond.
 */
#include "tests/support/messaging/FakeMessagingScripts.h"

#include <algorithm>

namespace fakemsg {

namespace {

// Base-128 varint, low seven bits first, with the top bit set on every byte but the last: 300
// gives 0xAC then 0x02.
void PutVarint(Bytes& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// The key is the field number shifted left three bits with the wire type below it: field 3 with
// type 2 gives 0x1A.
void PutTag(Bytes& out, int field, int wireType) { PutVarint(out, (static_cast<uint64_t>(field) << 3) | wireType); }

// proto3: default values are left out.
void PutInt(Bytes& out, int field, int64_t value)
{
    if (value == 0)
        return;
    PutTag(out, field, 0);
    // A negative value keeps its two's-complement bits and takes ten bytes; Walk casts them back
    // to the same int64_t.
    PutVarint(out, static_cast<uint64_t>(value));
}

void PutBytes(Bytes& out, int field, const std::string& text)
{
    // An empty text counts as the default and leaves no bytes at all.
    if (text.empty())
        return;
    PutTag(out, field, 2);
    PutVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void PutMessage(Bytes& out, int field, const Bytes& message)
{
    // Unlike PutBytes, an empty message is still written, so a list entry whose fields are all at
    // default still counts as one entry.
    PutTag(out, field, 2);
    PutVarint(out, message.size());
    out.insert(out.end(), message.begin(), message.end());
}

bool GetVarint(const Bytes& in, size_t& pos, uint64_t& value)
{
    value = 0;
    // At most ten bytes are read (shifts 0 through 63); a varint still continuing after that, or
    // one cut off by the end of input, fails.
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size())
            return false;
        const uint8_t byte = in[pos++];
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Walks the fields; `onInt` and `onBytes` get the field number and value.
template <typename IntFn, typename BytesFn> bool Walk(const Bytes& in, IntFn onInt, BytesFn onBytes)
{
    // Only wire types 0 (varint) and 2 (length-delimited) are read; any other type fails the whole
    // walk, though callbacks already made for earlier fields stay done.
    size_t pos = 0;
    while (pos < in.size()) {
        uint64_t tag;
        if (!GetVarint(in, pos, tag))
            return false;
        const int field = static_cast<int>(tag >> 3);
        switch (tag & 7) {
        case 0: {
            uint64_t value;
            if (!GetVarint(in, pos, value))
                return false;
            onInt(field, static_cast<int64_t>(value));
            break;
        }
        case 2: {
            uint64_t length;
            // Comparing the length with the bytes left, rather than pos plus length with the size,
            // keeps a huge length from wrapping around and passing.
            if (!GetVarint(in, pos, length) || length > in.size() - pos)
                return false;
            onBytes(field,
                    std::string(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + length)));
            pos += length;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

}  // namespace

// Fields at their default (empty text or 0) are absent; type defaults to 1 in DownMessage, so it
// is written unless set to 0.
Bytes EncodeDownStream(const DownMessage& m)
{
    Bytes out;
    PutBytes(out, 1, m.from);
    PutInt(out, 2, m.type);
    PutBytes(out, 3, m.groupId);
    PutBytes(out, 4, m.className);
    PutBytes(out, 5, m.content);
    PutInt(out, 6, m.dataTime);
    PutInt(out, 7, m.status);
    PutBytes(out, 8, m.msgId);
    PutInt(out, 9, m.direction);
    return out;
}

// Each message is nested whole as a repeated field 2 after the sync time; an empty list leaves
// only the time, or no bytes if that is 0 too.
Bytes EncodeHistoryAnswer(int64_t syncTime, const std::vector<DownMessage>& list)
{
    Bytes out;
    PutInt(out, 1, syncTime);
    for (const DownMessage& m : list)
        PutMessage(out, 2, EncodeDownStream(m));
    return out;
}

Bytes EncodeNotify(int32_t type, int64_t time, const std::string& chatroomId)
{
    Bytes out;
    PutInt(out, 1, type);
    PutInt(out, 2, time);
    PutBytes(out, 3, chatroomId);
    return out;
}

// Each message advances `time` by one, so back-to-back calls stay in ascending order: with time
// 1000 and count 3 the messages get 1001, 1002 and 1003, and time ends at 1003. Senders cycle
// through peer-0 to peer-49.
std::vector<DownMessage> OfflineBacklog(int64_t count, int round, int64_t& time)
{
    std::vector<DownMessage> backlog;
    backlog.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        DownMessage m;
        m.from = std::string("peer-").append(std::to_string(i % 50));
        m.content = std::string("{\"content\":\"offline ").append(std::to_string(i)) + "\"}";
        m.dataTime = ++time;
        // Appended rather than "r" + ...: GCC 12 warns falsely (-Wrestrict) on that form.
        m.msgId = std::to_string(round);
        // Gives ids of the form r<round>-<i>, such as r2-0 for round 2's first message, so
        // different rounds never share an id.
        m.msgId.insert(0, 1, 'r').append("-").append(std::to_string(i));
        backlog.push_back(std::move(m));
    }
    return backlog;
}

Bytes EncodeUpStream(const std::string& className, int32_t sessionId, const std::string& content,
                     const std::string& pushText, const std::string& appData)
{
    Bytes out;
    PutBytes(out, 1, className);
    PutInt(out, 2, sessionId);
    PutBytes(out, 3, content);
    PutBytes(out, 4, pushText);
    PutBytes(out, 5, appData);
    return out;
}

// Resets out first, so fields missing from the bytes stay at their defaults; a field met twice
// keeps its last value, and unknown field numbers are read and dropped.
bool DecodeUpStream(const Bytes& bytes, UpStreamFields& out)
{
    out = {};
    return Walk(
        bytes,
        [&](int f, int64_t v) {
            if (f == 2)
                out.sessionId = static_cast<int32_t>(v);
        },
        [&](int f, std::string v) {
            if (f == 1)
                out.className = std::move(v);
            if (f == 3)
                out.content = std::move(v);
            if (f == 4)
                out.pushText = std::move(v);
            if (f == 5)
                out.appData = std::move(v);
        });
}

// Only varint fields are kept; length-delimited fields are skipped, though still checked to be
// well formed.
bool DecodeSyncRequest(const Bytes& bytes, SyncRequestFields& out)
{
    out = {};
    return Walk(
        bytes,
        [&](int f, int64_t v) {
            if (f == 1)
                out.syncTime = v;
            if (f == 2)
                out.isPolling = static_cast<int32_t>(v);
            if (f == 3)
                out.isPull = static_cast<int32_t>(v);
        },
        [](int, std::string) {});
}

// As with the sync request, texts are walked over only for their form.
bool DecodeChatroomPull(const Bytes& bytes, ChatroomPullFields& out)
{
    out = {};
    return Walk(
        bytes,
        [&](int f, int64_t v) {
            if (f == 1)
                out.syncTime = v;
            if (f == 2)
                out.count = static_cast<int32_t>(v);
        },
        [](int, std::string) {});
}

// --- Requests and answers of the discussion, group, chat-room and account topics

namespace {

// Repeated texts keep their empty entries.
void PutEachText(Bytes& out, int field, const std::vector<std::string>& texts)
{
    // Each element gets its own key, since a repeated field's count and order survive only that
    // way.
    for (const std::string& text : texts) {
        PutTag(out, field, 2);
        PutVarint(out, text.size());
        out.insert(out.end(), text.begin(), text.end());
    }
}

// Groups the topics by the message their request payload carries; None covers topics without one.
enum class RequestKind { StartTime, Users, Page, UserInfo, Groups, Extend, Token, UpStream, None };

RequestKind KindOfTopic(const std::string& topic)
{
    // Built once, on first use, and function-local static initialization is thread-safe in C++;
    // topics are matched exactly, case included.
    static const std::map<std::string, RequestKind> kinds = {
        {"crDiz", RequestKind::StartTime},      {"rename", RequestKind::StartTime},
        {"evctDiz", RequestKind::StartTime},    {"addBlack", RequestKind::StartTime},
        {"rmBlack", RequestKind::StartTime},    {"blackStat", RequestKind::StartTime},
        {"blkPPush", RequestKind::StartTime},   {"unblkPPush", RequestKind::StartTime},
        {"qryPPush", RequestKind::StartTime},   {"blkDPush", RequestKind::StartTime},
        {"unblkDPush", RequestKind::StartTime}, {"qryDPush", RequestKind::StartTime},
        {"addUnpush", RequestKind::StartTime},  {"mpFollow", RequestKind::StartTime},
        {"mcFollow", RequestKind::StartTime},   {"mpUnFollow", RequestKind::StartTime},
        {"mcUnFollow", RequestKind::StartTime}, {"SuExtend", RequestKind::StartTime},
        {"ssoToken", RequestKind::StartTime},   {"upVoipT", RequestKind::StartTime},
        {"invtDiz", RequestKind::Users},        {"dizInf", RequestKind::Page},
        {"quitDiz", RequestKind::Page},         {"pdOpen", RequestKind::Page},
        {"joinChrm", RequestKind::Page},        {"joinChrmR", RequestKind::Page},
        {"exitChrm", RequestKind::Page},        {"queryChrmI", RequestKind::Page},
        {"getBlack", RequestKind::Page},        {"userInf", RequestKind::Page},
        {"uGcmpr", RequestKind::UserInfo},      {"upUExt", RequestKind::UserInfo},
        {"pGrps", RequestKind::Groups},         {"joinGrp", RequestKind::Groups},
        {"delUnpush", RequestKind::Extend},     {"qryUnpush", RequestKind::Extend},
        {"qnTkn", RequestKind::Extend},         {"schMp", RequestKind::Extend},
        {"GuExtend", RequestKind::Extend},      {"pullMp", RequestKind::Token},
        {"qnUrl", RequestKind::UpStream},       {"qryVoipK", RequestKind::UpStream},
        {"exitGrp", RequestKind::None},
    };
    auto it = kinds.find(topic);
    return it == kinds.end() ? RequestKind::None : it->second;
}

}  // namespace

// Each kind reads its own fields into the shared RequestFields; everything else stays as reset
// here.
bool DecodeRequest(const std::string& topic, const Bytes& bytes, RequestFields& out)
{
    out = {};
    auto noInt = [](int, int64_t) {};
    auto noBytes = [](int, std::string) {};
    switch (KindOfTopic(topic)) {
    case RequestKind::StartTime:
        return Walk(
            bytes,
            [&](int f, int64_t v) {
                if (f == 2)
                    out.period = static_cast<int32_t>(v);
            },
            [&](int f, std::string v) {
                if (f == 1)
                    out.startTime = std::move(v);
            });
    case RequestKind::Users:
        // Every field-1 text is appended, so repeats build the list in order.
        return Walk(bytes, noInt, [&](int f, std::string v) {
            if (f == 1)
                out.users.push_back(std::move(v));
        });
    case RequestKind::Page:
        return Walk(
            bytes,
            [&](int f, int64_t v) {
                if (f == 1)
                    out.page = static_cast<int32_t>(v);
                if (f == 2)
                    out.number = static_cast<int32_t>(v);
            },
            noBytes);
    case RequestKind::UserInfo:
        return Walk(bytes, noInt, [&](int f, std::string v) {
            if (f == 1)
                out.userId = std::move(v);
            if (f == 2)
                out.userName = std::move(v);
        });
    case RequestKind::Groups: {
        // Each field-1 entry is itself a message with the id in field 1 and the name in field 2.
        // The pair is added even if its inner walk fails; that failure shows only in the result.
        bool entriesValid = true;
        const bool valid = Walk(bytes, noInt, [&](int f, std::string v) {
            if (f != 1)
                return;
            std::pair<std::string, std::string> group;
            // The text is copied back into bytes because Walk takes a Bytes.
            entriesValid &= Walk(Bytes(v.begin(), v.end()), noInt, [&](int g, std::string text) {
                if (g == 1)
                    group.first = std::move(text);
                if (g == 2)
                    group.second = std::move(text);
            });
            out.groups.push_back(std::move(group));
        });
        return valid && entriesValid;
    }
    case RequestKind::Extend:
        return Walk(
            bytes,
            [&](int f, int64_t v) {
                if (f == 1)
                    out.nothing = static_cast<int32_t>(v);
            },
            [&](int f, std::string v) {
                if (f == 2)
                    out.info = std::move(v);
            });
    case RequestKind::Token:
        return Walk(
            bytes,
            [&](int f, int64_t v) {
                if (f == 1)
                    out.deadline = v;
            },
            [&](int f, std::string v) {
                if (f == 2)
                    out.token = std::move(v);
            });
    case RequestKind::UpStream:
        return DecodeUpStream(bytes, out.upStream);
    case RequestKind::None:
        // exitGrp carries no request message, so only its empty payload counts as well formed; any
        // other unknown topic fails whatever its bytes.
        return topic == "exitGrp" && bytes.empty();
    }
    return false;
}

Bytes EncodeStartTime(const std::string& text, int32_t period)
{
    Bytes out;
    PutBytes(out, 1, text);
    PutInt(out, 2, period);
    return out;
}

Bytes EncodeUsers(const std::vector<std::string>& users)
{
    Bytes out;
    PutEachText(out, 1, users);
    return out;
}

Bytes EncodeExtend(int32_t nothing, const std::string& info)
{
    Bytes out;
    // Written even when 0: an answer that says "nothing" differs from none.
    PutTag(out, 1, 0);
    // Casting through int64_t sign-extends a negative value, so Walk reads back the same number.
    PutVarint(out, static_cast<uint64_t>(static_cast<int64_t>(nothing)));
    PutBytes(out, 2, info);
    return out;
}

Bytes EncodeUserInfo(const std::string& userId, const std::string& name, const std::string& portrait)
{
    Bytes out;
    PutBytes(out, 1, userId);
    PutBytes(out, 2, name);
    PutBytes(out, 3, portrait);
    return out;
}

Bytes EncodeToken(int64_t deadline, const std::string& token)
{
    Bytes out;
    PutInt(out, 1, deadline);
    PutBytes(out, 2, token);
    return out;
}

// Members come first as repeated field 1, each written even if empty; type defaults to 2 in
// ChannelInfo, so it is written unless set to 0.
Bytes EncodeChannelInfo(const ChannelInfo& info)
{
    Bytes out;
    PutEachText(out, 1, info.members);
    PutBytes(out, 2, info.id);
    PutBytes(out, 3, info.name);
    PutInt(out, 4, info.type);
    PutBytes(out, 5, info.admin);
    PutInt(out, 6, info.openStatus);
    return out;
}

// Each member becomes a nested message (id in 1, join time in 2) under repeated field 2, after the
// total in field 1.
Bytes EncodeChatroomInfo(int32_t total, const std::vector<std::pair<std::string, int64_t>>& members)
{
    Bytes out;
    PutInt(out, 1, total);
    for (const auto& [id, time] : members) {
        Bytes member;
        PutBytes(member, 1, id);
        PutInt(member, 2, time);
        PutMessage(out, 2, member);
    }
    return out;
}

Bytes EncodeQuietHours(int32_t isUnpush, const std::string& startTime, int32_t period)
{
    Bytes out;
    PutInt(out, 1, isUnpush);
    PutBytes(out, 2, startTime);
    PutInt(out, 3, period);
    return out;
}

namespace {

// MpInfo, or PullMpInfo: the type first and every other field one number on.
Bytes AccountBytes(const AccountEntry& a, bool withType)
{
    // Without the type, id is field 1 and extra is field 5; with it, type takes 1 and the rest
    // move up one, so extra is 6. The last call leaves field unincremented because nothing
    // follows.
    Bytes entry;
    int field = 1;
    if (withType)
        PutBytes(entry, field++, a.type);
    PutBytes(entry, field++, a.id);
    PutInt(entry, field++, a.time);
    PutBytes(entry, field++, a.name);
    PutBytes(entry, field++, a.portrait);
    PutBytes(entry, field, a.extra);
    return entry;
}

}  // namespace

// Accounts go as repeated field 1, without their type.
Bytes EncodeFollow(const std::vector<AccountEntry>& accounts)
{
    Bytes out;
    for (const AccountEntry& a : accounts)
        PutMessage(out, 1, AccountBytes(a, false));
    return out;
}

// Status in field 1, then accounts with their type as repeated field 2.
Bytes EncodeAccounts(int32_t status, const std::vector<AccountEntry>& accounts)
{
    Bytes out;
    PutInt(out, 1, status);
    for (const AccountEntry& a : accounts)
        PutMessage(out, 2, AccountBytes(a, true));
    return out;
}

Reply Answered(uint16_t status, Bytes payload)
{
    Reply reply;
    reply.status = status;
    reply.payload = std::move(payload);
    return reply;
}

Reply Unanswered()
{
    Reply reply;
    reply.answer = false;
    return reply;
}

// The first byte is a field-1 tag of wire type 2, the second claims five bytes, and only one
// follows, so Walk fails at its length check.
Bytes UnreadablePayload() { return {0x0a, 0x05, 0x01}; }

// --- ScriptedService ------------------------------------------------------------

ScriptedService::ScriptedService(FakeMessagingServer& server, size_t pageSize) : m_server(server), m_pageSize(pageSize)
{
    // The responder captures this, so the service has to stay alive while the server may call it.
    m_server.SetResponder([this](const ClientPacket& packet) { return Respond(packet); });
}

// Replaces the responder that still holds this before the members go away.
ScriptedService::~ScriptedService() { m_server.SetResponder(nullptr); }

void ScriptedService::AddOffline(const std::vector<DownMessage>& messages)
{
    // Every setter takes the lock because Respond reads the same state on the server's thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offline.insert(m_offline.end(), messages.begin(), messages.end());
    // Resorting on each add keeps the upper_bound in Respond valid; stable_sort keeps messages
    // with equal times in the order they were added.
    std::stable_sort(m_offline.begin(), m_offline.end(),
                     [](const DownMessage& a, const DownMessage& b) { return a.dataTime < b.dataTime; });
}

void ScriptedService::SetPublishStatus(uint16_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publishStatus = status;
}

void ScriptedService::SetAnswerPublishes(bool answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerPublishes = answer;
}

void ScriptedService::SetAnswerSyncs(bool answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerSyncs = answer;
}

void ScriptedService::SetSyncStatus(uint16_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncStatus = status;
}

void ScriptedService::RefuseSyncsAfter(int answered, uint16_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative count never reaches zero, because Respond decrements it only while positive, so
    // every sync is answered.
    m_syncsBeforeRefusal = answered;
    m_laterSyncStatus = status;
}

void ScriptedService::SetSyncUnreadable(bool unreadable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncUnreadable = unreadable;
}

void ScriptedService::AddRoomMessages(const std::string& room, const std::vector<DownMessage>& messages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& kept = m_rooms[room];
    kept.insert(kept.end(), messages.begin(), messages.end());
    // Kept ascending for the lower_bound in RespondRoomPull, ties in the order added.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DownMessage& a, const DownMessage& b) { return a.dataTime < b.dataTime; });
}

void ScriptedService::FailRoomPulls(const std::vector<RoomPullFault>& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Faults accumulate; each room pull consumes the oldest one.
    m_roomFaults.insert(m_roomFaults.end(), faults.begin(), faults.end());
}

void ScriptedService::SetPublishTimeStep(uint16_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publishStep = milliseconds;
}

void ScriptedService::SetPublishTime(uint32_t seconds, uint16_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publishSeconds = seconds;
    m_publishMilliseconds = milliseconds;
}

void ScriptedService::SetSyncObserver(std::function<void(const SyncRequestFields&)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncObserver = std::move(observer);
}

std::vector<SyncRequestFields> ScriptedService::syncRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return m_syncRequests;
}

int ScriptedService::publishCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publishes;
}

std::optional<Reply> ScriptedService::Respond(const ClientPacket& packet)
{
    if (packet.type == kPublish) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_publishes;
        Reply reply;
        reply.answer = m_answerPublishes;
        reply.status = m_publishStatus;
        reply.time = m_publishSeconds;
        reply.milliseconds = m_publishMilliseconds;
        // As a server stamps what it takes: the next one later.
        const uint32_t ms = m_publishMilliseconds + m_publishStep;
        m_publishSeconds += ms / 1000;
        m_publishMilliseconds = uint16_t(ms % 1000);
        // Only an accepted publish gets a uid, numbered by the publish count, which also counts
        // refused and unanswered publishes, so numbers can skip.
        if (m_publishStatus == 0)
            reply.uid = std::string("uid-").append(std::to_string(m_publishes));
        return reply;
    }
    if (packet.type == kQuery && packet.topic == "chrmPull")
        return RespondRoomPull(packet);
    // Any other packet type, or a query on another topic, is left to the server.
    if (packet.type != kQuery || packet.topic != "pullMsg")
        return std::nullopt;
    SyncRequestFields request;
    // The decode result is not checked; the request is recorded and answered with whatever fields
    // were read.
    DecodeSyncRequest(packet.payload, request);
    // The observer is copied under the lock and called outside it, so it can call back into this
    // service without deadlocking on the non-recursive mutex.
    std::function<void(const SyncRequestFields&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observer = m_syncObserver;
    }
    if (observer)
        observer(request);
    std::vector<DownMessage> page;
    int64_t newest = 0;
    bool more = false;
    uint16_t notifyId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_syncRequests.push_back(request);
        // Even syncs left unanswered have been recorded above.
        if (!m_answerSyncs) {
            Reply silent;
            silent.answer = false;
            return silent;
        }
        // A set sync status wins; otherwise, once no answered syncs are left, the later status is
        // used.
        if (m_syncStatus != 0 || m_syncsBeforeRefusal == 0) {
            Reply refused;
            refused.status = m_syncStatus != 0 ? m_syncStatus : m_laterSyncStatus;
            return refused;
        }
        if (m_syncUnreadable) {
            Reply unreadable;
            unreadable.payload = UnreadablePayload();
            return unreadable;
        }
        // Refused and unreadable answers do not use up the count; only answered pages do.
        if (m_syncsBeforeRefusal > 0)
            --m_syncsBeforeRefusal;
        // Takes messages strictly newer than the sync time: with times 10, 20, 30, 40, sync time
        // 15 and page size 2, the page is 20 and 30, more is true and newest is 40.
        auto it = std::upper_bound(m_offline.begin(), m_offline.end(), request.syncTime,
                                   [](int64_t t, const DownMessage& m) { return t < m.dataTime; });
        const size_t left = static_cast<size_t>(m_offline.end() - it);
        const size_t take = std::min(left, m_pageSize);
        page.assign(it, it + static_cast<long>(take));
        more = left > take;
        if (!m_offline.empty())
            newest = m_offline.back().dataTime;
        // Notification ids count up from 40001 and wrap at 16 bits.
        notifyId = ++m_notifyId;
    }
    // Sent outside the lock, before the reply is returned to the server.
    if (more)
        m_server.SendPublish("s_ntf", "", notifyId, EncodeNotify(1, newest), 0);
    Reply reply;
    // The answer's time is the last message's, 30 in the example above, or the request's own when
    // the page is empty, so the client's sync point does not move.
    reply.payload = EncodeHistoryAnswer(page.empty() ? request.syncTime : page.back().dataTime, page);
    return reply;
}

std::optional<Reply> ScriptedService::RespondRoomPull(const ClientPacket& packet)
{
    ChatroomPullFields request;
    DecodeChatroomPull(packet.payload, request);
    // Taken after decoding; all room state below is read under it.
    std::lock_guard<std::mutex> lock(m_mutex);
    Reply reply;
    if (m_roomFaults.empty() && m_rooms.count(packet.targetId) == 0)
        return std::nullopt;  // scripted by topic
    // A scripted fault applies whatever room is asked, oldest fault first.
    if (!m_roomFaults.empty()) {
        const RoomPullFault fault = m_roomFaults.front();
        m_roomFaults.erase(m_roomFaults.begin());
        if (fault == RoomPullFault::kRefused) {
            reply.status = 1;
        } else {
            reply.payload = UnreadablePayload();
        }
        return reply;
    }
    // The room is known here, so operator[] adds no entry.
    const std::vector<DownMessage>& kept = m_rooms[packet.targetId];
    // Unlike a sync, a room pull includes messages at exactly the asked time.
    auto it = std::lower_bound(kept.begin(), kept.end(), request.syncTime,
                               [](const DownMessage& m, int64_t t) { return m.dataTime < t; });
    // A positive count keeps only the newest that many: times 5, 10, 15 and 20, asked from 10 with
    // count 2, give 15 and 20 and answer time 20.
    if (request.count > 0 && kept.end() - it > request.count)
        it = kept.end() - request.count;
    const std::vector<DownMessage> page(it, kept.end());
    reply.payload = EncodeHistoryAnswer(page.empty() ? request.syncTime : page.back().dataTime, page);
    return reply;
}

}  // namespace fakemsg
