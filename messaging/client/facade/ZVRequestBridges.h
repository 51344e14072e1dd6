#pragma once
// One-shot bridges of the facade's server requests: discussions, groups, chat rooms,
// notification settings, blacklist, lookups, public services, user data and VoIP. Each
// holds copies of the caller's callbacks, calls one of them on the thread that reports
// (a callback not given is skipped) and deletes itself (ZVOneShotListener).

#include "messaging/client/facade/ZVOneShotListener.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/Executor.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZVCore;
class ZVMessage;
class ZVWatchKitStatusDelegate;

using ZVErrorBlock = std::function<void(int code)>;
using ZVDiscussionBlock = std::function<void(const std::shared_ptr<ZVDiscussion>&)>;

// A discussion as the core's record describes it (member ids split at "\n").
std::shared_ptr<ZVDiscussion> zvDiscussionFromRecord(const Zuvonet::DiscussionRecord& record);

class ZVDiscussionInfoListener : public ZVOneShotListener<Zuvonet::DiscussionInfoListener> {
public:
    ZVDiscussionInfoListener(ZVDiscussionBlock success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnDiscussionInfo(const Zuvonet::DiscussionRecord& discussion, int32_t count) override;
    void OnError(int32_t code) override;

private:
    ZVDiscussionBlock success_;
    ZVErrorBlock error_;
};

// Asks the server for the discussion; the answer reaches one of the two callbacks.
void FetchDiscussionInfo(ZVCore& core, const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);

// What a discussion bridge reaches once the server answered: the core, the queue its
// re-fetch runs on and the watch observer (a reader: none when not set). Bridges hold it
// weakly, so an answer that comes after its service has gone does nothing.
struct ZVDiscussionReach {
    ZVCore& core;
    pf::ExecutorPtr queue;
    std::function<std::shared_ptr<ZVWatchKitStatusDelegate>()> watch;
};

// What a re-fetch after a change that the server accepted falls back on when the fetch
// fails: the stored row, else what the caller knew. The change happened, so it is
// reported as success (an error would make callers repeat it).
struct ZVRefetch {
    std::weak_ptr<const ZVDiscussionReach> reach;
    QString discussionId;
    std::shared_ptr<ZVDiscussion> known;
    ZVDiscussionBlock success;
    ZVErrorBlock error;
    std::function<void(const QString& id)> fetched;  // told after a success (create)
    // Queues the fetch on the reach's queue.
    void run() const;
};

class ZVCreateDiscussionListener : public ZVOneShotListener<Zuvonet::CreateDiscussionListener> {
public:
    ZVCreateDiscussionListener(std::weak_ptr<const ZVDiscussionReach> reach, std::shared_ptr<ZVDiscussion> known,
                               ZVDiscussionBlock success, ZVErrorBlock error)
        : reach_(std::move(reach)), known_(std::move(known)), success_(std::move(success)), error_(std::move(error))
    { }
    void OnResultText(const std::string& text) override;
    void OnError(int32_t code) override;

private:
    std::weak_ptr<const ZVDiscussionReach> reach_;
    std::shared_ptr<ZVDiscussion> known_;
    ZVDiscussionBlock success_;
    ZVErrorBlock error_;
};

class ZVOperateDiscussionListener : public ZVOneShotListener<Zuvonet::PublishAckListener> {
public:
    enum Kind { Add = 100, Remove = 101, Quit = 102 };
    ZVOperateDiscussionListener(std::weak_ptr<const ZVDiscussionReach> reach, QString discussionId, Kind kind,
                                ZVDiscussionBlock success, ZVErrorBlock error)
        : reach_(std::move(reach)),
          id_(std::move(discussionId)),
          kind_(kind),
          success_(std::move(success)),
          error_(std::move(error))
    { }
    void OnPublishAck(int32_t status, const std::string& uid, int64_t time) override;

private:
    std::weak_ptr<const ZVDiscussionReach> reach_;
    QString id_;
    Kind kind_;
    ZVDiscussionBlock success_;
    ZVErrorBlock error_;
};

class ZVSetInviteStatusListener : public ZVOperationAckListener {
public:
    ZVSetInviteStatusListener(QString discussionId, std::function<void()> success, ZVErrorBlock error)
        : ZVOperationAckListener(std::move(success), std::move(error)), discussionId_(std::move(discussionId))
    { }

private:
    QString discussionId_;
};
class ZVGroupOperationListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};
class ZVBlackListOperationListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};
class ZVPublishAckPushSettiongOperationListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};
class ZVPublicServiceSubscribeListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};
class ZVSetUserDataListener : public ZVOperationAckListener {
public:
    using ZVOperationAckListener::ZVOperationAckListener;
};

// A value answer: 0 is success with `transform(value)`, any other status an error.
class ZVStatusAckListener : public ZVOneShotListener<Zuvonet::BizAckListener> {
public:
    ZVStatusAckListener(std::function<void(int)> success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    // Push blocked (any value) gives 0, not blocked (0) gives 1.
    void OnBizAck(int32_t status, int32_t value) override;

protected:
    std::function<void(int)> success_;
    ZVErrorBlock error_;
};
class ZVBlackListStatusListener : public ZVStatusAckListener {
public:
    using ZVStatusAckListener::ZVStatusAckListener;
    // The value as the server gave it (101 listed, 0 not).
    void OnBizAck(int32_t status, int32_t value) override;
};

class ZVBlacklistInfoListener : public ZVOneShotListener<Zuvonet::BlacklistInfoListener> {
public:
    using Success = std::function<void(const std::optional<QStringList>&)>;
    ZVBlacklistInfoListener(Success success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnBlacklist(const std::string& userIds) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

class ZVPushSettingOperationListener : public ZVOneShotListener<Zuvonet::PushSettingListener> {
public:
    using Success = std::function<void(const std::optional<QString>& startTime, int spanMins)>;
    ZVPushSettingOperationListener(Success success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnPushSetting(const std::string& startTime, int32_t spanMinutes) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

using ZVProfiles = QList<std::shared_ptr<ZVPublicServiceProfile>>;
std::shared_ptr<ZVPublicServiceProfile> zvProfileFromAccount(const Zuvonet::AccountRecord& account);

class ZVPublicServiceSearchListener : public ZVOneShotListener<Zuvonet::AccountListener> {
public:
    using Success = std::function<void(const ZVProfiles&)>;
    ZVPublicServiceSearchListener(Success success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnAccounts(const Zuvonet::AccountRecord* accounts, int32_t count) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

class ZVGetUserDataListener : public ZVOneShotListener<Zuvonet::CreateDiscussionListener> {
public:
    using Success = std::function<void(const std::shared_ptr<ZVUserData>&)>;
    ZVGetUserDataListener(Success success, ZVErrorBlock error) : success_(std::move(success)), error_(std::move(error))
    { }
    // Empty answer: success with none. An answer that is no user data: error 33004.
    void OnResultText(const std::string& text) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

// A text answer: a status or no text is an error.
template <class ErrorFn> class ZVTextAnswerListener : public ZVOneShotListener<Zuvonet::TokenListener> {
public:
    ZVTextAnswerListener(std::function<void(const QString&)> success, ErrorFn error)
        : success_(std::move(success)), error_(std::move(error))
    { }

protected:
    std::function<void(const QString&)> success_;
    ErrorFn error_;
};
class ZVUploadUserInfoResultListener : public ZVTextAnswerListener<std::function<void(int code, const QString& text)>> {
public:
    using ZVTextAnswerListener::ZVTextAnswerListener;
    void OnToken(int32_t status, const std::string& text) override;
};
class ZVGetVoIPMediaChannelInfoListener : public ZVTextAnswerListener<ZVErrorBlock> {
public:
    using ZVTextAnswerListener::ZVTextAnswerListener;
    void OnToken(int32_t status, const std::string& text) override;
};

class ZVUserInfoOutputListener : public ZVOneShotListener<Zuvonet::UserInfoListener> {
public:
    using Success = std::function<void(const std::shared_ptr<ZVUserInfo>&)>;
    ZVUserInfoOutputListener(Success success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnUserInfo(const std::string& userId, const std::string& name, const std::string& portraitUrl) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

class ZVHistoryMessageListener : public ZVOneShotListener<Zuvonet::HistoryMessageListener> {
public:
    using Success = std::function<void(const QList<std::shared_ptr<ZVMessage>>&)>;
    ZVHistoryMessageListener(Success success, ZVErrorBlock error)
        : success_(std::move(success)), error_(std::move(error))
    { }
    void OnHistoryMessages(const Zuvonet::MessageRecord* messages, int32_t count) override;
    void OnError(int32_t code) override;

private:
    Success success_;
    ZVErrorBlock error_;
};

class ZVChatRoomInfoListener : public ZVOneShotListener<Zuvonet::ChatroomInfoListener> {
public:
    using Success = std::function<void(const std::shared_ptr<ZVChatRoomInfo>&)>;
    // `orderMark`: 0 no members asked for, 1 oldest first, 2 newest first.
    ZVChatRoomInfoListener(QString roomId, int orderMark, Success success, ZVErrorBlock error)
        : roomId_(std::move(roomId)), orderMark_(orderMark), success_(std::move(success)), error_(std::move(error))
    { }
    void OnChatroomInfo(int32_t total, const Zuvonet::UserRecord* members, int32_t count) override;
    void OnError(int32_t code) override;

private:
    QString roomId_;
    int orderMark_;
    Success success_;
    ZVErrorBlock error_;
};
