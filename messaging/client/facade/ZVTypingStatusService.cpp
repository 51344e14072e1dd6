#include "messaging/client/facade/ZVTypingStatusService.h"

#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

ZVTypingStatusService::ZVTypingStatusService(std::shared_ptr<pf::Clock> clock, pf::ExecutorPtr main,
                                             std::weak_ptr<ZVSendService> sending)
    : clock_(std::move(clock)),
      send_([main, sending](int type, const QString& target, std::shared_ptr<ZVMessageContent> content) {
          auto send = [sending, type, target, content] {
              if (auto s = sending.lock())
                  s->sendMessage(type, target, content, std::nullopt, std::nullopt, ZVSendService::SendSuccess(),
                                 ZVSendService::SendError());
          };
          pf::runOrPost(*main, std::move(send));
      })
{ }

ZVTypingStatusService::~ZVTypingStatusService()
{
    queue_.sync([this] {
        for (auto& [key, users] : received_)
            for (auto& [user, event] : users)
                if (event.endTimer)
                    event.endTimer->cancel();
    });
}

void ZVTypingStatusService::setCurrentUserId(const QString& userId)
{
    queue_.async([this, userId] { currentUserId_ = userId; });
}

QString ZVTypingStatusService::getConversationKey(int type, const QString& targetId)
{
    return QStringLiteral("%1;;;%2").arg(type).arg(targetId);
}

void ZVTypingStatusService::setDelegate(std::weak_ptr<ZVTypingStatusDelegate> delegate)
{
    queue_.async([this, delegate] { delegate_ = delegate; });
}

void ZVTypingStatusService::sendTypingStatus(int type, const QString& targetId, const QString& objectName)
{
    if (!isTypingStatusEnabled(type))
        return;
    ++sendsQueued_;
    queue_.async([this, type, targetId, objectName] {
        const QString key = getConversationKey(type, targetId);
        const long long now = clock_->nowMs();
        auto it = sent_.find(key);
        const bool send = it == sent_.end() || now - it->second > updateSeconds * 1000LL;
        if (send)
            sent_[key] = now;
        sentKept_ = sent_.size();
        --sendsQueued_;
        if (send && send_)
            send_(type, targetId, ZVTypingStatusMessage::messageWithType(objectName));
    });
}

void ZVTypingStatusService::updateForSendOutMessage(int type, const QString& targetId, const ZVMessageContent* content)
{
    if (!isTypingStatusEnabled(type) || !content || !(content->flag() & ZVMessageContent::kStored))
        return;
    if (sendsQueued_.load() == 0 && sentKept_.load() == 0)
        return;
    queue_.async([this, key = getConversationKey(type, targetId)] {
        sent_.erase(key);
        sentKept_ = sent_.size();
    });
}

void ZVTypingStatusService::insertOrUpdateTypingStatus(const std::shared_ptr<ZVMessage>& message)
{
    if (!message || !isTypingStatusEnabled(message->conversationType))
        return;
    std::weak_ptr<ZVTypingStatusService> weak = weak_from_this();
    ++statusesQueued_;
    queue_.async([this, weak, message] {
        const auto* status = dynamic_cast<const ZVTypingStatusMessage*>(message->content.get());
        const QString sender = message->senderUserId.value_or(QString());
        if (!status || sender == currentUserId_) {
            --statusesQueued_;
            return;
        }
        const int type = message->conversationType;
        const QString target = message->targetId.value_or(QString());
        auto& users = received_[getConversationKey(type, target)];
        auto it = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.first == sender; });
        const bool change = it == users.end();
        if (!change && it->second.endTimer)
            it->second.endTimer->cancel();
        Event event;
        event.objectName = status->typingContentType.value_or(QString());
        event.endTimer = clock_->schedule(pf::mainExecutor(), updateSeconds * 1000LL, 0, [weak, type, target, sender] {
            if (auto self = weak.lock())
                self->queue_.async([self, type, target, sender] { self->removeTypingStatus(type, target, sender); });
        });
        if (change)
            users.emplace_back(sender, std::move(event));
        else
            it->second = std::move(event);
        if (change)
            ++typingUsers_;
        --statusesQueued_;
        if (change)
            postTypingStatusChanged(type, target);
    });
}

void ZVTypingStatusService::updateForReceiveMessage(const std::shared_ptr<ZVMessage>& message)
{
    if (!message || !isTypingStatusEnabled(message->conversationType) || !message->content ||
        !(message->content->flag() & ZVMessageContent::kStored))
        return;
    if (statusesQueued_.load() == 0 && typingUsers_.load() == 0)
        return;
    queue_.async([this, type = message->conversationType, target = message->targetId.value_or(QString()),
                  sender = message->senderUserId.value_or(QString())] { removeTypingStatus(type, target, sender); });
}

void ZVTypingStatusService::removeTypingStatus(int type, const QString& targetId, const QString& userId)
{
    auto map = received_.find(getConversationKey(type, targetId));
    if (map == received_.end())
        return;
    auto& users = map->second;
    auto it = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.first == userId; });
    if (it == users.end())
        return;
    if (it->second.endTimer)
        it->second.endTimer->cancel();
    users.erase(it);
    --typingUsers_;
    postTypingStatusChanged(type, targetId);
}

void ZVTypingStatusService::postTypingStatusChanged(int type, const QString& targetId)
{
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    auto list = currentLocked(type, targetId);
    pf::mainQueue().async([delegate, type, targetId, list] { delegate->onTypingStatusChanged(type, targetId, list); });
}

std::optional<QList<ZVUserTypingStatus>> ZVTypingStatusService::currentLocked(int type, const QString& targetId) const
{
    if (!isTypingStatusEnabled(type))
        return std::nullopt;
    auto map = received_.find(getConversationKey(type, targetId));
    if (map == received_.end() || map->second.empty())
        return std::nullopt;
    QList<ZVUserTypingStatus> list;
    for (const auto& [user, event] : map->second)
        list.append(ZVUserTypingStatus(user, event.objectName));
    return list;
}

std::optional<QList<ZVUserTypingStatus>> ZVTypingStatusService::getCurrentTypingStatus(int type,
                                                                                       const QString& targetId)
{
    std::optional<QList<ZVUserTypingStatus>> list;
    queue_.sync([&] { list = currentLocked(type, targetId); });
    return list;
}

void ZVTypingStatusService::clear()
{
    queue_.async([this] {
        for (auto& [key, users] : received_)
            for (auto& [user, event] : users)
                if (event.endTimer)
                    event.endTimer->cancel();
        received_.clear();
        sent_.clear();
        typingUsers_ = 0;
        sentKept_ = 0;
    });
}
