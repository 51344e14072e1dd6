/*
 * Acts as the process's messaging client facade. It builds the core engine's listener bridges and
 * a set of services around one shared ZVClientState, then drives a connection state machine held
 * in status_. Most public calls hop to the main queue. A connect validates the token and moves the
 * state to a new epoch through setCurrentToken. It then opens the session store early on
 * reconnectQueue_, resolves the "cmp" server through navigation, and connects on that same queue.
 * Answers come back through postToMain with their epoch, so results of an earlier token are
 * dropped. Each status change is passed on to the kept writes and media uploads.
 */
#include "messaging/client/facade/ZVIMClient.h"

#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/config/ZVLocalConfiguration.h"
#include "messaging/client/content/ZVCommandMessages.h"
#include "messaging/client/content/ZVCustomerServiceMessages.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVMessageMapper.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/content/ZVRealTimeLocationMessages.h"
#include "messaging/client/content/ZVRichContentMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/content/ZVTypingStatusMessage.h"
#include "messaging/client/core/ZVCore.h"
#include "messaging/client/ext/ZuvoIMLibExtensionManager.h"
#include "messaging/client/facade/ZVBridges.h"
#include "messaging/client/facade/ZVChatRoomService.h"
#include "messaging/client/facade/ZVCustomerServiceSessions.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "messaging/client/facade/ZVIMInternalClient.h"
#include "messaging/client/facade/ZVLookupService.h"
#include "messaging/client/facade/ZVMediaService.h"
#include "messaging/client/facade/ZVNotificationSettingsService.h"
#include "messaging/client/facade/ZVOneShotListener.h"
#include "messaging/client/facade/ZVRealTimeLocationService.h"
#include "messaging/client/facade/ZVReceiveService.h"
#include "messaging/client/facade/ZVSendBridges.h"
#include "messaging/client/facade/ZVSendService.h"
#include "messaging/client/facade/ZVStoreService.h"
#include "messaging/client/facade/ZVTypingStatusService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/log/ZVLogger.h"
#include "messaging/client/navi/ZVNaviDataManager.h"
#include "messaging/client/navi/ZVNaviThread.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>

#include <mutex>

namespace {

// Never destroyed: any thread may ask for the process's facade while exit() runs.
std::mutex& clientMutex = *new std::mutex;
// The process-wide facade slot. It is heap-allocated and never destroyed, and is only read or
// replaced while clientMutex is held (sharedZVIMClient, setShared).
std::shared_ptr<ZVIMClient>& sharedSlot()
{
    // A function-local static, so it is built on the first call, and C++ makes that first
    // construction thread-safe.
    static auto* client = new std::shared_ptr<ZVIMClient>;
    return *client;
}
// A process-wide flag read by isZVIMKitExist. In this file it only decides whether the two
// delegate setters log their warnings.
std::atomic<bool> chatKitPresent{false};

// Never destroyed, as the slot above.
const QString& kAppKey = *new QString(QStringLiteral("zvAppKey"));
// Settings keys under which the push tokens persist between runs. They are read back in
// initIMClientWithAppKey and written by the two token setters.
const QString& kDeviceToken = *new QString(QStringLiteral("zvDeviceToken"));
const QString& kVoIPDeviceToken = *new QString(QStringLiteral("zvVoIPDeviceToken"));

// Hears refreshed navigation answers for the facade, on the navigation thread, without
// holding it there: the facade waits for an answer being handled before it goes.
class FacadeNaviObserver : public ZVNaviObserver {
public:
    // Holds only a weak reference, so a registered observer never keeps the facade alive. The
    // extension manager pointer is the facade's own extensions_.
    FacadeNaviObserver(std::weak_ptr<ZVIMClient> client, ZuvoIMLibExtensionManager* extensions)
        : client_(std::move(client)), extensions_(extensions)
    { }
    void OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi) override
    {
        // Forwards a refresh only while some owner still holds the facade. After the last
        // shared_ptr is gone, refreshes are ignored.
        if (!client_.expired())
            extensions_->notifyConfiguration(navi);
    }

private:
    // Used only as a liveness test; it is never locked.
    std::weak_ptr<ZVIMClient> client_;
    // The same manager the facade notifies directly in initIMClientWithAppKey.
    ZuvoIMLibExtensionManager* extensions_;
};

// A token check of the push tokens: a text with brackets or spaces, or not a text.
void checkToken(const QVariant& token, const char* badFormat, const char* badType)
{
    // Only logs, at level 6, and never rejects the token. A string such as "ab cd" logs badFormat,
    // and an integer QVariant logs badType. An invalid (empty) QVariant logs nothing.
    if (token.typeId() == QMetaType::QString) {
        const QString t = token.toString();
        if (t.contains(QLatin1Char('<')) || t.contains(QLatin1Char('>')) || t.contains(QLatin1Char(' ')))
            zvLog(QString::fromUtf8(badFormat), 6);
    } else if (token.isValid()) {
        // Any valid non-string value lands here, for example raw bytes.
        zvLog(QString::fromUtf8(badType), 6);
    }
}

// A non-string token becomes an empty string, which the token setters treat as "no new token".
QString tokenText(const QVariant& token) { return token.typeId() == QMetaType::QString ? token.toString() : QString(); }

}  // namespace

// ---- the instance ---------------------------------------------------------------------

const QString& ZVIMClient::keptWritesSetAsideNotification()
{
    // The name is heap-allocated once and never freed, so posts from any thread during exit still
    // find it. This notification is posted when writes_ reports kept writes set aside, whether
    // from open, connected or tokenGone.
    static const QString& name =
        *new QString(QStringLiteral("kZVKeptWritesSetAsideNotification"));  // never destroyed: posted from any thread
    return name;
}

const QString& ZVIMClient::storeOpenedNotification()
{
    // Posted by storeOpened once the early-opened store is usable.
    static const QString& name =
        *new QString(QStringLiteral("kZVStoreOpenedNotification"));  // never destroyed: posted from any thread
    return name;
}

const QString& ZVIMClient::networkReachabilityChangedNotification()
{
    // Posted by the reachability follower with getCurrentNetworkStatus() as its object. The
    // observer added in initIMClientWithAppKey reads that object back as an int.
    static const QString& name = *new QString(
        QStringLiteral("kZVNetworkReachabilityChangedNotification"));  // never destroyed: posted from any thread
    return name;
}

// Creates the facade lazily, under clientMutex, on the first call. The returned reference stays
// valid only while the slot holds it, so a later setShared can end its life.
ZVIMClient& ZVIMClient::sharedZVIMClient()
{
    std::lock_guard lock(clientMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = create();
    return *slot;
}

// `old` is declared before the lock, so it is destroyed after the lock is released. The previous
// facade's teardown therefore runs outside clientMutex and may call sharedZVIMClient without
// deadlocking.
void ZVIMClient::setShared(std::shared_ptr<ZVIMClient> client)
{
    std::shared_ptr<ZVIMClient> old;
    std::lock_guard lock(clientMutex);
    old = std::exchange(sharedSlot(), std::move(client));
}

// With an empty Environment, every dependency falls back to its process singleton in the
// constructor.
std::shared_ptr<ZVIMClient> ZVIMClient::create() { return create(Environment()); }

std::shared_ptr<ZVIMClient> ZVIMClient::create(Environment environment)
{
    // Destroyed on the thread that made it (the main thread), whichever thread lets go last:
    // never on one of its own threads, whose queues its end stops.
    QThread* home = QThread::currentThread();
    // The custom deleter deletes at once when it runs on the creating thread, or when there is no
    // application, or when the application's thread is not that thread. Otherwise it hands the
    // object to the main queue.
    std::shared_ptr<ZVIMClient> client(new ZVIMClient(std::move(environment)), [home](ZVIMClient* c) {
        QCoreApplication* app = QCoreApplication::instance();
        if (QThread::currentThread() == home || !app || app->thread() != home) {
            delete c;
            return;
        }
        // Rewraps the pointer in a new shared_ptr, captured by an empty main-queue task. The
        // facade is deleted when that task and its capture are destroyed on the main queue.
        std::shared_ptr<ZVIMClient> last(c);
        pf::mainQueue().async([last] {});
    });
    // Done after construction because makeBridges needs weak_from_this, which is still empty
    // inside the constructor.
    client->makeBridges();
    return client;
}

// Each injected dependency that is null falls back to its shared singleton. This lets tests supply
// their own core, clock, settings, navigation cache, configuration, extension manager and app
// state.
ZVIMClient::ZVIMClient(Environment environment)
    : env_(std::move(environment)),
      core_(env_.core ? env_.core : &ZVCore::shared()),
      clock_(env_.clock ? env_.clock : pf::currentClock()),
      settings_(env_.settings ? env_.settings : &pf::UserDefaults::standardUserDefaults()),
      navi_(env_.navi ? env_.navi : &ZVNaviDataManager::sharedInstance()),
      configuration_(env_.configuration ? env_.configuration : &ZVLocalConfiguration::sharedInstance()),
      extensions_(env_.extensions ? env_.extensions : &ZuvoIMLibExtensionManager::sharedManager()),
      appState_(env_.appState ? env_.appState : &pf::AppState::shared())
{
    // The queues are made before writes_, because the kept writes run on sendQueue_'s executor.
    sendQueue_ = std::make_unique<pf::SerialQueue>("com.zuvonet.sendmessageQueue");
    reconnectQueue_ = std::make_unique<pf::SerialQueue>("com.zuvonet.reconnectQueue");
    globalQueue_ = std::make_unique<pf::SerialQueue>("com.zuvonet.globalQueue");
    // Shared with the store, send and media services and with the media hooks. Its sinks are set
    // later in makeBridges, once those services exist.
    writes_ = std::make_shared<ZVUserWrites>(*core_, sendQueue_->executor());
    writes_->setClock(clock_);
}

// Builds the core bridges and the services, and connects them to one another through weak
// references and the shared state. It must run before any other method, which create() ensures.
void ZVIMClient::makeBridges()
{
    // Never freed: the core may report to them at any time.
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    // One receive bridge is shared by the core listener, the customer service sessions and the
    // location service. The receive service is attached to it at the end.
    receiveBridge_ = new ZVReceiveMessageListener();
    // The connection state machine hears its bridges on the main queue, under the token
    // generation they reported in.
    std::shared_ptr<const ZVClientState> state = state_;
    // The epoch is read when the core reports, not when the bridge is made. A report that arrives
    // after setCurrentToken has moved to a new token is therefore dropped in postToMain.
    statusBridge_ = new ZVConnectionStatusChangeListener([weak, state](int code) {
        postToMain(weak, state->epoch(), [code](ZVIMClient& c) { c.handleException(code); });
    });
    // The persistent ack bridge. connectResult also feeds it failures (no server, navigation
    // failure), so those go through handleConnectAck like core answers.
    ackBridge_ = new ZVConnectAckListener([weak, state](int code, const QString& userId) {
        postToMain(weak, state->epoch(), [code, userId](ZVIMClient& c) { c.handleConnectAck(code, userId); });
    });

    // What the services tell the facade; nothing once it is gone. What they read of it
    // they read in the shared state.
    auto watch = [state] { return state->watch(); };
    // A send that failed restarts the reconnect back-off.
    auto sendFailed = [weak] { postToMain(weak, [](ZVIMClient& c) { c.sendFailed(); }); };
    // The chat room service supplies the epoch of the join or leave. A change reported under an
    // earlier token never reaches chatRoomJoined or chatRoomLeft.
    auto chatRoomChanged = [weak](quint64 epoch, const QString& roomId, bool joined) {
        postToMain(weak, epoch, [roomId, joined](ZVIMClient& c) {
            if (joined)
                c.chatRoomJoined(roomId);
            else
                c.chatRoomLeft(roomId);
        });
    };
    // Handed to the location service so it can register its own message types. It does nothing
    // once the facade is gone.
    auto registrar = [weak] {
        if (auto c = weak.lock()) {
            c->registerMessageType<ZVRealTimeLocationStartMessage>();
            c->registerMessageType<ZVRealTimeLocationQuitMessage>();
            c->registerMessageType<ZVRealTimeLocationStatusMessage>();
            c->registerMessageType<ZVRealTimeLocationJoinMessage>();
            c->registerMessageType<ZVRealTimeLocationEndMessage>();
        }
    };

    // Apart from the upload-server report, the media hooks read through the shared state rather
    // than the facade. Uploads can therefore read the user, file server and epoch without keeping
    // the facade alive.
    ZVMediaService::Hooks mediaReaders;
    mediaReaders.core = core_;
    mediaReaders.navi = navi_;
    mediaReaders.main = pf::mainExecutor();
    mediaReaders.currentUserId = [state] { return state->currentUserId(); };
    mediaReaders.fileServer = [state] { return state->fileServer(); };
    mediaReaders.writes = writes_;
    mediaReaders.epoch = [state] { return state->epoch(); };
    // A failed upload to the navigation-named server ages the navigation answer via
    // uploadServerUnreachable on the main queue.
    mediaReaders.naviUploadServerUnreachable = [weak] {
        postToMain(weak, [](ZVIMClient& c) { c.uploadServerUnreachable(); });
    };
    ZVRealTimeLocationService::Hooks locationReaders;
    locationReaders.registrar = registrar;
    locationReaders.clock = clock_;
    // The receive steps get the discussion queue's executor below, once discussions_ exists.
    ZVReceiveService::Steps receiveReaders;
    receiveReaders.core = core_;
    receiveReaders.configuration = configuration_;
    receiveReaders.extensions = extensions_;
    receiveReaders.watch = watch;

    // Each service is handed the services it uses and the state it reads.
    internal_ = std::make_shared<ZVIMInternalClient>(weak);
    store_ = std::make_shared<ZVStoreService>(*core_, sendQueue_->executor(), state, writes_);
    sending_ = std::make_shared<ZVSendService>(
        *core_, state, std::make_shared<ZVSendBridges>(ZVSendBridgeReach{state, sendFailed}), writes_);
    // Typing needs the send service, and the send service is then told about typing through a
    // setter, since it was built first.
    typing_ = std::make_shared<ZVTypingStatusService>(clock_, pf::mainExecutor(), sending_);
    sending_->setTyping(typing_);
    discussions_ = std::make_shared<ZVDiscussionService>(*core_, state);
    chatRooms_ = std::make_unique<ZVChatRoomService>(*core_, state, store_, chatRoomChanged);
    notifications_ = std::make_shared<ZVNotificationSettingsService>(*core_, pf::mainExecutor(), state);
    lookups_ = std::make_unique<ZVLookupService>(*core_);
    media_ = std::make_shared<ZVMediaService>(std::move(mediaReaders), sending_, store_);
    // A kept picture or file is uploaded before it is sent.
    std::weak_ptr<ZVSendService> weakSending = sending_;
    std::weak_ptr<ZVMediaService> weakMedia = media_;
    // Three sinks, in order: a kept write that was stored, kept writes that failed, and a media
    // write being taken. Weak pointers keep writes_ from holding the services alive, and the
    // callbacks stop once a service is gone.
    writes_->setSinks(
        [weakSending, weakMedia](const ZVKeptWrites::Entry& entry, qint64 row) {
            // Media entries go to the media service so the file is uploaded before sending; every
            // other entry goes to the send service.
            if (entry.media) {
                if (auto m = weakMedia.lock())
                    m->keptWritten(entry, row);
            } else if (auto s = weakSending.lock()) {
                s->keptWritten(entry, row);
            }
        },
        [weakSending, weakMedia](const std::vector<qint64>& ids) {
            // Both services are told about the same failed row ids.
            if (auto s = weakSending.lock())
                s->keptFailed(ids);
            if (auto m = weakMedia.lock())
                m->keptFailed(ids);
        },
        [weakMedia](const ZVKeptWrites::Entry& entry, qint64 row) {
            if (auto m = weakMedia.lock())
                m->keptTaking(entry, row);
        });
    // Reads csSuspendWhenLeave once, at construction, from the configuration.
    customerService_ = std::make_shared<ZVCustomerServiceSessions>(
        pf::mainExecutor(), configuration_->csSuspendWhenLeave(), sending_, receiveBridge_);
    location_ = std::make_shared<ZVRealTimeLocationService>(std::move(locationReaders), discussions_, sending_, store_,
                                                            receiveBridge_);
    // The receive service runs its discussion work on the discussion service's queue.
    receiveReaders.discussions = discussions_->queue().executor();
    receive_ =
        std::make_shared<ZVReceiveService>(std::move(receiveReaders), sending_, customerService_, typing_, internal_);
    // Closes the loop: the bridge that already exists hands incoming messages to the receive
    // service.
    receiveBridge_->setReceiveService(receive_);
}

// Tear-down order matters. The state is retired first, so that in-flight work and postToMain
// closures see the facade as gone. Observers, the reachability follower, timers and navigation
// requests go next. Then the services, then the kept writes. The queues those writes run on go
// last.
ZVIMClient::~ZVIMClient()
{
    // The services still at work read the facade as gone.
    state_->retire();
    if (naviObserver_)
        navi_->removeNaviObserver(naviObserver_);
    // The location service was registered together with naviObserver_ in initIMClientWithAppKey.
    navi_->removeNaviObserver(location_);
    // Set only once initIMClientWithAppKey has added the notification observers.
    if (observing_)
        pf::NotificationCenter::defaultCenter().removeObserver(this);
    if (reachabilityFollower_)
        pf::Reachability::sharedManager().removeFollower(reachabilityFollower_);
    // Every timer the facade keeps: suspend, background end, reconnect back-off, connect timeout,
    // chat room heartbeat and device token.
    for (pf::TimerPtr* t :
         {&suspendTimer_, &backgroundEndTimer_, &reconnectTimer_, &connectTimer_, &heartbeatTimer_, &deviceTokenTimer_})
        cancel(*t);
    // Waits for an answer being handled: none writes into the navigation cache after this.
    for (const auto& request : naviRequests_)
        if (auto r = request.lock())
            r->cancel();
    // Queued work finishes against the weak references before the queues go.
    receive_.reset();
    // The media service is released with the other services before writes_ stops.
    media_.reset();
    internal_.reset();
    typing_.reset();
    // A write still waiting for another connection's lock gives up; the rest are tried once.
    writes_->stop();
    globalQueue_.reset();
    reconnectQueue_.reset();
    sendQueue_.reset();
}

// Passes the call to pf::runOrPost on the main queue together with this facade. Every public entry
// that touches connection state goes through here.
void ZVIMClient::onMain(std::function<void(ZVIMClient&)> fn) { pf::runOrPost(pf::mainQueue(), *this, std::move(fn)); }

// Always posts, and drops the call if the facade is gone or the epoch has moved on before it runs.
void ZVIMClient::onMainInEpoch(quint64 epoch, std::function<void(ZVIMClient&)> fn)
{
    postToMain(weak_from_this(), epoch, std::move(fn));
}

void ZVIMClient::postToMain(const std::weak_ptr<ZVIMClient>& weak, std::function<void(ZVIMClient&)> fn)
{
    // A captured weak pointer that has expired by the time the task runs skips fn silently.
    pf::mainQueue().async([weak, fn = std::move(fn)] {
        if (auto c = weak.lock())
            fn(*c);
    });
}

void ZVIMClient::postToMain(const std::weak_ptr<ZVIMClient>& weak, quint64 epoch, std::function<void(ZVIMClient&)> fn)
{
    pf::mainQueue().async([weak, epoch, fn = std::move(fn)] {
        auto c = weak.lock();
        if (!c)
            return;
        // For example, a result posted under epoch 3, after setCurrentToken has moved to epoch 4,
        // is logged and dropped here.
        if (c->epoch() != epoch) {
            zvLog(QStringLiteral("dropped a result of an earlier token"), 4, true);
            return;
        }
        fn(*c);
    });
}

// Schedules a member call on the main executor through the injected clock. The weak capture keeps
// a pending timer from holding the facade alive. Callers pass an interval of 0 for a single firing
// and 15000 for the repeating chat room heartbeat.
pf::TimerPtr ZVIMClient::startTimer(long long delayMs, long long intervalMs, void (ZVIMClient::*fn)())
{
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    return clock_->schedule(pf::mainExecutor(), delayMs, intervalMs, [weak, fn] {
        if (auto c = weak.lock())
            ((*c).*fn)();
    });
}

// Null-tolerant and repeatable: it cancels and clears the pointer, so a second call does nothing.
void ZVIMClient::cancel(pf::TimerPtr& timer)
{
    if (timer) {
        timer->cancel();
        timer.reset();
    }
}

// ---- start-up -----------------------------------------------------------------------

void ZVIMClient::initWithAppKey(const QString& appKey)
{
    // Posts to the main queue; all of the start-up work runs in initIMClientWithAppKey.
    onMain([appKey](ZVIMClient& c) { c.initIMClientWithAppKey(appKey); });
}

// Start-up, run on the main queue. It hooks app life and reachability notifications, stores the
// app key and opens its kept writes. Then it initialises the core, registers the built-in message
// types, installs the listeners and sets up navigation. Calling it again replaces the reachability
// follower but adds no second set of observers.
void ZVIMClient::initIMClientWithAppKey(const QString& appKey)
{
    // Any status delegate set earlier is dropped; the empty delegate set at the end reinstalls the
    // core exception listener.
    statusDelegate_.reset();

    auto& center = pf::NotificationCenter::defaultCenter();
    // Added once per facade. The observers capture the raw this pointer, and the destructor
    // removes them when observing_ is set.
    if (!observing_) {
        observing_ = true;
        center.addObserver(this, pf::AppState::didEnterBackgroundNotification(),
                           [this](const pf::Notification&) { onMain([](ZVIMClient& c) { c.handleAppSuspend(); }); });
        center.addObserver(this, pf::AppState::willEnterForegroundNotification(),
                           [this](const pf::Notification&) { onMain([](ZVIMClient& c) { c.handleAppResume(); }); });
        // The object is read as an int, and a non-int object becomes nullopt. networkChanged then
        // treats the network as reachable (r = 1).
        center.addObserver(this, networkReachabilityChangedNotification(), [this](const pf::Notification& n) {
            bool ok = false;
            const int value = n.object.toInt(&ok);
            std::optional<int> reachability = ok ? std::optional<int>(value) : std::nullopt;
            onMain([reachability](ZVIMClient& c) { c.networkChanged(reachability); });
        });
    }
    // A mode of 0 marks the background and 1 the foreground. startRetry and networkChanged only
    // reconnect when the mode is 1.
    if (appState_->applicationState() == pf::ApplicationState::Background) {
        sdkRunningMode_ = 0;
        handleAppSuspend();
    } else {
        sdkRunningMode_ = 1;
    }

    // The monitor: posts every change of the internet route.
    auto& reachability = pf::Reachability::sharedManager();
    // Replaced rather than added, so a second init does not post every route change twice.
    if (reachabilityFollower_)
        reachability.removeFollower(reachabilityFollower_);
    // Ignores the status it is handed and posts getCurrentNetworkStatus(): 0 when not reachable, 2
    // over WWAN, and 1 otherwise.
    reachabilityFollower_ = reachability.addFollower([](pf::Reachability::Status) {
        pf::NotificationCenter::defaultCenter().postNotificationName(networkReachabilityChangedNotification(),
                                                                     getCurrentNetworkStatus());
    });
    reachability.startMonitoring();

    // An empty key stops here, after observers and monitoring are running, but before the core is
    // initialised or any state is stored.
    if (appKey.isEmpty()) {
        zvLog(QStringLiteral("init error, appkey is error."), 7, true);
        return;
    }
    zvLog(QStringLiteral("IMLib init."), 4, true);
    appKey_ = appKey;
    // Written and synchronized only when the key differs from the one already stored.
    if (settings_->stringForKey(kAppKey) != appKey) {
        settings_->setObject(appKey, kAppKey);
        settings_->synchronize();
    }
    // What the user wrote and an earlier run could not store yet is still the user's.
    writes_->open(pf::AppHome::libraryPath() + QStringLiteral("/Messaging/") +
                      QString::fromLatin1(QCryptographicHash::hash(appKey.toUtf8(), QCryptographicHash::Md5).toHex()),
                  [] {
                      // Called by writes_ when it sets kept writes aside. The notification is
                      // always posted from the main queue. The kept writes live in a folder named
                      // by the MD5 hex of the app key, so each key has its own.
                      pf::mainQueue().async([] {
                          pf::NotificationCenter::defaultCenter().postNotificationName(keptWritesSetAsideNotification(),
                                                                                       {}, {});
                      });
                  });
    // The stored push token is handed to the core at InitClient, before any setDeviceToken in this
    // run.
    deviceId_ = settings_->stringForKey(kDeviceToken);
    voipDeviceToken_ = settings_->stringForKey(kVoIPDeviceToken);

    // Both folders are created before InitClient is given their paths.
    const QString storage = ZVUtilities::applicationDocumentsDirectory();
    const QString cache = ZVUtilities::zuvoImageCacheDirectory();
    // Named on the disk before the engine stores (and acknowledges) anything there.
    pf::AppHome::makeFolder(storage);
    pf::AppHome::makeFolder(cache);
    // The bundle name comes first from the environment, then from the application name, and
    // finally from a fixed fallback.
    const QString bundle = !env_.bundleIdentifier.isEmpty()                 ? env_.bundleIdentifier
                           : !QCoreApplication::applicationName().isEmpty() ? QCoreApplication::applicationName()
                                                                            : QStringLiteral("farmlink");
    zvLog(QStringLiteral("CFBundleIdentifier:%1").arg(bundle), 2);
    core_->InitClient(appKey.toUtf8().constData(), bundle.toUtf8().constData(), deviceId_.toUtf8().constData(),
                      storage.toUtf8().constData(), cache.toUtf8().constData());

    // Registered after InitClient and before the message listener is installed, so the mapper
    // knows every built-in type before any message arrives.
    registerMessageType<ZVTextMessage>();
    registerMessageType<ZVImageMessage>();
    registerMessageType<ZVVoiceMessage>();
    registerMessageType<ZVDiscussionNotificationMessage>();
    registerMessageType<ZVRichContentMessage>();
    registerMessageType<ZVGroupNotificationMessage>();
    registerMessageType<ZVContactNotificationMessage>();
    registerMessageType<ZVProfileNotificationMessage>();
    registerMessageType<ZVCommandNotificationMessage>();
    registerMessageType<ZVInformationNotificationMessage>();
    registerMessageType<ZVLocationMessage>();
    registerMessageType<ZVPublicServiceMultiRichContentMessage>();
    registerMessageType<ZVPublicServiceRichContentMessage>();
    registerMessageType<ZVPublicServiceCommandMessage>();
    registerMessageType<ZVReadReceiptMessage>();
    registerMessageType<ZVCommandMessage>();
    registerMessageType<ZVTypingStatusMessage>();
    registerMessageType<ZVCSChangeModeMessage>();
    registerMessageType<ZVCSChangeModeResponseMessage>();
    registerMessageType<ZVCSHandShakeMessage>();
    registerMessageType<ZVCSHandShakeResponseMessage>();
    registerMessageType<ZVCSSuspendMessage>();
    registerMessageType<ZVCSTerminateMessage>();
    registerMessageType<ZVCSUpdateMessage>();
    registerMessageType<ZVCSPullEvaluateMessage>();
    registerMessageType<ZVRecallCommandMessage>();
    registerMessageType<ZVRecallNotificationMessage>();
    registerMessageType<ZVFileMessage>();

    // From here on, incoming messages reach receiveBridge_ and through it the receive service.
    core_->SetMessageListener(receiveBridge_);
    location_->initWithReceiveMessageListener(receiveBridge_);

    // Set on every init. A server given to setServerInfo before this call is replaced here, so
    // setServerInfo takes effect when called after init.
    naviServer_ = !env_.naviServer.isEmpty() ? env_.naviServer.toString() : ZVNaviThread::defaultURL().toString();
    // Cleared at init. It stays unset until setServerInfo provides one.
    state_->setFileServer(std::nullopt);

    // Read before the observers are added. The extensions get this snapshot below, and later
    // refreshes reach them through the observer.
    const auto navi = navi_->getNaviData();
    // Registered once. A repeated init finds naviObserver_ and adds neither observer again.
    if (!naviObserver_) {
        naviObserver_ = std::make_shared<FacadeNaviObserver>(weak_from_this(), extensions_);
        navi_->addNaviObserver(naviObserver_);
        navi_->addNaviObserver(location_);
    }
    location_->configureDefaults();

    extensions_->loadAllExtensionModules();
    extensions_->notifyAppKey(appKey_);
    extensions_->notifyConfiguration(navi);

    // An empty delegate. Its real effect is to install statusBridge_ as the core's exception
    // listener.
    setZVConnectionStatusChangeDelegate({});
}

// Registers a content type in two places. The mapper maps the C++ type to its factory, and the
// core receives the object name with a flag.
void ZVIMClient::registerMessageType(const QString& objectName, quint32 flag,
                                     std::function<std::shared_ptr<ZVMessageContent>()> factory, std::type_index cls)
{
    ZVMessageMapper::sharedMapper().registerMessageType(cls, objectName, std::move(factory));
    // A flag with the kStatus bit set is sent to the core as 0, while any other flag is sent
    // unchanged.
    const qint32 coreFlag = (flag & ZVMessageContent::kStatus) ? 0 : qint32(flag);
    core_->RegisterMessageType(objectName.toUtf8().constData(), coreFlag);
}

// The core always receives the token, even an empty one. It is stored only when non-empty and
// different from deviceId_. A change triggers a reconnect only when the status is not KickedOff,
// Connecting or SignedOut.
void ZVIMClient::setDeviceToken(const QVariant& token)
{
    onMain([token](ZVIMClient& c) {
        checkToken(token, "deviceToken格式错误，参考demo的获取deviceToken的处理！",
                   "deviceToken类型错误，参考demo的获取deviceToken的处理！");
        const QString t = tokenText(token);
        c.core_->SetDeviceToken(t.toUtf8().constData());
        if (t.isEmpty() || t == c.deviceId_)
            return;
        c.deviceId_ = t;
        c.settings_->setObject(t, kDeviceToken);
        c.settings_->synchronize();
        const qint64 s = c.status_.load();
        if (s == ZVConnectionStatus::KickedOff || s == ZVConnectionStatus::Connecting ||
            s == ZVConnectionStatus::SignedOut)
            return;
        zvLog(QStringLiteral("device token changed, reconnect"), 4);
        // Drops the status to NotConnected so that reconnect() does not return early on Connected.
        c.setStatus(ZVConnectionStatus::NotConnected);
        // On the main queue: the caller's thread may have no event loop.
        cancel(c.deviceTokenTimer_);
        // Fires reconnect 300 ms later on the main queue. A token changed again within that window
        // restarts the delay, so only one reconnect follows.
        c.deviceTokenTimer_ = c.startTimer(300, 0, static_cast<void (ZVIMClient::*)()>(&ZVIMClient::reconnect));
    });
}

// The token is stored but not sent. handleConnectAck uploads it after each successful connect
// while it is non-empty.
void ZVIMClient::setVoIPDeviceToken(const QVariant& token)
{
    onMain([token](ZVIMClient& c) {
        checkToken(token, "VoIPDeviceToken格式错误，参考demo的获取deviceToken的处理！",
                   "VoIPDeviceToken类型错误，参考demo的获取VoIPDeviceToken的处理！");
        const QString t = tokenText(token);
        if (t.isEmpty() || t == c.voipDeviceToken_)
            return;
        c.voipDeviceToken_ = t;
        c.settings_->setObject(t, kVoIPDeviceToken);
        c.settings_->synchronize();
    });
}

namespace {

// The navigation request carries the login token, so it goes over https unless the
// settings file names this very server over http on purpose (the local sandbox).
QString naviScheme(const QString& server)
{
    const QUrl configured(pf::Config::shared().navigationHost());
    const QUrl given(QStringLiteral("http://") + server);
    const bool named = configured.scheme() == QLatin1String("http") && given.isValid() &&
                       configured.host().compare(given.host(), Qt::CaseInsensitive) == 0 &&
                       configured.port(80) == given.port(80);
    return named ? QStringLiteral("http") : QStringLiteral("https");
}

}  // namespace

// Returns false and changes nothing when either server is empty. Otherwise it builds the
// navigation URL and normalises the file server in the shared state, where media uploads read it.
bool ZVIMClient::setServerInfo(const QString& naviServer, const QString& fileServer)
{
    zvLog(QStringLiteral("setServerInfo:%1, fileServer:%2").arg(naviServer, fileServer), 5, true);
    if (naviServer.isEmpty() || fileServer.isEmpty())
        return false;
    naviServer_ = QStringLiteral("%1://%2/navi.xml").arg(naviScheme(naviServer), naviServer);
    // A server given with its scheme keeps it, so uploads can go over https (with the
    // platform's certificate checks); a bare host goes over http as before.
    const bool hasScheme = fileServer.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                           fileServer.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    state_->setFileServer(hasScheme ? fileServer : QStringLiteral("http://%1").arg(fileServer));
    return true;
}

// Refuses to replace the user while signed in as a different id; a null user while signed in is
// refused the same way. When nobody is signed in, the given user's id also becomes the current
// user id.
void ZVIMClient::setCurrentUserInfo(std::shared_ptr<ZVUserInfo> user)
{
    const ZVText userId = user ? user->userId() : ZVText();
    const ZVText signedIn = state_->currentUserId();
    if (signedIn && signedIn != userId) {
        zvLog(QStringLiteral("Warning：设置的currentUserInfo的userId与当前登录的userId不匹配！"), 6);
        return;
    }
    state_->setCurrentUserInfo(std::move(user));
    if (!signedIn)
        state_->setCurrentUserId(userId);
    tellTypingTheUser();
}

// Both the typing and location services get an empty id when there is no user info, which is the
// case after a sign-out.
void ZVIMClient::tellTypingTheUser()
{
    const auto info = state_->currentUserInfo();
    typing_->setCurrentUserId(info ? info->userId().value_or(QString()) : QString());
    location_->setCurrentUserId(info ? info->userId().value_or(QString()) : QString());
}

void ZVIMClient::setCurrentToken(const std::optional<QString>& token)
{
    // The epoch moves only when the token changes. Reconnecting with the same token keeps it, so
    // answers still in flight stay valid.
    if (token != currentToken_)
        state_->nextEpoch();
    currentToken_ = token;
    // With a token, the chat room list restarts empty. Without one, the list is absent, so joins
    // record nothing and rejoinChatRoomList does nothing.
    if (token)
        chatRoomList_ = std::set<QString>();
    else
        chatRoomList_.reset();
    // The notification settings cache is reset on every call, told whether a token is now set.
    notifications_->resetCache(token.has_value());
}

void ZVIMClient::setReceiveMessageDelegate(std::weak_ptr<ZVIMClientReceiveMessageDelegate> delegate, std::any object)
{
    // Only warns, when a delegate is already set and the chat-views kit flag is on; the new
    // delegate replaces the old one regardless.
    if (receive_->hasDelegate() && isZVIMKitExist()) {
        zvLog(QStringLiteral("The chat-views kit is in use: set its own receive delegate instead."), 6);
        zvLog(QStringLiteral("When only the engine is used, the chat-views kit can be removed."), 6);
    }
    receive_->setDelegate(std::move(delegate), std::move(object));
}

qint64 ZVIMClient::getDeltaTime() { return core_->GetDeltaTime(); }

// Acts only when the network is reachable. It resets the back-off count, so the next retry waits
// table[0] = 1 s (or less, if the configured maximum is smaller).
void ZVIMClient::sendFailed()
{
    if (getCurrentNetworkStatus() != 0) {
        stopRetry();
        startRetry();
    }
}

// ---- app life -----------------------------------------------------------------------

void ZVIMClient::handleAppSuspend()
{
    // Runs when the app enters the background. It tells the core (102), replaces any earlier
    // background task with a new one whose expiry ends it on the main queue, and schedules
    // delaySuspend in 120 s unless the configuration forces keep-alive.
    zvLog(QStringLiteral("app suspend"), 4, true);
    sdkRunningMode_ = 0;
    setEnviromentChangedListener(102);
    endBackgroundTask();
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    backgroundTask_ = appState_->beginBackgroundTask([weak] {
        postToMain(weak, [](ZVIMClient& c) {
            c.endBackgroundTask();
            zvLog(QStringLiteral("UIBackgroundTaskInvalid"), 4, true);
            zvLog(QStringLiteral("background end."), 4, true);
        });
    });
    cancel(suspendTimer_);
    if (!configuration_->forceKeepAlive())
        suspendTimer_ = startTimer(120 * 1000, 0, &ZVIMClient::delaySuspend);
}

// Runs when the suspend delay ends. If the app came back meanwhile (mode 1), it only ends the
// background task. Otherwise it sets suspended_, which stops reconnect, startRetry and
// handleException. It drops the status to NotConnected unless KickedOff or SignedOut, and ends the
// background task one second later.
void ZVIMClient::delaySuspend()
{
    zvLog(QStringLiteral("delay suspend"), 4, true);
    cancel(suspendTimer_);
    stopRetry();
    stopChatRoomHeartbeatTimer();
    if (sdkRunningMode_ == 1) {
        endBackgroundTask();
        suspended_ = false;
        return;
    }
    setEnviromentChangedListener(107);
    suspended_ = true;
    const qint64 s = status_.load();
    if (s != ZVConnectionStatus::KickedOff && s != ZVConnectionStatus::SignedOut)
        setStatus(ZVConnectionStatus::NotConnected);
    zvLog(QStringLiteral("IMLib : Background Task Finished"), 4, true);
    cancel(backgroundEndTimer_);
    backgroundEndTimer_ = startTimer(1000, 0, &ZVIMClient::delayEndBackgroundTask);
}

void ZVIMClient::delayEndBackgroundTask()
{
    zvLog(QStringLiteral("delayEndBackgroundTask"), 4, true);
    cancel(backgroundEndTimer_);
    endBackgroundTask();
}

void ZVIMClient::endBackgroundTask()
{
    // The exchange leaves the invalid marker behind, so each task is ended at most once even when
    // expiry and the timers race on the main queue.
    if (backgroundTask_ != pf::AppState::kInvalidBackgroundTask)
        appState_->endBackgroundTask(std::exchange(backgroundTask_, pf::AppState::kInvalidBackgroundTask));
}

void ZVIMClient::handleAppResume()
{
    // Clears the suspension and both suspend timers, resets the back-off, and reconnects at once
    // instead of waiting for a retry.
    zvLog(QStringLiteral("app resume"), 4, true);
    sdkRunningMode_ = 1;
    setEnviromentChangedListener(103);
    cancel(suspendTimer_);
    cancel(backgroundEndTimer_);
    stopRetry();
    endBackgroundTask();
    suspended_ = false;
    reconnect();
}

void ZVIMClient::networkChanged(std::optional<int> reachability)
{
    // A missing reachability value is treated as reachable (1). Known values are also reported
    // through statusForCode: 0 maps to NetworkUnavailable, 1 to ViaWiFi and 2 to ViaCellular.
    int r = 1;
    if (reachability) {
        r = *reachability;
        const qint64 reported = statusForCode(r);
        if (auto d = statusDelegate_.lock())
            d->onConnectionStatusChanged(reported);
        extensions_->notifyConnectionStatusChanged(int(reported));
        zvLog(QStringLiteral("onConnectionStatusChanged: %1").arg(reported), 5, true);
    } else {
        zvLog(QStringLiteral("networkChanged: unknown reachabily obj"), 6, true);
    }
    zvLog(QStringLiteral("App NetChanged: %1").arg(r), 4, true);
    // A KickedOff or SignedOut status is left as it is, and neither retry nor reconnect follows.
    const qint64 s = status_.load();
    if (s == ZVConnectionStatus::KickedOff || s == ZVConnectionStatus::SignedOut)
        return;
    setStatus(ZVConnectionStatus::NotConnected);
    stopRetry();
    // When the network is lost, the core is told (101) and nothing reconnects until another change
    // arrives.
    if (r == 0) {
        setEnviromentChangedListener(101);
        return;
    }
    // Reconnects only in the foreground; in the background the resume handler does it.
    if (sdkRunningMode_ == 1)
        reconnect();
}

// ---- connecting -----------------------------------------------------------------------

void ZVIMClient::setStatus(qint64 status)
{
    // The atomic is stored first, so readers on other threads see the new status before the kept
    // writes react.
    status_.store(status);
    // What the user writes meanwhile: written and sent once connected, kept while the engine
    // connects (again), failed once it gives up, kept for its account after a sign-out.
    switch (status) {
    case ZVConnectionStatus::Connected:
        // When connected, writes_ gets the current user id. If it reports writes set aside, the
        // notification is posted later on the main queue.
        if (writes_->connected(state_->currentUserId().value_or(QString())))
            pf::mainQueue().async([] {
                pf::NotificationCenter::defaultCenter().postNotificationName(keptWritesSetAsideNotification(), {}, {});
            });
        break;
    case ZVConnectionStatus::SignedOut:
        writes_->signedOut();
        break;
    case ZVConnectionStatus::KickedOff:
    case ZVConnectionStatus::TokenIncorrect:
        writes_->gaveUp();
        break;
    default:
        writes_->waiting();
        break;
    }
    // An upload the host holds waits for the link as those writes do.
    if (media_)
        media_->linkChanged();
}

void ZVIMClient::reportStatus(qint64 status)
{
    // Tells the outside world: the delegate, the extensions and the log. setStatus records the
    // status internally and moves the writes.
    if (auto d = statusDelegate_.lock())
        d->onConnectionStatusChanged(status);
    extensions_->notifyConnectionStatusChanged(int(status));
    zvLog(QStringLiteral("onConnectionStatusChanged: %1").arg(status), 5, true);
}

void ZVIMClient::notifyWatchKitStatus()
{
    // Passes the current status to the watch delegate only when one exists.
    if (auto watch = watchKitStatusDelegate())
        watch->notifyWatchKitConnectionStatusChanged(status_.load());
}

void ZVIMClient::connectWithToken(const QString& token, SuccessBlock success, ErrorBlock error,
                                  TokenIncorrectBlock tokenIncorrect)
{
    // Posted, never waited for: the main thread may be waiting on the caller.
    onMain([=](ZVIMClient& c) { c.connect(token, success, error, tokenIncorrect); });
}

void ZVIMClient::connect(const QString& token, SuccessBlock success, ErrorBlock error,
                         TokenIncorrectBlock tokenIncorrect)
{
    // Runs on the main queue. It validates the token, refuses duplicate or overlapping connects,
    // then moves to Connecting under a new epoch and starts the store opening and the server
    // lookup.
    zvLog(QStringLiteral("app connect"), 5, true);
    // A token with surrounding whitespace is refused like an empty one. For example, " abc" gets
    // error(-1000) here, called directly on the main queue.
    if (token.isEmpty() || token != token.trimmed()) {
        if (error)
            error(-1000);
        reportStatus(ZVConnectionStatus::NotConnected);
        setStatus(ZVConnectionStatus::NotConnected);
        setCurrentToken(std::nullopt);
        zvLog(QStringLiteral("connect error, token is illegal, token:%1").arg(ZVLogger::mask(token)), 7, true);
        return;
    }
    setDeviceInfo();
    // Reusing the current token fails with 34001 unless the last connect ended in KickedOff, in
    // which case it goes ahead.
    if (currentToken_ == token) {
        const qint64 s = status_.load();
        if (s != ZVConnectionStatus::KickedOff) {
            if (error)
                error(34001);
            zvLog(QStringLiteral("Warning: 不要用同一个token多次connect, sdk会自动做好重连工作！！！"), 6);
            return;
        }
    } else if (status_.load() == ZVConnectionStatus::Connecting) {
        zvLog(QStringLiteral("Warning: connect只能调用一次, 仅当token无效时才会再次调用connect。"), 6);
        if (error)
            globalQueue_->async([error] { error(-1000); });
        return;
    }
    // Forgets the earlier store opening, so isStoreReady stays false until this token's store
    // opens.
    storeOpenedFor_.reset();
    reportStatus(ZVConnectionStatus::Connecting);
    // Shown as the account the token's last answer named until its store says.
    writes_->connecting(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
    setStatus(ZVConnectionStatus::Connecting);
    // Must come before openStoreEarly, which captures the epoch this call moves to.
    setCurrentToken(token);
    takeConnectCallbacks(std::move(success), std::move(error), std::move(tokenIncorrect));
    // What is stored shows before any answer: the store of the user this token named last.
    openStoreEarly(token);
    // The first successful answer then refreshes navigation once (handleConnectAck).
    refreshNavi_ = true;
    extensions_->notifyCurrentToken(token);
    const QString cachedToken = navi_->getNaviToken();
    // Navigation data cached for another token is dropped before the lookup.
    if (!cachedToken.isEmpty() && !navi_->isNaviToken(token))
        navi_->clearNaviData();
    checkCmp();
}

void ZVIMClient::openStoreEarly(const QString& token)
{
    // The epoch is captured now and checked again under storeGate_, the same lock signOut's close
    // takes. An opening and a close therefore never overlap, and a sign-out in between opens
    // nothing.
    const quint64 epoch = state_->epoch();
    std::shared_ptr<const ZVClientState> state = state_;
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    // Its folder flushes and the file's opening and upgrade stay off the window's thread.
    reconnectQueue_->async([weak, state, core = core_, gate = storeGate_, epoch, token] {
        bool opened = false;
        std::string userId;
        {
            std::lock_guard lock(*gate);
            // Signed out or connected with another token meanwhile: not opened.
            if (state->epoch() != epoch)
                return;
            opened = core->OpenSessionStore(token.toUtf8().constData());
            if (opened)
                core->GetCurrentUserId(userId);
        }
        // Posted under the captured epoch, so the result of an opening overtaken by another token
        // is dropped.
        postToMain(weak, epoch, [token, opened, userId = QString::fromStdString(userId)](ZVIMClient& c) {
            c.storeOpened(token, opened, userId);
        });
    });
}

void ZVIMClient::storeOpened(const QString& token, bool opened, const QString& userId)
{
    // A failed opening, or one made for a token that is no longer current, is ignored.
    if (!opened || currentToken_ != token)
        return;
    storeOpenedFor_ = token;
    // The kept writes take this user id as the account until the server confirms one.
    writes_->presume(userId);
    // The notification waits until isStoreReady allows it; a connect that already succeeded makes
    // it ready at once.
    if (!isStoreReady())
        return;
    pf::NotificationCenter::defaultCenter().postNotificationName(storeOpenedNotification(), {}, {});
}

bool ZVIMClient::isStoreReady() const
{
    // Ready when connected, or when a live connect attempt has opened the store for its own token.
    // For example, status Connecting with token T and storeOpenedFor_ T gives true, while status
    // SignedOut gives false.
    const qint64 s = status_.load();
    if (s == ZVConnectionStatus::Connected)
        return true;
    return s != ZVConnectionStatus::SignedOut && s != ZVConnectionStatus::KickedOff &&
           s != ZVConnectionStatus::TokenIncorrect && currentToken_ && storeOpenedFor_ == currentToken_;
}

void ZVIMClient::takeConnectCallbacks(SuccessBlock success, ErrorBlock error, TokenIncorrectBlock tokenIncorrect)
{
    // Kept until the connect's answer, then cleared by releaseConnectCallbacks.
    connectSuccess_ = std::move(success);
    connectError_ = std::move(error);
    tokenIncorrect_ = std::move(tokenIncorrect);
}

void ZVIMClient::releaseConnectCallbacks()
{
    // Cleared after each answer, so a later answer cannot call a caller's callbacks twice.
    connectSuccess_ = nullptr;
    connectError_ = nullptr;
    tokenIncorrect_ = nullptr;
}

// Either connects at once to the kept "cmp" address, or asks navigation first through
// updateCmp(true). The success of that request connects only if the status is still Connecting.
void ZVIMClient::checkCmp()
{
    // A kept address is taken as it is only while the cache's reuse rule holds: one that
    // a failed connect aged (or that time, or another token, made stale) is asked for
    // again first, so a server that moved is found on the first retry. Should that
    // request fail, the kept address is still tried (updateCmp).
    if (navi_->isServerAvailable(QStringLiteral("cmp")) &&
        !navi_->needRequestNavi(appKey_, currentToken_.value_or(QString())))
        connect();
    else
        updateCmp(true);
}

void ZVIMClient::connect()
{
    // The navigation entry must be exactly [host, port] with a numeric port up to 65535. For
    // example, ["H", "70000"] fails. Any failure is answered as a connect result with code 30008.
    const auto server = navi_->getNaviServerInfo(QStringLiteral("cmp"));
    bool portOk = false;
    const uint port = server && server->size() == 2 ? server->at(1).toUInt(&portOk) : 0;
    if (!server || server->size() != 2 || !portOk || port > 0xffff) {
        zvLog(QStringLiteral("no server info in navi."), 6, true);
        connectResult(30008, QStringLiteral("no server info found"));
        return;
    }
    const QString host = server->at(0);
    zvLog(QStringLiteral("connect %1:%2").arg(host, server->at(1)), 4, true);
    const auto navi = navi_->getNaviData();
    // Without any navigation data, the public service flag defaults to on.
    const bool publicService = navi ? navi->isPublicServiceEnabled : true;
    const QByteArray token = currentToken_.value_or(QString()).toUtf8();
    const quint64 epoch = state_->epoch();
    // Without the facade: its queue's work must not hold it.
    std::shared_ptr<const ZVClientState> state = state_;
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    // The closure captures copies and the shared state, gate and end code, never the facade
    // itself. The connect therefore runs even if the facade goes, and the epoch check stops it.
    reconnectQueue_->async([state, weak, core = core_, gate = storeGate_, endCode = endCode_, epoch, token,
                            host = host.toUtf8(), port, publicService] {
        // A connect queued under an earlier token (or after the facade went) is not made.
        if (state->epoch() != epoch)
            return;
        // Its answer is this connect's, under the token generation it was made in: one that
        // comes once another token connects acts for nobody.
        auto* ack = new ZVConnectOnceListener([weak, epoch](int code, const QString& userId) {
            postToMain(weak, epoch, [code, userId](ZVIMClient& c) { c.handleConnectAck(code, userId); });
        });
        core->Connect(token.constData(), host.constData(), uint16_t(port), ack, publicService);
        // A sign-out (or another token) that came while it was being made ends it as that sign-out
        // ended what came before: no channel stays, nor store, for a token no longer current.
        const quint64 now = state->epoch();
        // A retired state means the facade was destroyed, not signed out, so no disconnect is
        // issued. Any other epoch change ends the fresh connection with the code signOut stored in
        // endCode_.
        if (now != epoch && now != ZVClientState::kRetired) {
            std::lock_guard lock(*gate);
            core->Disconnect(endCode->load());
        }
    });
}

void ZVIMClient::updateCmp(bool force)
{
    // Without force, it asks navigation only when the cache says a request is needed. A forced
    // request always goes out.
    const QString token = currentToken_.value_or(QString());
    if (!force && !navi_->needRequestNavi(appKey_, token))
        return;
    const quint64 epoch = state_->epoch();
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    // A forced success connects if a connect is still waiting. An unforced success that changed
    // the data reconnects to the new address, unless the session was kicked off or signed out.
    auto success = [weak, epoch, force](bool changed) {
        zvLog(QStringLiteral("get navi success: %1, %2.").arg(int(changed)).arg(int(force)), 4, true);
        postToMain(weak, epoch, [force, changed](ZVIMClient& c) {
            const qint64 s = c.status_.load();
            if (force) {
                if (s == ZVConnectionStatus::Connecting)
                    c.connect();
            } else if (changed && s != ZVConnectionStatus::KickedOff && s != ZVConnectionStatus::SignedOut) {
                c.setStatus(ZVConnectionStatus::NotConnected);
                zvLog(QStringLiteral("cmp changed, sdk reconnect!"), 4);
                c.stopRetry();
                c.reconnect();
            }
        });
    };
    // An unforced failure is only logged. A forced failure falls back to a kept address, unless
    // the token was refused, and otherwise is answered as the connect's result.
    auto failure = [weak, epoch, force](int code, const QString& text) {
        zvLog(QStringLiteral("get navi error: %1, %2.").arg(code).arg(text), 6, true);
        if (!force)
            return;
        postToMain(weak, epoch, [code, text](ZVIMClient& c) {
            // Navigation out of reach does not strand a connect that has an address
            // kept: that one is tried (a failure ages it again and retries). A
            // refused token is the token's answer, not the address'.
            if (code != Zuvonet::kErrTokenIncorrect && c.status_.load() == ZVConnectionStatus::Connecting &&
                c.navi_->isServerAvailable(QStringLiteral("cmp"))) {
                zvLog(QStringLiteral("navi unavailable, connect to the kept server."), 5, true);
                c.connect();
                return;
            }
            c.connectResult(code, text);
        });
    };
    // Finished requests are pruned before adding, so the list holds only live requests for the
    // destructor to cancel.
    std::erase_if(naviRequests_, [](const auto& r) { return r.expired(); });
    naviRequests_.push_back(ZVNaviThread::requestNavi(
        QUrl(naviServer_), appKey_, token, QString::fromLatin1(kSDKVersion), 10.0, success, failure, *navi_));
}

void ZVIMClient::uploadServerUnreachable()
{
    // The answer that named it is no longer vouched for: aged, and asked for again now
    // (a messaging server that moved with it is reconnected to), so the next upload goes
    // where the server is.
    navi_->setNaviDataOverTime();
    // Re-asks navigation only while a token is set; with no session the aged data waits for the
    // next connect.
    if (currentToken_)
        updateCmp(false);
}

// As if the core answered the connect (no server, navigation failure).
void ZVIMClient::connectResult(int code, const QString& text) { ackBridge_->OnConnectAck(code, text.toStdString()); }

quint64 ZVIMClient::retryDelaySeconds(qint64 retryCount, quint64 maxReconnectTimer)
{
    // An exponential back-off table capped by the configured maximum. For example, retryCount 3
    // with a maximum of 30 waits 8 s, while retryCount 6 or a negative count waits the maximum.
    static const quint64 table[] = {1, 2, 4, 8, 16, 32};
    if (retryCount >= 0 && retryCount <= 5)
        return std::min(maxReconnectTimer, table[retryCount]);
    return maxReconnectTimer;
}

void ZVIMClient::startRetry()
{
    // Only one back-off timer is armed at a time. It is never armed while suspended, without a
    // token, or in the background.
    if (reconnectTimer_ || suspended_ || !currentToken_ || sdkRunningMode_ != 1)
        return;
    const quint64 delay = retryDelaySeconds(retryCount_, configuration_->maxReconnectTimer());
    reconnectTimer_ = startTimer(qint64(delay) * 1000, 0, static_cast<void (ZVIMClient::*)()>(&ZVIMClient::reconnect));
    zvLog(QStringLiteral("schedule reconnect timer: %1s").arg(delay), 4, true);
    // Each armed retry raises the count, so successive delays run 1, 2, 4, 8, 16 and 32 s, then
    // the maximum.
    ++retryCount_;
}

void ZVIMClient::stopRetry()
{
    // The next startRetry begins again from the shortest delay.
    retryCount_ = 0;
    cancel(reconnectTimer_);
}

void ZVIMClient::reconnect()
{
    // The timer entry point. It does nothing while suspended, connected, kicked off or signed out,
    // and it needs a token to reconnect.
    zvLog(QStringLiteral("reconnect timer fired"), 4, true);
    cancel(reconnectTimer_);
    zvLog(QStringLiteral("connection status: %1").arg(status_.load()), 5, true);
    const qint64 s = status_.load();
    if (suspended_ || s == ZVConnectionStatus::Connected || s == ZVConnectionStatus::KickedOff ||
        s == ZVConnectionStatus::SignedOut)
        return;
    if (currentToken_)
        reconnect([](const QString&) { zvLog(QStringLiteral("reconnect success"), 5, true); },
                  [](int code) { zvLog(QStringLiteral("reconnect fail: %1").arg(code), 5, true); });
}

void ZVIMClient::reconnect(SuccessBlock success, ErrorBlock error)
{
    // Refuses while kicked off, signed out or already connecting, so overlapping timers cannot
    // start two attempts.
    const qint64 s = status_.load();
    if (s == ZVConnectionStatus::KickedOff || s == ZVConnectionStatus::Connecting || s == ZVConnectionStatus::SignedOut)
        return;
    zvLog(QStringLiteral("reconnect:error:"), 4, true);
    reportStatus(ZVConnectionStatus::Connecting);
    setStatus(ZVConnectionStatus::Connecting);
    if (currentToken_) {
        cancel(connectTimer_);
        // A connect that gets no answer within 120 s is ended by connectTimerExpired and retried
        // with back-off.
        connectTimer_ = startTimer(120 * 1000, 0, &ZVIMClient::connectTimerExpired);
        std::weak_ptr<ZVIMClient> weak = weak_from_this();
        // A successful reconnect also rejoins the chat rooms joined under this token, on the main
        // queue.
        connectSuccess_ = [weak, success](const QString& userId) {
            postToMain(weak, [](ZVIMClient& c) { c.rejoinChatRoomList(); });
            if (success)
                success(userId);
        };
        connectError_ = std::move(error);
        const quint64 epoch = state_->epoch();
        // The cmp check runs 100 ms later through reconnectQueue_'s executor, posted back under
        // the current epoch, so a token change in between cancels it.
        clock_->schedule(reconnectQueue_->executor(), 100, 0,
                         [weak, epoch] { postToMain(weak, epoch, [](ZVIMClient& c) { c.checkCmp(); }); });
        return;
    }
    stopRetry();
    // With no token, the caller's error gets 31004 on the global queue and the status returns to
    // NotConnected.
    if (error)
        globalQueue_->async([error] { error(31004); });
    reportStatus(ZVConnectionStatus::NotConnected);
    setStatus(ZVConnectionStatus::NotConnected);
}

void ZVIMClient::connectTimerExpired()
{
    cancel(connectTimer_);
    if (status_.load() == ZVConnectionStatus::Connecting) {
        setStatus(ZVConnectionStatus::NotConnected);
        startRetry();
    }
}

void ZVIMClient::clearConnectTimer() { cancel(connectTimer_); }

void ZVIMClient::replaceUserInfoIfDifferent()
{
    // Keeps the user info consistent with the signed-in id. If they differ, it puts in info
    // carrying only the id.
    const ZVText userId = state_->currentUserId();
    if (!userId)
        return;
    const auto info = state_->currentUserInfo();
    if (!info || info->userId() != userId)
        state_->setCurrentUserInfo(std::make_shared<ZVUserInfo>(userId, std::nullopt, std::nullopt));
    tellTypingTheUser();
}

void ZVIMClient::handleConnectAck(int code, const QString& userId)
{
    // Handles a connect's answer, from the core or from connectResult, on the main queue. Code 0
    // marks success; any other code is a failure whose value picks the retry and navigation
    // handling.
    clearConnectTimer();
    if (code != 0)
        zvLog(QStringLiteral("ZVConnectAckListener status ==>%1").arg(code), 5, true);
    // A failure arriving after a sign-out only drops the callbacks: no retry, no status change.
    if (code != 0 && status_.load() == ZVConnectionStatus::SignedOut) {
        releaseConnectCallbacks();
        return;
    }
    // Copied now, so the blocks can still be posted after releaseConnectCallbacks clears the
    // members at the end.
    SuccessBlock success = connectSuccess_;
    ErrorBlock error = connectError_;
    TokenIncorrectBlock tokenIncorrect = tokenIncorrect_;
    if (code == 0) {
        state_->setCurrentUserId(userId);
        replaceUserInfoIfDifferent();
        extensions_->notifyUserId(userId);
        reportStatus(ZVConnectionStatus::Connected);
        setStatus(ZVConnectionStatus::Connected);
        stopRetry();
        if (success)
            globalQueue_->async([success, userId] { success(userId); });
        // Only logged: nobody waits for it.
        if (!voipDeviceToken_.isEmpty())
            uploadVoIPDeviceToken(
                [](int) { zvLog(QStringLiteral("Upload VoIP device token success."), 4, true); },
                [](int code) { zvLog(QStringLiteral("Upload VoIP device token error - %1.").arg(code), 4, true); });
        // Done once per connect call: the navigation refresh runs after the first success only.
        if (refreshNavi_) {
            updateCmp(false);
            refreshNavi_ = false;
        }
    } else {
        // The listed codes end the attempt without any retry. 31006 and 33003 drop the navigation
        // data and retry. Every other failure ages the data and retries.
        switch (code) {
        case -1000:
        case 31001:
        case 31002:
        case 31004:
        case 31005:
        case 31008:
        case 31009:
        case 31010:
        case 33001:
            break;
        case 31006:
        case 33003:
            navi_->clearNaviData();
            startRetry();
            break;
        default:
            navi_->setNaviDataOverTime();
            startRetry();
            break;
        }
        // 31004 clears the token. The caller's token-incorrect block runs if given; otherwise
        // TokenIncorrect is reported from the main queue after this call.
        if (code == 31004) {
            clearCurrentToken();
            if (tokenIncorrect) {
                globalQueue_->async([tokenIncorrect] { tokenIncorrect(); });
            } else {
                // Reported from the main queue, after this result.
                onMainInEpoch(epoch(), [](ZVIMClient& c) { c.reportStatus(ZVConnectionStatus::TokenIncorrect); });
            }
        } else {
            if (error)
                globalQueue_->async([error, code] { error(code); });
            reportStatus(ZVConnectionStatus::NotConnected);
            // After a failure, the user id comes back from the core's stored user, so the stored
            // account stays shown.
            state_->setCurrentUserId(getUserIdByCurrentToken());
            replaceUserInfoIfDifferent();
            if (code == 31006 && refreshNavi_) {
                updateCmp(false);
                refreshNavi_ = false;
            }
        }
        setStatus(ZVConnectionStatus::NotConnected);
        // No retry will come: what waits for this connect is failed.
        if (!reconnectTimer_) {
            writes_->gaveUp();
            media_->linkChanged();
        }
        // A refused token never connects: what it kept before a connect named the account
        // can go nowhere.
        if (code == 31004)
            tellIfTokenGone();
    }
    releaseConnectCallbacks();
    notifyWatchKitStatus();
}

void ZVIMClient::handleException(int code)
{
    // Handles a status change the core reports outside a connect. It is ignored while suspended.
    // KickedOff, SignedOut and ServerException are kept as they are, and while Connecting the
    // connect's own answer is awaited.
    zvLog(QStringLiteral("ZVConnectionStatusChangeListener ==>%1").arg(code), 5, true);
    zvLog(QStringLiteral("__global_last_connection_status : %1").arg(status_.load()), 5, true);
    if (suspended_)
        return;
    const qint64 s = status_.load();
    if (s == ZVConnectionStatus::KickedOff || s == ZVConnectionStatus::SignedOut ||
        s == ZVConnectionStatus::ServerException) {
        notifyWatchKitStatus();
        return;
    }
    if (s == ZVConnectionStatus::Connecting) {
        zvLog(QStringLiteral("is connecting, wait response"), 5, true);
        return;
    }
    // Any mapped status other than Connected arms a back-off retry; Connected resets the back-off.
    const qint64 mapped = statusForCode(code);
    setStatus(mapped);
    if (mapped != ZVConnectionStatus::Connected)
        startRetry();
    else
        stopRetry();
    reportStatus(mapped);
    notifyWatchKitStatus();
}

qint64 ZVIMClient::statusForCode(int code)
{
    // One table serves both core codes and the 0/1/2 reachability values from networkChanged. Any
    // code not listed maps to Unknown.
    switch (code) {
    case 0:
    case 100:
    case 3001:
    case 9002:
        return ZVConnectionStatus::NetworkUnavailable;
    case 1:
        return ZVConnectionStatus::ViaWiFi;
    case 2:
        return ZVConnectionStatus::ViaCellular;
    case 2001:
    case 2002:
    case 2004:
        return ZVConnectionStatus::TableNine;
    case 2003:
    case 3002:
        return ZVConnectionStatus::TableEight;
    case 10004:
    case 33005:
        return ZVConnectionStatus::Connected;
    case 31010:
        return ZVConnectionStatus::KickedOff;
    // The core's lost-connection codes: not connected, retried. A ping that cannot be
    // sent is one too (it can follow a dropped socket's own report).
    case 30002:
    case 30011:
    case 30012:
    case 30013:
    case 31011:
        return ZVConnectionStatus::NotConnected;
    default:
        return ZVConnectionStatus::Unknown;
    }
}

// ---- chat rooms -------------------------------------------------------------------------

void ZVIMClient::startChatRoomHeartbeatTimer()
{
    // Restarts the repeating 15 s heartbeat. It is started after each successful join and stopped
    // by delaySuspend.
    zvLog(QStringLiteral("startChatRoomHeartbeatTimer"), 4, true);
    cancel(heartbeatTimer_);
    heartbeatTimer_ = startTimer(15 * 1000, 15 * 1000, &ZVIMClient::sendChatRoomHeartbeat);
}

void ZVIMClient::stopChatRoomHeartbeatTimer()
{
    zvLog(QStringLiteral("stopChatRoomHeartbeatTimer"), 4, true);
    cancel(heartbeatTimer_);
}

void ZVIMClient::sendChatRoomHeartbeat()
{
    // Each tick only tells the core (105), and only while connected.
    if (status_.load() == ZVConnectionStatus::Connected)
        setEnviromentChangedListener(105);
}

void ZVIMClient::rejoinChatRoom(const QString& roomId, int messageCount, std::function<void()> success,
                                std::function<void(int)> error)
{
    // An empty room id returns without calling either callback.
    if (roomId.isEmpty())
        return;
    // The count is clamped: 80 becomes 50, -5 becomes -1, and 20 stays 20.
    const int count = messageCount < 0 ? -1 : std::min(messageCount, 50);
    std::weak_ptr<ZVIMClient> weak = weak_from_this();
    const quint64 epoch = state_->epoch();
    auto* bridge = new ZVChatRoomOperationListener(
        [weak, epoch, roomId, success] {
            // The room is recorded and the heartbeat started on the main queue under the join's
            // epoch. The caller's success is called directly from the bridge's callback.
            postToMain(weak, epoch, [roomId](ZVIMClient& c) {
                if (c.chatRoomList_)
                    c.chatRoomList_->insert(roomId);
                c.startChatRoomHeartbeatTimer();
            });
            if (success)
                success();
        },
        std::move(error));
    core_->JoinChatRoom(roomId.toUtf8().constData(), 4, count, bridge, true);
}

void ZVIMClient::rejoinChatRoomList()
{
    // With no list (no token), nothing is rejoined. Each room is rejoined with a count of -1, and
    // its outcome is only logged.
    if (!chatRoomList_)
        return;
    const std::set<QString> rooms = *chatRoomList_;
    for (const QString& room : rooms)
        rejoinChatRoom(
            room, -1, [room] { zvLog(QStringLiteral("rejoin chatroom: %1 success").arg(room), 4, true); },
            [room](int status) {
                zvLog(QStringLiteral("rejoin chatroom: %1 failed, status: %2").arg(room).arg(status), 4, true);
            });
}

// ---- signing out ------------------------------------------------------------------------

void ZVIMClient::disconnect(bool keepPush)
{
    // Keeping push signs out with code 2, like disconnect(); otherwise it uses code 4, like
    // logout.
    signOut(keepPush ? 2 : 4, QStringLiteral("disconnect: %1").arg(int(keepPush)));
}

void ZVIMClient::disconnect() { signOut(2, QStringLiteral("disconnect")); }

void ZVIMClient::logout()
{
    // The navigation clear is posted after signOut's own posted work, so it runs once the session
    // has ended.
    signOut(4, QStringLiteral("logout"));
    // The navigation answer belongs to the user who signed out (it carries a digest of
    // the token); the next user asks for their own.
    onMain([](ZVIMClient& c) { c.navi_->clearNaviData(); });
}

void ZVIMClient::signOut(int code, const QString& line)
{
    // Code 4 is the only one that sets kept writes aside; code 2 leaves them for the account's
    // next connect.
    onMain([code, line](ZVIMClient& c) {
        // The session goes with it: what its token kept before a connect named the account
        // can go nowhere.
        if (code == 4)
            c.tellIfTokenGone();
        c.setStatus(ZVConnectionStatus::SignedOut);
        zvLog(line, 5, true);
        c.extensions_->notifyLogoutEvent();
        // Its uploads and downloads end with it, its store still open: nothing of it is sent as,
        // or written for, the next.
        c.media_->endUploads();
        c.media_->endDownloads();
        // The new generation first: an early opening sees it and opens nothing, and a connect
        // whose engine call begins after the engine's end below finds it on return and is
        // ended as this sign-out ended the engine. Then the account's store refuses every read
        // and write, on every thread, and opens nothing until its close; an opening already
        // under way fails, or is closed by the close queued behind it.
        c.endCode_->store(code);
        // endCode_ is stored before the epoch moves. A connect that sees the new epoch then reads
        // this code when it disconnects.
        c.setCurrentToken(std::nullopt);
        c.core_->BeginDisconnect(code);
        // The close (the closing checkpoint of its log) off the window's thread, before any
        // later opening or connect: those run on this queue too.
        c.reconnectQueue_->async([core = c.core_, gate = c.storeGate_] {
            std::lock_guard lock(*gate);
            core->CloseEndedStore();
        });
        // Cleared after the engine call, so the kept writes and media, already told SignedOut,
        // never see another user in between.
        c.state_->setCurrentUserId(std::nullopt);
        c.state_->setCurrentUserInfo(nullptr);
        // The next user must not see this one's typing peers.
        c.typing_->clear();
        c.tellTypingTheUser();
    });
}

void ZVIMClient::tellIfTokenGone()
{
    // The notification is posted from the main queue only when writes_ reports writes set aside
    // for the ended token.
    if (writes_->tokenGone())
        pf::mainQueue().async([] {
            pf::NotificationCenter::defaultCenter().postNotificationName(keptWritesSetAsideNotification(), {}, {});
        });
}

std::optional<QString> ZVIMClient::getUserIdByToken(const std::optional<QString>& token)
{
    zvLog(QStringLiteral("-[ZVIMClient getUserIdByToken:]"), 2);
    // The token is only checked for being present and non-empty. The id returned is the core's
    // current user, or nullopt when the core has none.
    if (!token || token->isEmpty())
        return std::nullopt;
    std::string userId;
    core_->GetCurrentUserId(userId);
    if (userId.empty())
        return std::nullopt;
    return QString::fromStdString(userId);
}

std::optional<QString> ZVIMClient::getUserIdByCurrentToken() { return getUserIdByToken(currentToken_); }

void ZVIMClient::uploadVoIPDeviceToken(std::function<void(int status)> success, std::function<void(int)> error)
{
    // With no stored VoIP token, the error is called synchronously with kErrParameterInvalid and
    // success is never called.
    if (voipDeviceToken_.isEmpty()) {
        // Said, not left hanging: a caller may wait for the answer.
        if (error)
            error(Zuvonet::kErrParameterInvalid);
        return;
    }
    core_->UploadVoIPDeviceToken(voipDeviceToken_.toUtf8().constData(),
                                 new ZVUploadVoIPDeviceTokenListener(std::move(success), std::move(error)));
}

// ---- settings and environment -------------------------------------------------------------

void ZVIMClient::setDeviceInfo()
{
    // Sent at each connect: model, system version, network and carrier come from ZVUtilities.
    core_->SetDeviceInfo("Apple", ZVUtilities::currentDeviceModel().toUtf8().constData(),
                         ZVUtilities::currentSystemVersion().toUtf8().constData(),
                         ZVUtilities::currentNetWork().toUtf8().constData(),
                         ZVUtilities::currentCarrier().toUtf8().constData());
}

// The call sites pass 101 when the network is lost, 102 on suspend, 103 on resume, 105 on a
// heartbeat and 107 on a delayed suspend.
void ZVIMClient::setEnviromentChangedListener(int code) { core_->NotifyEnvironmentChanged(code); }

int ZVIMClient::getCurrentNetworkStatus()
{
    // Any status other than NotReachable and WWAN, including an unknown one, counts as 1.
    switch (pf::Reachability::sharedManager().networkReachabilityStatus()) {
    case pf::Reachability::Status::NotReachable:
        return 0;
    case pf::Reachability::Status::ReachableViaWWAN:
        return 2;
    default:
        return 1;
    }
}

void ZVIMClient::setZVConnectionStatusChangeDelegate(std::weak_ptr<ZVConnectionStatusChangeDelegate> delegate)
{
    // Warns only when a live delegate is replaced while the chat-views kit flag is on. The core's
    // exception listener is installed again on every call.
    if (!statusDelegate_.expired() && isZVIMKitExist())
        zvLog(QStringLiteral("Do not set the connection status delegate on the engine while the chat-views kit is "
                             "used; set the kit's own delegate instead."),
              6);
    statusDelegate_ = std::move(delegate);
    core_->SetExceptionListener(statusBridge_);
}

// The flag is process-wide, shared by every facade.
bool ZVIMClient::isZVIMKitExist() { return chatKitPresent.load(); }

void ZVIMClient::setZVIMKitExist(bool present) { chatKitPresent.store(present); }

void ZVIMClient::setLogLevel(quint64 level)
{
    logLevel_ = level;
    // Stored, then applied to the shared logger as its public level.
    ZVLogger::sharedLogger().applyPublicLogLevel(int(level));
}

void ZVIMClient::OnNaviDataRefresh(const std::shared_ptr<const ZVNaviDataInfo>& navi)
{
    // Forwards a refresh to the extensions. Unlike FacadeNaviObserver, it does no liveness check,
    // since it runs on the facade itself.
    extensions_->notifyConfiguration(navi);
}
