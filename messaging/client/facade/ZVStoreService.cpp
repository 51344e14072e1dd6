#include "messaging/client/facade/ZVStoreService.h"

#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/EntryPoints.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// The list as a type table; none for an empty list, an element that is not a number, or
// more than the table holds.
std::optional<std::vector<int32_t>> typeTable(const QVariantList& types)
{
    if (types.isEmpty()) {
        zvLog(QStringLiteral("param conversationTypeList is empty"), 6);
        return std::nullopt;
    }
    if (types.size() > ZVStoreService::kMaxTypes) {
        zvLog(QStringLiteral("conversationTypeList is too long"), 6);
        return std::nullopt;
    }
    std::vector<int32_t> table;
    for (const QVariant& v : types) {
        if (!isNumber(v)) {
            zvLog(QStringLiteral("Wrong conversation type"), 6);
            return std::nullopt;
        }
        table.push_back(v.toInt());
    }
    return table;
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

ZVStoreService::Messages messagesOf(const std::vector<Zuvonet::MessageRecord>& records)
{
    QList<std::shared_ptr<ZVMessage>> list;
    for (const auto& r : records)
        if (auto m = ZVMessage::fromRecord(r, ZVMessageMapper::sharedMapper()))
            list.append(m);
    return list;
}

// A kept message as the rows read: "sending" (or failed) with its own id and time.
Zuvonet::MessageRecord keptRecord(const ZVKeptWrites::Entry& e)
{
    Zuvonet::MessageRecord r;
    r.targetId = e.message.target.toStdString();
    r.senderId = e.owner.account.toStdString();
    r.objectName = e.message.objectName.toStdString();
    r.content = e.message.storedBody.toStdString();
    r.conversationType = e.message.type;
    r.rowId = e.id;
    r.sentStatus = e.failed ? ZVSentStatus::Failed : ZVSentStatus::Sending;
    r.sentTime = e.time;
    r.receivedTime = e.time;
    return r;
}

// One stored message, kept even when its content cannot be read.
std::shared_ptr<ZVMessage> oneMessage(const Zuvonet::MessageRecord& r)
{
    if (r.rowId <= 0)
        return nullptr;
    if (auto m = ZVMessage::fromRecord(r, ZVMessageMapper::sharedMapper()))
        return m;
    Zuvonet::MessageRecord bare = r;
    bare.content.clear();
    auto m = ZVMessage::fromRecord(bare, ZVMessageMapper::sharedMapper());
    if (m)
        m->content.reset();
    return m;
}

}  // namespace

ZVStoreService::ZVStoreService(ZVCore& core, pf::ExecutorPtr sendQueue, std::shared_ptr<const ZVClientState> state,
                               std::shared_ptr<ZVUserWrites> writes)
    : core_(core),
      sendQueue_(std::move(sendQueue)),
      watch_([state = std::move(state)] { return state->watch(); }),
      writes_(writes ? std::move(writes) : std::make_shared<ZVUserWrites>(core, sendQueue_))
{ }

const QString& ZVStoreService::clearConversationMessagesNotification()
{
    static const QString& name = *new QString(
        QStringLiteral("KNotificationclearTheConversationMessages"));  // never destroyed: posted from any thread
    return name;
}

std::optional<QList<std::shared_ptr<ZVConversation>>> ZVStoreService::getConversationList(const QVariantList& types)
{
    zvLog(QStringLiteral("-[ZVIMClient getConversationList:]"), 2);
    const auto table = typeTable(types);
    if (!table)
        return std::nullopt;
    std::vector<Zuvonet::ConversationRecord> records;
    core_.GetConversationList(table->data(), int32_t(table->size()), records);
    const bool anyKept = writes_->writerHasKept();
    if (anyKept || writes_->anyWaitsForLink())
        for (auto& r : records)
            if (stillGoing(r.latestMessageId, r.conversationType, r.targetId, r.sentStatus, r.latestReceived))
                r.sentStatus = ZVSentStatus::Sending;
    if (anyKept)
        withKeptLatest(records, *table);
    QList<std::shared_ptr<ZVConversation>> list;
    for (const auto& r : records)
        list.append(ZVConversation::fromRecord(r, ZVMessageMapper::sharedMapper()));
    return list;
}

void ZVStoreService::withKeptLatest(std::vector<Zuvonet::ConversationRecord>& records,
                                    const std::vector<int32_t>& types) const
{
    // A conversation's newest message may still be kept (the store could not take it yet): the
    // list shows it as the conversation's history does, and lists a conversation that has
    // nothing else.
    bool changed = false;
    for (const auto& e : writes_->latestOfConversations()) {
        if (std::find(types.begin(), types.end(), e.message.type) == types.end())
            continue;
        const std::string target = e.message.target.toStdString();
        auto it = std::find_if(records.begin(), records.end(), [&](const Zuvonet::ConversationRecord& r) {
            return r.conversationType == e.message.type && r.targetId == target;
        });
        if (it == records.end()) {
            Zuvonet::ConversationRecord fresh;
            fresh.targetId = target;
            fresh.conversationType = e.message.type;
            fresh.lastTime = e.time;
            records.push_back(std::move(fresh));
            it = records.end() - 1;
        } else if (it->latestMessageId > 0 && it->sentTime > e.time) {
            continue;
        }
        const Zuvonet::MessageRecord m = keptRecord(e);
        it->senderId = m.senderId;
        it->objectName = m.objectName;
        it->content = m.content;
        it->uid.clear();
        it->latestMessageId = m.rowId;
        it->latestReceived = 0;
        it->receivedStatus = 0;
        it->sentStatus = m.sentStatus;
        it->sentTime = m.sentTime;
        it->receivedTime = m.receivedTime;
        changed = true;
    }
    // In the store's order: those on top first, then the newest.
    if (changed)
        std::stable_sort(records.begin(), records.end(),
                         [](const Zuvonet::ConversationRecord& a, const Zuvonet::ConversationRecord& b) {
                             if (a.top != b.top)
                                 return a.top > b.top;
                             return a.sentTime > b.sentTime;
                         });
}

std::shared_ptr<ZVConversation> ZVStoreService::getConversation(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient getConversation:targetId:]"), 2);
    if (targetId.isEmpty())
        return nullptr;
    Zuvonet::ConversationRecord record;
    if (!core_.GetConversation(utf8(targetId).constData(), type, record))
        return nullptr;
    if (stillGoing(record.latestMessageId, type, record.targetId, record.sentStatus, record.latestReceived))
        record.sentStatus = ZVSentStatus::Sending;
    return ZVConversation::fromRecord(record, ZVMessageMapper::sharedMapper());
}

bool ZVStoreService::removeConversation(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient removeConversation:targetId:]"), 2);
    return !targetId.isEmpty() && core_.RemoveConversation(utf8(targetId).constData(), type);
}

bool ZVStoreService::setConversationToTop(int type, const QString& targetId, bool isTop)
{
    zvLog(QStringLiteral("-[ZVIMClient setConversationToTop:targetId:isTop:]"), 2);
    return !targetId.isEmpty() && core_.SetConversationToTop(utf8(targetId).constData(), type, isTop);
}

int ZVStoreService::getTotalUnreadCount()
{
    zvLog(QStringLiteral("-[ZVIMClient getTotalUnreadCount]"), 2);
    return int(core_.GetTotalUnreadCount());
}

int ZVStoreService::getUnreadCount(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient getUnreadCount:targetId:]"), 2);
    return targetId.isEmpty() ? 0 : int(core_.GetUnreadCount(utf8(targetId).constData(), type));
}

int ZVStoreService::getUnreadCount(const QVariantList& types)
{
    zvLog(QStringLiteral("-[ZVIMClient getUnreadCount:]"), 2);
    const auto table = typeTable(types);
    return table ? int(core_.GetUnreadCountForTypes(table->data(), int32_t(table->size()))) : 0;
}

ZVStoreService::Messages ZVStoreService::getLatestMessages(int type, const QString& targetId, int count)
{
    zvLog(QStringLiteral("-[ZVIMClient getLatestMessages:targetId:count:]"), 2);
    if (targetId.isEmpty() || count < 1)
        return std::nullopt;
    return getHistoryMessages(type, targetId, QString(), -1, true, count);
}

ZVStoreService::Messages ZVStoreService::getHistoryMessages(int type, const QString& targetId,
                                                            const QString& objectName, qint64 baseMessageId,
                                                            bool isForward, int count)
{
    zvLog(QStringLiteral("-[ZVIMClient getHistoryMessages:targetId:objectName:baseMessageId:isForward:count:]"), 2);
    if (targetId.isEmpty() || (baseMessageId < -1 && !ZVKeptWrites::isKeptId(baseMessageId)) || count < 1)
        return std::nullopt;
    // A conversation's order: its rows (the store's order), then its kept messages in the
    // order written (their ids get smaller as they get newer). Every page is cut from it.
    // The base: past the newest (-1), a row, or a place among the kept.
    qint64 baseRow = baseMessageId;
    std::optional<qint64> baseKept;
    if (ZVKeptWrites::isKeptId(baseMessageId)) {
        const auto named = writes_->named(baseMessageId);
        if (named.row > 0)
            baseRow = named.row;
        else
            baseKept = baseMessageId;
    }
    // Read before the rows: one written meanwhile is then in both, and shown as its row.
    std::vector<ZVKeptWrites::Entry> kept;
    for (auto& e : writes_->messagesOf(type, targetId))
        if (objectName.isEmpty() || e.message.objectName == objectName.toUtf8())
            kept.push_back(std::move(e));
    // The rows already written for kept ones; those of the ones still to go.
    std::map<qint64, qint64> rowOfKept;
    std::set<qint64> goingRows;
    for (const auto& e : kept)
        if (const auto row = writes_->rowOf(e.id)) {
            rowOfKept[e.id] = *row;
            if (!e.failed)
                goingRows.insert(*row);
        }
    // Kept ones on the page (oldest first), and whether rows are on it.
    std::vector<ZVKeptWrites::Entry> keptOnPage;
    bool rows = true;
    const qint64 basePlace = baseKept ? writes_->placeOf(*baseKept) : 0;
    for (auto& e : kept) {
        const qint64 place = writes_->placeOf(e.id);
        if (!baseKept || (isForward ? place > basePlace : place < basePlace))
            keptOnPage.push_back(std::move(e));
    }
    if (baseKept) {
        rows = isForward;
        baseRow = -1;
    } else if (isForward ? baseRow != -1 : baseRow == -1) {
        // Older than a row: rows only; newer than the newest: nothing. (Newer than a row:
        // its newer rows, then every kept one.)
        keptOnPage.clear();
    }
    std::vector<Zuvonet::MessageRecord> stored;
    if (rows)
        core_.GetHistoryMessages(utf8(targetId).constData(), type, utf8(objectName).constData(), baseRow, count, stored,
                                 isForward);
    std::set<qint64> storedRows;
    for (auto& r : stored) {
        storedRows.insert(r.rowId);
        if ((goingRows.count(r.rowId) || (!r.received && writes_->waitsForLink(r.rowId))) &&
            r.sentStatus == ZVSentStatus::Failed)
            r.sentStatus = ZVSentStatus::Sending;
    }
    std::vector<Zuvonet::MessageRecord> keptRecords;
    for (const auto& e : keptOnPage) {
        const auto row = rowOfKept.find(e.id);
        if (row == rowOfKept.end() || !storedRows.count(row->second))
            keptRecords.push_back(keptRecord(e));
    }
    // Older: newest first, the kept ones before the rows; newer: oldest first, after them.
    std::vector<Zuvonet::MessageRecord> records;
    if (isForward) {
        records.assign(std::make_move_iterator(keptRecords.rbegin()), std::make_move_iterator(keptRecords.rend()));
        records.insert(records.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
    } else {
        records = std::move(stored);
        records.insert(records.end(), std::make_move_iterator(keptRecords.begin()),
                       std::make_move_iterator(keptRecords.end()));
    }
    if (int(records.size()) > count)
        records.resize(size_t(count));
    return messagesOf(records);
}

ZVStoreService::Messages ZVStoreService::getUnreadMentionedMessages(int type, const QString& targetId)
{
    if ((type != ZVConversationType::Discussion && type != ZVConversationType::Group) || targetId.isEmpty())
        return std::nullopt;
    std::vector<Zuvonet::MessageRecord> records;
    core_.GetUnreadMentionedMessages(utf8(targetId).constData(), type, records);
    return messagesOf(records);
}

std::shared_ptr<ZVMessage> ZVStoreService::getMessage(qint64 messageId)
{
    const auto named = writes_->named(messageId);
    if (named.kept)
        return ZVMessage::fromRecord(keptRecord(*named.kept), ZVMessageMapper::sharedMapper());
    Zuvonet::MessageRecord record;
    record.rowId = -1;
    if (named.row <= 0 || !core_.GetMessage(named.row, record))
        return nullptr;
    if (stillGoing(record.rowId, record.conversationType, record.targetId, record.sentStatus, record.received))
        record.sentStatus = ZVSentStatus::Sending;
    return oneMessage(record);
}

bool ZVStoreService::stillGoing(qint64 row, int type, const std::string& targetId, int status, bool received) const
{
    if (row <= 0 || received || status != ZVSentStatus::Failed)
        return false;
    // Held for the link: the store failed it as the link went.
    if (writes_->waitsForLink(row))
        return true;
    const auto entry = writes_->keptOfRow(row, type, QString::fromStdString(targetId));
    return entry && !entry->failed;
}

std::shared_ptr<ZVMessage> ZVStoreService::getMessageByUId(const QString& messageUId)
{
    Zuvonet::MessageRecord record;
    record.rowId = -1;
    return core_.GetMessageByUId(utf8(messageUId).constData(), record) ? oneMessage(record) : nullptr;
}

qint64 ZVStoreService::getMessageSendTime(qint64 messageId)
{
    const auto named = writes_->named(messageId);
    if (named.kept)
        return named.kept->time;
    return named.row > 0 ? core_.GetMessageSendTime(named.row) : 0;
}

int ZVStoreService::getMessageCount(int type, const QString& targetId)
{
    return int(core_.GetMessageCount(utf8(targetId).constData(), type));
}

bool ZVStoreService::deleteMessages(const QVariantList& messageIds)
{
    zvLog(QStringLiteral("-[ZVIMClient deleteMessages:]"), 2);
    if (messageIds.isEmpty())
        return false;
    std::vector<int64_t> ids;
    QList<qint64> list;
    bool ok = true;
    const bool anyKept = writes_->writerHasKept();
    for (const QVariant& v : messageIds) {
        if (!isNumber(v))
            return false;
        const qint64 id = v.toLongLong();
        list.append(id);
        // A kept message leaves the file that keeps it (and is never written nor sent); one
        // written since, its row.
        if (!ZVKeptWrites::isKeptId(id)) {
            // A row still to go from its kept entry: the entry leaves too, or it would be
            // written again and go. While the kept file opens that cannot be told of an unsent
            // row of the writer's: it stays, and the answer says so.
            Zuvonet::MessageRecord record;
            if (anyKept && core_.GetMessage(id, record) && !record.received &&
                !writes_->forgetRowOf(id, record.conversationType, QString::fromStdString(record.targetId)) &&
                record.sentStatus != ZVSentStatus::Sent) {
                ok = false;
                continue;
            }
            ids.push_back(id);
        } else if (!writes_->named(id).kept || !writes_->remove(id)) {
            if (const qint64 row = writes_->named(id).row; row > 0)
                ids.push_back(row);
            else
                ok = false;
        }
    }
    // A row whose send was handed over and is not answered yet can no longer be stopped: it
    // stays, and the answer says so.
    if (!ids.empty())
        ok = writes_->deleteRows(ids) && ok;
    if (auto watch = watch_())
        watch->notifyWatchKitDeleteMessages(list);
    return ok;
}

void ZVStoreService::deleteMessages(int type, const QString& targetId, std::function<void()> success,
                                    std::function<void(int)> error)
{
    zvLog(QStringLiteral("-[ZVIMClient deleteMessages:targetId:success:error:]"), 2);
    if (targetId.isEmpty()) {
        if (error)
            error(33003);
        return;
    }
    forgetKept(type, targetId);
    ZVCore* core = &core_;
    sendQueue_->async([core, type, targetId, success, error] {
        if (core->ClearMessages(targetId.toUtf8().constData(), type, true)) {
            pf::NotificationCenter::defaultCenter().postNotificationName(
                clearConversationMessagesNotification(), {}, {{"conversationType", type}, {"targetId", targetId}});
            if (success)
                success();
        } else if (error) {
            error(33002);
        }
    });
    if (auto watch = watch_())
        watch->notifyWatchKitClearMessages(type, targetId);
}

bool ZVStoreService::clearMessages(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient clearMessages:targetId:]"), 2);
    if (targetId.isEmpty())
        return false;
    forgetKept(type, targetId);
    const bool ok = core_.ClearMessages(utf8(targetId).constData(), type, false);
    if (ok)
        pf::NotificationCenter::defaultCenter().postNotificationName(
            clearConversationMessagesNotification(), {}, {{"conversationType", type}, {"targetId", targetId}});
    if (auto watch = watch_())
        watch->notifyWatchKitClearMessages(type, targetId);
    return ok;
}

bool ZVStoreService::clearMessagesUnreadStatus(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient clearMessagesUnreadStatus:targetId:]"), 2);
    if (type == ZVConversationType::ChatRoom)
        return true;
    if (targetId.isEmpty())
        return false;
    const bool ok = core_.ClearUnreadStatus(utf8(targetId).constData(), type);
    if (auto watch = watch_())
        watch->notifyWatchKitClearUnReadStatus(type, targetId);
    return ok;
}

bool ZVStoreService::clearMessagesUnreadStatus(int type, const QString& targetId, qint64 time)
{
    zvLog(QStringLiteral("-[ZVIMClient clearMessagesUnreadStatus:targetId:time:]"), 2);
    if (type == ZVConversationType::ChatRoom)
        return true;
    return !targetId.isEmpty() && core_.ClearUnreadStatusUntil(utf8(targetId).constData(), type, time);
}

bool ZVStoreService::clearConversations(const QVariantList& types)
{
    zvLog(QStringLiteral("-[ZVIMClient clearConversations:]"), 2);
    const auto table = typeTable(types);
    if (!table)
        return false;
    const bool ok = core_.ClearConversations(table->data(), int32_t(table->size()));
    if (auto watch = watch_())
        watch->notifyWatchKitClearConversations(QList<int>(table->begin(), table->end()));
    return ok;
}

bool ZVStoreService::setMessageExtra(qint64 messageId, const QString& value)
{
    zvLog(QStringLiteral("-[ZVIMClient setMessageExtra:value:]"), 2);
    const qint64 row = rowToWrite(messageId);
    return row >= 1 && !value.isEmpty() && core_.SetMessageExtra(row, utf8(value).constData());
}

bool ZVStoreService::setMessageReceivedStatus(qint64 messageId, int receivedStatus)
{
    zvLog(QStringLiteral("-[ZVIMClient setMessageReceivedStatus:receivedStatus:]"), 2);
    const qint64 row = rowToWrite(messageId);
    return row >= 1 && core_.SetMessageReceivedStatus(row, receivedStatus);
}

bool ZVStoreService::setMessageSentStatus(qint64 messageId, int sentStatus)
{
    const qint64 row = rowToWrite(messageId);
    return row >= 1 && core_.SetMessageSentStatus(row, sentStatus);
}

qint64 ZVStoreService::rowToWrite(qint64 messageId) const
{
    const auto named = writes_->named(messageId);
    // Still kept: refused. Its sent status is the kept write's own (a status set here could
    // send it twice or never) and the file keeps no extra: written later, it would be lost.
    if (named.kept)
        zvLog(QStringLiteral("message %1 is not stored yet: not changed").arg(messageId), 4);
    return named.row;
}

void ZVStoreService::forgetKept(int type, const QString& targetId)
{
    // Rows on their way once cleared do not go either.
    writes_->clearing();
    writes_->forgetConversation(type, targetId);
}

std::optional<QString> ZVStoreService::getTextMessageDraft(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient getTextMessageDraft:targetId:]"), 2);
    if (targetId.isEmpty())
        return std::nullopt;
    std::string draft;
    std::optional<QByteArray> kept;
    kept = writes_->draftOf(type, targetId);
    if (kept)
        draft = kept->toStdString();
    else
        core_.GetTextMessageDraft(utf8(targetId).constData(), type, draft);
    if (draft.empty())
        return std::nullopt;
    return QString::fromStdString(draft);
}

bool ZVStoreService::saveTextMessageDraft(int type, const QString& targetId, const std::optional<QString>& content)
{
    zvLog(QStringLiteral("-[ZVIMClient saveTextMessageDraft:targetId:content:]"), 2);
    return !targetId.isEmpty() && writeDraft(type, targetId, utf8(content.value_or(QString())));
}

bool ZVStoreService::writeDraft(int type, const QString& targetId, const QByteArray& text)
{
    const QByteArray target = utf8(targetId);
    const auto mode = writes_->mode();
    if (!writes_->writerHasKept()) {
        const int32_t saved = core_.SaveTextMessageDraftWhile({}, target.constData(), type, text.constData());
        if (saved == Zuvonet::kDraftSaved || mode == ZVUserWrites::Mode::None)
            return saved == Zuvonet::kDraftSaved;
    }
    // Another connection holds the store, no store yet, or the user's earlier writes wait:
    // kept with them, in order.
    ZVKeptWrites::Entry entry;
    entry.kind = ZVKeptWrites::Kind::Draft;
    entry.message.type = type;
    entry.message.target = target;
    entry.message.storedBody = text;
    return writes_->keep(entry).has_value();
}

bool ZVStoreService::clearTextMessageDraft(int type, const QString& targetId)
{
    zvLog(QStringLiteral("-[ZVIMClient clearTextMessageDraft:targetId:]"), 2);
    return !targetId.isEmpty() && writeDraft(type, targetId, QByteArray());
}
