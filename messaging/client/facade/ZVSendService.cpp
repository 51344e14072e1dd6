/*
 * Builds outgoing and locally inserted messages and hands their sends to the core. A content's
 * flag decides the path. Unstored contents go straight to the core. Stored ones first get a row:
 * it is written at once when the user's writes allow it, or else kept on disk through writes_,
 * with their send callbacks parked in keptSends_ until keptWritten or keptFailed reports back.
 * Each send gives the core a ZVOutgoingMessage copied from the message, with a bridge made by
 * bridges_, and wentOut then tells the watch observer and typing. Failures found locally reach
 * callers through the main queue, never inside the call.
 */
#include "messaging/client/facade/ZVSendService.h"

#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "messaging/core/api/EntryPoints.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/MainQueue.h"

#include <algorithm>

namespace {

// The body that leaves the device: a file's local path stays here.
QString sentBody(const ZVMessageContent* content)
{
    // Only file contents are rewritten: a copy with its local path cleared is encoded, so the
    // caller's content keeps its path and the stored body still carries it.
    if (const auto* file = dynamic_cast<const ZVFileMessage*>(content)) {
        ZVFileMessage copy = *file;
        copy.setLocalPath(std::nullopt);
        return ZVSendService::payloadOfMessageContent(&copy);
    }
    return ZVSendService::payloadOfMessageContent(content);
}

}  // namespace

ZVSendService::ZVSendService(ZVCore& core, std::shared_ptr<const ZVClientState> state,
                             std::shared_ptr<ZVSendBridgeMaker> bridges, std::shared_ptr<ZVUserWrites> writes)
    : core_(core), state_(std::move(state)), bridges_(std::move(bridges)), writes_(std::move(writes))
{ }

void ZVSendService::setTyping(std::shared_ptr<ZVSendOutObserver> typing) { typing_ = std::move(typing); }

QString ZVSendService::payloadOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return QString();
    const auto body = content->encode();
    if (!body)
        return QString();
    // fromUtf8 replaces invalid bytes, so re-encoding differs from the original exactly when the
    // body was not valid UTF-8; such a body becomes empty instead of going out altered.
    const QString text = QString::fromUtf8(*body);
    // Not UTF-8: nothing rather than a mangled body.
    return text.toUtf8() == *body ? text : QString();
}

quint32 ZVSendService::persistentFlagOfMessageContent(const ZVMessageContent* content)
{
    return content ? content->flag() : 0;
}

int ZVSendService::transferTypeOfMessageContent(const ZVMessageContent* content)
{
    if (!content)
        return 3;
    // Only the flag bit of value 16 matters: with it set, (16 >> 3) & 2 is 2 and 2 ^ 3 gives 1;
    // without it the masked value is 0 and 0 ^ 3 gives 3, the same as for a null content.
    return int(((content->flag() >> 3) & 2) ^ 3);
}

std::shared_ptr<ZVMessage> ZVSendService::insertMessage(int type, const QString& targetId, bool received,
                                                        const ZVText& senderUserId, int sentStatus, int receivedStatus,
                                                        std::shared_ptr<ZVMessageContent> content, qint64 sentTime)
{
    const quint32 flag = persistentFlagOfMessageContent(content.get());
    auto message =
        std::make_shared<ZVMessage>(type, targetId, received ? ZVMessage::Receive : ZVMessage::Send, 0, content);
    message->senderUserId = senderUserId;
    // Each direction keeps only its own status in the object: a received message holds sent status
    // 0, although its row is written with the sentStatus passed in (Sending from
    // insertIncomingMessage), and an outgoing one holds received status 0.
    message->sentStatus = received ? 0 : sentStatus;
    message->receivedStatus = received ? receivedStatus : 0;
    if (content)
        message->objectName = content->objectName();
    if (flag & ZVMessageContent::kStored) {
        // What the app writes, sent or received, waits a frame at most for another
        // connection's lock: refused, it has no row (an id no other message has, below 0) and
        // is never sent (sendSavedMessage fails it).
        const qint64 row = core_.SaveMessageWhile({}, targetId.toUtf8().constData(), type,
                                                  message->objectName.value_or(QString()).toUtf8().constData(),
                                                  senderUserId.value_or(QString()).toUtf8().constData(),
                                                  payloadOfMessageContent(content.get()).toUtf8().constData(), received,
                                                  receivedStatus, sentStatus, sentTime >= 1 ? sentTime : 0);
        // A refused save (row 0 or below) gets a volatile id below 0 from writes_, so
        // sendSavedMessage later fails the message for lacking a row. A content without kStored is
        // not saved at all and keeps id 0.
        message->messageId = row > 0 ? row : writes_->volatileId();
    }
    return message;
}

std::shared_ptr<ZVMessage> ZVSendService::insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                                std::shared_ptr<ZVMessageContent> content,
                                                                qint64 sentTime)
{
    return insertMessage(type, targetId, false, state_->currentUserId(), sentStatus, 0, std::move(content), sentTime);
}

std::shared_ptr<ZVMessage> ZVSendService::insertIncomingMessage(int type, const QString& targetId,
                                                                const QString& senderUserId, int receivedStatus,
                                                                std::shared_ptr<ZVMessageContent> content,
                                                                qint64 sentTime)
{
    // A received row is stored with sent status "sending", as the store keeps it.
    return insertMessage(type, targetId, true, senderUserId, ZVSentStatus::Sending, receivedStatus, std::move(content),
                         sentTime);
}

std::shared_ptr<ZVMessage> ZVSendService::sendMessage(int type, const QString& targetId,
                                                      std::shared_ptr<ZVMessageContent> content,
                                                      const std::optional<QString>& pushContent,
                                                      const std::optional<QString>& pushData, SendSuccess success,
                                                      SendError error)
{
    // Unstored contents, including a null one (flag 0), take the short path: insertOutgoingMessage
    // writes no row for them, so messageId stays 0 and sendSavedMessage skips the row checks that
    // need kStored.
    if (!(persistentFlagOfMessageContent(content.get()) & ZVMessageContent::kStored)) {
        auto message = insertOutgoingMessage(type, targetId, ZVSentStatus::Sending, std::move(content), -1);
        return sendSavedMessage(message, std::nullopt, pushContent, pushData, std::move(success), std::move(error));
    }
    // A stored content is not inserted here; storeThenSend decides whether its row is written now
    // or kept. Content is non-null on this path because a null one has flag 0.
    auto message = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 0, content);
    message->senderUserId = state_->currentUserId();
    message->sentStatus = ZVSentStatus::Sending;
    message->objectName = content->objectName();
    ZVOutgoingMessage out = outgoing(*message, transferTypeOfMessageContent(content.get()), pushContent, pushData,
                                     content->mentionedInfo != nullptr);
    // The bridge is made through this lambda only when the message actually goes, so a message
    // deleted before its turn never creates one; the lambda holds its own reference to the bridge
    // maker.
    auto bridges = bridges_;
    storeThenSend(
        message, std::move(out),
        [bridges, message, success, error] { return bridges->idBridge(message, success, error, std::nullopt); },
        [message, error](int code) {
            // storeThenSend posts this to the main queue, so the status is Failed there before the
            // caller's error gets the id the message then holds, a kept or volatile one.
            message->sentStatus = ZVSentStatus::Failed;
            if (error)
                error(code, message->messageId);
        },
        {});
    wentOut(message);
    return message;
}

std::shared_ptr<ZVMessage> ZVSendService::sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                           const std::optional<QString>& object,
                                                           const std::optional<QString>& pushContent,
                                                           const std::optional<QString>& pushData, SendSuccess success,
                                                           SendError error)
{
    if (!message)
        return nullptr;
    // A kept one written since goes as its row; one still kept goes once on its own.
    const auto named = writes_->named(message->messageId);
    // An id that still names a kept write has not been written yet, and sending it here too would
    // send it twice; the caller gets kErrParameterInvalid on the main queue and the object is left
    // as it is.
    if (named.kept) {
        pf::mainQueue().async([error, id = message->messageId] {
            if (error)
                error(Zuvonet::kErrParameterInvalid, id);
        });
        return message;
    }
    // A kept write that has since been written reports its row, which replaces the kept id before
    // the checks and the send below read messageId.
    if (named.row > 0)
        message->messageId = named.row;
    // A stored content with an id of 0 or below was never saved or was refused, e.g. a volatile id
    // below 0; it fails here with kErrStoreOpenFailed.
    if ((persistentFlagOfMessageContent(message->content.get()) & ZVMessageContent::kStored) &&
        message->messageId <= 0) {
        // No row holds it: never goes, told failed.
        message->sentStatus = ZVSentStatus::Failed;
        pf::mainQueue().async([error, id = message->messageId] {
            if (error)
                error(Zuvonet::kErrStoreOpenFailed, id);
        });
        return message;
    }
    const ZVMessageContent* content = message->content.get();
    // Deleted meanwhile (while its upload ran): it never leaves.
    if (message->messageId > 0 && (persistentFlagOfMessageContent(content) & ZVMessageContent::kStored) &&
        !writes_->handOver(message->messageId))
        return message;
    // From here on the only answer comes through this bridge; `object` is handed to it unchanged.
    auto* bridge = bridges_->idBridge(message, std::move(success), std::move(error), object);
    sendToCore(core_,
               outgoing(*message, transferTypeOfMessageContent(content), pushContent, pushData,
                        content && content->mentionedInfo),
               message->messageId, bridge);
    wentOut(message);
    return message;
}

std::shared_ptr<ZVMessage> ZVSendService::sendMessage(int type, const QString& targetId,
                                                      std::shared_ptr<ZVMessageContent> content,
                                                      const std::optional<QString>& pushContent,
                                                      const std::optional<QString>& pushData, MessageSuccess success,
                                                      MessageError error, MessageSuccess stored)
{
    if (targetId.isEmpty() || !content)
        return nullptr;
    // Unlike the other overload, this one builds the object for every content and takes the sender
    // from the current user info, leaving it empty when there is none.
    auto message = std::make_shared<ZVMessage>(type, targetId, ZVMessage::Send, 0, content);
    const auto me = state_->currentUserInfo();
    message->senderUserId = me ? me->userId() : ZVText();
    message->sentStatus = ZVSentStatus::Sending;
    message->objectName = content->objectName();
    // Transfer type is always 3 and mentions always false here, whatever the content's flag or
    // mentionedInfo.
    ZVOutgoingMessage out = outgoing(*message, 3, pushContent, pushData, false);
    if (!(content->flag() & ZVMessageContent::kStored)) {
        sendToCore(core_, out, 0, bridges_->messageBridge(message, std::move(success), std::move(error)));
        wentOut(message);
        return message;
    }
    // As in the other overload, except that the callbacks receive the message and `stored` is
    // passed on, to run on the main queue once a row written later holds it.
    auto bridges = bridges_;
    storeThenSend(
        message, std::move(out),
        [bridges, message, success, error] { return bridges->messageBridge(message, success, error); },
        [message, error](int code) {
            message->sentStatus = ZVSentStatus::Failed;
            if (error)
                error(code, message);
        },
        std::move(stored));
    wentOut(message);
    return message;
}

ZVOutgoingMessage ZVSendService::outgoing(const ZVMessage& message, int transfer,
                                          const std::optional<QString>& pushContent,
                                          const std::optional<QString>& pushData, bool mentions)
{
    // Copies: the app may change the message object meanwhile.
    ZVOutgoingMessage out;
    out.type = message.conversationType;
    // Absent optional fields become empty byte arrays; only push stays unset when pushContent is
    // absent, and sendToCore then passes a null pointer for it.
    out.target = message.targetId.value_or(QString()).toUtf8();
    out.objectName = message.objectName.value_or(QString()).toUtf8();
    // The stored body keeps what the sent one leaves out (a file's local path).
    out.storedBody = payloadOfMessageContent(message.content.get()).toUtf8();
    // sentBody differs from storedBody only for file messages, whose local path is cleared.
    out.sentBody = sentBody(message.content.get()).toUtf8();
    out.transfer = transfer;
    if (pushContent)
        out.push = pushContent->toUtf8();
    out.pushData = pushData.value_or(QString()).toUtf8();
    out.mentions = mentions;
    return out;
}

void ZVSendService::storeThenSend(const std::shared_ptr<ZVMessage>& message, ZVOutgoingMessage out,
                                  std::function<Zuvonet::PublishAckListener*()> bridge,
                                  std::function<void(int code)> failed, MessageSuccess stored)
{
    // Connected (or nobody signed in) with nothing of the writer's kept: tried once at once.
    if (writes_->writesAtOnce()) {
        // The sender comes from the message and everything else from `out`; the row is written as
        // outgoing, with received status 0, sent status Sending and time 0.
        const qint64 row = core_.SaveMessageWhile({}, out.target.constData(), out.type, out.objectName.constData(),
                                                  message->senderUserId.value_or(QString()).toUtf8().constData(),
                                                  out.storedBody.constData(), false, 0, ZVSentStatus::Sending, 0);
        zvLog(QStringLiteral("IMLib save msgId: %1").arg(row), 2);
        // A refused save does not fail the send: it falls through and is kept like any other
        // write.
        if (row > 0) {
            message->messageId = row;
            // Deleted before its turn came, it does not go.
            writes_->afterKeptSends([core = &core_, writes = writes_, out, row, bridge] {
                if (writes->handOver(row))
                    sendToCore(*core, out, row, bridge());
            });
            return;
        }
    }
    // Anything else (another connection's lock, no store yet, a connect under way or to
    // come, earlier writes still kept): kept in order, on the disk, as the writer's.
    ZVKeptWrites::Entry entry;
    entry.message = std::move(out);
    // The send is parked under the id keep assigns, inside keep's callback, so keptWritten and
    // keptFailed can find the message and its callbacks by that id; they read the same map under
    // the same lock.
    const auto id = writes_->keep(entry, [&](qint64 id) {
        std::lock_guard lock(keptMutex_);
        keptSends_[id] = {message, bridge, failed, stored};
    });
    if (!id) {
        // Nobody signed in to keep it for, or the disk refused it.
        message->messageId = writes_->volatileId();
        message->sentStatus = ZVSentStatus::Failed;
        pf::mainQueue().async([failed] { failed(Zuvonet::kErrStoreOpenFailed); });
        return;
    }
    // Until keptWritten reports a row, the message holds the kept id and the time its entry was
    // stamped with.
    message->messageId = *id;
    message->sentTime = entry.time;
    // An entry kept as already failed is reported as not connected, but it stays in keptSends_,
    // and keptWritten may still report a row for it.
    if (entry.failed) {
        message->sentStatus = ZVSentStatus::Failed;
        pf::mainQueue().async([failed] { failed(Zuvonet::kErrNotConnected); });
    }
}

std::optional<ZVSendService::KeptSend> ZVSendService::takeKept(qint64 id)
{
    // Removing the entry under the lock lets only one caller get it; a second keptWritten for the
    // same id finds nothing and builds a new message.
    std::lock_guard lock(keptMutex_);
    const auto it = keptSends_.find(id);
    if (it == keptSends_.end())
        return std::nullopt;
    KeptSend live = std::move(it->second);
    keptSends_.erase(it);
    return live;
}

void ZVSendService::keptWritten(const ZVKeptWrites::Entry& entry, qint64 row)
{
    // The parked send is taken out first, whatever happens below, so a message that does not go
    // leaves no entry behind.
    auto live = takeKept(entry.id);
    // Deleted once its entry left the file: it never leaves, and nobody is told of it.
    const bool goes = row > 0 && !entry.failed && writes_->handOver(row, entry.id);
    // Traced: row 7, entry not failed and handOver accepts → it goes; handOver refuses → return,
    // nobody told; row 0 → goes is false and the main-queue step reports kErrStoreOpenFailed;
    // entry failed with row 7 → the id and stored are still set, but nothing is sent.
    if (row > 0 && !entry.failed && !goes)
        return;
    if (!live) {
        // Kept by an earlier run (or its screen is gone): sent with nobody waiting here.
        live = KeptSend();
        // With no parked send, a message is rebuilt from the entry with the row as its id and no
        // content, and its bridge gets empty callbacks, so the server's answer calls no caller.
        live->message = std::make_shared<ZVMessage>(entry.message.type, QString::fromUtf8(entry.message.target),
                                                    ZVMessage::Send, row, nullptr);
        live->message->objectName = QString::fromUtf8(entry.message.objectName);
        live->message->senderUserId = entry.owner.account;
        live->bridge = [bridges = bridges_, message = live->message] {
            return bridges->messageBridge(message, {}, {});
        };
    }
    // The message learns its row on the main queue, before any answer to its send.
    pf::mainQueue().async([live = *live, row, failed = entry.failed] {
        // This is posted before sendToCore below, so the row update is queued on the main queue
        // ahead of the bridge's answer, which also arrives there. A failed entry without a row
        // gets no call here.
        if (row > 0) {
            live.message->messageId = row;
            if (live.stored)
                live.stored(live.message);
        } else if (!failed) {
            // Rebuilt messages have no failed callback, so for them only the status changes.
            live.message->sentStatus = ZVSentStatus::Failed;
            if (live.failed)
                live.failed(Zuvonet::kErrStoreOpenFailed);
        }
    });
    // The hand-over is recorded through passed only after the core has the packet.
    if (goes) {
        sendToCore(core_, entry.message, row, live->bridge());
        writes_->passed(ZVUserWrites::Step::HandedOver, entry.id, row);
    }
}

void ZVSendService::keptFailed(const std::vector<qint64>& ids)
{
    // Entries are copied, not taken, because the writes stay kept and a later keptWritten still
    // needs them; the callbacks are posted after the lock is released. An id listed twice is told
    // twice.
    std::vector<KeptSend> told;
    {
        std::lock_guard lock(keptMutex_);
        for (qint64 id : ids)
            if (auto it = keptSends_.find(id); it != keptSends_.end())
                told.push_back(it->second);
    }
    for (const KeptSend& live : told)
        pf::mainQueue().async([live] {
            live.message->sentStatus = ZVSentStatus::Failed;
            if (live.failed)
                live.failed(Zuvonet::kErrNotConnected);
        });
}

void ZVSendService::sendToCore(ZVCore& core, const ZVOutgoingMessage& out, qint64 rowId,
                               Zuvonet::PublishAckListener* bridge)
{
    // The core's send only queues the packet on the socket (never waits on the network).
    // The answer comes through the bridge, on the main queue, never inside this call.
    // Lengths only: bodies stay out of the log.
    zvLog(QStringLiteral("SendMessage before > szPayload > %1 bytes").arg(out.sentBody.size()), 2);
    // A null push pointer means no push content, while pushData is always passed, empty when
    // absent.
    core.SendMessage(out.target.constData(), out.type, out.transfer, out.objectName.constData(),
                     out.sentBody.constData(), out.push ? out.push->constData() : nullptr, out.pushData.constData(),
                     rowId, bridge, out.mentions);
    zvLog(QStringLiteral("SendMessage after > szPayload > %1 bytes").arg(out.sentBody.size()), 2);
}

void ZVSendService::wentOut(const std::shared_ptr<ZVMessage>& message)
{
    // watch() is read at each send, so the observer current at that moment hears of it. Typing is
    // told afterwards, with an empty target id when none is set.
    if (auto watch = state_->watch())
        watch->notifyWatchKitSendMessage(message);
    if (typing_)
        typing_->updateForSendOutMessage(message->conversationType, message->targetId.value_or(QString()),
                                         message->content.get());
}

void ZVSendService::recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64)> success,
                                  std::function<void(int)> error)
{
    if (!message)
        return;
    // Still kept, it has not gone: nothing to recall.
    if (writes_->named(message->messageId).kept) {
        // This is the same rule as in sendSavedMessage: a kept message has no server copy, so
        // there is nothing to recall.
        pf::mainQueue().async([error] {
            if (error)
                error(Zuvonet::kErrParameterInvalid);
        });
        return;
    }
    // The command carries only the original's messageUId. It goes through the MessageSuccess
    // overload, so success receives the sent command with its sender and time.
    auto command = std::make_shared<ZVRecallCommandMessage>();
    command->messageUId = message->messageUId;
    ZVCore* core = &core_;
    auto writes = writes_;
    sendMessage(message->conversationType, message->targetId.value_or(QString()), command, std::nullopt, std::nullopt,
                MessageSuccess([core, writes, message, success, state = state_,
                                epoch = state_->epoch()](const std::shared_ptr<ZVMessage>& sent) {
                    // The row is the account's that recalled: another's store is not written.
                    if (state->epoch() != epoch)
                        return;
                    // The notice records who recalled (the command's sender), when (the command's
                    // sent time), and the recalled message's object name, taken from its content
                    // when it has one.
                    ZVRecallNotificationMessage notice;
                    notice.operatorId = sent->senderUserId;
                    notice.recallTime = sent->sentTime;
                    notice.originalObjectName = message->content ? message->content->objectName() : message->objectName;
                    // The row comes from writes_->named when success arrives, and the notice
                    // replaces that row's body and object name.
                    core->SetMessageContent(writes->named(message->messageId).row,
                                            payloadOfMessageContent(&notice).toUtf8().constData(),
                                            ZVRecallNotificationMessage::getObjectName().toUtf8().constData());
                    if (success)
                        success(message->messageId);
                }),
                MessageError([error](int code, const std::shared_ptr<ZVMessage>&) {
                    if (error)
                        error(code);
                }));
}

void ZVSendService::sendReadReceiptMessage(int type, const QString& targetId, qint64 time)
{
    // Any other conversation type sends nothing. The three accepted ones send kind 1 with an empty
    // messageUId.
    if (type == ZVConversationType::Private || type == ZVConversationType::Discussion ||
        type == ZVConversationType::Group)
        sendReadReceiptMessage(type, targetId, time, 1, QString());
}

void ZVSendService::sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind,
                                           const QString& messageUId)
{
    auto receipt = ZVReadReceiptMessage::notificationWithLastMessageSendTime(time);
    receipt->type = quint32(kind);
    receipt->messageUId = messageUId;
    // The empty push strings are passed as present, so outgoing sets push to an empty array
    // instead of leaving it unset; success is empty, so only a failure does anything.
    ZVCore* core = &core_;
    // Our own receipt says how far we read the peer's messages, not how far the peer
    // read ours: only the peer's receipt marks our sent messages read.
    sendMessage(
        type, targetId, receipt, QString(), QString(), SendSuccess(),
        SendError([core, type, target = targetId.toUtf8(), time, state = state_, epoch = state_->epoch()](int, qint64) {
            // Left on the conversation of the account that read it, never the next one's.
            if (state->epoch() != epoch)
                return;
            // The target was captured as UTF-8 bytes, so the pointer handed to the core stays
            // valid inside this callback.
            core->SetConversationReceiptInfo(target.constData(), type, time, "1");
        }));
}
