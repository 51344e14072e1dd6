#pragma once
// The facade's inner side for the bridges: received read receipts kept per conversation
// and announced once per batch ("kZVLibDispatchReadReceiptNotification" on the default
// centre, from the read-receipt queue), menu items, and forwards to the facade. One per
// facade; sharedZVIMInternalClient() is the one of the process's facade.

#include <QList>
#include <QString>
#include <QVariantList>

#include <map>
#include <memory>

#include "platform/foundation/SerialQueue.h"

class ZVIMClient;
class ZVMessage;
class ZVPublicServiceMenuItem;

class ZVIMInternalClient {
public:
    static const QString& readReceiptNotification();  // "kZVLibDispatchReadReceiptNotification"

    static ZVIMInternalClient& sharedZVIMInternalClient();
    explicit ZVIMInternalClient(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

    // Keeps the newest receipt of its conversation (on the read-receipt queue).
    void setConversationHasRead(const std::shared_ptr<ZVMessage>& receipt);
    // Posts one notification per kept conversation, then forgets them.
    void sendHadReadNotification();
    // Waits until the queued receipt work ran (tests).
    void flush() { queue_.sync([] { }); }

    // Items in order; a group (type 0) holds its "children".
    static QList<std::shared_ptr<ZVPublicServiceMenuItem>> generatePublicServiceMenuItems(const QVariantList& items);

    std::shared_ptr<ZVIMClient> client() const { return client_.lock(); }

private:
    std::weak_ptr<ZVIMClient> client_;
    std::map<QString, std::shared_ptr<ZVMessage>> hasReadNotificationDic_;  // on the queue only
    pf::SerialQueue queue_{"com.zuvonet.readreceiptQueue"};
};
