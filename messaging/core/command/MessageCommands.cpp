#include "messaging/core/command/MessageCommands.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"
#include "messaging/core/client/ClientCore.h"
#include "messaging/core/command/ICallback.h"
#include "messaging/core/store/MessageStore.h"
#include "proto/Payload.pb.h"

#include <vector>

namespace Zuvonet {

namespace {

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

const char* BaseTopic(int conversationType) {
  switch (conversationType) {
    case kConversationDiscussion:
      return "pdMsg";
    case kConversationGroup:
      return "pgMsg";
    case kConversationChatRoom:
      return "chatMsg";
    case kConversationCustomerService:
      return "pcMsg";
    case kConversationAppPublicService:
      return "pmcMsg";
    case kConversationPublicService:
      return "pmpMsg";
    default:
      return "ppMsg";  // private, system and unknown types
  }
}

CClientCore* MessageCoreOf(ICommandClient* client) { return dynamic_cast<CClientCore*>(client); }

struct StoredPage {
  std::vector<MessageRecord> kept;  // what the store kept, in list order
  int64_t firstFailedTime = 0;      // first message the store should have taken and did not
};

// Decodes and stores a page of received messages; the caller holds the
// transaction around it.
StoredPage StorePage(CClientCore* core, const pb::HistoryMessagesOuput& answer,
                     const std::string* presetTarget, bool fromHistory) {
  StoredPage page;
  page.kept.reserve(static_cast<size_t>(answer.list_size()));
  KnownConversationsScope conversations(GetMessageStore());
  for (const pb::DownStreamMessage& entry : answer.list()) {
    MessageRecord record;
    if (presetTarget) record.targetId = *presetTarget;
    const bool held = core->DecodeDownStreamMessage(entry, record, 0, fromHistory);
    if (!held && page.firstFailedTime == 0) page.firstFailedTime = entry.datatime();
    if (record.rowId != -1) page.kept.push_back(std::move(record));
  }
  return page;
}

void DeliverAll(CClientCore* core, const std::vector<MessageRecord>& records, bool offline, bool more) {
  const auto count = static_cast<int32_t>(records.size());
  for (int32_t i = 0; i < count; ++i)
    core->DeliverMessage(records[static_cast<size_t>(i)], count - 1 - i, offline, more);
}

}  // namespace

MessageTopic MessageTopicFor(int conversationType, int transferKind) {
  const std::string base = BaseTopic(conversationType);
  if (base == "chatMsg") {
    if (transferKind == 1) return {base + "S", 0};
    return {base, 1};
  }
  if (base == "pmcMsg" || base == "pmpMsg") return {base + "N", 1};
  if (transferKind == 1) return {base + "S", 0};
  if (transferKind == 2) return {base + "N", 1};
  return {base + "P", 1};
}

const char* HistoryTopicFor(int conversationType) {
  switch (conversationType) {
    case kConversationPrivate:
      return "qryPMsg";
    case kConversationDiscussion:
      return "qryDMsg";
    case kConversationGroup:
      return "qryGMsg";
    case kConversationCustomerService:
      return "qryCMsg";
    case kConversationSystem:
      return "qrySMsg";
    default:
      return nullptr;
  }
}

// --- CMessageCommand --------------------------------------------------------------

CMessageCommand::CMessageCommand(const char* targetId, int32_t conversationType, int32_t transferKind,
                                 const char* objectName, const char* content, const char* pushText,
                                 const char* appData, int64_t rowId, int32_t messageFlags,
                                 PublishAckListener* listener)
    : m_targetId(Text(targetId)),
      m_conversationType(conversationType),
      m_objectName(Text(objectName)),
      m_content(Text(content)),
      m_pushText(Text(pushText)),
      m_appData(Text(appData)),
      m_messageFlags(messageFlags),
      m_rowId(rowId),
      m_opening(GetMessageStore().Opening()),
      m_listener(listener) {
  MessageTopic topic = MessageTopicFor(conversationType, transferKind);
  m_topic = std::move(topic.topic);
  m_qos = topic.qos;
}

void CMessageCommand::SendRequest() {
  pb::UpStreamMessage message;
  message.set_classname(m_objectName);
  message.set_sessionid(m_messageFlags);
  message.set_content(m_content);
  message.set_pushtext(m_pushText);
  message.set_appdata(m_appData);
  Publish(m_topic, m_targetId, m_qos, &message);
}

void CMessageCommand::NotifyResult() {
  int64_t sentTime = 0;
  if (Status() == kResultSuccess) sentTime = ServerTime() != 0 ? ServerTime() : NowMilliseconds();
  const int64_t rowId = m_rowId;
  // None when the row's file has closed since (a logout): its row can no
  // longer say "sent", and a file opened since is not the row's.
  const uint64_t ticket = rowId >= 1 && m_opening != 0
                              ? GetMessageStore().QueueSendResult(rowId, sentTime, MessageUid(), m_opening)
                              : 0;
  // The listener hears of it once the row is on the disk: a kill or a power
  // cut right after "sent" would otherwise leave the row to turn failed (or
  // take it away), and be sent again. The first write and flush cover every
  // acknowledgement of the run (no write when a save on another thread
  // carried them meanwhile).
  AfterAcknowledgements([listener = m_listener, status = Status(), uid = MessageUid(), sentTime, rowId,
                         ticket] {
    CMessageStore& store = GetMessageStore();
    // A refused update (a full disk, another connection's lock) stays queued
    // for the next write: the row does not say "sent" yet.
    auto state = CMessageStore::SendResultState::kWritten;
    if (rowId >= 1) {
      if (ticket != 0) store.WriteQueuedSendResults();
      state = ticket != 0 ? store.SendResultStateOf(ticket) : CMessageStore::SendResultState::kDropped;
    }
    const bool flushed = rowId < 1 || store.FlushCommits();
    if (listener == nullptr) return;
    if (status != kResultSuccess) {
      listener->OnPublishAck(status, uid, rowId >= 1 ? store.GetMessageSendTime(rowId) : 0);
    } else if (state == CMessageStore::SendResultState::kWritten && flushed) {
      listener->OnPublishAck(kResultSuccess, uid, sentTime);
    } else if (state == CMessageStore::SendResultState::kQueued &&
               listener->OnPublishAckHeld(uid, store.GetMessageSendTime(rowId))) {
      // Told "failed" for now; the final status once the queued update is
      // written (or the file closes first).
      store.SendResultStateOf(ticket, [listener, uid, sentTime](bool written) {
        listener->OnPublishAck(written ? kResultSuccess : kErrStoreOpenFailed, uid, written ? sentTime : 0);
      });
    } else {
      // Sent, but the row does not say so, or may not after a power cut.
      listener->OnPublishAck(kErrStoreOpenFailed, uid, rowId >= 1 ? store.GetMessageSendTime(rowId) : 0);
    }
  });
  End();
}

// --- CSyncMessageCommand ----------------------------------------------------------

CSyncMessageCommand::CSyncMessageCommand(bool isPull) : m_isPull(isPull ? 1 : 0), m_bulk(GetMessageStore()) {}

void CSyncMessageCommand::SendRequest() {
  // Taken before the sync time is read: what owed a sync before it is asked for.
  if (CClientCore* core = MessageCoreOf(Client())) m_mark = core->SyncMark();
  // The server forgets what comes before the time asked from: the page that
  // moved it must be on the disk first. Read, then flush: a page another
  // thread commits in between (a forced sync beside a sync) is then covered.
  int64_t syncTime = 0;
  if (!GetMessageStore().GetSyncTime(syncTime)) syncTime = 0;
  if (!GetMessageStore().FlushCommits()) {
    OnResult(kErrStoreOpenFailed, "");
    return;
  }
  LogInfo("Pull syncTime[%lld] ", static_cast<long long>(syncTime));
  pb::SyncRequestMsg request;
  request.set_synctime(syncTime);
  request.set_ispolling(0);
  request.set_ispull(m_isPull ? 1 : 0);
  Query("pullMsg", "", 1, &request);
}

void CSyncMessageCommand::DecodeResponse() {
  CClientCore* core = MessageCoreOf(Client());
  pb::HistoryMessagesOuput answer;
  if (!ParsePayload(answer)) return;  // nothing stored: NotifyResult ends it as failed
  LogInfo("syncTime[%lld],receive size:%d", static_cast<long long>(answer.synctime()), answer.list_size());
  if (core == nullptr) return;
  m_complete = answer.list_size() < kSyncPageSize;
  if (answer.list_size() == 0) {
    m_stored = true;
    return;
  }
  StoredPage page;
  {
    CMessageStore& store = GetMessageStore();
    StoreTransaction transaction(store);
    if (!transaction.Began()) {
      // Another connection holds the file: store nothing, ask again later.
      LogError("sync page of %d not begun", answer.list_size());
      return;
    }
    page = StorePage(core, answer, nullptr, false);
    // The sync time moves only past what the store holds: a message it could
    // not take comes again with the next sync.
    int64_t syncTime = answer.synctime();
    if (page.firstFailedTime != 0 && page.firstFailedTime - 1 < syncTime) syncTime = page.firstFailedTime - 1;
    store.SetSyncTime(syncTime);
    m_stored = transaction.Commit();
  }
  // A page the store took only in part ends the sync as one that stored
  // nothing: a sync stays owed for what it refused.
  m_heldAll = page.firstFailedTime == 0;
  if (!m_stored) {
    // Nothing of the page (nor the new sync time) is stored: the next sync
    // asks for it again, so deliver none of it now.
    LogError("sync page of %d not stored", answer.list_size());
    return;
  }
  DeliverAll(core, page.kept, m_isPull != 0, answer.list_size() == kSyncPageSize);
}

void CSyncMessageCommand::NotifyResult() {
  if (CClientCore* core = MessageCoreOf(Client())) {
    // A failed or timed-out sync ends too, so the next notification asks again.
    core->SyncEnded(Status() == kResultSuccess && m_stored && m_heldAll, m_complete, m_mark);
    // The next page is asked for here, once this one is stored.
    core->AfterSync();
  }
  End();
}

// --- CChatMessageCommand ----------------------------------------------------------

CChatMessageCommand::CChatMessageCommand(int64_t syncTime, const char* chatroomId, int32_t count)
    : m_syncTime(syncTime), m_chatroomId(Text(chatroomId)), m_count(count) {}

void CChatMessageCommand::SendRequest() {
  pb::ChrmPullMsg request;
  request.set_synctime(m_syncTime);
  request.set_count(m_count);
  LogInfo("Send chrmPull time:%lld count:%d", static_cast<long long>(m_syncTime), m_count);
  Query("chrmPull", m_chatroomId, 1, &request);
}

void CChatMessageCommand::DecodeResponse() {
  CClientCore* core = MessageCoreOf(Client());
  pb::HistoryMessagesOuput answer;
  if (!ParsePayload(answer)) return;  // a failed pull: NotifyResult says so
  LogInfo("chrmPull:%lld, size:%d", static_cast<long long>(answer.synctime()), answer.list_size());
  if (core == nullptr) return;
  if (answer.list_size() > 0) {
    StoredPage page;
    bool stored = false;
    {
      StoreTransaction transaction(GetMessageStore());
      if (transaction.Began()) {
        page = StorePage(core, answer, nullptr, false);
        stored = transaction.Commit();
      }
    }
    if (!stored) {
      // As a failed pull: the next one asks for the page again.
      LogError("chrmPull page of %d not stored", answer.list_size());
      return;
    }
    DeliverAll(core, page.kept, false, false);
  }
  core->SetChatroomPullTime(m_chatroomId, answer.synctime());
  m_pulled = true;
}

void CChatMessageCommand::NotifyResult() {
  if (CClientCore* core = MessageCoreOf(Client())) {
    if (!m_pulled) core->ChatroomPullFailed(m_chatroomId, m_syncTime);
    core->AfterChatroomPull(m_chatroomId);
  }
  End();
}

// --- CHistoryCommand ----------------------------------------------------------------

CHistoryCommand::CHistoryCommand(const char* targetId, int32_t conversationType, int64_t recordTime,
                                 int32_t count, HistoryMessageListener* listener)
    : m_targetId(Text(targetId)),
      m_conversationType(conversationType),
      m_recordTime(recordTime),
      m_count(count),
      m_listener(listener) {}

void CHistoryCommand::SendRequest() {
  const char* topic = HistoryTopicFor(m_conversationType);
  if (topic == nullptr) {
    if (m_listener) m_listener->OnError(kErrParameterInvalid);
    End();
    return;
  }
  pb::HistoryMessageInput request;
  request.set_targetid(m_targetId);
  request.set_datatime(m_recordTime);
  request.set_size(m_count);
  Query(topic, "", 1, &request);
}

void CHistoryCommand::DecodeResponse() {
  CClientCore* core = MessageCoreOf(Client());
  pb::HistoryMessagesOuput answer;
  if (!ParsePayload(answer)) return;  // NotifyResult reports the failure
  LogInfo("remote history message size %d", answer.list_size());
  std::vector<MessageRecord> kept;
  if (answer.list_size() > 0 && core != nullptr) {
    StoredPage page;
    {
      StoreTransaction transaction(GetMessageStore());
      if (transaction.Began()) page = StorePage(core, answer, &m_targetId, true);
      m_storeFailed = !transaction.Began() || !transaction.Commit();
    }
    if (m_storeFailed) {
      // Reported by NotifyResult: the rows these records name are gone.
      LogError("history page of %d not stored", answer.list_size());
      return;
    }
    kept = std::move(page.kept);
  }
  if (m_listener) {
    m_listener->OnHistoryMessages(kept.empty() ? nullptr : kept.data(), static_cast<int32_t>(kept.size()));
  }
}

void CHistoryCommand::NotifyResult() {
  if (Status() != kResultSuccess && m_listener) {
    m_listener->OnError(Status() == 1 ? kErrHistoryNotAvailable : Status());
  } else if (m_storeFailed && m_listener) {
    m_listener->OnError(kErrStoreOpenFailed);
  }
  End();
}

}  // namespace Zuvonet
