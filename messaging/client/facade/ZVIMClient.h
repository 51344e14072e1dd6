#pragma once
// The messaging engine's one facade for the app and the chat views: initialisation with
// the application key, push tokens, server addresses, the current user, content
// registration, following the app into the background and the network's reachability,
// and connecting, reconnecting and signing out.
//
// Its state lives on one executor, the main queue: public operations called elsewhere
// are posted there, and the core's bridges, navigation answers and timers hop there
// before they touch anything. Work queued under one token is dropped when it runs
// under another (every token change starts a new epoch).
//
// One instance per process (sharedZVIMClient); tests make a fresh one with create()
// over a fake core, a fake clock and their own settings store.

#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "messaging/core/api/Listeners.h"
#include "platform/foundation/AppState.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SerialQueue.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <typeindex>

class ZVCore;
class ZVConnectAckListener;
class ZVConnectionStatusChangeListener;
class ZVIMInternalClient;
class ZVLocalConfiguration;
class ZVConversation;
class ZVCustomerServiceSessions;
class ZVCustomerServiceConfig;
class ZVCustomerServiceGroupItem;
class ZVCustomerServiceInfo;
class ZVCustomerServiceSession;
class ZVMessage;
class ZVMessageContent;
class ZVNaviDataInfo;
class ZVNaviDataManager;
class ZVChatRoomService;
class ZVDiscussionService;
class ZVLookupService;
class ZVMediaService;
class ZVUploadMediaStatusListener;
class ZVUploadImageStatusListener;
class ZVNotificationSettingsService;
class ZVPublicServiceWebViewController;
class ZVRealTimeLocationManager;
class ZVRealTimeLocationService;
class ZVReceiveMessageListener;
class ZVReceiveService;
class ZVSendService;
class ZVUserWrites;
class ZVStoreService;
class ZVTypingStatusService;
class ZuvoIMLibExtensionManager;
namespace pf {
class HTTPClientTask;
class UserDefaults;
}  // namespace pf

class ZVIMClient : public std::enable_shared_from_this<ZVIMClient> {
public:
    // What the facade works with; a member left empty takes the process-wide one.
    struct Environment {
        ZVCore* core = nullptr;
        std::shared_ptr<pf::Clock> clock;
        pf::UserDefaults* settings = nullptr;
        ZVNaviDataManager* navi = nullptr;
        const ZVLocalConfiguration* configuration = nullptr;
        ZuvoIMLibExtensionManager* extensions = nullptr;
        pf::AppState* appState = nullptr;
        // The default navigation address; empty: "navi.xml" on the "navigation" host.
        QUrl naviServer;
        // The app's bundle identifier given to the core; empty: the application's name.
        QString bundleIdentifier;
    };

    using SuccessBlock = std::function<void(const QString& userId)>;
    using ErrorBlock = std::function<void(int code)>;
    using TokenIncorrectBlock = std::function<void()>;

    static constexpr const char* kSDKVersion = "2.7.0";
    static const QString& networkReachabilityChangedNotification();  // "kZVNetworkReachabilityChangedNotification"
    // Posted on the main queue, once, after an init found that some of what the user wrote
    // and an earlier run kept could not be read (set aside in the app's home, not sent).
    static const QString& keptWritesSetAsideNotification();  // "kZVKeptWritesSetAsideNotification"
    // Posted on the main queue when the store of the user signing in opened before any answer
    // (isStoreReady turns true): what is stored can be shown.
    static const QString& storeOpenedNotification();  // "kZVStoreOpenedNotification"

    // The process's facade, made on first use.
    static ZVIMClient& sharedZVIMClient();
    static std::shared_ptr<ZVIMClient> create();
    static std::shared_ptr<ZVIMClient> create(Environment environment);
    // Installs `client` as the process's facade (tests); null makes a new one on next use.
    static void setShared(std::shared_ptr<ZVIMClient> client);
    ~ZVIMClient();

    // ---- start-up -------------------------------------------------------------------
    // Runs on the main queue (posted when called elsewhere).
    void initWithAppKey(const QString& appKey);
    void init(const QString& appKey) { initWithAppKey(appKey); }
    void initIMClientWithAppKey(const QString& appKey);

    // Registers a content class with the registry and the core (a status content as 0).
    template <class T> void registerMessageType()
    {
        registerMessageType(
            T::getObjectName(), T::persistentFlag(), [] { return std::make_shared<T>(); }, typeid(T));
    }
    void registerMessageType(const QString& objectName, quint32 flag,
                             std::function<std::shared_ptr<ZVMessageContent>()> factory, std::type_index cls);

    // Texts; anything else is logged as the wrong kind and used as empty.
    void setDeviceToken(const QVariant& token);
    void setVoIPDeviceToken(const QVariant& token);
    bool setServerInfo(const QString& naviServer, const QString& fileServer);
    void setCurrentUserInfo(std::shared_ptr<ZVUserInfo> user);
    void setCurrentToken(const std::optional<QString>& token);
    void setReceiveMessageDelegate(std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate, std::any object = {});
    static QString getSDKVersion() { return QString::fromLatin1(kSDKVersion); }
    qint64 getDeltaTime();

    // ---- app life (observers; the main queue) -------------------------------------------
    void handleAppSuspend();
    void delaySuspend();
    void delayEndBackgroundTask();
    void handleAppResume();
    // `reachability`: 0 no network, 1 Wi-Fi, 2 cellular; none when the sender gave none.
    void networkChanged(std::optional<int> reachability);

    // ---- connecting -------------------------------------------------------------------
    void connectWithToken(const QString& token, SuccessBlock success, ErrorBlock error,
                          TokenIncorrectBlock tokenIncorrect);
    void connect(const QString& token, SuccessBlock success, ErrorBlock error, TokenIncorrectBlock tokenIncorrect);
    void checkCmp();
    void connect();
    void updateCmp(bool force);
    // An upload to the navigation answer's upload server got no answer at all.
    void uploadServerUnreachable();
    void startRetry();
    void stopRetry();
    void reconnect();
    void reconnect(SuccessBlock success, ErrorBlock error);
    void connectTimerExpired();
    void clearConnectTimer();
    void startChatRoomHeartbeatTimer();
    void stopChatRoomHeartbeatTimer();
    void sendChatRoomHeartbeat();
    void rejoinChatRoom(const QString& roomId, int messageCount, std::function<void()> success,
                        std::function<void(int)> error);
    void rejoinChatRoomList();
    void disconnect(bool keepPush);
    void disconnect();
    void logout();
    std::optional<QString> getUserIdByToken(const std::optional<QString>& token);
    std::optional<QString> getUserIdByCurrentToken();
    // Uploads the VoIP token when one is stored.
    void uploadVoIPDeviceToken(std::function<void(int status)> success, std::function<void(int)> error);

    // ---- sending and inserting (the send service; main thread) ----------------------------
    using SendSuccess = std::function<void(qint64 messageId)>;
    using SendError = std::function<void(int code, qint64 messageId)>;
    using MessageSuccess = std::function<void(const std::shared_ptr<ZVMessage>&)>;
    using MessageError = std::function<void(int code, const std::shared_ptr<ZVMessage>&)>;

    static QString payloadOfMessageContent(const ZVMessageContent* content);
    static quint32 persistentFlagOfMessageContent(const ZVMessageContent* content);
    static int transferTypeOfMessageContent(const ZVMessageContent* content);
    std::shared_ptr<ZVMessage> insertOutgoingMessage(int type, const QString& targetId, int sentStatus,
                                                     std::shared_ptr<ZVMessageContent> content, qint64 sentTime = -1);
    std::shared_ptr<ZVMessage> insertIncomingMessage(int type, const QString& targetId, const QString& senderUserId,
                                                     int receivedStatus, std::shared_ptr<ZVMessageContent> content,
                                                     qint64 sentTime = -1);
    // Stored ("sending") when the kind is stored, then handed to the core. The callbacks
    // run on the main queue once the server answered; the returned message is updated
    // there first. A stored kind goes only once its row is written: at once, or (a kept id
    // meanwhile) once the store takes it.
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData, SendSuccess success,
                                           SendError error);
    std::shared_ptr<ZVMessage> sendStatusMessage(int type, const QString& targetId,
                                                 std::shared_ptr<ZVMessageContent> content, SendSuccess success,
                                                 SendError error);
    std::shared_ptr<ZVMessage> sendSavedMessage(std::shared_ptr<ZVMessage> message,
                                                const std::optional<QString>& object,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, SendSuccess success,
                                                SendError error);
    // The variant whose callbacks get the message: none for an empty target or no
    // content; the sender is the current user's profile; always transfer type 3. A text
    // whose row cannot be written yet (another connection holds the store, no store yet, a
    // connect under way or to come) comes back with a kept id of its own (ZVKeptWrites, at
    // most kFirstId), kept on the disk for the signed-in account; `stored` runs on the main
    // queue once its row is written, with the row's id, before it goes. Calls with the kept
    // id reach the row after that.
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                                           const std::optional<QString>& pushContent,
                                           const std::optional<QString>& pushData, MessageSuccess success,
                                           MessageError error, MessageSuccess stored = {});
    // Hands the message to the receive delegate on this thread; stores nothing.
    void receiveFakeMessage(const std::shared_ptr<ZVMessage>& message);

    // Recall: the command goes to the message's conversation; once sent, the stored row
    // holds a recall notice (same row id) and success gets that id.
    void recallMessage(const std::shared_ptr<ZVMessage>& message, std::function<void(qint64 messageId)> success,
                       std::function<void(int code)> error);
    // Private, discussion and group conversations only (kind 1).
    void sendReadReceiptMessage(int type, const QString& targetId, qint64 time);
    // A receipt that cannot be sent leaves its time and the mark "1" on the conversation.
    void sendReadReceiptMessage(int type, const QString& targetId, qint64 time, int kind, const QString& messageUId);
    bool getConversationMessageReceiptStatus(int type) const;

    // ---- the signed-in user's store (the store service; caller's thread) ---------------------
    static const QString& clearConversationMessagesNotification();
    // Posted, on the thread of the server's answer, with the fetched discussion
    // (std::shared_ptr<ZVDiscussion>) as the object when a received discussion notice
    // has refreshed it.
    static const QString& needReloadDiscussionListNotification();  // "kZVNeedReloadDiscussionListNotification"
    // The most conversation types one list or count takes.
    static constexpr int kMaxTypes = 300;
    using Messages = std::optional<QList<std::shared_ptr<ZVMessage>>>;
    std::optional<QList<std::shared_ptr<ZVConversation>>> getConversationList(const QVariantList& types);
    std::shared_ptr<ZVConversation> getConversation(int type, const QString& targetId);
    bool removeConversation(int type, const QString& targetId);
    bool setConversationToTop(int type, const QString& targetId, bool isTop);
    int getTotalUnreadCount();
    int getUnreadCount(int type, const QString& targetId);
    int getUnreadCount(const QVariantList& types);
    // A message id taken by the calls below may be a kept one (ZVKeptWrites): while it is
    // kept, reads answer from what is kept and changes (extra, statuses) are refused; once its
    // row is written, it names that row. A conversation's pages: its rows, then its kept
    // messages in the order written.
    Messages getLatestMessages(int type, const QString& targetId, int count);
    Messages getHistoryMessages(int type, const QString& targetId, qint64 oldestMessageId, int count);
    Messages getHistoryMessages(int type, const QString& targetId, const QString& objectName, qint64 oldestMessageId,
                                int count);
    Messages getHistoryMessages(int type, const QString& targetId, const QString& objectName, qint64 baseMessageId,
                                bool isForward, int count);
    Messages getUnreadMentionedMessages(int type, const QString& targetId);
    std::shared_ptr<ZVMessage> getMessage(qint64 messageId);
    std::shared_ptr<ZVMessage> getMessageByUId(const QString& messageUId);
    qint64 getMessageSendTime(qint64 messageId);
    int getMessageCount(int type, const QString& targetId);
    bool deleteMessages(const QVariantList& messageIds);
    // Clears and compacts on the send queue (after earlier sends); blocks run there.
    void deleteMessages(int type, const QString& targetId, std::function<void()> success,
                        std::function<void(int code)> error);
    bool clearMessages(int type, const QString& targetId);
    bool clearMessagesUnreadStatus(int type, const QString& targetId);
    bool clearMessagesUnreadStatus(int type, const QString& targetId, qint64 time);
    bool clearConversations(const QVariantList& types);
    bool setMessageExtra(qint64 messageId, const QString& value);
    bool setMessageReceivedStatus(qint64 messageId, int receivedStatus);
    bool setMessageSentStatus(qint64 messageId, int sentStatus);
    std::optional<QString> getTextMessageDraft(int type, const QString& targetId);
    bool saveTextMessageDraft(int type, const QString& targetId, const std::optional<QString>& content);
    bool clearTextMessageDraft(int type, const QString& targetId);

    // ---- customer service (the customer-service sessions; they live on the main queue) ------
    using CustomerServiceBlocks = ZVCustomerServiceBlocks;
    void startCustomerService(const QString& targetId, std::shared_ptr<ZVCustomerServiceInfo> info,
                              CustomerServiceBlocks blocks);
    void stopCustomerService(const QString& targetId);
    void switchToHumanMode(const QString& targetId);
    void selectCustomerServiceGroup(const QString& targetId, const std::optional<QString>& groupId);
    void sendChangeModelMessage(const QString& targetId, const std::optional<QString>& groupId);
    void evaluateCustomerService(const QString& targetId, const std::optional<QString>& knowledgeId, bool robotValue,
                                 const QString& suggest);
    void evaluateCustomerService(const QString& targetId, const std::optional<QString>& dialogId, int humanValue,
                                 const QString& suggest);
    void notifyCustomerService(const QString& targetId, const QString& warning, bool saveToDB);
    bool onCustomerServiceMessageReceived(const std::shared_ptr<ZVMessage>& message);
    // Main queue only.
    std::shared_ptr<ZVCustomerServiceSession> customerServiceSession(const QString& targetId) const;

    // Typing in one-to-one conversations.
    void sendTypingStatus(int type, const QString& targetId, const QString& objectName);
    std::optional<QList<ZVUserTypingStatus>> getCurrentTypingStatus(int type, const QString& targetId);
    void setZVTypingStatusDelegate(std::weak_ptr<ZVTypingStatusDelegate> delegate);
    ZVTypingStatusService& typingStatusService() const { return *typing_; }

    // ---- discussions and groups (checks and core calls on the caller's thread) --------------
    void getDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
    // What the server holds now (no stored copy answers).
    void readDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
    void setDiscussionName(const QString& discussionId, const std::optional<QString>& name,
                           std::function<void()> success, ZVErrorBlock error);
    void createDiscussion(const QString& name, const QStringList& userIdList, ZVDiscussionBlock success,
                          ZVErrorBlock error);
    void addMemberToDiscussion(const QString& discussionId, const QStringList& userIdList, ZVDiscussionBlock success,
                               ZVErrorBlock error);
    void removeMemberFromDiscussion(const QString& discussionId, const QString& userId, ZVDiscussionBlock success,
                                    ZVErrorBlock error);
    void quitDiscussion(const QString& discussionId, ZVDiscussionBlock success, ZVErrorBlock error);
    void setDiscussionInviteStatus(const QString& discussionId, bool isOpen, std::function<void()> success,
                                   ZVErrorBlock error);
    void syncGroups(const QList<ZVGroup>& groups, std::function<void()> success, ZVErrorBlock error);
    void joinGroup(const QString& groupId, const std::optional<QString>& groupName, std::function<void()> success,
                   ZVErrorBlock error);
    void quitGroup(const QString& groupId, std::function<void()> success, ZVErrorBlock error);

    // ---- chat rooms ----------------------------------------------------------------------
    void joinChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void joinExistChatRoom(const QString& roomId, int messageCount, std::function<void()> success, ZVErrorBlock error);
    void quitChatRoom(const QString& roomId, std::function<void()> success, ZVErrorBlock error);
    void getChatRoomInfo(const QString& roomId, int count, int order,
                         std::function<void(const std::shared_ptr<ZVChatRoomInfo>&)> success, ZVErrorBlock error);

    // ---- notification settings and blacklist ------------------------------------------------
    void getConversationNotificationStatus(int type, const QString& targetId, std::function<void(int)> success,
                                           ZVErrorBlock error);
    void setConversationNotificationStatus(int type, const QString& targetId, bool isBlocked,
                                           std::function<void(int)> success, ZVErrorBlock error);
    void setNotificationQuietHours(const QString& startTime, int spanMins, std::function<void()> success,
                                   ZVErrorBlock error);
    void removeNotificationQuietHours(std::function<void()> success, ZVErrorBlock error);
    void getNotificationQuietHours(std::function<void(const std::optional<QString>&, int)> success, ZVErrorBlock error);
    void setConversationNotificationQuietHours(const QString& startTime, int spanMins, std::function<void()> success,
                                               ZVErrorBlock error);
    void removeConversationNotificationQuietHours(std::function<void()> success, ZVErrorBlock error);
    void addToBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error);
    void removeFromBlacklist(const QString& userId, std::function<void()> success, ZVErrorBlock error);
    void getBlacklistStatus(const QString& userId, std::function<void(int)> success, ZVErrorBlock error);
    void getBlacklist(std::function<void(const std::optional<QStringList>&)> success, ZVErrorBlock error);

    // ---- server lookups, public services, user data, VoIP -------------------------------------
    void getUserInfo(const QString& userId, std::function<void(const std::shared_ptr<ZVUserInfo>&)> success,
                     ZVErrorBlock error);
    void getRemoteHistoryMessages(int type, const QString& targetId, qint64 recordTime, int count,
                                  std::function<void(const QList<std::shared_ptr<ZVMessage>>&)> success,
                                  ZVErrorBlock error);
    void searchPublicService(int searchType, const QString& searchKey, std::function<void(const ZVProfiles&)> success,
                             ZVErrorBlock error);
    void searchPublicServiceByType(int publicServiceType, int searchType, const QString& searchKey,
                                   std::function<void(const ZVProfiles&)> success, ZVErrorBlock error);
    void subscribePublicService(int publicServiceType, const QString& publicServiceId, std::function<void()> success,
                                ZVErrorBlock error);
    void unsubscribePublicService(int publicServiceType, const QString& publicServiceId, std::function<void()> success,
                                  ZVErrorBlock error);
    std::shared_ptr<ZVPublicServiceProfile> getPublicServiceProfile(int publicServiceType,
                                                                    const QString& publicServiceId);
    void getPublicServiceProfile(const QString& publicServiceId, int publicServiceType,
                                 std::function<void(const std::shared_ptr<ZVPublicServiceProfile>&)> success,
                                 std::function<void()> error);
    std::optional<ZVProfiles> getPublicServiceList();
    void getUserData(std::function<void(const std::shared_ptr<ZVUserData>&)> success, ZVErrorBlock error);
    void syncUserData(const std::shared_ptr<ZVUserData>& data, std::function<void()> success, ZVErrorBlock error);
    void uploadUserInfoWithName(const QString& name, const QString& data, std::function<void(const QString&)> success,
                                std::function<void(int code, const QString& text)> error);
    void getVoIPMediaChannelInfo(int type, const QString& channelId, const QString& channelExtra,
                                 std::function<void(const QString&)> success, ZVErrorBlock error);
    // The public service page screen lives in a library above this one, which installs
    // its maker; none before that.
    using WebViewControllerMaker = std::function<std::shared_ptr<ZVPublicServiceWebViewController>(const QString&)>;
    static void setPublicServiceWebViewControllerMaker(WebViewControllerMaker maker);
    std::shared_ptr<ZVPublicServiceWebViewController> getPublicServiceWebViewController(const QString& urlString);

    // ---- media messages (uploads and downloads call back on the main queue) -----------------
    using MediaProgress = std::function<void(int percent, qint64 messageId)>;
    using UploadPrepare = std::function<void(const std::shared_ptr<ZVUploadMediaStatusListener>&)>;
    using ImageUploadPrepare = std::function<void(const std::shared_ptr<ZVUploadImageStatusListener>&)>;
    static bool isUploadedMediaMessage(const ZVMessageContent* content);
    void uploadWithMediaType(int mediaType, const QByteArray& content, const QString& fileName,
                             std::function<void(int)> progress, std::function<void(const QString&)> success,
                             std::function<void(int)> error);
    std::shared_ptr<ZVMessage> saveImageMessageToFile(const std::shared_ptr<ZVMessage>& message);
    // None for a content that is not a picture or a file (nothing is stored then). A picture
    // or file the store cannot take yet (another connection's lock, no store, a connect under
    // way, earlier writes kept) is kept with its bytes under its kept id, and uploaded (the
    // app's upload block run, in the run that wrote it; else by the engine) and sent once
    // its row is written.
    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, MediaProgress progress,
                                                SendSuccess success, SendError error);
    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, UploadPrepare uploadPrepare,
                                                MediaProgress progress, SendSuccess success, SendError error);
    std::shared_ptr<ZVMessage> sendImageMessage(int type, const QString& targetId,
                                                std::shared_ptr<ZVMessageContent> content,
                                                const std::optional<QString>& pushContent,
                                                const std::optional<QString>& pushData, MediaProgress progress,
                                                SendSuccess success, SendError error);
    std::shared_ptr<ZVMessage>
    sendImageMessage(int type, const QString& targetId, std::shared_ptr<ZVMessageContent> content,
                     const std::optional<QString>& pushContent, const std::optional<QString>& pushData,
                     ImageUploadPrepare uploadPrepare, MediaProgress progress, SendSuccess success, SendError error);
    void downloadMediaFile(int type, const QString& targetId, int mediaType, const QString& mediaUrl,
                           std::function<void(int)> progress, std::function<void(const QString&)> success,
                           std::function<void(int)> error);
    void downloadMediaMessage(qint64 messageId, std::function<void(int)> progress,
                              std::function<void(const QString&)> success, std::function<void(int)> error,
                              std::function<void()> cancel);
    // Main queue.
    bool cancelDownloadMediaMessage(qint64 messageId);
    ZVMediaService& mediaService() const { return *media_; }
    // Voice for the app: AMR (or its 3GP form) to WAVE, WAVE or CAF to AMR.
    static std::optional<QByteArray> decodeAMRToWAVE(const QByteArray& data);
    static std::optional<QByteArray> encodeWAVEToAMR(const QByteArray& data, int channels, int bitsPerSample);

    // ---- settings and environment -------------------------------------------------------
    void setDeviceInfo();
    void setEnviromentChangedListener(int code);
    // 0 not reachable, 1 Wi-Fi, 2 cellular.
    static int getCurrentNetworkStatus();
    qint64 getConnectionStatus() const { return status_.load(); }
    // Whether the store of the user signing in is open (main thread): connected, or while
    // its connect waits for an answer when an earlier connect with the token named the user,
    // so what is stored reads whatever the network does. That store opens off the main
    // thread as the connect begins: storeOpenedNotification tells when.
    bool isStoreReady() const;
    void setZVConnectionStatusChangeDelegate(std::weak_ptr<ZVConnectionStatusChangeDelegate> delegate);
    void clearCurrentToken() { setCurrentToken(std::nullopt); }
    // The chat-views kit announces itself (there is no class lookup by name here).
    static bool isZVIMKitExist();
    static void setZVIMKitExist(bool present);
    void setLogLevel(quint64 level);
    static std::optional<QVariantMap> getPushExtraFromRemoteNotification(const QVariant& payload);
    static std::optional<QVariantMap> getPushExtraFromLaunchOptions(const QVariantMap& options);
    void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi);

    // The status a core or reachability code stands for (-1 for an unknown code).
    static qint64 statusForCode(int code);
    // The delay of the retry after `retryCount` earlier ones, in seconds.
    static quint64 retryDelaySeconds(qint64 retryCount, quint64 maxReconnectTimer);

    // ---- properties ---------------------------------------------------------------------
    quint64 sdkRunningMode() const { return sdkRunningMode_.load(); }
    bool isSuspended() const { return suspended_.load(); }
    quint64 logLevel() const { return logLevel_; }
    QString appKey() const { return appKey_; }
    std::optional<QString> currentToken() const { return currentToken_; }
    std::optional<QString> currentUserId() const { return state_->currentUserId(); }
    void setCurrentUserId(const std::optional<QString>& id) { state_->setCurrentUserId(id); }
    std::shared_ptr<ZVUserInfo> currentUserInfo() const { return state_->currentUserInfo(); }
    QString deviceId() const { return deviceId_; }
    QString voipDeviceToken() const { return voipDeviceToken_; }
    QString naviServer() const { return naviServer_; }
    std::optional<QString> fileServer() const { return state_->fileServer(); }
    const std::optional<std::set<QString>>& chatRoomList() const { return chatRoomList_; }
    const std::optional<QVariantMap>& conversationNotifyCache() const;
    std::shared_ptr<ZVWatchKitStatusDelegate> watchKitStatusDelegate() const { return state_->watch(); }
    void setWatchKitStatusDelegate(std::shared_ptr<ZVWatchKitStatusDelegate> d) { state_->setWatch(std::move(d)); }
    ZVIMInternalClient& internalClient() const { return *internal_; }
    qint64 retryCount() const { return retryCount_; }
    bool hasReconnectTimer() const { return bool(reconnectTimer_); }
    bool hasConnectTimer() const { return bool(connectTimer_); }
    bool hasHeartbeatTimer() const { return bool(heartbeatTimer_); }
    pf::AppState::BackgroundTaskId backgroundTask() const { return backgroundTask_; }

    ZVReceiveMessageListener* zvListener() const { return receiveBridge_; }
    ZVConnectionStatusChangeListener* zvConnectExceptionListener() const { return statusBridge_; }
    ZVConnectAckListener* zvConnectAckListener() const { return ackBridge_; }
    std::shared_ptr<ZVRealTimeLocationService> realTimeLocationService() const { return location_; }
    // What the user writes goes through (tests, benchmarks).
    std::shared_ptr<ZVUserWrites> userWrites() const { return writes_; }

    // The facade's queues.
    pf::SerialQueue& sendQueue() { return *sendQueue_; }
    pf::SerialQueue& reconnectQueue() { return *reconnectQueue_; }
    pf::SerialQueue& discussionQueue();
    pf::SerialQueue& receiveQueue();
    // Stands for the platform's global queue: where connect results reach the app.
    pf::SerialQueue& globalQueue() { return *globalQueue_; }

    ZVCore& core() const { return *core_; }
    ZVNaviDataManager& naviDataManager() const { return *navi_; }
    // Counts token changes: work queued under one token is dropped under the next.
    quint64 epoch() const { return state_->epoch(); }
    const ZVLocalConfiguration& configuration() const { return *configuration_; }

private:
    // Main queue: the chat-room list and the heartbeat follow a join or leave.
    void chatRoomJoined(const QString& roomId);
    void chatRoomLeft(const QString& roomId);

    explicit ZVIMClient(Environment environment);
    void makeBridges();

    // Runs `fn` on the main queue: inline when already there, else posted.
    void onMain(std::function<void(ZVIMClient&)> fn);
    // Posts `fn` to the main queue unless the token changed by the time it runs.
    void onMainInEpoch(quint64 epoch, std::function<void(ZVIMClient&)> fn);
    // The same from any thread without holding the facade there: its last reference goes on
    // the thread that lets go of it, never inside an answer on one of its own threads.
    static void postToMain(const std::weak_ptr<ZVIMClient>& weak, std::function<void(ZVIMClient&)> fn);
    static void postToMain(const std::weak_ptr<ZVIMClient>& weak, quint64 epoch, std::function<void(ZVIMClient&)> fn);
    pf::TimerPtr startTimer(long long delayMs, long long intervalMs, void (ZVIMClient::*fn)());
    static void cancel(pf::TimerPtr& timer);

    // A connect that answers (the status leaves "connecting") tells the send service.
    void setStatus(qint64 status);
    void reportStatus(qint64 status);
    void notifyWatchKitStatus();
    void endBackgroundTask();
    void takeConnectCallbacks(SuccessBlock success, ErrorBlock error, TokenIncorrectBlock tokenIncorrect);
    void releaseConnectCallbacks();
    void replaceUserInfoIfDifferent();
    void tellTypingTheUser();
    // A send failed (main queue): on a reachable network the reconnect back-off starts over.
    void sendFailed();
    // Status 12, the core disconnected with `code` (2 push on, 4 off), token and user gone.
    void signOut(int code, const QString& line);
    // The store of the user `token` named last opens on the reconnect queue, ahead of any
    // connect of that token; storeOpened (main queue, same token generation) takes the result.
    void openStoreEarly(const QString& token);
    void storeOpened(const QString& token, bool opened, const QString& userId);

    // Bridge results, on the main queue.
    void handleConnectAck(int code, const QString& userId);
    // The writer's token can never connect: what it kept unnamed is set aside and the
    // person told.
    void tellIfTokenGone();
    void handleException(int code);
    void connectResult(int code, const QString& text);

    Environment env_;
    ZVCore* core_;
    std::shared_ptr<pf::Clock> clock_;
    pf::UserDefaults* settings_;
    ZVNaviDataManager* navi_;
    const ZVLocalConfiguration* configuration_;
    ZuvoIMLibExtensionManager* extensions_;
    pf::AppState* appState_;

    std::atomic<qint64> status_{ZVConnectionStatus::NotConnected};
    std::atomic<quint64> sdkRunningMode_{1};
    std::atomic<bool> suspended_{false};
    std::weak_ptr<ZVConnectionStatusChangeDelegate> statusDelegate_;
    // The user, the file server, the watch observer and the token generation, shared with
    // the services that read them.
    std::shared_ptr<ZVClientState> state_ = std::make_shared<ZVClientState>();
    std::shared_ptr<ZVIMInternalClient> internal_;
    std::shared_ptr<ZVTypingStatusService> typing_;
    std::shared_ptr<ZVDiscussionService> discussions_;
    std::unique_ptr<ZVChatRoomService> chatRooms_;
    std::shared_ptr<ZVNotificationSettingsService> notifications_;
    std::unique_ptr<ZVLookupService> lookups_;
    std::shared_ptr<ZVMediaService> media_;
    std::shared_ptr<ZVReceiveService> receive_;
    std::shared_ptr<ZVCustomerServiceSessions> customerService_;
    std::shared_ptr<ZVStoreService> store_;
    std::shared_ptr<ZVSendService> sending_;
    quint64 logLevel_ = 0;

    QString appKey_;
    std::optional<QString> currentToken_;
    // The token whose user's store opened as its connect began.
    std::optional<QString> storeOpenedFor_;
    // An early opening of the store and a sign-out's close, one at a time: a sign-out never
    // leaves behind a store an opening it overtook opened.
    std::shared_ptr<std::mutex> storeGate_ = std::make_shared<std::mutex>();
    // How the last sign-out ended the engine (2 or 4): a connect it overtook ends the same way.
    std::shared_ptr<std::atomic<int>> endCode_ = std::make_shared<std::atomic<int>>(2);
    QString deviceId_;
    QString voipDeviceToken_;
    QString naviServer_;
    std::optional<std::set<QString>> chatRoomList_;

    SuccessBlock connectSuccess_;
    ErrorBlock connectError_;
    TokenIncorrectBlock tokenIncorrect_;
    bool refreshNavi_ = false;
    // Navigation requests still out: their answers write into the navigation cache, which
    // the app may free once this facade is gone, so they end with it.
    std::vector<std::weak_ptr<pf::HTTPClientTask>> naviRequests_;

    pf::TimerPtr suspendTimer_, backgroundEndTimer_, reconnectTimer_, connectTimer_, heartbeatTimer_, deviceTokenTimer_;
    qint64 retryCount_ = 0;
    pf::AppState::BackgroundTaskId backgroundTask_ = pf::AppState::kInvalidBackgroundTask;
    bool observing_ = false;
    long long reachabilityFollower_ = 0;
    std::shared_ptr<class ZVNaviObserver> naviObserver_;

    ZVReceiveMessageListener* receiveBridge_ = nullptr;
    ZVConnectionStatusChangeListener* statusBridge_ = nullptr;
    ZVConnectAckListener* ackBridge_ = nullptr;
    std::shared_ptr<ZVRealTimeLocationService> location_;

    std::unique_ptr<pf::SerialQueue> sendQueue_, reconnectQueue_, globalQueue_;
    // What the user wrote and the store could not take at once: kept in the app's home,
    // written on the send queue.
    std::shared_ptr<ZVUserWrites> writes_;
};
