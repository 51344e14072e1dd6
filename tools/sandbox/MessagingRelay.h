#pragma once
// The sandbox's messaging server: the fake messaging server's codec on a loopback
// port, answering several clients at once. A CONNECT whose token the sandbox issued at
// login gets CONNACK 0 with that user's id; any other is refused (4, token incorrect).
// A private message is acknowledged (unique id, time) and relayed as "s_msg" to the
// peer when online; otherwise it is kept and served by "pullMsg" (the peer is told by
// "s_ntf" when it connects). Status messages are relayed to an online peer, never kept.
// "userInf" answers a user's name and portrait address from the sandbox's accounts.
// Discussions (create, invite, quit, remove, rename, info) and groups (join, quit, sync)
// live in memory; members hear discussion notices ("ZV:DizNtf") as the server sends
// them, and a discussion or group message goes to every other member (online at once,
// else kept).
// "qnTkn" answers the upload host's token, "qnUrl" the upload host's address of an
// uploaded name.
// Thread-safe: the server's reader threads call in.

#include "tests/support/messaging/FakeMessagingScripts.h"
#include "tests/support/messaging/FakeMessagingServer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sandbox {

class MessagingRelay {
public:
    // The user id of a token the sandbox issued, or none.
    using TokenCheck = std::function<std::optional<QString>(const QString& token)>;

    MessagingRelay(TokenCheck tokenCheck, std::function<void(const QString&)> log);
    ~MessagingRelay();

    int port() const;

    // Name and portrait address of a user id, or none.
    using UserLookup = std::function<std::optional<std::pair<QString, QString>>(const QString& userId)>;
    void setUserLookup(UserLookup lookup);
    // The upload host's token and base address ("http://127.0.0.1:18082/").
    void setUploads(QString token, QString baseUrl);

    // Keeps a private message for `to` until it pulls it (e.g. the seed's waiting ones).
    void keep(const QString& to, const fakemsg::DownMessage& message);
    // Messages kept for `userId`.
    int keptCount(const QString& userId) const;
    // A private message from `from` to `to` as the server sends its own notices (kept
    // while `to` is offline).
    void notify(const QString& from, const QString& to, const std::string& className, const std::string& content);
    // A group with its members (seed).
    void addGroup(const QString& groupId, const QString& name, const QStringList& members);
    // Members of a discussion or group (empty when there is none).
    QStringList membersOf(const QString& id) const;
    bool isOnline(const QString& userId) const;
private:
    std::optional<std::pair<uint16_t, std::string>> onConnect(int connection, const fakemsg::ConnectInfo& info);
    void onClose(int connection);
    std::optional<fakemsg::Reply> onPacket(const fakemsg::ClientPacket& packet);
    std::optional<fakemsg::Reply> onChannelQuery(const std::string& sender, const fakemsg::ClientPacket& packet);
    // Sends or keeps `down` for each of `to`.
    void deliver(const std::vector<std::string>& to, const fakemsg::DownMessage& down, bool keepWhenOffline);
    // A discussion notice from `operatorId` to every member of `discussionId`.
    void discussionNotice(const std::string& discussionId, const std::vector<std::string>& to, int type,
                          const std::string& operatorId, const std::string& extension);
    int64_t nextTime();  // under the lock

    struct Channel {
        std::string name;
        std::string creator;
        std::vector<std::string> members;
        int type = 2;  // 2 discussion, 3 group
    };

    TokenCheck tokenCheck_;
    UserLookup userLookup_;  // set before the first connection
    QString uploadToken_, uploadBase_;  // likewise
    std::function<void(const QString&)> log_;
    fakemsg::FakeMessagingServer server_;

    mutable std::mutex mutex_;
    std::map<int, std::string> userOfConnection_;
    std::map<std::string, int> connectionOfUser_;  // the latest connection of each user
    std::map<std::string, std::vector<int>> openConnections_;  // each user's, oldest first
    std::map<std::string, std::vector<fakemsg::DownMessage>> kept_;  // ascending time
    std::map<std::string, Channel> channels_;  // discussions and groups by id
    int nextDiscussion_ = 1;
    int64_t lastTime_ = 0;
    // "sbx-<this run>-": server ids never repeat across runs (an app home keeps the ids it
    // stored and drops a message that comes with one of them).
    std::string uidPrefix_;
    int nextUid_ = 1;
    uint16_t nextPacketId_ = 1;
    std::vector<std::thread> notifiers_;
};

} // namespace sandbox
