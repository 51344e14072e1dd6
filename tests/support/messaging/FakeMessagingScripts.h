#pragma once
// Payloads the fake messaging server speaks beyond the frames: received
// messages ("s_msg"), notifications ("s_ntf"), sync and history answers, the
// user's own relayed messages, and a server-side queue of offline messages
// served page by page. The protocol-buffer encoding is written here by hand
// (field numbers as the payload schema gives them), independent of the core.

#include "tests/support/messaging/FakeMessagingServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakemsg {

struct DownMessage {
    std::string from;
    int32_t type = 1;
    std::string groupId;
    std::string className = "ZV:TxtMsg";
    std::string content;
    int64_t dataTime = 0;
    int32_t status = 0;
    std::string msgId;
    int32_t direction = 0;
};

Bytes EncodeDownStream(const DownMessage& message);
Bytes EncodeHistoryAnswer(int64_t syncTime, const std::vector<DownMessage>& list);
Bytes EncodeNotify(int32_t type, int64_t time, const std::string& chatroomId = "");
// An offline backlog: `count` texts from 50 peers, a millisecond apart after `time`
// (left at the last one's), with ids of their own for each `round`.
std::vector<DownMessage> OfflineBacklog(int64_t count, int round, int64_t& time);
Bytes EncodeUpStream(const std::string& className, int32_t sessionId, const std::string& content,
                     const std::string& pushText = "", const std::string& appData = "");

struct UpStreamFields {
    std::string className;
    int32_t sessionId = 0;
    std::string content;
    std::string pushText;
    std::string appData;
};
struct SyncRequestFields {
    int64_t syncTime = 0;
    int32_t isPolling = 0;
    int32_t isPull = 0;
};
struct ChatroomPullFields {
    int64_t syncTime = 0;
    int32_t count = 0;
};
// False for bytes that are not a well-formed message.
bool DecodeUpStream(const Bytes& bytes, UpStreamFields& out);
bool DecodeSyncRequest(const Bytes& bytes, SyncRequestFields& out);
bool DecodeChatroomPull(const Bytes& bytes, ChatroomPullFields& out);

// --- Requests and answers of the discussion, group, chat-room and account topics

// A request payload read as the message its topic carries; what the payload
// lacks stays empty or 0.
struct RequestFields {
    std::string startTime;  // AddUnpushPeriodInput
    int32_t period = 0;
    std::vector<std::string> users;  // ChannelInvitationInput
    int32_t page = 0;                // ChannelInfosInput
    int32_t number = 0;
    std::string userId;  // GetUserInfoOutput
    std::string userName;
    std::vector<std::pair<std::string, std::string>> groups;  // GroupInput: id, name
    int32_t nothing = 0;                                      // DownUserExtendOutput
    std::string info;
    int64_t deadline = 0;  // GetQNupTokenOutput
    std::string token;
    UpStreamFields upStream;  // UpStreamMessage
};
// False for a topic without a known request message, or bytes that are not one.
bool DecodeRequest(const std::string& topic, const Bytes& bytes, RequestFields& out);

// Answers, by the message they carry.
Bytes EncodeStartTime(const std::string& text, int32_t period = 0);  // AddUnpushPeriodInput
Bytes EncodeUsers(const std::vector<std::string>& users);            // ChannelInvitationInput
// DownUserExtendOutput; `nothing` is written even when 0.
Bytes EncodeExtend(int32_t nothing, const std::string& info = "");
Bytes EncodeUserInfo(const std::string& userId, const std::string& name, const std::string& portrait);
Bytes EncodeToken(int64_t deadline, const std::string& token);  // GetQNupTokenOutput
struct ChannelInfo {
    std::vector<std::string> members;
    std::string id;
    std::string name;
    int32_t type = 2;
    std::string admin;
    int32_t openStatus = 0;
};
Bytes EncodeChannelInfo(const ChannelInfo& info);
// Members: id and join time.
Bytes EncodeChatroomInfo(int32_t total, const std::vector<std::pair<std::string, int64_t>>& members);
Bytes EncodeQuietHours(int32_t isUnpush, const std::string& startTime, int32_t period);
struct AccountEntry {
    std::string type;  // "mc" or "mp" (pull and search answers only)
    std::string id;
    int64_t time = 0;
    std::string name;
    std::string portrait;
    std::string extra;
};
Bytes EncodeFollow(const std::vector<AccountEntry>& accounts);                    // MPFollowOutput
Bytes EncodeAccounts(int32_t status, const std::vector<AccountEntry>& accounts);  // PullMpOutput

// Scripted replies for SetReply.
Reply Answered(uint16_t status, Bytes payload = {});
Reply Unanswered();

// Bytes sent as an answer's payload that are no message at all (a field
// longer than what follows).
Bytes UnreadablePayload();

// Offline messages waiting on the server. Installed as the server's responder
// it answers "pullMsg" with the messages newer than the request's sync time,
// at most `pageSize` of them; when more remain it first publishes an "s_ntf"
// with the newest time, as the service does. Message publishes get a PUBACK
// with a fresh unique id ("uid-1", "uid-2", ...) and the scripted time.
// "chrmPull" is answered with the room's messages from the asked time on (a
// room's first pull asks from its notice's own time), the last `count` of
// them when a count is asked, and the newest answered time; a room it holds
// no messages of is left to the server's scripted replies.
class ScriptedService {
public:
    explicit ScriptedService(FakeMessagingServer& server, size_t pageSize = 200);
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    void AddOffline(const std::vector<DownMessage>& messages);
    // Publishes of messages are answered with this status (0 by default) or
    // not at all.
    void SetPublishStatus(uint16_t status);
    void SetAnswerPublishes(bool answer);
    // Sync requests are recorded but left unanswered while false.
    void SetAnswerSyncs(bool answer);
    // Sync requests are answered with this status and no page while not 0.
    void SetSyncStatus(uint16_t status);
    // The next `answered` sync requests are answered, the ones after refused
    // with `status`; a negative count answers all again.
    void RefuseSyncsAfter(int answered, uint16_t status);
    // Sync requests are answered with status 0 and an unreadable payload while set.
    void SetSyncUnreadable(bool unreadable);

    void AddRoomMessages(const std::string& room, const std::vector<DownMessage>& messages);
    enum class RoomPullFault { kRefused, kUnreadable };
    // The next room pulls fail, one fault each, in order, whatever the room.
    void FailRoomPulls(const std::vector<RoomPullFault>& faults);
    void SetPublishTime(uint32_t seconds, uint16_t milliseconds);
    // Each publish answered is stamped that much later than the one before (0: all alike).
    void SetPublishTimeStep(uint16_t milliseconds);

    // Told of each sync request as it arrives, before it is answered (on the
    // server's reader thread).
    void SetSyncObserver(std::function<void(const SyncRequestFields&)> observer);

    std::vector<SyncRequestFields> syncRequests() const;
    int publishCount() const;

private:
    std::optional<Reply> Respond(const ClientPacket& packet);
    std::optional<Reply> RespondRoomPull(const ClientPacket& packet);

    FakeMessagingServer& m_server;
    size_t m_pageSize;
    mutable std::mutex m_mutex;
    std::vector<DownMessage> m_offline;  // ascending data time
    std::vector<SyncRequestFields> m_syncRequests;
    std::function<void(const SyncRequestFields&)> m_syncObserver;
    uint16_t m_publishStatus = 0;
    bool m_answerPublishes = true;
    bool m_answerSyncs = true;
    uint16_t m_syncStatus = 0;
    int m_syncsBeforeRefusal = -1;
    uint16_t m_laterSyncStatus = 0;
    bool m_syncUnreadable = false;
    std::map<std::string, std::vector<DownMessage>> m_rooms;  // ascending data time
    std::vector<RoomPullFault> m_roomFaults;
    uint32_t m_publishSeconds = 1700000000;
    uint16_t m_publishMilliseconds = 0;
    uint16_t m_publishStep = 0;
    int m_publishes = 0;
    uint16_t m_notifyId = 40000;
};

}  // namespace fakemsg
