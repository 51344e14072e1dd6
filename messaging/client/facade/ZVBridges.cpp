#include "messaging/client/facade/ZVBridges.h"

#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/facade/ZVReceiveService.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"

namespace {

// A received record whose body is not UTF-8, without a content (as a read from the
// store gives it).
std::shared_ptr<ZVMessage> withoutContent(const Zuvonet::MessageRecord& record)
{
    Zuvonet::MessageRecord bare = record;
    bare.content.clear();
    auto message = ZVMessage::fromRecord(bare, ZVMessageMapper::sharedMapper());
    if (message)
        message->content.reset();
    return message;
}

}  // namespace

void ZVReceiveMessageListener::setReceiveService(std::weak_ptr<ZVReceiveService> service)
{
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
}

std::shared_ptr<ZVReceiveService> ZVReceiveMessageListener::service() const
{
    std::lock_guard lock(mutex_);
    return service_.lock();
}

void ZVReceiveMessageListener::setReceiveHook(std::weak_ptr<ZVRealTimeLocationReceiveMessageDelegate> hook)
{
    if (auto receiver = service())
        receiver->setReceiveHook(std::move(hook));
}

std::shared_ptr<ZVRealTimeLocationReceiveMessageDelegate> ZVReceiveMessageListener::receiveHook() const
{
    auto receiver = service();
    return receiver ? receiver->receiveHook() : nullptr;
}

std::shared_ptr<ZVMessage> ZVReceiveMessageListener::messageFromRecord(const Zuvonet::MessageRecord& record)
{
    auto message = ZVMessage::fromRecord(record, ZVMessageMapper::sharedMapper());
    if (!message)
        return nullptr;
    const bool nameIsText = zvUtf8Text(record.objectName).has_value();
    if (!nameIsText)
        message->objectName.reset();
    if (record.objectName.empty() || !nameIsText) {
        // No kind: a plain content that keeps the body.
        message->content = std::make_shared<ZVMessageContent>();
        message->content->decodeWithData(QByteArray::fromStdString(record.content));
    }
    if (message->content && (message->content->flag() & ZVMessageContent::kStatus))
        message->messageUId.reset();
    return message;
}

void ZVReceiveMessageListener::OnReceived(const Zuvonet::MessageRecord& record, int32_t left, bool offline, bool)
{
    auto receiver = service();
    if (!receiver)
        return;
    {
        std::lock_guard lock(inbox_->mutex);
        // Made into a message on the receive queue: the network thread stores the next
        // page meanwhile.
        inbox_->waiting.push_back({record, int(left), offline});
        // The core hands a page over in one go, its last record with nothing left:
        // the queue is woken once a page, not once a message.
        if (left > 0 || inbox_->taskQueued)
            return;
        inbox_->taskQueued = true;
    }
    std::weak_ptr<ZVReceiveService> weak = receiver;
    receiver->queue().async([weak, inbox = inbox_] {
        std::vector<Received> taken;
        {
            std::lock_guard lock(inbox->mutex);
            taken.swap(inbox->waiting);
            inbox->taskQueued = false;
        }
        auto s = weak.lock();
        for (size_t i = 0; s && i < taken.size(); ++i) {
            // The core has stored the message and counts it unread even when its body
            // cannot be read, so the app is told of it all the same.
            auto message = messageFromRecord(taken[i].record);
            if (!message)
                message = withoutContent(taken[i].record);
            if (message)
                s->run(message, taken[i].left, taken[i].offline);
        }
    });
}

void ZVReceiveMessageListener::DeliverLocalMessage(std::shared_ptr<ZVMessage> message, bool save)
{
    if (auto receiver = service())
        receiver->deliverLocal(std::move(message), save);
}

void ZVConnectionStatusChangeListener::OnException(int32_t code, const std::string&)
{
    if (report_)
        report_(int(code));
}

void ZVConnectAckListener::OnConnectAck(int32_t code, const std::string& userId)
{
    if (report_)
        report_(int(code), QString::fromStdString(userId));
}
