#include "messaging/client/facade/ZVSendBridges.h"

#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"

namespace {

// Runs `fn` on the main queue, later also when already there: the core answers a send
// it cannot make inside the send call, on the caller's thread, and the caller's callback
// must not run before its send call has returned.
void onMain(std::function<void()> fn)
{
    pf::mainQueue().async(std::move(fn));
}

}  // namespace

void ZVSendMessageListener::OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime)
{
    onMain([client = client_, message = message_, success = success_, error = error_, object = object_, status,
            uid = QString::fromStdString(uid), sentTime] {
        auto c = client.lock();
        if (c)
            c->applyImageObject(*message, object);
        message->sentTime = sentTime;
        if (status == 0) {
            message->messageUId = uid;
            message->sentStatus = 30;
            invoke(success, message->messageId);
        } else {
            message->sentStatus = 20;
            invoke(error, int(status), message->messageId);
            if (c)
                c->sendFailed();
        }
        if (c)
            c->notifyWatchKitSendCompletion(message->messageId, status);
    });
    delete this;
}

void ZVSendMessageExListener::OnPublishAck(int32_t status, const std::string& uid, int64_t sentTime)
{
    onMain([client = client_, message = message_, success = success_, error = error_, status,
            uid = QString::fromStdString(uid), sentTime] {
        auto c = client.lock();
        if (status == 0) {
            message->messageUId = uid;
            message->sentTime = sentTime;
            message->sentStatus = 30;
            invoke(success, message);
        } else {
            message->sentStatus = 20;  // as the store has it
            invoke(error, int(status), message);
            if (c)
                c->sendFailed();
        }
        if (c)
            c->notifyWatchKitSendCompletion(message->messageId, status);
    });
    delete this;
}
