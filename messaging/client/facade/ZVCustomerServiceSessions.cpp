/*
 * Keeps one session per customer-service target id in sessions_, which is read and written only
 * inside lambdas run through onExecutor. Each public call reaches the map only on the executor.
 * Outgoing signals go through send_, which holds the sender weakly and reduces its error to a
 * code. Locally made messages go through deliver_ into the receive bridge. A received message is
 * classified at once in onCustomerServiceMessageReceived, and the session work runs later in
 * handleCustomerServiceSignal. A start must precede the signals that answer it, because a signal
 * with no session for its target is dropped.
 */
#include "messaging/client/facade/ZVCustomerServiceSessions.h"

#include "messaging/client/content/ZVCustomerServiceMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/client/records/ZVUserInfo.h"

namespace {

constexpr int kCustomerService = ZVCustomerServiceSessions::kConversationType;

// Every block may be empty, and a stop clears them all, so each callback goes through this null
// check.
template <class Fn, class... Args> void customerCall(const Fn& fn, Args&&... args)
{
    if (fn)
        fn(std::forward<Args>(args)...);
}

// An absent text and an empty text both count as not present.
bool present(const ZVText& t) { return t && !t->isEmpty(); }

}  // namespace

ZVCustomerServiceSessions::ZVCustomerServiceSessions(pf::ExecutorPtr executor, bool suspendWhenLeave,
                                                     std::weak_ptr<ZVMessageSender> sending,
                                                     ZVLocalMessageDelivery* delivery)
    : executor_(std::move(executor)),
      suspendWhenLeave_(suspendWhenLeave),
      send_(
          [sending](const QString& target, std::shared_ptr<ZVMessageContent> content, std::function<void(int)> error) {
              // Once the sender is gone the send is dropped and `error` is never called. The
              // sender's second error argument is discarded, and no success callback is passed.
              if (auto s = sending.lock())
                  s->sendMessage(kConversationType, target, std::move(content), std::nullopt, std::nullopt,
                                 ZVMessageSender::SendSuccess(),
                                 error ? ZVMessageSender::SendError([error](int code, qint64) { error(code); })
                                       : ZVMessageSender::SendError());
          }),
      deliver_([delivery](std::shared_ptr<ZVMessage> message, bool save) {
          // Raw pointer, used without a check: the receive bridge must outlive this object.
          delivery->DeliverLocalMessage(std::move(message), save);
      })
{ }

void ZVCustomerServiceSessions::onExecutor(std::function<void(ZVCustomerServiceSessions&)> fn)
{
    pf::runOrPost(*executor_, *this, std::move(fn));
}

std::shared_ptr<ZVCustomerServiceSession>
ZVCustomerServiceSessions::customerServiceSession(const QString& targetId) const
{
    // find rather than operator[], so a lookup never creates a session.
    auto it = sessions_.find(targetId);
    return it == sessions_.end() ? nullptr : it->second;
}

void ZVCustomerServiceSessions::startCustomerService(const QString& targetId,
                                                     std::shared_ptr<ZVCustomerServiceInfo> info, Blocks blocks)
{
    onExecutor([targetId, info, blocks](ZVCustomerServiceSessions& c) {
        // operator[] creates the entry on the first start. A restart reuses the session, so the
        // previous cid, uid and pid stay until a new hand-shake response replaces them. The blocks
        // are replaced on every start.
        auto& session = c.sessions_[targetId];
        if (!session)
            session = std::make_shared<ZVCustomerServiceSession>();
        session->successBlock = blocks.success;
        session->errorBlock = blocks.error;
        session->modeTypeBlock = blocks.modeType;
        session->pullEvaluationBlock = blocks.pullEvaluation;
        session->selectGroupBlock = blocks.selectGroup;
        session->quitBlock = blocks.quit;
        auto handShake = std::make_shared<ZVCSHandShakeMessage>();
        handShake->info = info;
        // Weak, so a send error arriving after this object is gone does nothing. The error is
        // posted back to the executor because the sender may report it on any thread.
        std::weak_ptr<ZVCustomerServiceSessions> weak = c.weak_from_this();
        c.send_(targetId, handShake, [weak, targetId, error = blocks.error](int code) {
            if (auto sessions = weak.lock())
                sessions->onExecutor([targetId, error, code](ZVCustomerServiceSessions& c) {
                    // Uses the error block captured at start, not the session's current one, so it
                    // fires even if a later stop has cleared the session's blocks.
                    customerCall(error, code, QStringLiteral("连接客服失败!"));
                    c.stopCustomerService(targetId);
                });
        });
    });
}

void ZVCustomerServiceSessions::stopCustomerService(const QString& targetId)
{
    onExecutor([targetId](ZVCustomerServiceSessions& c) {
        auto session = c.customerServiceSession(targetId);
        if (!session)
            return;  // nothing was started
        // A session that never had an answer has no ids to suspend.
        if (c.suspendWhenLeave_ && (present(session->cid) || present(session->uid))) {
            auto suspend = std::make_shared<ZVCSSuspendMessage>();
            suspend->cid = session->cid;
            suspend->uid = session->uid;
            suspend->pid = session->pid;
            // No error callback: a failed suspend is not reported.
            c.send_(targetId, suspend, {});
        }
        // The session stays in the map with its ids, but later signals reach no app callback.
        session->successBlock = nullptr;
        session->errorBlock = nullptr;
        session->modeTypeBlock = nullptr;
        session->pullEvaluationBlock = nullptr;
        session->quitBlock = nullptr;
        session->selectGroupBlock = nullptr;
        // A later terminate signal for this target is ignored while this flag is set. A new
        // hand-shake response clears it.
        session->isQuited = true;
    });
}

void ZVCustomerServiceSessions::switchToHumanMode(const QString& targetId)
{
    onExecutor([targetId](ZVCustomerServiceSessions& c) {
        auto session = c.customerServiceSession(targetId);
        // With a group list, the app is asked to pick a group and nothing is sent yet;
        // selectCustomerServiceGroup sends the change later. With no session or an empty list, the
        // change is sent without a group.
        if (session && !session->groupList.isEmpty()) {
            customerCall(session->selectGroupBlock, session->groupList);
            return;
        }
        c.sendChangeModelMessage(targetId, std::nullopt);
    });
}

void ZVCustomerServiceSessions::selectCustomerServiceGroup(const QString& targetId,
                                                           const std::optional<QString>& groupId)
{
    // No executor hop here; sendChangeModelMessage posts itself.
    sendChangeModelMessage(targetId, groupId);
}

void ZVCustomerServiceSessions::sendChangeModelMessage(const QString& targetId, const std::optional<QString>& groupId)
{
    onExecutor([targetId, groupId](ZVCustomerServiceSessions& c) {
        auto change = std::make_shared<ZVCSChangeModeMessage>();
        // Without a session, the message carries only the group id.
        if (auto session = c.customerServiceSession(targetId)) {
            change->cid = session->cid;
            change->uid = session->uid;
            change->pid = session->pid;
        }
        change->groupid = groupId;
        c.send_(targetId, change, {});
    });
}

void ZVCustomerServiceSessions::evaluateCustomerService(const QString& targetId,
                                                        const std::optional<QString>& knowledgeId, bool robotValue,
                                                        const QString& suggest)
{
    sendEvaluation(targetId, knowledgeId, [robotValue, suggest](ZVCSEvaluateMessage& e) {
        e.type = 0;
        e.isRobotResolved = robotValue;
        e.suggest = suggest;
    });
}

void ZVCustomerServiceSessions::evaluateCustomerService(const QString& targetId, const std::optional<QString>& dialogId,
                                                        int humanValue, const QString& suggest)
{
    sendEvaluation(targetId, dialogId, [humanValue, suggest](ZVCSEvaluateMessage& e) {
        e.type = 1;
        e.source = humanValue;
        e.suggest = suggest;
    });
}

void ZVCustomerServiceSessions::sendEvaluation(const QString& targetId, const std::optional<QString>& givenId,
                                               std::function<void(ZVCSEvaluateMessage&)> fill)
{
    onExecutor([targetId, givenId, fill](ZVCustomerServiceSessions& c) {
        auto evaluation = std::make_shared<ZVCSEvaluateMessage>();
        // Runs before the ids are set, so fill should touch only the type, value and suggestion.
        fill(*evaluation);
        // A given id (knowledge or dialog) stands alone; else the session's ids.
        if (givenId) {
            // Only cid is filled; uid and pid stay unset even when a session exists.
            evaluation->cid = givenId;
        } else if (auto session = c.customerServiceSession(targetId)) {
            evaluation->cid = session->cid;
            evaluation->uid = session->uid;
            evaluation->pid = session->pid;
        }
        c.send_(targetId, evaluation, {});
    });
}

void ZVCustomerServiceSessions::notifyCustomerService(const QString& targetId, const QString& warning, bool saveToDB)
{
    // Runs on the caller's thread, with no executor hop; only deliver_ is used.
    auto notice = ZVInformationNotificationMessage::notificationWithMessage(warning, std::nullopt);
    auto message = std::make_shared<ZVMessage>(kCustomerService, targetId, ZVMessage::Receive, 0, notice);
    message->receivedStatus = ZVReceivedStatus::Read;
    if (deliver_)
        deliver_(message, saveToDB);
}

void ZVCustomerServiceSessions::postRobotGreeting(const QString& targetId, const ZVText& senderId,
                                                  const ZVText& greeting, const ZVText& robotName,
                                                  const ZVText& robotLogo)
{
    // Nothing is posted without greeting text.
    if (!present(greeting))
        return;
    auto text = ZVTextMessage::messageWithContent(greeting);
    if (present(robotName) || present(robotLogo))
        text->senderUserInfo = std::make_shared<ZVUserInfo>(senderId, robotName, robotLogo);
    auto message = std::make_shared<ZVMessage>(kCustomerService, targetId, ZVMessage::Receive, 0, text);
    message->senderUserId = senderId;
    message->receivedStatus = ZVReceivedStatus::Read;
    if (deliver_)
        deliver_(message, true);
}

bool ZVCustomerServiceSessions::onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& message)
{
    // Other conversation types go on down the receive chain untouched.
    if (!message || message->conversationType != kCustomerService)
        return false;
    ZVMessageContent* content = message->content.get();
    // Only these four types are hidden from the app. A pull-evaluate message is also handled but
    // returns false, so the app still receives it.
    const bool signalling =
        dynamic_cast<ZVCSChangeModeResponseMessage*>(content) || dynamic_cast<ZVCSTerminateMessage*>(content) ||
        dynamic_cast<ZVCSHandShakeResponseMessage*>(content) || dynamic_cast<ZVCSUpdateMessage*>(content);
    if (signalling || dynamic_cast<ZVCSPullEvaluateMessage*>(content))
        onExecutor([message](ZVCustomerServiceSessions& c) { c.handleCustomerServiceSignal(*message); });
    return signalling;
}

void ZVCustomerServiceSessions::handleCustomerServiceSignal(const ZVMessage& message)
{
    // A message without a target looks up the empty id, which finds nothing unless a session was
    // started under it.
    const QString target = message.targetId.value_or(QString());
    auto session = customerServiceSession(target);
    if (!session)
        return;
    ZVMessageContent* content = message.content.get();

    if (auto* answer = dynamic_cast<ZVCSChangeModeResponseMessage*>(content)) {
        // Traced: result 1 or 4 reports mode 2. Result 2 with session type 4 posts the stored
        // greeting, sets type 3 and reports mode 3. Result 2 with type 2 reports mode 0. Result 3
        // stores a notice with errMsg or a fixed text. Any other result does nothing.
        if (answer->result == 1 || answer->result == 4) {
            customerCall(session->modeTypeBlock, 2);
        } else if (answer->result == 2) {
            if (session->type == 4) {
                postRobotGreeting(target, std::nullopt, session->robotHelloWord, session->robotName,
                                  session->robotLogo);
                session->type = 3;
                customerCall(session->modeTypeBlock, 3);
            } else if (session->type == 2) {
                customerCall(session->modeTypeBlock, 0);
            }
        } else if (answer->result == 3) {
            notifyCustomerService(target, present(answer->errMsg) ? *answer->errMsg : QStringLiteral("你已被拉黑"),
                                  true);
        }
        return;
    }
    if (auto* end = dynamic_cast<ZVCSTerminateMessage*>(content)) {
        // A terminate without a cid applies to the current session; one naming another cid is
        // ignored.
        if (session->isQuited || (present(end->cid) && end->cid != session->cid))
            return;
        // The notice is stored before any callback runs.
        if (present(end->msg))
            notifyCustomerService(target, *end->msg, true);
        if (end->code == 0) {
            customerCall(session->quitBlock, present(end->msg) ? *end->msg : QStringLiteral("客服会话已结束!"));
            // Already on the executor, so this stop runs inline and clears the blocks right after
            // the quit block has run. Code 1 only reports mode 3; any other code only leaves the
            // notice.
            stopCustomerService(target);
        } else if (end->code == 1) {
            customerCall(session->modeTypeBlock, 3);
        }
        return;
    }
    if (auto* hand = dynamic_cast<ZVCSHandShakeResponseMessage*>(content)) {
        // Code 0 is a refusal: the error block gets code 0 and the session keeps its old ids.
        if (hand->code == 0) {
            customerCall(session->errorBlock, 0, present(hand->msg) ? *hand->msg : QStringLiteral("连接客服失败!"));
            return;
        }
        if (hand->isBlack) {
            customerCall(session->errorBlock, int(hand->code), QStringLiteral("你已被加入黑名单"));
            return;
        }
        ZVCustomerServiceConfig config;
        config.companyName = hand->companyName;
        config.isBlack = hand->isBlack;
        config.robotSessionNoEva = hand->robotSessionNoEva;
        config.humanSessionNoEva = hand->humanSessionNoEva;
        config.humanEvaluateItems = hand->humanEvaluationItems;
        // The ids and settings are stored before successBlock runs, so calls the app makes from it
        // see the new session. Clearing isQuited reopens a stopped session.
        session->uid = hand->uid;
        session->cid = hand->cid;
        session->pid = hand->pid;
        session->type = hand->type;
        session->robotHelloWord = hand->robotHelloWord;
        session->robotName = hand->robotName;
        session->robotLogo = hand->robotLogo;
        session->groupList = hand->groupList;
        session->isQuited = false;
        customerCall(session->successBlock, config);
        // Types 1 and 3 post the greeting with the target as sender. Otherwise a required mode
        // change runs switchToHumanMode inline, which may call selectGroupBlock before the mode
        // report below.
        if (hand->type == 1 || hand->type == 3)
            postRobotGreeting(target, target, hand->robotHelloWord, hand->robotName, hand->robotLogo);
        else if (hand->requiredChangMode)
            switchToHumanMode(target);
        // Traced: type 1 reports 1, type 3 reports 3, any other type (for example 4) reports 2.
        customerCall(session->modeTypeBlock, hand->type == 1 ? 1 : hand->type == 3 ? 3 : 2);
        return;
    }
    if (auto* update = dynamic_cast<ZVCSUpdateMessage*>(content)) {
        // The cid is replaced only when the update carries one.
        if (present(update->cid))
            session->cid = update->cid;
        // Status 2 reports mode 2. Status 1 reports 3 for session type 3 or 4, else 1. Status 3
        // reports 0. Other statuses report nothing.
        if (update->serviceStatus == 2)
            customerCall(session->modeTypeBlock, 2);
        else if (update->serviceStatus == 1)
            customerCall(session->modeTypeBlock, session->type == 3 || session->type == 4 ? 3 : 1);
        else if (update->serviceStatus == 3)
            customerCall(session->modeTypeBlock, 0);
        return;
    }
    if (auto* pull = dynamic_cast<ZVCSPullEvaluateMessage*>(content)) {
        // A pull without an evaluation id is dropped.
        if (present(pull->evaluateId))
            customerCall(session->pullEvaluationBlock, *pull->evaluateId);
    }
}
