#pragma once
// The sandbox's messaging server: the fake messaging server's codec on a loopback
// port, answering several clients at once. A CONNECT whose token the sandbox issued at
// login gets CONNACK 0 with that user's id; any other is refused (4, token incorrect).
// A private message is acknowledged (unique id, time) and kept for the peer until the
// peer acknowledges it: relayed as "s_msg" when the peer is online (its PUBACK
// acknowledges it), and served by "pullMsg" (the peer is told by "s_ntf" when it
// connects) to a peer whose sync time is older, at most 200 a page (an "s_ntf" before
// the answer tells of more); a later pull's sync time, the one the peer stored,
// acknowledges what an earlier one served. A peer's app that dies before storing a
// message gets it again on its next sync; its unique id keeps it from being stored
// twice. Status
// messages are relayed to an online peer, never kept.
// "userInf" answers a user's name and picture from the sandbox's accounts, as the main API
// answers them.
// Discussions (create, invite, quit, remove, rename, info) and groups (join, quit, sync)
// live in memory; members hear discussion notices ("ZV:DizNtf") as the server sends
// them, and a discussion or group message goes to every other member, kept for each
// until acknowledged as a private one is.
// "qnTkn" answers the user's upload token, "qnUrl" the upload host's address of an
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

    // On `port` when it is free (the one an earlier start had), else on a free one.
    MessagingRelay(TokenCheck tokenCheck, std::function<void(const QString&)> log, int port = 0);
    ~MessagingRelay();

    int port() const;

    // Told of each kept message once its recipient's app has it: it acknowledged the
    // relayed packet, or a sync started past the message's time. Not as it goes out (an
    // answer may be lost on its way). On the server's threads, outside the relay's lock;
    // set before the first connection.
    using Delivered = std::function<void(const QString& userId, const std::string& messageId)>;
    void setDelivered(Delivered delivered);

    // Name and portrait address of a user id, or none.
    using UserLookup = std::function<std::optional<std::pair<QString, QString>>(const QString& userId)>;
    void setUserLookup(UserLookup lookup);
    // A user's upload token and its expiry (milliseconds since 1970), or none.
    using UploadTokens = std::function<std::optional<std::pair<QString, qint64>>(const QString& userId)>;
    // The source of upload tokens and the upload host's address ("http://127.0.0.1:18082/").
    void setUploads(UploadTokens tokens, QString baseUrl);

    // Keeps a private message for `to` until it acknowledges it (e.g. the seed's waiting ones).
    void keep(const QString& to, const fakemsg::DownMessage& message);
    // Messages kept for `userId`, not yet acknowledged.
    int keptCount(const QString& userId) const;
    // A private message from `from` to `to` as the server sends its own notices (kept
    // until `to` acknowledges it).
    void notify(const QString& from, const QString& to, const std::string& className, const std::string& content);
    // A group (type 3) or discussion (type 2) with its members (seed).
    void addGroup(const QString& groupId, const QString& name, const QStringList& members, int type = 3);
    // Members of a discussion or group (empty when there is none).
    QStringList membersOf(const QString& id) const;
    bool isOnline(const QString& userId) const;
    // The user's connections the server has not yet seen close.
    int openConnectionCount(const QString& userId) const;
    // Tests: every answer (a CONNACK too) is kept back until releaseAnswers(), so a client
    // stays connecting.
    void holdAnswers() { server_->SetHoldReplies(true); }
    void releaseAnswers() { server_->ReleaseHeld(); }

private:
    std::optional<std::pair<uint16_t, std::string>> onConnect(int connection, const fakemsg::ConnectInfo& info);
    void onClose(int connection);
    // A client's PUBACK of an "s_msg": that message reached it.
    void onAck(int connection, uint16_t packetId);
    std::optional<fakemsg::Reply> onPacket(const fakemsg::ClientPacket& packet);
    std::optional<fakemsg::Reply> onChannelQuery(const std::string& sender, const fakemsg::ClientPacket& packet);
    // Keeps `down` for each of `to` and sends it to those online.
    void deliver(const std::vector<std::string>& to, const fakemsg::DownMessage& down);
    // Sends a kept message as "s_msg" to `user`'s connection, if any, awaiting its PUBACK.
    bool relay(const std::string& user, const fakemsg::DownMessage& down);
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
    UserLookup userLookup_;      // set before the first connection
    UploadTokens uploadTokens_;  // likewise
    QString uploadBase_;
    std::function<void(const QString&)> log_;
    Delivered delivered_;  // set before the first connection
    std::unique_ptr<fakemsg::FakeMessagingServer> server_;

    mutable std::mutex mutex_;
    std::map<int, std::string> userOfConnection_;
    std::map<std::string, int> connectionOfUser_;                    // the latest connection of each user
    std::map<std::string, std::vector<int>> openConnections_;        // each user's, oldest first
    std::map<std::string, std::vector<fakemsg::DownMessage>> kept_;  // ascending time, until acknowledged
    // "s_msg" sent and not yet acknowledged: (connection, packet id) -> (user, unique id).
    std::map<std::pair<int, uint16_t>, std::pair<std::string, std::string>> inFlight_;
    std::map<std::string, Channel> channels_;  // discussions and groups by id
    int nextDiscussion_ = 1;
    int64_t lastTime_ = 0;
    // "sbx-<this run>-": server ids never repeat across runs (an app home keeps the ids it
    // stored and drops a message that comes with one of them).
    std::string uidPrefix_;
    int nextUid_ = 1;
    uint16_t nextPacketId_ = 1;
    std::vector<std::thread> notifiers_;
    bool stopping_ = false;  // no notifier starts once set
};

}  // namespace sandbox
