/*
 * Turns the core's answers into the facade's records and callbacks: core strings are UTF-8 and
 * become QString, and each answer ends its bridge through `finish`, which runs the chosen
 * callback. Discussion creates, adds and removes do not answer directly: once the server accepts
 * the change, a ZVRefetch queues a discussion fetch on the reach's queue and answers from it. If
 * that fetch fails, it answers from the stored row, then from what the caller knew, then from a
 * bare discussion. The watch observer, when the reach still exists and has one, hears about
 * creates and discussion operations.
 */
#include "messaging/client/facade/ZVRequestBridges.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"

namespace {
// Passes the size explicitly, so the conversion reads exactly the string's bytes, embedded NULs
// included.
QString bridgeText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QStringList splitIds(const std::string& s)
{
    // The empty case is split out because splitting an empty QString gives one empty id, not none;
    // "a\nb" gives ["a", "b"].
    return s.empty() ? QStringList() : bridgeText(s).split(QLatin1Char('\n'));
}
}  // namespace

std::shared_ptr<ZVDiscussion> zvDiscussionFromRecord(const Zuvonet::DiscussionRecord& r)
{
    return std::make_shared<ZVDiscussion>(bridgeText(r.discussionId), bridgeText(r.name), bridgeText(r.creatorId),
                                          r.conversationType, splitIds(r.memberIds), r.inviteStatus,
                                          r.notificationStatus);
}

void ZVDiscussionInfoListener::OnDiscussionInfo(const Zuvonet::DiscussionRecord& discussion, int32_t)
{
    auto d = zvDiscussionFromRecord(discussion);
    finish([&] { invoke(success_, d); });
}

void ZVDiscussionInfoListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void FetchDiscussionInfo(ZVCore& core, const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error)
{
    core.GetDiscussionInfo(discussionId.toUtf8().constData(),
                           new ZVDiscussionInfoListener(std::move(success), std::move(error)));
}

namespace {
std::shared_ptr<ZVWatchKitStatusDelegate> watchOfReach(const std::shared_ptr<const ZVDiscussionReach>& reach)
{
    // Null when the reach has gone, or when no watch reader was given.
    return reach && reach->watch ? reach->watch() : nullptr;
}
}  // namespace

void ZVRefetch::run() const
{
    auto r = reach.lock();
    if (!r)
        return;
    // The ZVRefetch is often a temporary (see the create and operate bridges), so each lambda
    // keeps its own copy of the ids and callbacks.
    ZVRefetch self = *this;
    r->queue->async([self] {
        // Locked again on the queue: the service may have gone between posting and running.
        auto r = self.reach.lock();
        if (!r)
            return;
        FetchDiscussionInfo(
            r->core, self.discussionId,
            [self](const std::shared_ptr<ZVDiscussion>& d) {
                if (self.success)
                    self.success(d);
                if (self.fetched)
                    self.fetched(self.discussionId);
            },
            [self](int) {
                // The change itself went through: answer with what is stored or known.
                std::shared_ptr<ZVDiscussion> d;
                // The reach is locked a third time, since the error can arrive after the service
                // has gone; then the stored row is skipped.
                if (auto r = self.reach.lock()) {
                    Zuvonet::DiscussionRecord row;
                    if (r->core.GetStoredDiscussionInfo(self.discussionId.toUtf8().constData(), row))
                        d = zvDiscussionFromRecord(row);
                }
                // The fallback order is the stored row, then the caller's `known`, then a
                // discussion carrying only the id and the Discussion type.
                if (!d)
                    d = self.known;
                if (!d) {
                    d = std::make_shared<ZVDiscussion>();
                    d->discussionId = self.discussionId;
                    d->conversationType = ZVConversationType::Discussion;
                }
                if (self.success)
                    self.success(d);
                if (self.fetched)
                    self.fetched(self.discussionId);
            });
    });
}

void ZVCreateDiscussionListener::OnResultText(const std::string& t)
{
    const QString id = bridgeText(t);
    std::weak_ptr<const ZVDiscussionReach> reach = reach_;
    auto known = known_;
    // `known` is shared, so holders of that object also see the id the server assigned.
    if (known)
        known->discussionId = id;
    // `fetched` tells the watch of the create only once the re-fetch has answered, through
    // whichever reach is still alive then.
    ZVRefetch{reach,
              id,
              known,
              success_,
              error_,
              [reach](const QString& id) {
                  if (auto w = watchOfReach(reach.lock()))
                      w->notifyWatchKitCreateDiscussionSuccess(id);
              }}
        .run();
    // Ends the bridge without a callback, because the copies held by the re-fetch answer the
    // caller.
    finish([] {});
}

void ZVCreateDiscussionListener::OnError(int32_t code)
{
    std::shared_ptr<ZVWatchKitStatusDelegate> watch = watchOfReach(reach_.lock());
    finish([&] {
        invoke(error_, int(code));
        if (watch)
            watch->notifyWatchKitCreateDiscussionError(int(code));
    });
}

void ZVOperateDiscussionListener::OnPublishAck(int32_t status, const std::string&, int64_t)
{
    // The watch hears about every acknowledgement, failed ones included, with the kind as its
    // number (100, 101 or 102).
    if (auto w = watchOfReach(reach_.lock()))
        w->notifyWatchKitDiscussionOperationCompletion(int(kind_), int(status));
    if (status != 0) {
        finish([&] { invoke(error_, int(status)); });
        return;
    }
    if (kind_ == Quit) {
        // Quitting answers success with a null discussion and starts no re-fetch.
        finish([&] { invoke(success_, std::shared_ptr<ZVDiscussion>()); });
        return;
    }
    // Add and remove have no `known` fallback, so a failed fetch answers with the stored row or a
    // bare discussion.
    ZVRefetch{reach_, id_, nullptr, success_, error_, {}}.run();
    finish([] {});
}

void ZVStatusAckListener::OnBizAck(int32_t status, int32_t value)
{
    finish([&] {
        if (status != 0)
            invoke(error_, int(status));
        else
            invoke(success_, value == 0 ? 1 : 0);
    });
}

void ZVBlackListStatusListener::OnBizAck(int32_t status, int32_t value)
{
    finish([&] {
        if (status != 0)
            invoke(error_, int(status));
        else
            invoke(success_, int(value));
    });
}

void ZVBlacklistInfoListener::OnBlacklist(const std::string& userIds)
{
    // Empty text gives no list at all (nullopt), which is different from a list with no ids.
    std::optional<QStringList> ids;
    if (!userIds.empty())
        ids = splitIds(userIds);
    finish([&] { invoke(success_, ids); });
}

void ZVBlacklistInfoListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void ZVPushSettingOperationListener::OnPushSetting(const std::string& startTime, int32_t spanMinutes)
{
    // Always set, even when the server's start time is empty.
    const std::optional<QString> start = bridgeText(startTime);
    finish([&] { invoke(success_, start, int(spanMinutes)); });
}

void ZVPushSettingOperationListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

std::shared_ptr<ZVPublicServiceProfile> zvProfileFromAccount(const Zuvonet::AccountRecord& a)
{
    auto p = std::make_shared<ZVPublicServiceProfile>();
    p->publicServiceId = bridgeText(a.id);
    p->name = bridgeText(a.name);
    p->portraitUrl = bridgeText(a.portraitUrl);
    p->publicServiceType = quint32(a.type);
    // An empty profile text leaves the profile's content as constructed.
    if (!a.profile.empty())
        p->initContent(bridgeText(a.profile));
    return p;
}

void ZVPublicServiceSearchListener::OnAccounts(const Zuvonet::AccountRecord* accounts, int32_t count)
{
    ZVProfiles profiles;
    // A null array gives an empty list whatever `count` says.
    for (int32_t i = 0; accounts && i < count; ++i)
        profiles.append(zvProfileFromAccount(accounts[i]));
    finish([&] { invoke(success_, profiles); });
}

void ZVPublicServiceSearchListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void ZVGetUserDataListener::OnResultText(const std::string& t)
{
    // An empty answer succeeds with a null user data.
    if (t.empty()) {
        finish([&] { invoke(success_, std::shared_ptr<ZVUserData>()); });
        return;
    }
    // Validity is checked on the text itself; the decoded value reaches the caller only when that
    // check passes.
    const bool valid = ZVUserData::isUserDataText(bridgeText(t));
    auto data = ZVUserData::decodeWithJsonString(bridgeText(t));
    finish([&] {
        if (valid)
            invoke(success_, data);
        else
            invoke(error_, int(Zuvonet::kErrAnswerInvalid));
    });
}

void ZVGetUserDataListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void ZVUploadUserInfoResultListener::OnToken(int32_t status, const std::string& t)
{
    finish([&] {
        // Both the status and the text are checked: status 0 with an empty token still errors,
        // with code 0 and empty text.
        if (status != 0 || t.empty())
            invoke(error_, int(status), QString(""));
        else
            invoke(success_, bridgeText(t));
    });
}

void ZVGetVoIPMediaChannelInfoListener::OnToken(int32_t status, const std::string& t)
{
    finish([&] {
        // The same rule applies here: status 0 with no text reports error 0.
        if (status != 0 || t.empty())
            invoke(error_, int(status));
        else
            invoke(success_, bridgeText(t));
    });
}

void ZVUserInfoOutputListener::OnUserInfo(const std::string& userId, const std::string& name,
                                          const std::string& portraitUrl)
{
    auto user = std::make_shared<ZVUserInfo>(bridgeText(userId), bridgeText(name), bridgeText(portraitUrl));
    finish([&] { invoke(success_, user); });
}

void ZVUserInfoOutputListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void ZVHistoryMessageListener::OnHistoryMessages(const Zuvonet::MessageRecord* messages, int32_t count)
{
    QList<std::shared_ptr<ZVMessage>> list;
    for (int32_t i = 0; messages && i < count; ++i)
        if (auto m = ZVReceiveMessageListener::messageFromRecord(messages[i])) {
            m->extra.reset();
            list.append(m);
        }
    finish([&] { invoke(success_, list); });
}

void ZVHistoryMessageListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}

void ZVChatRoomInfoListener::OnChatroomInfo(int32_t total, const Zuvonet::UserRecord* members, int32_t count)
{
    auto info = std::make_shared<ZVChatRoomInfo>();
    info->targetId = roomId_;
    // The order stays 1 when no member list is used.
    info->memberOrder = 1;
    info->totalMemberCount = total;
    // Members are listed only if some came back and they were asked for; a mark of 1 keeps order
    // 1, and any other nonzero mark (2, or 3) gives 2.
    if (count > 0 && members && orderMark_ != 0) {
        info->memberOrder = orderMark_ == 1 ? 1 : 2;
        for (int32_t i = 0; i < count; ++i) {
            ZVChatRoomMemberInfo m;
            m.userId = bridgeText(members[i].userId);
            m.joinTime = members[i].time;
            info->memberInfoArray.append(m);
        }
    }
    finish([&] { invoke(success_, info); });
}

void ZVChatRoomInfoListener::OnError(int32_t code)
{
    finish([&] { invoke(error_, int(code)); });
}
