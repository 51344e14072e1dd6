#include "messaging/client/facade/ZVIMInternalClient.h"

#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/NotificationCenter.h"

#include <QJsonArray>

const QString& ZVIMInternalClient::readReceiptNotification()
{
    static const QString name = QStringLiteral("kZVLibDispatchReadReceiptNotification");
    return name;
}

ZVIMInternalClient& ZVIMInternalClient::sharedZVIMInternalClient()
{
    return ZVIMClient::sharedZVIMClient().internalClient();
}

void ZVIMInternalClient::setConversationHasRead(const std::shared_ptr<ZVMessage>& receipt)
{
    if (!receipt)
        return;
    queue_.async([this, receipt] {
        const QString key =
            QStringLiteral("kHasRead_%1_%2").arg(receipt->conversationType).arg(receipt->targetId.value_or(QString()));
        hasReadNotificationDic_[key] = receipt;
    });
}

void ZVIMInternalClient::sendHadReadNotification()
{
    queue_.async([this] {
        const auto kept = std::move(hasReadNotificationDic_);
        hasReadNotificationDic_.clear();
        for (const auto& [key, message] : kept) {
            const auto* content = dynamic_cast<const ZVReadReceiptMessage*>(message->content.get());
            const QVariantMap info{{"cType", message->conversationType},
                                   {"messageTime", content ? content->lastMessageSendTime : 0},
                                   {"tId", message->targetId.value_or(QString())},
                                   {"fId", message->senderUserId.value_or(QString())}};
            pf::NotificationCenter::defaultCenter().postNotificationName(readReceiptNotification(), {}, info);
        }
    });
}

QList<std::shared_ptr<ZVPublicServiceMenuItem>> ZVIMInternalClient::generatePublicServiceMenuItems(
    const QVariantList& items)
{
    return ZVPublicServiceMenuItem::menuItemsFromJsonArray(QJsonArray::fromVariantList(items));
}
