#include "messaging/client/facade/ZVSendBridges.h"

#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/MainQueueOrder.h"

#include <mutex>
#include <vector>

namespace {

// Acknowledgements ride the main queue's next turn: one that comes in while the task
// of an earlier one waits, with nothing posted behind that task, joins it. A burst of
// them wakes the main thread once, and every task still runs in the order its thread
// posted it.
class AckTurns {
public:
    void add(std::function<void()> fn)
    {
        std::lock_guard lock(mutex_);
        if (open_ && pf::mainQueuePostedCount() == openNumber_) {
            open_->push_back(std::move(fn));
            return;
        }
        auto turn = std::make_shared<std::vector<std::function<void()>>>();
        turn->push_back(std::move(fn));
        open_ = turn;
        // The core answers a send it cannot make inside the send call, on the caller's
        // thread: posted all the same, the callback never runs before the call returns.
        openNumber_ = pf::postToMainQueue([this, turn] { run(turn); });
    }

private:
    void run(const std::shared_ptr<std::vector<std::function<void()>>>& turn)
    {
        {
            std::lock_guard lock(mutex_);
            if (open_ == turn)
                open_.reset();
        }
        for (auto& fn : *turn)
            fn();
    }

    std::mutex mutex_;
    std::shared_ptr<std::vector<std::function<void()>>> open_;
    unsigned long openNumber_ = 0;
};

void onMain(std::function<void()> fn)
{
    static auto* turns = new AckTurns;  // never destroyed: the core may answer during exit
    turns->add(std::move(fn));
}

void tellWatch(const ZVSendBridgeReach& reach, qint64 messageId, int status)
{
    if (auto watch = reach.state ? reach.state->watch() : nullptr)
        watch->notifyWatchKitSendMessageCompletion(messageId, status);
}

// What a send the store could not yet record as sent is told first.
constexpr int kStoreHeldStatus = 33002;

void tellFailed(const ZVSendBridgeReach& reach)
{
    if (reach.failed)
        reach.failed();
}

}  // namespace

Zuvonet::PublishAckListener* ZVSendBridges::idBridge(std::shared_ptr<ZVMessage> message, SendSuccess success,
                                                     SendError error, std::optional<QString> object)
{
    return new ZVSendMessageListener(reach_, std::move(message), std::move(success), std::move(error),
                                     std::move(object));
}

Zuvonet::PublishAckListener* ZVSendBridges::messageBridge(std::shared_ptr<ZVMessage> message, MessageSuccess success,
                                                          MessageError error)
{
    return new ZVSendMessageExListener(reach_, std::move(message), std::move(success), std::move(error));
}

void ZVSendMessageListener::OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime)
{
    if (held_ && status != 0) {
        delete this;  // told failed already
        return;
    }
    onMain([reach = std::move(reach_), message = std::move(message_), success = std::move(success_),
            error = std::move(error_), object = std::move(object_), status, uid = QString::fromStdString(uid),
            sentTime] {
        // A sent picture shows its local copy again (the server got the remote address).
        if (auto* image = dynamic_cast<ZVImageMessage*>(message->content.get()); image && object)
            image->setImageUrl(*object);
        message->sentTime = sentTime;
        if (status == 0) {
            message->messageUId = uid;
            message->sentStatus = ZVSentStatus::Sent;
            invoke(success, message->messageId);
        } else {
            message->sentStatus = ZVSentStatus::Failed;
            invoke(error, int(status), message->messageId);
            tellFailed(reach);
        }
        tellWatch(reach, message->messageId, status);
    });
    delete this;
}

bool ZVSendMessageListener::OnPublishAckHeld(const std::string&, int64_t sentTime)
{
    held_ = true;
    onMain([reach = reach_, message = message_, error = error_, object = object_, sentTime] {
        if (auto* image = dynamic_cast<ZVImageMessage*>(message->content.get()); image && object)
            image->setImageUrl(*object);
        message->sentTime = sentTime;
        message->sentStatus = ZVSentStatus::Failed;  // as the store has it for now
        invoke(error, kStoreHeldStatus, message->messageId);
        tellFailed(reach);
        tellWatch(reach, message->messageId, kStoreHeldStatus);
    });
    return true;
}

void ZVSendMessageExListener::OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime)
{
    if (held_ && status != 0) {
        delete this;  // told failed already
        return;
    }
    onMain([reach = std::move(reach_), message = std::move(message_), success = std::move(success_),
            error = std::move(error_), status, uid = QString::fromStdString(uid), sentTime] {
        if (status == 0) {
            message->messageUId = uid;
            message->sentTime = sentTime;
            message->sentStatus = ZVSentStatus::Sent;
            invoke(success, message);
        } else {
            message->sentStatus = ZVSentStatus::Failed;  // as the store has it
            invoke(error, int(status), message);
            tellFailed(reach);
        }
        tellWatch(reach, message->messageId, status);
    });
    delete this;
}

bool ZVSendMessageExListener::OnPublishAckHeld(const std::string&, int64_t)
{
    held_ = true;
    onMain([reach = reach_, message = message_, error = error_] {
        message->sentStatus = ZVSentStatus::Failed;  // as the store has it for now
        invoke(error, kStoreHeldStatus, message);
        tellFailed(reach);
        tellWatch(reach, message->messageId, kStoreHeldStatus);
    });
    return true;
}
