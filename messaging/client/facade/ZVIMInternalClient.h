#pragma once
// The facade's inner side for the bridges: received read receipts kept per conversation
// and announced once per batch ("kZVLibDispatchReadReceiptNotification" on the default
// centre, from the read-receipt queue), menu items, and forwards to the facade. One per
// facade; sharedZVIMInternalClient() is the one of the process's facade.

#include "messaging/client/facade/ZVMessageServices.h"
#include "platform/foundation/SerialQueue.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ZVIMClient;
class ZVMessage;
class ZVMessageContent;
class ZVPublicServiceMenuItem;
class ZVDetailUserInfo;

// What the host app tells public-service pages about its user.
class ZVPublicServiceDataSource {
public:
    virtual ~ZVPublicServiceDataSource() = default;
    // The current user's details; null when they are not available.
    virtual void
    getCurrentUserDetailInfoWithCompletion(std::function<void(std::shared_ptr<ZVDetailUserInfo>)> done) = 0;
    // Optional question: false here means the source does not ask, and no consent is sought.
    virtual bool answersAuthorizationQuestion() const { return false; }
    // True to the completion when the user must be asked first.
    virtual void isNeedAuthorizationForPublicServiceType(unsigned type, const QString& id, const QString& name,
                                                         std::function<void(bool)> done)
    {
        (void)type, (void)id, (void)name;
        done(true);
    }
};

class ZVIMInternalClient final : public ZVReadReceiptReceiver {
public:
    static const QString& readReceiptNotification();  // "kZVLibDispatchReadReceiptNotification"

    static ZVIMInternalClient& sharedZVIMInternalClient();
    explicit ZVIMInternalClient(std::weak_ptr<ZVIMClient> client) : client_(std::move(client)) { }

    // Keeps the newest receipt of its conversation (on the read-receipt queue).
    void setConversationHasRead(const std::shared_ptr<ZVMessage>& receipt) override;
    // Posts one notification per kept conversation, then forgets them.
    void sendHadReadNotification() override;
    // Waits until the queued receipt work ran (tests).
    void flush()
    {
        queue_.sync([] {});
    }

    // Items in order; a group (type 0) holds its "children".
    static QList<std::shared_ptr<ZVPublicServiceMenuItem>> generatePublicServiceMenuItems(const QVariantList& items);

    std::shared_ptr<ZVIMClient> client() const { return client_.lock(); }

    // Forwards to the facade (nothing once it is gone).
    void startRetry();
    void stopRetry();
    void clearConnectTimer();
    void clearCurrentToken();
    std::optional<QString> getUserIdByCurrentToken();
    void setCurrentUserId(const QString& userId);
    void receiveFakeMessage(const std::shared_ptr<ZVMessage>& message);
    void setVoIPDeviceToken(const QString& token);
    void uploadVoIPDeviceToken(std::function<void(int status)> success, std::function<void(int)> error);
    // The facade's send with callbacks that take the message (none once it is gone).
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData,
                                           std::function<void(const std::shared_ptr<ZVMessage>&)> success,
                                           std::function<void(int code, const std::shared_ptr<ZVMessage>&)> error);
    std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                     std::shared_ptr<ZVMessageContent> content);
    std::shared_ptr<ZVMessage> insertIncomingMessage(int type, const QString& targetId, const QString& senderUserId,
                                                     int receivedStatus, std::shared_ptr<ZVMessageContent> content);
    qint64 getDeltaTime();
    void getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& channelExtra,
                                 std::function<void(const QString&)> success, std::function<void(int code)> error);
    void uploadUserInfoWithName(const QString& name, const QString& data, std::function<void(const QString&)> success,
                                std::function<void(int code, const QString& text)> error);

    // The app's source of public-service data for the web handlers; none by default.
    std::shared_ptr<ZVPublicServiceDataSource> publicServiceDataSource() const { return publicServiceDataSource_; }
    void setPublicServiceDataSource(std::shared_ptr<ZVPublicServiceDataSource> source)
    {
        publicServiceDataSource_ = std::move(source);
    }

private:
    std::weak_ptr<ZVIMClient> client_;
    std::shared_ptr<ZVPublicServiceDataSource> publicServiceDataSource_;
    std::map<QString, std::shared_ptr<ZVMessage>> hasReadNotificationDic_;  // on the queue only
    pf::SerialQueue queue_{"com.zuvonet.readreceiptQueue"};
};
