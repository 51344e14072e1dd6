/*
 * Runs the sandbox's messaging side on top of the fake messaging server: the constructor binds a
 * port and routes connect, close, acknowledgement and packet callbacks to the relay's handlers,
 * all of which take the one mutex only around shared maps and call out (server sends, logging,
 * notices, `delivered_`) after releasing it. Each message bound for a user is first stored in
 * `kept_` in ascending time, then sent as "s_msg" if the user is online. It leaves `kept_` either
 * through that packet's PUBACK (`onAck`) or through a "pullMsg" whose sync time is at or past it.
 * Connection maps track which connection currently speaks for each user, and channel queries keep
 * discussions and groups in `channels_`.
 */
#include "tools/sandbox/MessagingRelay.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <tuple>

namespace sandbox {

namespace {

// Message type given to private messages, beside the 2 (discussion) and 3 (group) that
// `Channel::type` holds.
constexpr int32_t kPrivate = 1;
// Messages in one "pullMsg" answer at most: a full page tells the client more waits.
constexpr size_t kSyncPageSize = 200;

// Topics of an up-stream private message; "ppMsgS" (a status message) is checked apart in
// `onPacket`.
bool isPrivateMessageTopic(const std::string& topic) { return topic == "ppMsgP" || topic == "ppMsgN"; }
// Topics of a message sent into a discussion or group, routed to every other member of
// `packet.targetId`.
bool isChannelMessageTopic(const std::string& topic)
{
    return topic == "pdMsgP" || topic == "pdMsgN" || topic == "pgMsgP" || topic == "pgMsgN";
}

// Comma-joins ids for a notice's extension: {"u2","u3"} gives "u2,u3", an empty list gives "".
std::string joined(const std::vector<std::string>& ids)
{
    std::string out;
    for (const auto& id : ids)
        out += (out.empty() ? "" : ",") + id;
    return out;
}

// Wraps `s` in double quotes, putting a backslash before each `"` and `\`, so the operator id and
// extension can go into the hand-built notice JSON.
std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The port asked for when it is free: the address the app was told last time stays
// valid. Taken (or none asked for): a free one.
std::unique_ptr<fakemsg::FakeMessagingServer> listenOn(int port)
{
    // Port 0 or one outside 1..65535 skips straight to a server on a port it picks itself.
    if (port > 0 && port <= 65535) {
        try {
            // The server constructor throws `std::runtime_error` when it cannot bind here; that is
            // caught, and the fallback below is used.
            return std::make_unique<fakemsg::FakeMessagingServer>(uint16_t(port));
        } catch (const std::runtime_error&) { }
    }
    return std::make_unique<fakemsg::FakeMessagingServer>();
}

}  // namespace

// Every handler captures `this`, so the destructor clears them before anything else is torn down.
MessagingRelay::MessagingRelay(TokenCheck tokenCheck, std::function<void(const QString&)> log, int port)
    : tokenCheck_(std::move(tokenCheck)),
      log_(std::move(log)),
      server_(listenOn(port)),
      uidPrefix_("sbx-" + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString() + "-")
{
    server_->SetConnectHandler([this](int c, const fakemsg::ConnectInfo& info) { return onConnect(c, info); });
    server_->SetCloseHandler([this](int c) { onClose(c); });
    server_->SetAckHandler([this](int c, uint16_t packetId) { onAck(c, packetId); });
    server_->SetResponder([this](const fakemsg::ClientPacket& p) {
        // Every answer carries this server's clock: the client sets its own by it, and the
        // scripted answers' fixed time would put what it stores next years back.
        fakemsg::Reply reply = onPacket(p).value_or(fakemsg::Reply{});
        // Only a reply whose time is still the default gets the clock; the message
        // acknowledgements set their own time from the message's and keep it. With 1234567 ms
        // since the epoch, `time` becomes 1234 and `milliseconds` 567.
        if (reply.time == fakemsg::Reply{}.time) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            reply.time = uint32_t(now / 1000);
            reply.milliseconds = uint16_t(now % 1000);
        }
        return std::optional<fakemsg::Reply>(reply);
    });
}

MessagingRelay::~MessagingRelay()
{
    // Cleared first so no new callback reaches a relay being destroyed.
    server_->SetConnectHandler(nullptr);
    server_->SetCloseHandler(nullptr);
    server_->SetAckHandler(nullptr);
    server_->SetResponder(nullptr);
    std::vector<std::thread> notifiers;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so `onConnect` cannot add a notifier after the list below is taken.
        stopping_ = true;
        notifiers.swap(notifiers_);
    }
    // Notifier threads call `server_->SendPublishTo`, so they must be joined while the server
    // still exists.
    for (auto& t : notifiers)
        t.join();
    // The server's threads end before what their calls in flight use: a sync or an
    // acknowledgement being handled is told of in full (the state file keeps it).
    server_.reset();
}

int MessagingRelay::port() const { return server_->port(); }

void MessagingRelay::setDelivered(Delivered delivered) { delivered_ = std::move(delivered); }

void MessagingRelay::setUserLookup(UserLookup lookup) { userLookup_ = std::move(lookup); }

void MessagingRelay::setUploads(UploadTokens tokens, QString baseUrl)
{
    uploadTokens_ = std::move(tokens);
    uploadBase_ = std::move(baseUrl);
}

// Public entry point that takes the lock itself; callers must not hold `mutex_`, which is why
// `deliver` and `onPacket` call it outside their locked blocks.
void MessagingRelay::keep(const QString& to, const fakemsg::DownMessage& message)
{
    std::lock_guard lock(mutex_);
    auto& list = kept_[to.toStdString()];
    list.push_back(message);
    // A stable sort keeps equal times in arrival order; the "pullMsg" paging and the newest-time
    // notice both rely on the list ascending by `dataTime`.
    std::stable_sort(list.begin(), list.end(), [](const fakemsg::DownMessage& a, const fakemsg::DownMessage& b) {
        return a.dataTime < b.dataTime;
    });
}

void MessagingRelay::notify(const QString& from, const QString& to, const std::string& className,
                            const std::string& content)
{
    // Sent as a private message from `from`, with the time and unique id taken like any other
    // message.
    fakemsg::DownMessage down;
    down.from = from.toStdString();
    down.type = kPrivate;
    down.className = className;
    down.content = content;
    {
        std::lock_guard lock(mutex_);
        down.dataTime = nextTime();
        down.msgId = uidPrefix_ + std::to_string(nextUid_++);
    }
    // Called after the lock is released: `deliver` goes through `keep` and `relay`, which lock the
    // same mutex again.
    deliver({to.toStdString()}, down);
}

void MessagingRelay::addGroup(const QString& groupId, const QString& name, const QStringList& members, int type)
{
    std::lock_guard lock(mutex_);
    // Seeding an id that already exists replaces its name, type and members; its creator stays as
    // it was.
    Channel& c = channels_[groupId.toStdString()];
    c.name = name.toStdString();
    c.type = type;
    c.members.clear();
    for (const QString& m : members)
        c.members.push_back(m.toStdString());
}

QStringList MessagingRelay::membersOf(const QString& id) const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    auto it = channels_.find(id.toStdString());
    if (it != channels_.end())
        for (const auto& m : it->second.members)
            out << QString::fromStdString(m);
    return out;
}

// Strictly increasing message times: two calls within millisecond 1000 give 1000 and 1001, so
// every message has its own time even when the clock stalls or steps back.
int64_t MessagingRelay::nextTime()
{
    lastTime_ = std::max<int64_t>(QDateTime::currentMSecsSinceEpoch(), lastTime_ + 1);
    return lastTime_;
}

void MessagingRelay::deliver(const std::vector<std::string>& to, const fakemsg::DownMessage& down)
{
    // Kept before it is relayed: a PUBACK can come back at once, and `onAck` must find the message
    // in `kept_` to drop it and report it delivered.
    for (const std::string& user : to) {
        keep(QString::fromStdString(user), down);
        relay(user, down);
    }
}

bool MessagingRelay::relay(const std::string& user, const fakemsg::DownMessage& down)
{
    int connection = 0;
    uint16_t packetId = 0;
    {
        std::lock_guard lock(mutex_);
        auto c = connectionOfUser_.find(user);
        // Offline: nothing is sent and the message waits in `kept_` for a "pullMsg".
        if (c == connectionOfUser_.end())
            return false;
        connection = c->second;
        packetId = nextPacketId_++;
        // Recorded before it is sent: the PUBACK may come at once.
        inFlight_[{connection, packetId}] = {user, down.msgId};
    }
    // QoS 1 so the client answers with a PUBACK carrying `packetId`; the time goes out in whole
    // seconds.
    const bool sent = server_->SendPublishTo(connection, "s_msg", "", packetId, fakemsg::EncodeDownStream(down), 1,
                                             uint32_t(down.dataTime / 1000));
    // A failed send drops only the in-flight record; the message stays kept for a later sync.
    if (!sent) {
        std::lock_guard lock(mutex_);
        inFlight_.erase({connection, packetId});
    }
    return sent;
}

void MessagingRelay::onAck(int connection, uint16_t packetId)
{
    std::string user, msgId;
    {
        std::lock_guard lock(mutex_);
        auto it = inFlight_.find({connection, packetId});
        if (it == inFlight_.end())
            return;
        // The (user, unique id) recorded by `relay` for this connection and packet id.
        std::tie(user, msgId) = it->second;
        inFlight_.erase(it);
        auto kept = kept_.find(user);
        // Reported only when a kept message was actually removed, so a message that a "pullMsg"
        // already dropped, and reported, is not reported twice.
        if (kept == kept_.end() ||
            !std::erase_if(kept->second, [&msgId](const fakemsg::DownMessage& m) { return m.msgId == msgId; }))
            return;
    }
    // Called after the lock is released, as `setDelivered`'s contract promises.
    if (delivered_)
        delivered_(QString::fromStdString(user), msgId);
}

void MessagingRelay::discussionNotice(const std::string& discussionId, const std::vector<std::string>& to, int type,
                                      const std::string& operatorId, const std::string& extension)
{
    fakemsg::DownMessage down;
    down.from = operatorId;
    // Discussion type, with `groupId` naming the discussion the notice belongs to.
    down.type = 2;
    down.groupId = discussionId;
    down.className = "ZV:DizNtf";
    // Notice body, e.g. type 1, operator "u1", extension "u2,u3" gives
    // {"type":1,"operator":"u1","extension":"u2,u3"}.
    down.content = "{\"type\":" + std::to_string(type) + ",\"operator\":" + jsonText(operatorId) +
                   ",\"extension\":" + jsonText(extension) + "}";
    {
        std::lock_guard lock(mutex_);
        down.dataTime = nextTime();
        down.msgId = uidPrefix_ + std::to_string(nextUid_++);
    }
    // Notices are kept and relayed like any other message, one copy per listed member.
    deliver(to, down);
}

std::optional<fakemsg::Reply> MessagingRelay::onChannelQuery(const std::string& sender,
                                                             const fakemsg::ClientPacket& packet)
{
    const std::string& topic = packet.topic;
    static const std::set<std::string> known = {"crDiz",   "pGrps",   "uGcmpr",  "joinGrp", "exitGrp", "dizInf",
                                                "invtDiz", "quitDiz", "evctDiz", "rename",  "pdOpen"};
    // `onPacket`'s responder turns this into a default `Reply`.
    if (!known.count(topic))
        return std::nullopt;  // the scripted default: acknowledged with 0
    fakemsg::RequestFields request;
    fakemsg::DecodeRequest(topic, packet.payload, request);
    fakemsg::Reply reply;
    // A `unique_lock` so each branch can release it before logging or sending notices, which take
    // the lock again.
    std::unique_lock lock(mutex_);
    if (topic == "crDiz") {
        // Ids count up within a run: "diz-1", "diz-2" and so on.
        const std::string id = "diz-" + std::to_string(nextDiscussion_++);
        Channel& c = channels_[id];
        // The discussion's name comes from the request's `startTime` field, as `rename` reads it
        // too.
        c.name = request.startTime;
        c.creator = sender;
        // The creator starts as its only member; others join by "invtDiz".
        c.members = {sender};
        c.type = 2;
        reply.payload = fakemsg::EncodeStartTime(id);
        lock.unlock();
        log_(QStringLiteral("messaging: discussion %1 made by %2")
                 .arg(QString::fromStdString(id), QString::fromStdString(sender)));
        return reply;
    }
    // Answered with an empty reply and no change to any channel.
    if (topic == "pGrps" || topic == "uGcmpr")
        return reply;
    // Looked up before "joinGrp", whose `operator[]` may insert; `it` is not used on that branch.
    auto it = channels_.find(packet.targetId);
    if (topic == "joinGrp") {
        // No membership check: joining creates the group when it is unknown and turns an existing
        // channel into type 3.
        Channel& c = channels_[packet.targetId];
        c.type = 3;
        // Only an unnamed group takes the name in the request's first group entry.
        if (!request.groups.empty() && c.name.empty())
            c.name = request.groups.front().second;
        // Joining twice leaves a single entry.
        if (std::find(c.members.begin(), c.members.end(), sender) == c.members.end())
            c.members.push_back(sender);
        return reply;
    }
    const bool member = it != channels_.end() && std::find(it->second.members.begin(), it->second.members.end(),
                                                           sender) != it->second.members.end();
    // Every query below needs the sender to be a member of an existing channel.
    if (!member) {
        reply.status = 30001;  // not a member of it
        return reply;
    }
    Channel& c = it->second;
    if (topic == "exitGrp") {
        // Leaving a group sends no notice.
        c.members.erase(std::remove(c.members.begin(), c.members.end(), sender), c.members.end());
        return reply;
    }
    if (topic == "dizInf") {
        fakemsg::ChannelInfo info;
        info.members = c.members;
        info.id = it->first;
        info.name = c.name;
        info.type = c.type;
        info.admin = c.creator;
        reply.payload = fakemsg::EncodeChannelInfo(info);
        return reply;
    }
    // Copied while the sender and any removed member are still listed; the branches below decide
    // whether to refresh it.
    std::vector<std::string> to = c.members;
    const std::string id = it->first;
    if (topic == "invtDiz") {
        std::vector<std::string> added;
        // Empty ids and current members are skipped, so inviting "u2" twice adds and announces it
        // once.
        for (const std::string& u : request.users)
            if (!u.empty() && std::find(c.members.begin(), c.members.end(), u) == c.members.end()) {
                c.members.push_back(u);
                added.push_back(u);
            }
        // Refreshed so the invited users hear their own invitation.
        to = c.members;
        lock.unlock();
        // No notice when no one was added.
        if (!added.empty())
            discussionNotice(id, to, 1, sender, joined(added));
        return reply;
    }
    if (topic == "quitDiz") {
        c.members.erase(std::remove(c.members.begin(), c.members.end(), sender), c.members.end());
        to = c.members;
        lock.unlock();
        // Only the members who remain hear that the sender left.
        discussionNotice(id, to, 2, sender, "");
        return reply;
    }
    if (topic == "evctDiz") {
        // The removed user's id travels in `startTime`.
        const std::string who = request.startTime;
        c.members.erase(std::remove(c.members.begin(), c.members.end(), who), c.members.end());
        lock.unlock();
        // `to` was taken before the removal, so the removed user hears notice type 4 too.
        discussionNotice(id, to, 4, sender, who);
        return reply;
    }
    if (topic == "rename") {
        c.name = request.startTime;
        lock.unlock();
        // Notice type 3 carries the new name as its extension.
        discussionNotice(id, to, 3, sender, request.startTime);
        return reply;
    }
    return reply;  // "pdOpen" and the like: acknowledged
}

int MessagingRelay::keptCount(const QString& userId) const
{
    std::lock_guard lock(mutex_);
    auto it = kept_.find(userId.toStdString());
    return it == kept_.end() ? 0 : int(it->second.size());
}

bool MessagingRelay::isOnline(const QString& userId) const
{
    std::lock_guard lock(mutex_);
    return connectionOfUser_.count(userId.toStdString()) > 0;
}

int MessagingRelay::openConnectionCount(const QString& userId) const
{
    std::lock_guard lock(mutex_);
    auto it = openConnections_.find(userId.toStdString());
    return it == openConnections_.end() ? 0 : int(it->second.size());
}

std::optional<std::pair<uint16_t, std::string>> MessagingRelay::onConnect(int connection,
                                                                          const fakemsg::ConnectInfo& info)
{
    // The token comes in the CONNECT's password; without a `tokenCheck_` every connection is
    // refused.
    const auto user =
        tokenCheck_ ? tokenCheck_(QString::fromStdString(info.password.value_or(std::string()))) : std::nullopt;
    if (!user) {
        log_(QStringLiteral("messaging: connection %1 refused: token not issued here").arg(connection));
        // CONNACK 4 and no user id; no connection map changes.
        return std::make_pair(uint16_t(4), std::string());
    }
    const std::string id = user->toStdString();
    int64_t newest = 0;
    uint16_t packetId = 0;
    {
        std::lock_guard lock(mutex_);
        userOfConnection_[connection] = id;
        // The newest connection speaks for the user from now on; earlier ones stay listed in
        // `openConnections_` until they close.
        connectionOfUser_[id] = connection;
        openConnections_[id].push_back(connection);
        auto it = kept_.find(id);
        if (it != kept_.end() && !it->second.empty())
            newest = it->second.back().dataTime;
        // Taken under the lock so the notifier's packet id cannot clash with another send's.
        packetId = nextPacketId_++;
    }
    log_(QStringLiteral("messaging: user %1 connected").arg(*user));
    if (newest != 0) {
        // Behind the CONNACK: the client pulls what waits for it.
        std::lock_guard lock(mutex_);
        // Once the destructor set `stopping_`, no thread starts, since it could outlive `server_`.
        if (!stopping_)
            notifiers_.emplace_back([this, connection, newest, packetId] {
                // The short wait keeps the "s_ntf" behind the CONNACK this call's answer produces.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                server_->SendPublishTo(connection, "s_ntf", "", packetId, fakemsg::EncodeNotify(1, newest), 0);
            });
    }
    return std::make_pair(uint16_t(0), id);
}

void MessagingRelay::onClose(int connection)
{
    std::lock_guard lock(mutex_);
    // What it was sent and did not acknowledge stays kept.
    std::erase_if(inFlight_, [connection](const auto& entry) { return entry.first.first == connection; });
    auto it = userOfConnection_.find(connection);
    if (it == userOfConnection_.end())
        return;
    // The user's list, oldest first: with connections 5 then 7 open, 7 closing first hands the
    // user back to 5; 5 closing while 7 is latest only removes 5.
    std::vector<int>& open = openConnections_[it->second];
    open.erase(std::remove(open.begin(), open.end(), connection), open.end());
    // A connection that closes after a later one came (a reconnect the client gave up
    // on, handled late) hands the user back to the newest one still open.
    auto c = connectionOfUser_.find(it->second);
    if (c != connectionOfUser_.end() && c->second == connection) {
        if (open.empty())
            connectionOfUser_.erase(c);
        else
            c->second = open.back();
    }
    if (open.empty())
        openConnections_.erase(it->second);
    userOfConnection_.erase(it);
}

std::optional<fakemsg::Reply> MessagingRelay::onPacket(const fakemsg::ClientPacket& packet)
{
    std::string sender;
    {
        std::lock_guard lock(mutex_);
        // Packets of a connection whose CONNECT was refused find no user here.
        auto it = userOfConnection_.find(packet.connection);
        if (it != userOfConnection_.end())
            sender = it->second;
    }
    if (sender.empty()) {
        fakemsg::Reply refused;
        refused.status = 30001;  // not signed in on this connection
        return refused;
    }
    // Taken once and used for the private-message time and the "upUExt" token.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();

    if (packet.type == fakemsg::kQuery && packet.topic == "pullMsg") {
        fakemsg::SyncRequestFields request;
        fakemsg::DecodeSyncRequest(packet.payload, request);
        std::vector<fakemsg::DownMessage> page;
        std::vector<std::string> reached;
        int64_t newest = 0;
        uint16_t notifyId = 0;
        {
            std::lock_guard lock(mutex_);
            // A request carries the client's stored sync time: what is not newer has
            // reached it. The rest stays kept until a request asks from past it.
            std::vector<fakemsg::DownMessage>& kept = kept_[sender];
            // Everything at or before the client's sync time is dropped and its id gathered for
            // `delivered_` once the lock is released.
            std::erase_if(kept, [&request, &reached](const fakemsg::DownMessage& m) {
                if (m.dataTime > request.syncTime)
                    return false;
                reached.push_back(m.msgId);
                return true;
            });
            // Example of the cut below: if indices 198 to 201 share one time, `take` starts at
            // 200, `start` walks back to 198, and the page ends at index 197. If all 250 kept
            // messages share one time, `start` reaches 0 and `take` grows to 250.
            size_t take = std::min(kept.size(), kSyncPageSize);
            // The next request drops everything up to the page's last time: a page
            // never ends inside one time's messages.
            const auto sameTime = [&kept](size_t i) { return kept[i].dataTime == kept[i - 1].dataTime; };
            if (take < kept.size() && sameTime(take)) {
                size_t start = take;  // the first message of the time the page would cut
                while (start > 0 && sameTime(start))
                    --start;
                if (start > 0)
                    take = start;
                else  // one time fills the page: all of it
                    while (take < kept.size() && sameTime(take))
                        ++take;
            }
            page.assign(kept.begin(), kept.begin() + long(take));
            if (take < kept.size()) {
                // A page shorter than what is kept: the notice carries the newest kept time so the
                // client knows more waits.
                newest = kept.back().dataTime;
                notifyId = nextPacketId_++;
            }
        }
        // More is waiting: told before the answer, so the client asks again once it
        // stored this page.
        if (newest != 0)
            server_->SendPublishTo(packet.connection, "s_ntf", "", notifyId, fakemsg::EncodeNotify(1, newest), 0);
        // Told once the app has them, not as they go out: an answer lost on its way
        // leaves them waiting.
        if (delivered_)
            for (const std::string& id : reached)
                delivered_(QString::fromStdString(sender), id);
        fakemsg::Reply reply;
        // The answer's sync time is the page's last time, or the request's own when there is
        // nothing to send, so the client's next request picks up right after this page.
        reply.payload = fakemsg::EncodeHistoryAnswer(page.empty() ? request.syncTime : page.back().dataTime, page);
        return reply;
    }

    if (packet.type == fakemsg::kQuery && packet.topic == "userInf") {
        const QString id = QString::fromStdString(packet.targetId);
        // Without a lookup every user is unknown and answered with status 1.
        const auto user = userLookup_ ? userLookup_(id) : std::nullopt;
        fakemsg::Reply reply;
        if (!user) {
            reply.status = 1;  // no such user
            return reply;
        }
        reply.payload = fakemsg::EncodeUserInfo(packet.targetId, user->first.toStdString(), user->second.toStdString());
        log_(QStringLiteral("messaging: user info of %1 for %2").arg(id, QString::fromStdString(sender)));
        return reply;
    }

    if (packet.type == fakemsg::kQuery && packet.topic == "upUExt") {
        // A public-service page's upload of the user's details: its answer is the page's token.
        fakemsg::Reply reply;
        // The token is built from the sender and the current millisecond, e.g.
        // "ps-token-u1-1234567".
        reply.payload = fakemsg::EncodeStartTime("ps-token-" + sender + "-" + std::to_string(now));
        log_(QStringLiteral("messaging: public service details of %1 answered with a token")
                 .arg(QString::fromStdString(sender)));
        return reply;
    }
    if (packet.type == fakemsg::kQuery && packet.topic == "qnTkn") {
        fakemsg::Reply reply;
        const auto token = uploadTokens_ ? uploadTokens_(QString::fromStdString(sender)) : std::nullopt;
        if (!token) {
            reply.status = 1;
            return reply;
        }
        // The expiry is handed over in milliseconds and answered in seconds: 90000 becomes 90.
        reply.payload = fakemsg::EncodeToken(token->second / 1000, token->first.toStdString());
        return reply;
    }
    if (packet.type == fakemsg::kQuery && packet.topic == "qnUrl") {
        // The uploaded name (one safe path component) under the upload host.
        fakemsg::UpStreamFields asked;
        fakemsg::Reply reply;
        // The name comes from the up-stream `className` field; a payload that does not decode
        // leaves it empty.
        const QString name =
            fakemsg::DecodeUpStream(packet.payload, asked) ? QString::fromStdString(asked.className) : QString();
        // Empty names, names with "/" and names starting with "." are refused with 30003; "a.png"
        // gets `uploadBase_` followed by "a.png".
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
            reply.status = 30003;
            return reply;
        }
        reply.payload = fakemsg::EncodeStartTime((uploadBase_ + name).toStdString());
        log_(QStringLiteral("messaging: download address of %1 for %2").arg(name, QString::fromStdString(sender)));
        return reply;
    }
    // Every other query goes to `onChannelQuery`.
    if (packet.type == fakemsg::kQuery)
        return onChannelQuery(sender, packet);

    if (packet.type == fakemsg::kPublish && isChannelMessageTopic(packet.topic)) {
        fakemsg::UpStreamFields up;
        if (!fakemsg::DecodeUpStream(packet.payload, up) || packet.targetId.empty()) {
            fakemsg::Reply bad;
            bad.status = 30003;
            return bad;
        }
        std::vector<std::string> others;
        fakemsg::DownMessage down;
        {
            std::lock_guard lock(mutex_);
            auto it = channels_.find(packet.targetId);
            if (it == channels_.end() ||
                std::find(it->second.members.begin(), it->second.members.end(), sender) == it->second.members.end()) {
                fakemsg::Reply refused;
                refused.status = 30001;
                return refused;
            }
            // The sender gets no copy of its own message.
            for (const auto& m : it->second.members)
                if (m != sender)
                    others.push_back(m);
            // A discussion's message carries type 2, a group's 3.
            down.type = it->second.type;
            down.dataTime = nextTime();
            down.msgId = uidPrefix_ + std::to_string(nextUid_++);
        }
        down.from = sender;
        down.groupId = packet.targetId;
        down.className = up.className;
        down.content = up.content;
        // Outside the lock: `deliver` locks through `keep` and `relay`.
        deliver(others, down);
        log_(QStringLiteral("messaging: %1 from %2 to %3 members of %4")
                 .arg(QString::fromStdString(up.className), QString::fromStdString(sender))
                 .arg(others.size())
                 .arg(QString::fromStdString(packet.targetId)));
        fakemsg::Reply ack;
        // Only a QoS 1 (or higher) publish expects an answer.
        ack.answer = packet.qos > 0;
        // The acknowledgement repeats the message's time split into seconds and milliseconds, plus
        // its unique id.
        ack.time = uint32_t(down.dataTime / 1000);
        ack.milliseconds = uint16_t(down.dataTime % 1000);
        ack.uid = down.msgId;
        return ack;
    }

    const bool status = packet.topic == "ppMsgS";
    // Any other publish, and any other packet type, gets the default reply.
    if (packet.type != fakemsg::kPublish || (!status && !isPrivateMessageTopic(packet.topic)))
        return std::nullopt;  // the scripted default: acknowledged with 0

    fakemsg::UpStreamFields up;
    if (!fakemsg::DecodeUpStream(packet.payload, up) || packet.targetId.empty()) {
        fakemsg::Reply bad;
        bad.status = 30003;
        return bad;
    }
    fakemsg::DownMessage down;
    down.from = sender;
    down.type = kPrivate;
    down.className = up.className;
    down.content = up.content;
    int connection = 0;
    std::string uid;
    uint16_t packetId = 0;
    {
        std::lock_guard lock(mutex_);
        // The same step as `nextTime`, with the time read at the top of this call.
        lastTime_ = std::max(now, lastTime_ + 1);
        down.dataTime = lastTime_;
        uid = uidPrefix_ + std::to_string(nextUid_++);
        down.msgId = uid;
        packetId = nextPacketId_++;
        auto c = connectionOfUser_.find(packet.targetId);
        // `connection` stays 0 when the peer has no connection, and a status message then goes
        // nowhere.
        if (c != connectionOfUser_.end())
            connection = c->second;
    }
    bool relayed = false;
    // Status messages go out at QoS 0 with no in-flight record and are never kept.
    if (status) {
        relayed = connection != 0 &&
                  server_->SendPublishTo(connection, "s_msg", "", packetId, fakemsg::EncodeDownStream(down), 0,
                                         uint32_t(down.dataTime / 1000));
    } else {
        // Kept before relaying, for the same reason as in `deliver`.
        keep(QString::fromStdString(packet.targetId), down);
        relayed = relay(packet.targetId, down);
    }
    log_(QStringLiteral("messaging: %1 from %2 to %3 %4")
             .arg(QString::fromStdString(up.className), QString::fromStdString(sender),
                  QString::fromStdString(packet.targetId),
                  relayed  ? QStringLiteral("relayed")
                  : status ? QStringLiteral("dropped")
                           : QStringLiteral("kept")));
    fakemsg::Reply ack;
    ack.answer = packet.qos > 0;
    ack.time = uint32_t(down.dataTime / 1000);
    ack.milliseconds = uint16_t(down.dataTime % 1000);
    ack.uid = uid;
    return ack;
}

}  // namespace sandbox
