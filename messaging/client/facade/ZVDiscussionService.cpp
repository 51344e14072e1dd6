/*
 * Turns each facade call into at most one core request. Arguments are checked and converted on the
 * caller's thread, and the callbacks are wrapped in a heap-allocated listener given to the core. A
 * refusal calls error with kDiscussionInvalid and never reaches the core. The shared reach_ (core,
 * the discussion queue's executor and a watch reader) goes to the create and member-change
 * listeners for their later work. The current user and watch are read through lambdas over the
 * client state at each call, so after retire they read as empty.
 */
#include "messaging/client/facade/ZVDiscussionService.h"

#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"

#include <vector>

namespace {
constexpr int kDiscussionInvalid = Zuvonet::kErrParameterInvalid;

template <class Fn> void refuseDiscussion(const Fn& error)
{
    if (error)
        error(kDiscussionInvalid);
}

// The ids as the core's fixed slots; none when the list is empty, too long or an id
// does not fit its slot.
std::optional<Zuvonet::IdSlotList> idSlots(const QStringList& ids)
{
    // Checked before any conversion: 0 or 301 ids give none without building anything.
    if (ids.isEmpty() || ids.size() > ZVDiscussionService::kMaxMembers)
        return std::nullopt;
    std::vector<std::string> texts;
    // toStdString yields UTF-8, so the slot limit applies to encoded bytes.
    for (const QString& id : ids)
        texts.push_back(id.toStdString());
    Zuvonet::IdSlotList out;
    if (!Zuvonet::MakeIdSlots(texts, out))
        return std::nullopt;
    return out;
}
}  // namespace

// Each lambda holds the state's shared_ptr, keeping it alive as long as the service. queue_ is
// declared before reach_, so queue_.executor() is ready when reach_ is built.
ZVDiscussionService::ZVDiscussionService(ZVCore& core, const std::shared_ptr<const ZVClientState>& state)
    : core_(core),
      currentUserId_([state] { return state->currentUserId(); }),
      reach_(std::make_shared<ZVDiscussionReach>(
          ZVDiscussionReach{core, queue_.executor(), [state] { return state->watch(); }}))
{ }

void ZVDiscussionService::getDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient getDiscussion:success:error:]"), 2);
    if (discussionId.isEmpty())
        return refuseDiscussion(error);
    // Kept in a local so constData stays valid across both core calls on the stored path.
    const QByteArray id = discussionId.toUtf8();
    auto* listener = new ZVDiscussionInfoListener(std::move(success), std::move(error));
    Zuvonet::DiscussionRecord row;
    // A stored row with an empty name counts as missing, and the server is asked instead.
    if (core_.GetStoredDiscussionInfo(id.constData(), row) && !row.name.empty()) {
        listener->OnDiscussionInfo(row, 1);
        // Refresh the stored row; the answer reaches no callback.
        core_.GetDiscussionInfo(id.constData(), new ZVDiscussionInfoListener({}, {}));
        return;
    }
    core_.GetDiscussionInfo(id.constData(), listener);
}

void ZVDiscussionService::readDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient readDiscussion:success:error:]"), 2);
    if (discussionId.isEmpty())
        return refuseDiscussion(error);
    // The temporary QByteArray lives to the end of the full expression, so the pointer is valid
    // for the call.
    core_.GetDiscussionInfo(discussionId.toUtf8().constData(),
                            new ZVDiscussionInfoListener(std::move(success), std::move(error)));
}

void ZVDiscussionService::setDiscussionName(const QString& discussionId, const std::optional<QString>& name,
                                            std::function<void()> success, ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient setDiscussionName:name:success:error:]"), 2);
    if (discussionId.isEmpty())
        return refuseDiscussion(error);
    // An absent name is sent as an empty string.
    core_.RenameDiscussion(discussionId.toUtf8().constData(), cutName(name.value_or(QString())).toUtf8().constData(),
                           new ZVOperationAckListener(std::move(success), std::move(error)));
}

void ZVDiscussionService::createDiscussion(const QString& name, const QStringList& userIdList,
                                           ZVDiscussionBlock success, ZVErrorBlock error)
{
    // The id list is checked before the name, but both refusals give the same code.
    const auto table = idSlots(userIdList);
    if (name.isEmpty() || !table)
        return refuseDiscussion(error);
    const QString cut = cutName(name);
    // What is known of the new discussion, should the fetch after creating it fail.
    auto known = std::make_shared<ZVDiscussion>();
    known->discussionName = cut;
    known->conversationType = ZVConversationType::Discussion;
    // Traced: with members [b, c] and current user a, the creator is a and the known members
    // become [a, b, c]. With no signed-in user, the creator stays empty and the list is unchanged.
    known->creatorId = currentUserId_ ? currentUserId_() : std::nullopt;
    known->memberIdList = userIdList;
    if (known->creatorId && !userIdList.contains(*known->creatorId))
        known->memberIdList.prepend(*known->creatorId);
    auto* listener = new ZVCreateDiscussionListener(reach_, known, std::move(success), std::move(error));
    core_.CreateInviteDiscussion(cut.toUtf8().constData(), table->data(), int32_t(table->size()), listener);
    // The watch is told as soon as the request is sent, before any answer and whatever its
    // outcome. The same holds for the member and quit calls below.
    if (auto w = watch())
        w->notifyWatchKitCreateDiscussion(cut, userIdList);
}

void ZVDiscussionService::addMemberToDiscussion(const QString& discussionId, const QStringList& userIdList,
                                                ZVDiscussionBlock success, ZVErrorBlock error)
{
    const auto table = idSlots(userIdList);
    if (discussionId.isEmpty() || !table)
        return refuseDiscussion(error);
    auto* listener = new ZVOperateDiscussionListener(reach_, discussionId, ZVOperateDiscussionListener::Add,
                                                     std::move(success), std::move(error));
    core_.InviteMemberDiscussion(discussionId.toUtf8().constData(), table->data(), int32_t(table->size()), listener);
    if (auto w = watch())
        w->notifyWatchKitAddMemberToDiscussion(discussionId, userIdList);
}

void ZVDiscussionService::removeMemberFromDiscussion(const QString& discussionId, const QString& userId,
                                                     ZVDiscussionBlock success, ZVErrorBlock error)
{
    if (discussionId.isEmpty() || userId.isEmpty())
        return refuseDiscussion(error);
    auto* listener = new ZVOperateDiscussionListener(reach_, discussionId, ZVOperateDiscussionListener::Remove,
                                                     std::move(success), std::move(error));
    core_.RemoveMemberDiscussion(discussionId.toUtf8().constData(), userId.toUtf8().constData(), listener);
    if (auto w = watch())
        w->notifyWatchKitRemoveMemberFromDiscussion(discussionId, userId);
}

void ZVDiscussionService::quitDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error)
{
    if (discussionId.isEmpty())
        return refuseDiscussion(error);
    auto* listener = new ZVOperateDiscussionListener(reach_, discussionId, ZVOperateDiscussionListener::Quit,
                                                     std::move(success), std::move(error));
    core_.QuitDiscussion(discussionId.toUtf8().constData(), listener);
    if (auto w = watch())
        w->notifyWatchKitQuitDiscussion(discussionId);
}

void ZVDiscussionService::setDiscussionInviteStatus(const QString& discussionId, bool isOpen,
                                                    std::function<void()> success, ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient setDiscussionInviteStatus:isOpen:success:error:]"), 2);
    if (discussionId.isEmpty())
        return refuseDiscussion(error);
    // The core takes open as 0 and closed as 1.
    core_.SetInviteStatusDiscussion(discussionId.toUtf8().constData(), isOpen ? 0 : 1,
                                    new ZVSetInviteStatusListener(discussionId, std::move(success), std::move(error)));
}

void ZVDiscussionService::syncGroups(const QList<ZVGroup>& groups, std::function<void()> success, ZVErrorBlock error)
{
    zvLog(QStringLiteral("-[ZVIMClient syncGroups:success:error:]"), 2);
    if (groups.isEmpty()) {
        if (success)
            success();
        return;
    }
    // Records are sized up front and filled in order. One group with an empty or oversized id or
    // name refuses the whole batch, and no request is sent.
    std::vector<Zuvonet::GroupRecord> records(size_t(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const ZVGroup& g = groups[i];
        const std::string id = g.groupId.value_or(QString()).toStdString();
        if (id.empty() ||
            !Zuvonet::SetGroupRecord(records[size_t(i)], id, g.groupName.value_or(QString()).toStdString()))
            return refuseDiscussion(error);
    }
    core_.SyncGroups(records.data(), int32_t(records.size()),
                     new ZVGroupOperationListener(std::move(success), std::move(error)));
}

void ZVDiscussionService::joinGroup(const QString& groupId, const std::optional<QString>& groupName,
                                    std::function<void()> success, ZVErrorBlock error)
{
    Zuvonet::GroupRecord record;
    // The id goes through toStdString here but toUtf8 in quitGroup; both give UTF-8.
    if (groupId.isEmpty() ||
        !Zuvonet::SetGroupRecord(record, groupId.toStdString(), groupName.value_or(QString()).toStdString()))
        return refuseDiscussion(error);
    core_.JoinGroup(record, new ZVGroupOperationListener(std::move(success), std::move(error)));
}

void ZVDiscussionService::quitGroup(const QString& groupId, std::function<void()> success, ZVErrorBlock error)
{
    if (groupId.isEmpty())
        return refuseDiscussion(error);
    core_.QuitGroup(groupId.toUtf8().constData(), new ZVGroupOperationListener(std::move(success), std::move(error)));
}
