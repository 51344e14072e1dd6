#pragma once
// The one client object of the core: who the app and the user are, the live
// channel, incoming publishes, offline sync, chat-room pulls and the
// one-second timer thread that repeats a stalled or owed sync or pull.
//
// Threads: entry points call in on the caller's thread; publishes, status
// codes and command answers arrive on the channel's network thread; the timer
// thread ticks once a second. No listener, command or channel call is made
// while m_mutex is held.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/Command.h"
#include "messaging/core/net/ZvSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Zuvonet {

namespace pb {
class DownStreamMessage;
class HistoryMessagesOuput;
}  // namespace pb

class CChannel;
class ConnectCallback;

struct ChatroomState {
  int64_t pullTime = 0;        // ms, newest time of the last pull answer
  std::list<int64_t> pending;  // ms, notifications that came while pulling
  int64_t lastActivity = 0;    // s
  bool pulling = false;
  bool quit = false;
  // ms, where the earliest pull that failed since the last answer asked from:
  // what it was to fetch is still owed.
  std::optional<int64_t> owedFrom;
};

class CClientCore : public ICommandClient {
 public:
  CClientCore();
  ~CClientCore() override;
  CClientCore(const CClientCore&) = delete;
  CClientCore& operator=(const CClientCore&) = delete;

  // --- Life -----------------------------------------------------------------
  void InitClientCore(const std::string& appKey, const std::string& appName, const std::string& deviceId,
                      const std::string& storageFolder);
  // Stops the channel and the timer thread and forgets every state.
  void ResetClient();
  void ConnectClient(const std::string& token, const std::string& host, uint16_t port,
                     ConnectAckListener* listener, bool pullPublicServices);
  // Opens the store of the user an earlier connect with `token` named, before any answer
  // (none is asked for); false when no store knows the session or it did not open.
  bool OpenSessionStore(const std::string& token);
  // Ends every connect in flight (a sign-out's or a reset's part): none makes a
  // channel, opens a store or answers for the account after this; a listener
  // still waiting hears 30002.
  void EndConnects();
  // EndClient, then for a logout CloseEndedStore.
  void DisconnectClient(int code);
  // The sign-out without the store's close: the channel and every connect end;
  // a logout (4) ends the store (refused at once to all) for CloseEndedStore.
  // Never waits for the store.
  void EndClient(int code);
  // Closes the store a logout ended (its closing checkpoint and flush): on any
  // thread, before the next opening.
  void CloseEndedStore();
  void NotifyEnvironment(int status);

  // --- Receivers installed in the protocol engine -----------------------------
  // False when a received message the store should hold was refused: it is
  // left unacknowledged and a sync is owed for it.
  bool HandlePublish(const std::string& topic, const std::string& targetId, int qos, const uint8_t* payload,
                     size_t length, const IncomingPublishInfo& info);
  void NotifyException(int32_t code, const std::string& text);
  // Puts every store commit so far on the disk before received messages are
  // acknowledged; when it cannot, they stay with the server and a sync is
  // owed for them.
  bool FlushBeforeAcknowledging();
  void DeliverMessage(const MessageRecord& record, int32_t left, bool offline, bool more);

  // --- Used by the commands ---------------------------------------------------
  // Fills `record` from a received message and stores it when its flags say
  // so. False only when the store failed to take a message it should hold
  // (a refused duplicate is already stored and counts as held).
  bool DecodeDownStreamMessage(const pb::DownStreamMessage& message, MessageRecord& record, int qos,
                               bool fromHistory);
  void SendSync(bool force, bool isPull);
  // Every sync command ends here once, answered or failed; `stored` when its
  // page is in the store, which restarts the forced-sync clock. `complete`
  // when that page was the last one; `mark` is SyncMark() as it was sent.
  void SyncEnded(bool stored, bool complete, uint64_t mark);
  // Bumped by every event after which the server may hold messages older than
  // a live push (a failed, timed-out or unstored sync; a notification newer
  // than the sync time); a sync sent at a mark settles what came before it.
  uint64_t SyncMark() const { return m_syncOwedMark; }
  bool SyncOwed() const { return m_syncSettledMark < m_syncOwedMark; }
  void AfterSync();
  bool Syncing() const { return m_syncsOutstanding > 0; }
  void SendChatroomPull(const std::string& roomId, int64_t time, bool force);
  void AfterChatroomPull(const std::string& roomId);
  // A pull that stored no answer (refused, timed out, unreadable, not
  // committed): the room stays pulling and the next pull asks from `from`.
  void ChatroomPullFailed(const std::string& roomId, int64_t from);
  // Sets the pull time, clears the pulling flag and what a failed pull owed.
  void SetChatroomPullTime(const std::string& roomId, int64_t time);
  int64_t GetChatroomPullTime(const std::string& roomId);
  void SetChatroomQuit(const std::string& roomId, bool quit);
  bool ChatroomQuit(const std::string& roomId);
  bool ChatroomPulling(const std::string& roomId);
  void SetPublicServicesKnown(bool known) { m_publicServicesKnown = known; }

  // --- ICommandClient -------------------------------------------------------
  CChannel* GetChannel() override;
  std::string GetCurrentUserId() override;
  void SetClockOffset(int64_t offsetMilliseconds) override { m_clockOffset = offsetMilliseconds; }
  void ChannelPublish(CChannel* channel, const char* topic, const char* targetId, int qos,
                      const unsigned char* payload, int32_t length, ICallback* callback) override;
  void ChannelQuery(CChannel* channel, const char* topic, const char* targetId, int qos,
                    const unsigned char* payload, int32_t length, ICallback* callback) override;

  // --- Getters and setters of the entry points --------------------------------
  bool Connected() const { return m_connected; }
  int64_t ClockOffset() const { return m_clockOffset; }
  std::string AppKey();
  void SetDeviceId(const std::string& deviceId);
  void SetMessageListener(MessageListener* listener) { m_messageListener = listener; }
  void SetExceptionListener(ExceptionListener* listener) { m_exceptionListener = listener; }
  bool AddMessageType(const std::string& objectName, int32_t flags);
  // Registered flags of an object name, or -1 when it has none.
  int32_t MessageTypeFlags(const std::string& objectName);

  // The sender of the request entry points: attaches the command and lets it
  // send itself; it may be gone on return.
  void SendCommand(CCommand* command);

  // Sends a message command built from the SendMessage arguments.
  void SendMessage(const char* targetId, int32_t conversationType, int32_t transferKind,
                   const char* objectName, const char* content, const char* pushText, const char* appData,
                   int64_t rowId, PublishAckListener* listener, bool mentions);

  // Whether a timer thread runs (tests of reset and re-init).
  bool TimerThreadRunning() const { return m_timerRunning; }
  // ms: when the last tick of this timer thread that has ended looked at the
  // clock; 0 before its first (tests).
  int64_t LastTickTime() const { return m_lastTick; }
  static int LiveTimerThreads();

  // Called by a connect's callback on the network thread: acts only while that
  // connect (`generation`) is the current one.
  void OnConnectResult(int32_t status, const std::string& userId, uint64_t generation,
                       const std::shared_ptr<CChannel>& channel, ConnectCallback* callback);

 private:
  // Whether the connect of `generation` is still the current one.
  bool ConnectCurrent(uint64_t generation);
  // The same, for the connect of `generation` only (0: any).
  bool OpenSessionStore(const std::string& token, uint64_t generation);
  // The store of the connect of `generation`, unless a sign-out ended it.
  bool OpenUserStore(const std::string& userId, uint64_t generation);
  // The same, recording `token`'s session in it.
  bool OpenUserStore(const std::string& userId, const std::string& token);
  std::string AppFolder();
  void SetClientConnected(bool connected, bool dropChannel);
  void TimerThreadLoop(int64_t started);
  void TimerTick();
  // Whether the owed sync is to be asked again now; keeps the back-off.
  bool OwedSyncRetryDue();
  // Waits until a second after `from` (ms); false once stopped.
  bool WaitTick(int64_t from);
  void StopTimerThread();
  std::shared_ptr<CChannel> ChannelFor(CChannel* raw);
  void HandleServerNotify(const uint8_t* payload, size_t length);
  // False when the store should hold the copy and did not take it.
  bool HandleOwnMessage(const std::string& topic, const std::string& targetId, const uint8_t* payload,
                        size_t length, const IncomingPublishInfo& info);
  void HandleOwnMessageAck(const IncomingPublishInfo& info);
  int64_t LatestRoomMessageTime(const std::string& roomId);
  // Where a room's next pull asks from: the later of its pull time and its
  // newest stored message, no later than what a failed pull owes; `fallback`
  // when none of these is known.
  int64_t RoomPullFrom(const std::string& roomId, int64_t fallback);

  // Guards the texts, maps and the channel below (never held across a call out).
  std::mutex m_mutex;
  std::string m_currentUserId;
  std::shared_ptr<CChannel> m_channel;
  std::string m_appName;
  std::string m_appKey;
  std::string m_deviceId;
  std::string m_token;
  std::string m_storageFolder;
  std::list<int64_t> m_pendingSyncNotifications;
  std::map<std::string, int32_t> m_messageTypes;
  std::map<uint16_t, MessageRecord> m_pendingOwnMessages;
  std::map<std::string, ChatroomState> m_chatrooms;
  // ms: when an owed sync is asked again (0: no debt seen yet), and the wait
  // before the retry after that one.
  int64_t m_owedRetryAt = 0;
  int64_t m_owedRetryDelay = 0;

  // s: the last stored sync answer, the connect or the last forced sync.
  std::atomic<int64_t> m_lastSyncTime{0};
  // Sync commands sent and not yet ended (a forced one may join another).
  std::atomic<int> m_syncsOutstanding{0};
  // Only grow: owed while a stored last page has not settled the newest mark.
  std::atomic<uint64_t> m_syncOwedMark{0};
  std::atomic<uint64_t> m_syncSettledMark{0};
  std::atomic<int64_t> m_clockOffset{0};
  std::atomic<bool> m_pullPublicServices{false};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_publicServicesKnown{false};
  std::atomic<bool> m_lastSyncWasPull{false};
  std::atomic<MessageListener*> m_messageListener{nullptr};
  std::atomic<ExceptionListener*> m_exceptionListener{nullptr};

  // One callback per connect, kept until no channel can call it any more; the
  // newest is the current connect's.
  std::mutex m_callbackMutex;
  std::list<std::unique_ptr<ConnectCallback>> m_callbacks;
  ConnectCallback* m_currentCallback = nullptr;
  // Counts connects and sign-outs (under m_mutex): an answer, a channel or a
  // store opening of an earlier one acts no more.
  uint64_t m_connectGeneration = 0;
  // The channel whose received messages are stored (under m_mutex); none after
  // a sign-out.
  const CChannel* m_receiving = nullptr;
  // A connect's store opening and a sign-out's close, one at a time.
  std::mutex m_sessionMutex;
  // Held while a connect makes its channel and while its answer is handled.
  std::recursive_mutex m_connectMutex;

  // Timer thread: joined by ResetClient, so one runs per initialisation.
  std::mutex m_timerMutex;
  std::condition_variable m_timerWake;
  std::thread m_timerThread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_timerRunning{false};
  std::atomic<int64_t> m_lastTick{0};
};

// The single client, made on first use; marks it current.
CClientCore* GetClient();
// The current client, or null before InitClient and after ResetClient.
CClientCore* CurrentClient();
// Resets the current client (if any) and clears the current mark.
void ResetCurrentClient();

}  // namespace Zuvonet
