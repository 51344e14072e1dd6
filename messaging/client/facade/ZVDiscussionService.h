#pragma once
// Discussions (server-kept multi-user conversations) and the groups the app's server
// owns. Each operation checks its arguments on the caller's thread, wraps the caller's
// callbacks into a one-shot bridge and calls one core entry point. Refused arguments
// (empty id or list, more than 300 ids, an id over 319 bytes, a group id over 63 or a
// name over 255 bytes) answer 33003 at once instead of doing nothing. Reading a
// discussion answers from the store first and still refreshes it from the server.

#include "messaging/client/facade/ZVRequestBridges.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZVIMClient;

class ZVDiscussionService {
public:
    static constexpr int kMaxNameLength = 40;  // UTF-16 units
    static constexpr int kMaxMembers = 300;

    explicit ZVDiscussionService(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

    void getDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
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

    // The first 40 UTF-16 units.
    static QString cutName(const QString& name) { return name.left(kMaxNameLength); }

private:
    std::shared_ptr<ZVIMClient> client() const { return client_.lock(); }
    std::weak_ptr<ZVIMClient> client_;
};
