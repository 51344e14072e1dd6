#include "tools/sandbox/MessagingRelay.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace sandbox {

namespace {

constexpr int32_t kPrivate = 1;

bool isPrivateMessageTopic(const std::string& topic) { return topic == "ppMsgP" || topic == "ppMsgN"; }

} // namespace

MessagingRelay::MessagingRelay(TokenCheck tokenCheck, std::function<void(const QString&)> log)
    : tokenCheck_(std::move(tokenCheck)), log_(std::move(log))
{
    server_.SetConnectHandler([this](int c, const fakemsg::ConnectInfo& info) { return onConnect(c, info); });
    server_.SetCloseHandler([this](int c) { onClose(c); });
    server_.SetResponder([this](const fakemsg::ClientPacket& p) { return onPacket(p); });
}

MessagingRelay::~MessagingRelay()
{
    server_.SetConnectHandler(nullptr);
    server_.SetCloseHandler(nullptr);
    server_.SetResponder(nullptr);
    std::vector<std::thread> notifiers;
    {
        std::lock_guard lock(mutex_);
        notifiers.swap(notifiers_);
    }
    for (auto& t : notifiers)
        t.join();
}

int MessagingRelay::port() const { return server_.port(); }

void MessagingRelay::setUserLookup(UserLookup lookup) { userLookup_ = std::move(lookup); }

void MessagingRelay::keep(const QString& to, const fakemsg::DownMessage& message)
{
    std::lock_guard lock(mutex_);
    auto& list = kept_[to.toStdString()];
    list.push_back(message);
    std::stable_sort(list.begin(), list.end(),
                     [](const fakemsg::DownMessage& a, const fakemsg::DownMessage& b) { return a.dataTime < b.dataTime; });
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

std::optional<std::pair<uint16_t, std::string>> MessagingRelay::onConnect(int connection,
                                                                          const fakemsg::ConnectInfo& info)
{
    const auto user = tokenCheck_ ? tokenCheck_(QString::fromStdString(info.password.value_or(std::string())))
                                  : std::nullopt;
    if (!user) {
        log_(QStringLiteral("messaging: connection %1 refused: token not issued here").arg(connection));
        return std::make_pair(uint16_t(4), std::string());
    }
    const std::string id = user->toStdString();
    int64_t newest = 0;
    uint16_t packetId = 0;
    {
        std::lock_guard lock(mutex_);
        userOfConnection_[connection] = id;
        connectionOfUser_[id] = connection;
        auto it = kept_.find(id);
        if (it != kept_.end() && !it->second.empty())
            newest = it->second.back().dataTime;
        packetId = nextPacketId_++;
    }
    log_(QStringLiteral("messaging: user %1 connected").arg(*user));
    if (newest != 0) {
        // Behind the CONNACK: the client pulls what waits for it.
        std::lock_guard lock(mutex_);
        notifiers_.emplace_back([this, connection, newest, packetId] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            server_.SendPublishTo(connection, "s_ntf", "", packetId, fakemsg::EncodeNotify(1, newest), 0);
        });
    }
    return std::make_pair(uint16_t(0), id);
}

void MessagingRelay::onClose(int connection)
{
    std::lock_guard lock(mutex_);
    auto it = userOfConnection_.find(connection);
    if (it == userOfConnection_.end())
        return;
    auto c = connectionOfUser_.find(it->second);
    if (c != connectionOfUser_.end() && c->second == connection)
        connectionOfUser_.erase(c);
    userOfConnection_.erase(it);
}

std::optional<fakemsg::Reply> MessagingRelay::onPacket(const fakemsg::ClientPacket& packet)
{
    std::string sender;
    {
        std::lock_guard lock(mutex_);
        auto it = userOfConnection_.find(packet.connection);
        if (it != userOfConnection_.end())
            sender = it->second;
    }
    if (sender.empty()) {
        fakemsg::Reply refused;
        refused.status = 30001;  // not signed in on this connection
        return refused;
    }
    const int64_t now = QDateTime::currentMSecsSinceEpoch();

    if (packet.type == fakemsg::kQuery && packet.topic == "pullMsg") {
        fakemsg::SyncRequestFields request;
        fakemsg::DecodeSyncRequest(packet.payload, request);
        std::vector<fakemsg::DownMessage> page;
        {
            std::lock_guard lock(mutex_);
            for (const auto& m : kept_[sender])
                if (m.dataTime > request.syncTime)
                    page.push_back(m);
        }
        fakemsg::Reply reply;
        reply.payload = fakemsg::EncodeHistoryAnswer(page.empty() ? request.syncTime : page.back().dataTime, page);
        return reply;
    }

    if (packet.type == fakemsg::kQuery && packet.topic == "userInf") {
        const QString id = QString::fromStdString(packet.targetId);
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

    const bool status = packet.topic == "ppMsgS";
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
        lastTime_ = std::max(now, lastTime_ + 1);
        down.dataTime = lastTime_;
        uid = "sbx-" + std::to_string(nextUid_++);
        down.msgId = uid;
        packetId = nextPacketId_++;
        auto c = connectionOfUser_.find(packet.targetId);
        if (c != connectionOfUser_.end())
            connection = c->second;
    }
    const bool relayed =
        connection != 0 && server_.SendPublishTo(connection, "s_msg", "", packetId, fakemsg::EncodeDownStream(down),
                                                 status ? 0 : 1, uint32_t(down.dataTime / 1000));
    if (!status && !relayed)
        keep(QString::fromStdString(packet.targetId), down);
    log_(QStringLiteral("messaging: %1 from %2 to %3 %4")
             .arg(QString::fromStdString(up.className), QString::fromStdString(sender),
                  QString::fromStdString(packet.targetId),
                  relayed ? QStringLiteral("relayed") : status ? QStringLiteral("dropped") : QStringLiteral("kept")));
    fakemsg::Reply ack;
    ack.answer = packet.qos > 0;
    ack.time = uint32_t(down.dataTime / 1000);
    ack.milliseconds = uint16_t(down.dataTime % 1000);
    ack.uid = uid;
    return ack;
}

} // namespace sandbox
