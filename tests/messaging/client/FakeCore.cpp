/*
 * Stands in for the messaging core in tests: each core entry point appends a Call, its name plus
 * its arguments as text, to a log kept under mutex_, and answers from values set beforehand
 * through the setters and the stored-record adders. Calls that take a listener go through request,
 * which fails at once with a code for invalid arguments or an uninitialised client, and otherwise
 * parks the listener in waiting_ for the test to answer. dropWaitingRequests ends the parked
 * requests other than Connect with a timeout on the network thread, and runs on Disconnect and on
 * destruction.
 */
#include "tests/messaging/client/FakeCore.h"

#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"

namespace {

// Writes <null> for a null pointer so that null and empty arguments stay distinct in the log.
std::string text(const char* s) { return s ? std::string(s) : std::string("<null>"); }

// Joins the ids of count slots with commas, so three slots log as "a,b,c" and a count of 0 as an
// empty string; a null list logs <null> whatever count says.
std::string slotIds(const Zuvonet::IdSlot* list, int32_t count)
{
    if (!list)
        return "<null>";
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out.append(i ? "," : "").append(Zuvonet::IdSlotText(list[i]));
    return out;
}

// Same joining as for slots, using each group record's id.
std::string groupIds(const Zuvonet::GroupRecord* list, int32_t count)
{
    if (!list)
        return "<null>";
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out.append(i ? "," : "").append(Zuvonet::GroupRecordId(list[i]));
    return out;
}

}  // namespace

FakeCore::FakeCore() = default;
// Destruction ends the requests still waiting, so their listeners other than Connect hear a
// timeout before the fake goes.
FakeCore::~FakeCore() { dropWaitingRequests(); }

// Marks every waiting entry for listener as taken; it reads and writes waiting_ without taking
// mutex_ itself.
void FakeCore::takenLocked(const void* listener)
{
    for (auto& w : waiting_)
        if (w.listener == listener)
            w.taken = true;
}

// Only the first waiting entry for listener is looked at: true when that entry is taken and is a
// Connect request, false when there is no entry.
bool FakeCore::answeredLocked(const void* listener) const
{
    for (const auto& w : waiting_)
        if (w.listener == listener)
            return w.taken && w.name == "Connect";
    return false;
}

// Splits waiting_ under the lock: Connect entries are kept, untaken others have their failure hook
// moved out to be run, and taken others are dropped without a word.
void FakeCore::dropWaitingRequests()
{
    std::vector<std::function<void(int32_t)>> drops;
    {
        std::lock_guard lock(mutex_);
        std::vector<Waiting> kept;
        for (auto& w : waiting_) {
            if (w.name == "Connect") {
                kept.push_back(std::move(w));
                continue;
            }
            if (!w.taken)
                drops.push_back(std::move(w.fail));
            // Neither a dropped nor a taken listener is handed out again.
            for (auto& c : calls_)
                if (!c.answered && c.listener.has_value() && c.name == w.name)
                    c.answered = true;
        }
        // Only Connect entries survive, so a later answer to any other listener finds nothing
        // waiting.
        waiting_ = std::move(kept);
    }
    // With nothing to fail, the network thread is not touched.
    if (drops.empty())
        return;
    // On the network thread and outside the lock, as the core answers.
    auto answer = [&drops] {
        for (const auto& drop : drops)
            drop(Zuvonet::kErrResponseTimeout);
    };
    // Already on the network thread, the hooks run in place; otherwise they are handed to
    // network_.sync.
    if (network_.isCurrent())
        answer();
    else
        network_.sync(answer);
}

void FakeCore::setInitialised(bool initialised)
{
    std::lock_guard lock(mutex_);
    initialised_ = initialised;
}

void FakeCore::setCurrentUserId(const std::string& userId)
{
    std::lock_guard lock(mutex_);
    currentUserId_ = userId;
}

// Entry names not set here answer false through boolAnswer.
void FakeCore::setBoolAnswer(const std::string& entry, bool value)
{
    std::lock_guard lock(mutex_);
    bools_[entry] = value;
}

// Entry names not set here answer 0 through numberAnswer.
void FakeCore::setNumberAnswer(const std::string& entry, int64_t value)
{
    std::lock_guard lock(mutex_);
    numbers_[entry] = value;
}

// GetStoredDiscussionInfo looks in these before falling back to its preset answer.
void FakeCore::addStoredDiscussion(const Zuvonet::DiscussionRecord& discussion)
{
    std::lock_guard lock(mutex_);
    discussions_.push_back(discussion);
}

// GetStoredUserInfo matches these by user id and conversation type.
void FakeCore::addStoredUser(const Zuvonet::UserRecord& user)
{
    std::lock_guard lock(mutex_);
    users_.push_back(user);
}

// An empty list makes GetPublicServiceList fail.
void FakeCore::setPublicServices(const std::vector<Zuvonet::AccountRecord>& accounts)
{
    std::lock_guard lock(mutex_);
    accounts_ = accounts;
}

// Returns a copy taken under the lock, so a test can read it while other threads keep calling.
std::vector<FakeCore::Call> FakeCore::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

// Filters the log by entry name and keeps call order.
std::vector<FakeCore::Call> FakeCore::callsTo(const std::string& entry) const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.name == entry)
            out.push_back(c);
    return out;
}

// The most recent call to entry, or nullopt when there was none.
std::optional<FakeCore::Call> FakeCore::lastCall(const std::string& entry) const
{
    auto all = callsTo(entry);
    if (all.empty())
        return std::nullopt;
    return all.back();
}

// Only the log is emptied; waiting requests and preset answers stay.
void FakeCore::clearLog()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Lets a test act on the network thread, the same one on which dropWaitingRequests runs its
// failure hooks.
void FakeCore::onNetworkThread(const std::function<void()>& fn) { network_.sync(fn); }

// Logs a call without a listener, marked answered so it never shows as waiting.
void FakeCore::record(const std::string& name, std::vector<std::string> args)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{name, std::move(args), {}, true});
}

// Shared path for calls with a listener. A null listener only logs the call; the invalid check is
// made before the initialised check, so a null token on an uninitialised core fails with the
// parameter code. Either failure logs the call as answered and runs fail with that code; otherwise
// the call is logged unanswered and the listener joins waiting_. Returns true only when the
// request was queued.
template <class L>
bool FakeCore::request(const std::string& name, std::vector<std::string> args, L* listener, bool invalid,
                       const std::function<void(int32_t)>& fail)
{
    int32_t code = 0;
    {
        std::lock_guard lock(mutex_);
        Call call{name, std::move(args), {}, true};
        if (listener) {
            call.listener = listener;
            if (invalid)
                code = Zuvonet::kErrParameterInvalid;
            else if (!initialised_)
                code = Zuvonet::kErrClientUninitialized;
            else {
                call.answered = false;
                // A listener made where an answered one was is another one.
                std::erase_if(waiting_, [&](const Waiting& w) { return w.listener == listener && w.taken; });
                waiting_.push_back(Waiting{name, listener, fail, false});
            }
        }
        // The call is logged whether or not it was queued, so rejected calls still show in
        // callsTo.
        calls_.push_back(std::move(call));
    }
    // Answered outside the lock, as the core calls no listener while holding one.
    if (listener && code != 0)
        fail(code);
    return listener && code == 0;
}

bool FakeCore::boolAnswer(const std::string& entry) const
{
    std::lock_guard lock(mutex_);
    auto it = bools_.find(entry);
    return it != bools_.end() && it->second;
}

int64_t FakeCore::numberAnswer(const std::string& entry) const
{
    std::lock_guard lock(mutex_);
    auto it = numbers_.find(entry);
    return it == numbers_.end() ? 0 : it->second;
}

// Logs all five arguments before checking them; the client counts as initialised only when none is
// null, so a later call with a null clears an earlier success.
bool FakeCore::InitClient(const char* appKey, const char* appName, const char* deviceId, const char* storageFolder,
                          const char* logFolder)
{
    record("InitClient", {text(appKey), text(appName), text(deviceId), text(storageFolder), text(logFolder)});
    std::lock_guard lock(mutex_);
    initialised_ = appKey && appName && deviceId && storageFolder && logFolder;
    return initialised_;
}

void FakeCore::SetDeviceToken(const char* deviceToken) { record("SetDeviceToken", {text(deviceToken)}); }

void FakeCore::SetDeviceInfo(const char* manufacturer, const char* model, const char* osVersion, const char* network,
                             const char* carrier)
{
    record("SetDeviceInfo", {text(manufacturer), text(model), text(osVersion), text(network), text(carrier)});
}

void FakeCore::SetLogLevel(int32_t level) { record("SetLogLevel", {std::to_string(level)}); }

// Logs only whether a listener was given; the pointer itself is kept in messageListener_.
void FakeCore::SetMessageListener(Zuvonet::MessageListener* listener)
{
    record("SetMessageListener", {std::string(listener ? "<listener>" : "<null>")});
    messageListener_ = listener;
}

// Logs only whether a listener was given; the pointer itself is kept in exceptionListener_.
void FakeCore::SetExceptionListener(Zuvonet::ExceptionListener* listener)
{
    record("SetExceptionListener", {std::string(listener ? "<listener>" : "<null>")});
    exceptionListener_ = listener;
}

// Returns the preset answer, false unless a test set one.
bool FakeCore::RegisterMessageType(const char* objectName, int32_t flags)
{
    record("RegisterMessageType", {text(objectName), std::to_string(flags)});
    return boolAnswer("RegisterMessageType");
}

// Invalid when token or host is null; a failure reaches OnConnectAck with the code and an empty
// string. Connect entries are the ones dropWaitingRequests keeps.
void FakeCore::Connect(const char* token, const char* host, uint16_t port, Zuvonet::ConnectAckListener* listener,
                       bool pullPublicServices)
{
    // The port and the pull flag are logged as text, a port 443 as "443" and the flag as "true" or
    // "false".
    const bool sent = request(
        "Connect", {text(token), text(host), std::to_string(port), std::string(pullPublicServices ? "true" : "false")},
        listener, !token || !host, [listener](int32_t code) { listener->OnConnectAck(code, std::string()); });
    (void)sent;
}

void FakeCore::Disconnect(int32_t code)
{
    record("Disconnect", {std::to_string(code)});
    // The channel goes: what waited for the server hears 30003.
    dropWaitingRequests();
}

void FakeCore::NotifyEnvironmentChanged(int32_t status)
{
    record("NotifyEnvironmentChanged", {std::to_string(status)});
}

// Succeeds only when setCurrentUserId gave a non-empty id; userId is overwritten even when that id
// is empty.
bool FakeCore::GetCurrentUserId(std::string& userId)
{
    record("GetCurrentUserId", {});
    std::lock_guard lock(mutex_);
    userId = currentUserId_;
    return !userId.empty();
}

int64_t FakeCore::GetDeltaTime()
{
    record("GetDeltaTime", {});
    return numberAnswer("GetDeltaTime");
}

// Invalid when targetId or objectName is null; a failure reaches OnPublishAck with the code, an
// empty string and 0, and nothing is returned to the caller.
void FakeCore::SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind, const char* objectName,
                           const char* content, const char* pushText, const char* pushData, int64_t rowId,
                           Zuvonet::PublishAckListener* listener, bool mentions)
{
    const bool sent = request("SendMessage",
                              {text(targetId), std::to_string(conversationType), std::to_string(transferKind),
                               text(objectName), text(content), text(pushText), text(pushData), std::to_string(rowId),
                               std::string(mentions ? "true" : "false")},
                              listener, !targetId || !objectName,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

// Logs every argument and returns the preset SaveMessage number, 0 unless set.
int64_t FakeCore::SaveMessage(const char* targetId, int32_t conversationType, const char* objectName,
                              const char* senderId, const char* content, bool received, int32_t readStatus,
                              int32_t sentStatus, int64_t sentTime)
{
    record("SaveMessage", {text(targetId), std::to_string(conversationType), text(objectName), text(senderId),
                           text(content), std::string(received ? "true" : "false"), std::to_string(readStatus),
                           std::to_string(sentStatus), std::to_string(sentTime)});
    return numberAnswer("SaveMessage");
}

// messages is left as the caller passed it; only the preset answer is returned, so success comes
// with no records.
bool FakeCore::GetHistoryMessages(const char* targetId, int32_t conversationType, const char* objectName,
                                  int64_t baseRowId, int32_t count, std::vector<Zuvonet::MessageRecord>& /*messages*/,
                                  bool before)
{
    record("GetHistoryMessages",
           {text(targetId), std::to_string(conversationType), text(objectName), std::to_string(baseRowId),
            std::to_string(count), std::string(before ? "true" : "false")});
    return boolAnswer("GetHistoryMessages");
}

// messages is left as passed; only the preset answer is returned.
bool FakeCore::GetUnreadMentionedMessages(const char* targetId, int32_t conversationType,
                                          std::vector<Zuvonet::MessageRecord>& /*messages*/)
{
    record("GetUnreadMentionedMessages", {text(targetId), std::to_string(conversationType)});
    return boolAnswer("GetUnreadMentionedMessages");
}

// Logs only whether rowIds was given and the count, not the ids themselves.
bool FakeCore::DeleteMessages(const int64_t* rowIds, int32_t count)
{
    record("DeleteMessages", {std::string(rowIds ? "<list>" : "<null>"), std::to_string(count)});
    return boolAnswer("DeleteMessages");
}

// The first stored record with this rowId is copied out; without one, the preset GetMessage answer
// decides and message is left as passed. bools_ is read directly, under the lock already held.
bool FakeCore::GetMessage(int64_t rowId, Zuvonet::MessageRecord& message)
{
    record("GetMessage", {std::to_string(rowId)});
    std::lock_guard lock(mutex_);
    for (const auto& m : stored_)
        if (m.rowId == rowId) {
            message = m;
            return true;
        }
    return bools_.count("GetMessage") && bools_.at("GetMessage");
}

// A null uid matches no stored record and falls through to the preset answer.
bool FakeCore::GetMessageByUId(const char* uid, Zuvonet::MessageRecord& message)
{
    record("GetMessageByUId", {text(uid)});
    std::lock_guard lock(mutex_);
    for (const auto& m : stored_)
        if (uid && m.uid == uid) {
            message = m;
            return true;
        }
    return bools_.count("GetMessageByUId") && bools_.at("GetMessageByUId");
}

// Makes the record findable by GetMessage and GetMessageByUId.
void FakeCore::addStoredMessage(const Zuvonet::MessageRecord& message)
{
    std::lock_guard lock(mutex_);
    stored_.push_back(message);
}

int64_t FakeCore::GetMessageSendTime(int64_t rowId)
{
    record("GetMessageSendTime", {std::to_string(rowId)});
    return numberAnswer("GetMessageSendTime");
}

bool FakeCore::SetMessageExtra(int64_t rowId, const char* extra)
{
    record("SetMessageExtra", {std::to_string(rowId), text(extra)});
    return boolAnswer("SetMessageExtra");
}

bool FakeCore::SetMessageReceivedStatus(int64_t rowId, int32_t status)
{
    record("SetMessageReceivedStatus", {std::to_string(rowId), std::to_string(status)});
    return boolAnswer("SetMessageReceivedStatus");
}

bool FakeCore::SetMessageSentStatus(int64_t rowId, int32_t status)
{
    record("SetMessageSentStatus", {std::to_string(rowId), std::to_string(status)});
    return boolAnswer("SetMessageSentStatus");
}

bool FakeCore::SetMessageContent(int64_t rowId, const char* content, const char* objectName)
{
    record("SetMessageContent", {std::to_string(rowId), text(content), text(objectName)});
    return boolAnswer("SetMessageContent");
}

bool FakeCore::ClearMessages(const char* targetId, int32_t conversationType, bool compact)
{
    record("ClearMessages",
           {text(targetId), std::to_string(conversationType), std::string(compact ? "true" : "false")});
    return boolAnswer("ClearMessages");
}

bool FakeCore::RemoveConversation(const char* targetId, int32_t conversationType)
{
    record("RemoveConversation", {text(targetId), std::to_string(conversationType)});
    return boolAnswer("RemoveConversation");
}

bool FakeCore::ClearUnreadStatus(const char* targetId, int32_t conversationType)
{
    record("ClearUnreadStatus", {text(targetId), std::to_string(conversationType)});
    return boolAnswer("ClearUnreadStatus");
}

bool FakeCore::ClearUnreadStatusUntil(const char* targetId, int32_t conversationType, int64_t time)
{
    record("ClearUnreadStatusUntil", {text(targetId), std::to_string(conversationType), std::to_string(time)});
    return boolAnswer("ClearUnreadStatusUntil");
}

bool FakeCore::MarkSentMessagesRead(const char* targetId, int32_t conversationType, int64_t time)
{
    record("MarkSentMessagesRead", {text(targetId), std::to_string(conversationType), std::to_string(time)});
    return boolAnswer("MarkSentMessagesRead");
}

// Logs the type list only as <list> or <null> with its count; conversations is left as passed.
bool FakeCore::GetConversationList(const int32_t* types, int32_t count,
                                   std::vector<Zuvonet::ConversationRecord>& /*conversations*/)
{
    record("GetConversationList", {std::string(types ? "<list>" : "<null>"), std::to_string(count)});
    return boolAnswer("GetConversationList");
}

// conversation is left as passed; only the preset answer is returned.
bool FakeCore::GetConversation(const char* targetId, int32_t conversationType,
                               Zuvonet::ConversationRecord& /*conversation*/)
{
    record("GetConversation", {text(targetId), std::to_string(conversationType)});
    return boolAnswer("GetConversation");
}

// Logs the type list only as <list> or <null> with its count.
bool FakeCore::ClearConversations(const int32_t* types, int32_t count)
{
    record("ClearConversations", {std::string(types ? "<list>" : "<null>"), std::to_string(count)});
    return boolAnswer("ClearConversations");
}

bool FakeCore::SetConversationReceiptInfo(const char* targetId, int32_t conversationType, int64_t receiptTime,
                                          const char* marker)
{
    record("SetConversationReceiptInfo",
           {text(targetId), std::to_string(conversationType), std::to_string(receiptTime), text(marker)});
    return boolAnswer("SetConversationReceiptInfo");
}

bool FakeCore::SetConversationToTop(const char* targetId, int32_t conversationType, bool top)
{
    record("SetConversationToTop",
           {text(targetId), std::to_string(conversationType), std::string(top ? "true" : "false")});
    return boolAnswer("SetConversationToTop");
}

int64_t FakeCore::GetTotalUnreadCount()
{
    record("GetTotalUnreadCount", {});
    return numberAnswer("GetTotalUnreadCount");
}

int64_t FakeCore::GetUnreadCount(const char* targetId, int32_t conversationType)
{
    record("GetUnreadCount", {text(targetId), std::to_string(conversationType)});
    return numberAnswer("GetUnreadCount");
}

int64_t FakeCore::GetUnreadCountForTypes(const int32_t* types, int32_t count)
{
    record("GetUnreadCountForTypes", {std::string(types ? "<list>" : "<null>"), std::to_string(count)});
    return numberAnswer("GetUnreadCountForTypes");
}

int64_t FakeCore::GetMessageCount(const char* targetId, int32_t conversationType)
{
    record("GetMessageCount", {text(targetId), std::to_string(conversationType)});
    return numberAnswer("GetMessageCount");
}

// draft is left as passed; only the preset answer is returned.
bool FakeCore::GetTextMessageDraft(const char* targetId, int32_t conversationType, std::string& /*draft*/)
{
    record("GetTextMessageDraft", {text(targetId), std::to_string(conversationType)});
    return boolAnswer("GetTextMessageDraft");
}

bool FakeCore::SaveTextMessageDraft(const char* targetId, int32_t conversationType, const char* draft)
{
    record("SaveTextMessageDraft", {text(targetId), std::to_string(conversationType), text(draft)});
    return boolAnswer("SaveTextMessageDraft");
}

// Stored discussions are searched under a scoped lock, released before boolAnswer, which takes the
// lock again; a null discussionId matches none.
bool FakeCore::GetStoredDiscussionInfo(const char* discussionId, Zuvonet::DiscussionRecord& discussion)
{
    record("GetStoredDiscussionInfo", {text(discussionId)});
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : discussions_)
            if (discussionId && d.discussionId == discussionId) {
                discussion = d;
                return true;
            }
    }
    return boolAnswer("GetStoredDiscussionInfo");
}

bool FakeCore::RenameStoredDiscussion(const char* discussionId, const char* name)
{
    record("RenameStoredDiscussion", {text(discussionId), text(name)});
    return boolAnswer("RenameStoredDiscussion");
}

bool FakeCore::RemoveStoredDiscussionMembers(const char* discussionId, const char* memberIds)
{
    record("RemoveStoredDiscussionMembers", {text(discussionId), text(memberIds)});
    return boolAnswer("RemoveStoredDiscussionMembers");
}

// Both userId and conversationType must match, so a user stored for one type is not found under
// another.
bool FakeCore::GetStoredUserInfo(const char* userId, int32_t conversationType, Zuvonet::UserRecord& user)
{
    record("GetStoredUserInfo", {text(userId), std::to_string(conversationType)});
    {
        std::lock_guard lock(mutex_);
        for (const auto& u : users_)
            if (userId && u.userId == userId && u.conversationType == conversationType) {
                user = u;
                return true;
            }
    }
    return boolAnswer("GetStoredUserInfo");
}

// Fails on an empty preset list; otherwise the whole list replaces accounts.
bool FakeCore::GetPublicServiceList(std::vector<Zuvonet::AccountRecord>& accounts)
{
    record("GetPublicServiceList", {});
    std::lock_guard lock(mutex_);
    if (accounts_.empty())
        return false;
    accounts = accounts_;
    return true;
}

// Invalid only when name is null, so a null member list with a count of 3 is still queued and logs
// <null> for the members.
void FakeCore::CreateInviteDiscussion(const char* name, const Zuvonet::IdSlot* members, int32_t count,
                                      Zuvonet::CreateDiscussionListener* listener)
{
    const bool sent = request("CreateInviteDiscussion", {text(name), slotIds(members, count), std::to_string(count)},
                              listener, !name, [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

// Invalid only when discussionId is null; members are logged as comma-joined slot ids.
void FakeCore::InviteMemberDiscussion(const char* discussionId, const Zuvonet::IdSlot* members, int32_t count,
                                      Zuvonet::PublishAckListener* listener)
{
    const bool sent =
        request("InviteMemberDiscussion", {text(discussionId), slotIds(members, count), std::to_string(count)},
                listener, !discussionId, [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::QuitDiscussion(const char* discussionId, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("QuitDiscussion", {text(discussionId)}, listener, !discussionId,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::RemoveMemberDiscussion(const char* discussionId, const char* userId,
                                      Zuvonet::PublishAckListener* listener)
{
    const bool sent =
        request("RemoveMemberDiscussion", {text(discussionId), text(userId)}, listener, !discussionId || !userId,
                [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::GetDiscussionInfo(const char* discussionId, Zuvonet::DiscussionInfoListener* listener)
{
    const bool sent = request("GetDiscussionInfo", {text(discussionId)}, listener, !discussionId,
                              [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

void FakeCore::RenameDiscussion(const char* discussionId, const char* name, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("RenameDiscussion", {text(discussionId), text(name)}, listener, !discussionId || !name,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::SetInviteStatusDiscussion(const char* discussionId, int32_t status,
                                         Zuvonet::PublishAckListener* listener)
{
    const bool sent =
        request("SetInviteStatusDiscussion", {text(discussionId), std::to_string(status)}, listener, !discussionId,
                [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

// A failure reaches OnError with the code alone.
void FakeCore::GetUserInfo(const char* userId, Zuvonet::UserInfoListener* listener)
{
    const bool sent = request("GetUserInfo", {text(userId)}, listener, !userId,
                              [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

// A mediaType below 1 is invalid, so 0 fails at once through OnToken with an empty string.
void FakeCore::GetUploadToken(int32_t mediaType, Zuvonet::TokenListener* listener)
{
    const bool sent = request("GetUploadToken", {std::to_string(mediaType)}, listener, mediaType < 1,
                              [listener](int32_t code) { listener->OnToken(code, std::string()); });
    (void)sent;
}

void FakeCore::GetDownloadUrl(int32_t mediaType, const char* key, const char* fileName,
                              Zuvonet::TokenListener* listener)
{
    const bool sent = request("GetDownloadUrl", {std::to_string(mediaType), text(key), text(fileName)}, listener,
                              mediaType < 1, [listener](int32_t code) { listener->OnToken(code, std::string()); });
    (void)sent;
}

void FakeCore::AddToBlacklist(const char* userId, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("AddToBlacklist", {text(userId)}, listener, !userId,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::RemoveFromBlacklist(const char* userId, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("RemoveFromBlacklist", {text(userId)}, listener, !userId,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

// A failure reaches OnBizAck with the code and 0.
void FakeCore::GetBlacklistStatus(const char* userId, Zuvonet::BizAckListener* listener)
{
    const bool sent = request("GetBlacklistStatus", {text(userId)}, listener, !userId,
                              [listener](int32_t code) { listener->OnBizAck(code, 0); });
    (void)sent;
}

// Never invalid, so it fails at once only on an uninitialised client.
void FakeCore::GetBlacklist(Zuvonet::BlacklistInfoListener* listener)
{
    const bool sent =
        request("GetBlacklist", {}, listener, false, [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

void FakeCore::SetConversationNotificationStatus(const char* targetId, int32_t conversationType, bool blocked,
                                                 Zuvonet::BizAckListener* listener)
{
    const bool sent =
        request("SetConversationNotificationStatus",
                {text(targetId), std::to_string(conversationType), std::string(blocked ? "true" : "false")}, listener,
                !targetId, [listener](int32_t code) { listener->OnBizAck(code, 0); });
    (void)sent;
}

void FakeCore::GetConversationNotificationStatus(const char* targetId, int32_t conversationType,
                                                 Zuvonet::BizAckListener* listener)
{
    // The short path needs a listener, a non-empty target id and the chat-room type; it skips the
    // initialised check and waiting_, and is logged as answered.
    const bool chatRoom = listener && targetId && *targetId && conversationType == Zuvonet::kConversationChatRoom;
    if (chatRoom) {
        // A chat room's notifications are never blocked: answered at once, unsent.
        record("GetConversationNotificationStatus", {text(targetId), std::to_string(conversationType)});
        listener->OnBizAck(0, 0);
        return;
    }
    // Unlike most calls, an empty target id counts as invalid here as well as a null one; the
    // queued result is not used.
    request("GetConversationNotificationStatus", {text(targetId), std::to_string(conversationType)}, listener,
            !targetId || !*targetId, [listener](int32_t code) { listener->OnBizAck(code, 0); });
}

void FakeCore::SyncGroups(const Zuvonet::GroupRecord* groups, int32_t count, Zuvonet::PublishAckListener* listener)
{
    // A count below 1 is invalid even when a group list is given; groups are logged by id.
    const bool sent = request("SyncGroups", {groupIds(groups, count), std::to_string(count)}, listener, count < 1,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::JoinGroup(const Zuvonet::GroupRecord& group, Zuvonet::PublishAckListener* listener)
{
    // Never invalid, as the group is passed by reference.
    const bool sent = request("JoinGroup", {Zuvonet::GroupRecordId(group)}, listener, false,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::QuitGroup(const char* groupId, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("QuitGroup", {text(groupId)}, listener, !groupId,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::JoinChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                            Zuvonet::PublishAckListener* listener, bool rejoin)
{
    const bool sent =
        request("JoinChatRoom",
                {text(roomId), std::to_string(conversationType), std::to_string(messageCount),
                 std::string(rejoin ? "true" : "false")},
                listener, !roomId, [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::JoinExistChatRoom(const char* roomId, int32_t conversationType, int32_t messageCount,
                                 Zuvonet::PublishAckListener* listener)
{
    const bool sent =
        request("JoinExistChatRoom", {text(roomId), std::to_string(conversationType), std::to_string(messageCount)},
                listener, !roomId, [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::QuitChatRoom(const char* roomId, int32_t conversationType, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("QuitChatRoom", {text(roomId), std::to_string(conversationType)}, listener, !roomId,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::QueryChatRoomInfo(const char* roomId, int32_t count, int32_t order,
                                 Zuvonet::ChatroomInfoListener* listener)
{
    // Invalid when roomId is null, count is negative or order lies outside 0 to 2, so an order of
    // 3 fails at once.
    const bool sent =
        request("QueryChatRoomInfo", {text(roomId), std::to_string(count), std::to_string(order)}, listener,
                !roomId || count < 0 || order < 0 || order > 2, [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

void FakeCore::SetNotificationQuietHours(const char* startTime, int32_t spanMinutes,
                                         Zuvonet::PublishAckListener* listener)
{
    // spanMinutes must lie between 1 and 1439, so 0 or 1440 fails at once through OnPublishAck.
    const bool sent = request("SetNotificationQuietHours", {text(startTime), std::to_string(spanMinutes)}, listener,
                              !startTime || spanMinutes < 1 || spanMinutes > 1439,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::RemoveNotificationQuietHours(Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("RemoveNotificationQuietHours", {}, listener, false,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::GetNotificationQuietHours(Zuvonet::PushSettingListener* listener)
{
    const bool sent = request("GetNotificationQuietHours", {}, listener, false,
                              [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

// Unlike the other listener calls, returns whether the request was queued: false for a null
// listener, a null targetId or an uninitialised client.
bool FakeCore::GetRemoteHistoryMessages(const char* targetId, int32_t conversationType, int64_t recordTime,
                                        int32_t count, Zuvonet::HistoryMessageListener* listener)
{
    const bool sent =
        request("GetRemoteHistoryMessages",
                {text(targetId), std::to_string(conversationType), std::to_string(recordTime), std::to_string(count)},
                listener, !targetId, [listener](int32_t code) { listener->OnError(code); });
    return sent;
}

void FakeCore::SubscribePublicService(const char* accountId, int32_t type, bool subscribe,
                                      Zuvonet::PublishAckListener* listener)
{
    // Invalid when accountId is null or type is neither of the two public-service conversation
    // types.
    const bool sent = request(
        "SubscribePublicService", {text(accountId), std::to_string(type), std::string(subscribe ? "true" : "false")},
        listener,
        !accountId || (type != ZVConversationType::PublicServiceMC && type != ZVConversationType::PublicServiceMP),
        [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

void FakeCore::SearchPublicService(const char* keyword, int32_t businessType, int32_t searchType,
                                   Zuvonet::AccountListener* listener)
{
    const bool sent =
        request("SearchPublicService", {text(keyword), std::to_string(businessType), std::to_string(searchType)},
                listener, !keyword, [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

void FakeCore::UploadUserData(const char* data, Zuvonet::PublishAckListener* listener)
{
    const bool sent = request("UploadUserData", {text(data)}, listener, false,
                              [listener](int32_t code) { listener->OnPublishAck(code, std::string(), 0); });
    (void)sent;
}

// Never invalid; a failure reaches OnError with the code.
void FakeCore::DownloadUserData(Zuvonet::CreateDiscussionListener* listener)
{
    const bool sent =
        request("DownloadUserData", {}, listener, false, [listener](int32_t code) { listener->OnError(code); });
    (void)sent;
}

// Invalid when name or data is null; kind is not checked.
void FakeCore::UploadUserInfo(const char* name, const char* data, int32_t kind, Zuvonet::TokenListener* listener)
{
    const bool sent = request("UploadUserInfo", {text(name), text(data), std::to_string(kind)}, listener,
                              !name || !data, [listener](int32_t code) { listener->OnToken(code, std::string()); });
    (void)sent;
}

void FakeCore::UploadVoIPDeviceToken(const char* token, Zuvonet::TokenListener* listener)
{
    const bool sent = request("UploadVoIPDeviceToken", {text(token)}, listener, !token,
                              [listener](int32_t code) { listener->OnToken(code, std::string()); });
    (void)sent;
}

// Only channelId is checked; a null extra is still queued and logs as <null>.
void FakeCore::GetVoIPMediaChannelInfo(int32_t type, const char* channelId, const char* extra,
                                       Zuvonet::TokenListener* listener)
{
    const bool sent = request("GetVoIPMediaChannelInfo", {std::to_string(type), text(channelId), text(extra)}, listener,
                              !channelId, [listener](int32_t code) { listener->OnToken(code, std::string()); });
    (void)sent;
}
