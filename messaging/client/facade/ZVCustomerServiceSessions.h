#pragma once
// The visitor's side of customer-service sessions, one per customer-service id: the
// hand-shake that opens one, the service's signals (answers, updates, end, a request
// for an evaluation), a human agent on request, evaluations and local notices.
//
// Sessions live on one executor (the facade's main queue): calls from elsewhere are
// posted there, and the receive chain hands each signal over to it. A session is made
// on the first start for an id and never removed; stopping only marks it.

#include "messaging/client/base/ZVText.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVMessageServices.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Executor.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ZVCSEvaluateMessage;
class ZVCustomerServiceInfo;
class ZVCustomerServiceSession;
class ZVMessage;
class ZVMessageContent;

class ZVCustomerServiceSessions final : public ZVCustomerServiceReceiver,
                                        public std::enable_shared_from_this<ZVCustomerServiceSessions> {
public:
    static constexpr int kConversationType = ZVConversationType::CustomerService;

    using Blocks = ZVCustomerServiceBlocks;
    // Sends through `sending` (nothing once it has gone) and delivers through `delivery`
    // (the receive bridge), which outlives the service. `suspendWhenLeave`: a stop tells
    // the service the visitor left.
    ZVCustomerServiceSessions(pf::ExecutorPtr executor, bool suspendWhenLeave, std::weak_ptr<ZVMessageSender> sending,
                              ZVLocalMessageDelivery* delivery);

    void startCustomerService(const QString& targetId, std::shared_ptr<ZVCustomerServiceInfo> info, Blocks blocks);
    // Nothing without a session; a session that never had an answer sends no suspend.
    void stopCustomerService(const QString& targetId);
    void switchToHumanMode(const QString& targetId);
    void selectCustomerServiceGroup(const QString& targetId, const std::optional<QString>& groupId);
    void sendChangeModelMessage(const QString& targetId, const std::optional<QString>& groupId);
    void evaluateCustomerService(const QString& targetId, const std::optional<QString>& knowledgeId, bool robotValue,
                                 const QString& suggest);
    void evaluateCustomerService(const QString& targetId, const std::optional<QString>& dialogId, int humanValue,
                                 const QString& suggest);
    // A read information notice in the conversation, stored when asked.
    void notifyCustomerService(const QString& targetId, const QString& warning, bool saveToDB);
    // On the receive queue: true for signalling the app must not see; the session work
    // goes to the executor.
    bool onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& message) override;
    // On the executor only.
    std::shared_ptr<ZVCustomerServiceSession> customerServiceSession(const QString& targetId) const;

private:
    // Runs `fn` on the executor: inline when already there, else posted.
    void onExecutor(std::function<void(ZVCustomerServiceSessions&)> fn);
    void sendEvaluation(const QString& targetId, const std::optional<QString>& givenId,
                        std::function<void(ZVCSEvaluateMessage&)> fill);
    void postRobotGreeting(const QString& targetId, const ZVText& senderId, const ZVText& greeting,
                           const ZVText& robotName, const ZVText& robotLogo);
    void handleCustomerServiceSignal(const ZVMessage& message);

    // Sends a content into the customer-service conversation `targetId`; `error` hears
    // a send that failed, on any thread.
    using Send = std::function<void(const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                    std::function<void(int code)> error)>;
    // Hands a message made here to the app as if received, first stored when `save`.
    using Deliver = std::function<void(std::shared_ptr<ZVMessage> message, bool save)>;

    pf::ExecutorPtr executor_;
    bool suspendWhenLeave_;
    Send send_;
    Deliver deliver_;
    std::map<QString, std::shared_ptr<ZVCustomerServiceSession>> sessions_;  // on the executor
};
