#pragma once
// Discussions (server-kept multi-user conversations) and the groups the app's server
// owns. Each operation checks its arguments on the caller's thread, wraps the caller's
// callbacks into a one-shot bridge and calls one core entry point. Refused arguments
// (empty id or list, more than 300 ids, an id over 319 bytes, a group id over 63 or a
// name over 255 bytes) answer 33003 at once instead of doing nothing. Reading a
// discussion answers from the store first and still refreshes it from the server.
// Re-fetches after an accepted change run on the service's own discussion queue.

#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/SerialQueue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZVClientState;

class ZVDiscussionService final : public ZVDiscussionReader {
public:
    static constexpr int kMaxNameLength = 40;  // UTF-16 units
    static constexpr int kMaxMembers = 300;

    // The user `state` holds names the creator of a new discussion; the watch observer it
    // holds is told of each operation (either may be empty). The core outlives the service.
    ZVDiscussionService(ZVCore& core, const std::shared_ptr<const ZVClientState>& state);

    // The stored row when there is one (refreshed behind), else the server's answer.
    void getDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error) override;
    // The server's answer only: what the discussion holds now, never a stored copy.
    void readDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
    void setDiscussionName(const QString& discussionId, const std::optional<QString>& name,
                           std::function<void()> success, ZVErrorBlock error);
    void createDiscussion(const QString& name, const QStringList& userIdList, ZVDiscussionBlock success,
                          ZVErrorBlock error);
    void addMemberToDiscussion(const QString& discussionId, const QStringList& userIdList, ZVDiscussionBlock success,
                               ZVErrorBlock error);
    void removeMemberFromDiscussion(const QString& discussionId, const QString& userId, ZVDiscussionBlock success,
                                    ZVErrorBlock error);
    // Success gets no discussion.
    void quitDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
    void setDiscussionInviteStatus(const QString& discussionId, bool isOpen, std::function<void()> success,
                                   ZVErrorBlock error);

    // An empty list succeeds at once without a request.
    void syncGroups(const QList<ZVGroup>& groups, std::function<void()> success, ZVErrorBlock error);
    void joinGroup(const QString& groupId, const std::optional<QString>& groupName, std::function<void()> success,
                   ZVErrorBlock error);
    void quitGroup(const QString& groupId, std::function<void()> success, ZVErrorBlock error);

    // The whole characters within the first 40 UTF-16 units.
    static QString cutName(const QString& name) { return pf::cutToCharacters(name, kMaxNameLength); }

    // "com.zuvonet.discussionQueue": re-fetches, and the receive chain's refreshes.
    pf::SerialQueue& queue() { return queue_; }

private:
    using UserReader = std::function<std::optional<QString>()>;

    std::shared_ptr<ZVWatchKitStatusDelegate> watch() const { return reach_->watch ? reach_->watch() : nullptr; }

    ZVCore& core_;
    UserReader currentUserId_;
    pf::SerialQueue queue_{"com.zuvonet.discussionQueue"};
    // After the queue: gone first, so that work still queued finds it gone.
    std::shared_ptr<const ZVDiscussionReach> reach_;
};
