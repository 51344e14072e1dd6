#pragma once
// The chat-views kit's facade, one per process: initialises and connects the messaging
// engine, is the engine's receive, connection-status and typing delegate and hands what
// it hears to the app and to the kit's screens on the main thread, and keeps the names
// and portraits the app's user-info source gave.
//
//   ChatViewsKit::shared().initWithAppKey(key);                 // at launch; never connects
//   ChatViewsKit::shared().connectWithToken(token, ok, err, rejected);
//   ChatViewsKit::shared().setUserInfoDataSource(self);         // weak
//
// Everything the kit calls on the app (source, delegate, hooks) runs on the main thread,
// whatever thread the engine heard it on. Notices (default centre, main thread):
//   kMessageNotification       object: the ZVMessage; userInfo "left"
//   kConnectionNotification    userInfo "status" (0 connected)
//   kStoreReadyNotification    the signing-in user's store opened before any answer (storeReady)
//   kUserInfoNotification      userInfo "userIds" (whose name or portrait changed: the answers
//                              that came together, the app's batch included, told once)
//   kTypingNotification        userInfo "type", "targetId", "typing" (bool)
//   kReadReceiptNotification   userInfo "type", "targetId", "time" (the peer read up to it)
//   kRecallNotification        userInfo "messageId"
//   kTitleNotification         userInfo "type", "targetId", "title" (a discussion or group named or
//                              renamed)
//
// Names: the source's answer first; for a user the source does not name (a discussion's
// member who is no friend), the name the engine knows (its user info, or the sender
// carried in a message); the id only when nothing names the user. Such a user's message
// has the engine look them up again (once a minute at the most), so a name or portrait
// changed since shows.

#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class ZVMessage;
class ZVMessageContent;
class ChatViewsKitConversationScreen;

Q_DECLARE_METATYPE(std::shared_ptr<ZVMessage>)

class ChatViewsKitUserInfoSource {
public:
    // An answer and when the source learned it (pf::Clock::nowMs()).
    using LearnedAnswer = std::function<void(std::shared_ptr<ZVUserInfo>, long long learnedAtMs)>;

    virtual ~ChatViewsKitUserInfoSource() = default;
    // Answer through `completion` (now, later, on any thread) or never.
    virtual void getUserInfoWithUserId(const QString& userId,
                                       std::function<void(std::shared_ptr<ZVUserInfo>)> completion) = 0;
    // The question the kit asks: the answer says when the source learned it, so an older
    // answer never replaces a newer record the kit learned meanwhile. A source that keeps
    // no such time answers through the call above, taken as learned when asked (-1).
    virtual void getLearnedUserInfoWithUserId(const QString& userId, LearnedAnswer completion)
    {
        getUserInfoWithUserId(
            userId, std::function<void(std::shared_ptr<ZVUserInfo>)>([completion](std::shared_ptr<ZVUserInfo> info) {
                if (completion)
                    completion(std::move(info), -1);
            }));
    }
    // The app learned the user anew elsewhere (a pull of the friend list, a home page), at
    // `learnedAtMs`: a source that answers for the user answers with it from now on, so a
    // user the kit forgot and asks again never comes back older.
    virtual void userInfoLearned(const std::shared_ptr<ZVUserInfo>& info, long long learnedAtMs)
    {
        (void)info;
        (void)learnedAtMs;
    }
};

class ChatViewsKitReceiveDelegate {
public:
    virtual ~ChatViewsKitReceiveDelegate() = default;
    // Each received message (main thread) and how many are still to come.
    virtual void onZVIMReceiveMessage(const std::shared_ptr<ZVMessage>& message, int left) = 0;
};

class ChatViewsKit : public ZVIMClientReceiveMessageDelegate,
                     public ZVConnectionStatusChangeDelegate,
                     public ZVTypingStatusDelegate,
                     public std::enable_shared_from_this<ChatViewsKit> {
public:
    static const QString kMessageNotification;
    static const QString kConnectionNotification;
    static const QString kStoreReadyNotification;
    static const QString kUserInfoNotification;
    static const QString kTypingNotification;
    static const QString kReadReceiptNotification;
    // Said once when what an earlier run kept of the user's writes could not be read.
    static const QString kKeptWritesLostText;
    static const QString kRecallNotification;
    static const QString kTitleNotification;
    static const QString kPlaceholderImage;  // "placehoderImage"

    // The process's kit over the process's facade, made on first use.
    static ChatViewsKit& shared();
    // Replaces the process's kit (tests: a fresh one over a fake engine); null: the next
    // shared() makes a new one.
    static void setShared(std::shared_ptr<ChatViewsKit> kit);
    static std::shared_ptr<ChatViewsKit> create(std::shared_ptr<ChatViewsKitEngine> engine);
    // The users a kUserInfoNotification names.
    static QStringList userIdsOf(const pf::Notification& notification);
    ~ChatViewsKit() override;

    ChatViewsKitEngine& engine() const { return *engine_; }

    // Initialises the engine with the key; connects nothing. What an earlier run left in
    // the app's tmp folder for files being sent goes.
    void initWithAppKey(const QString& appKey);
    // Forwarded to the engine; the blocks run on the main thread.
    void connectWithToken(const QString& token, std::function<void(const QString& userId)> success,
                          std::function<void(int code)> error, std::function<void()> tokenIncorrect);
    // Signs the engine out and forgets the names and portraits kept.
    void logout();
    qint64 connectionStatus() const { return engine_->connectionStatus(); }
    bool storeReady() const { return engine_->storeReady(); }

    void setUserInfoDataSource(std::weak_ptr<ChatViewsKitUserInfoSource> source);
    // The people a discussion may take: the app's friends (ids) as it knows them when
    // asked, and what the app says of that list in its own words (that it holds only its
    // first rows; empty: nothing). Without a provider, the peers of the user's private
    // chats stand in.
    struct Friends {
        Friends(QStringList ids = {}, QString notice = {}) : ids(std::move(ids)), notice(std::move(notice)) { }
        QStringList ids;
        QString notice;
    };
    using FriendsProvider = std::function<Friends()>;
    void setFriendsProvider(FriendsProvider provider) { friendsProvider_ = std::move(provider); }
    const FriendsProvider& friendsProvider() const { return friendsProvider_; }
    // Asks the app for its friends afresh (a member picker with nobody to offer):
    // `done(true)` once the provider gives them, `done(false)` when the app could not get
    // them. Called and answered on the main thread.
    using FriendsLoader = std::function<void(std::function<void(bool loaded)> done)>;
    void setFriendsLoader(FriendsLoader loader) { friendsLoader_ = std::move(loader); }
    const FriendsLoader& friendsLoader() const { return friendsLoader_; }
    void setReceiveMessageDelegate(std::weak_ptr<ChatViewsKitReceiveDelegate> delegate);
    template <class T> void registerMessageType()
    {
        engine_->registerMessageType(
            T::getObjectName(), T::persistentFlag(), [] { return std::make_shared<T>(); }, typeid(T));
    }
    // The screen the kit opens for a conversation (a discussion it started): the app's
    // own subclass when it installed a maker, else the kit's. Either is given this kit.
    using ScreenMaker = std::function<std::shared_ptr<ChatViewsKitConversationScreen>(
        const std::shared_ptr<ChatViewsKit>& kit, int type, const QString& id)>;
    void setConversationScreenMaker(ScreenMaker maker) { screenMaker_ = std::move(maker); }
    std::shared_ptr<ChatViewsKitConversationScreen> makeConversationScreen(int type, const QString& targetId);

    // The conversation screens alive now (a screen tells when it loads), so that words the
    // store refused reach the one of their conversation, whichever screen sent them.
    void screenLoaded(const std::shared_ptr<ChatViewsKitConversationScreen>& screen);
    std::vector<std::shared_ptr<ChatViewsKitConversationScreen>> conversationScreens(int type, const QString& targetId);
    // Words given back to a conversation (to an input or to its draft) stand at the head of
    // `text` in the order they were written (`order`, rising with each send), each on its own
    // line, before what was typed since. `text` no longer starting with those given back
    // before (the person edited them) starts the head afresh.
    QString withGivenBack(int type, const QString& targetId, const QString& text, const QString& words, quint64 order);
    // Counts sign-outs and sign-ins of another user: what a send of an earlier one hears
    // back belongs to that user.
    quint64 signInGeneration() const { return generation_; }
    // Words the store refused after their account (`account`) signed out: given back to that
    // account's conversation once it is signed in again (its draft, or its chat showing), and
    // to no one else.
    void holdRefused(const QString& account, int type, const QString& targetId, const QString& words, quint64 order);

    // The signed-in user as the source named them (id only until it answers).
    std::shared_ptr<ZVUserInfo> currentUserInfo();

    // What the kit shows for `userId`: the source's answer, else the id as name and the
    // placeholder portrait. The first call for an id asks the source.
    std::shared_ptr<ZVUserInfo> userInfo(const QString& userId);
    // Ids the source never answered are asked again at their next use.
    void forgetUnanswered();
    // Every id is asked again at its next use (the app's names changed); what shows
    // stays until the new answer.
    void askAgain();
    // The app's fresh name and portrait for a user, learned at `learnedAtMs`
    // (pf::Clock::nowMs(); -1: now), shown at once unless the kit holds a newer record of
    // the user; for the signed-in user the engine's current user info takes them too. The
    // source is told, so the user comes back as new once forgotten.
    void refreshUserInfoCache(const std::shared_ptr<ZVUserInfo>& info, const QString& userId,
                              long long learnedAtMs = -1);
    // What the kit shows for `userId` now, without asking anyone; null for a user it
    // keeps nothing of.
    std::shared_ptr<ZVUserInfo> shownUserInfo(const QString& userId) const;
    // When the app (its source, or a fresh record) named what the kit shows for `userId`;
    // -1 when the kit shows the placeholder or a name only the engine gave.
    long long namedAtMs(const QString& userId) const;
    // Whether the kit shows a name of `userId`'s own (the app's, else the engine's), not its id.
    bool knowsName(const QString& userId) const;
    // Runs `done` (main thread) once every one of `userIds` is named, or nothing asked can
    // name them any more, or `boundMs` passed; asks for those not named yet; at once when
    // all are (the wait returned is then null). The wait lasts while the caller holds what
    // is returned: dropping it ends the wait and `done` never runs. Dropped with the kit,
    // and ended by a sign-out or another user's sign-in, whose names were cleared.
    // `ended` runs once when the wait is over without `done` (dropped or ended), so that
    // what the caller shows while waiting goes with it.
    using NameWaitPtr = std::shared_ptr<void>;
    [[nodiscard]] NameWaitPtr whenNamed(const QStringList& userIds, long long boundMs, std::function<void()> done,
                                        std::function<void()> ended = {});

    // A discussion's title: the latest name the kit learned (the engine's discussion
    // info, a rename), else `stored`, else the id. A discussion with no stored name is
    // looked up once; the answer comes as kTitleNotification.
    QString discussionTitle(const QString& discussionId, const QString& stored);
    // A discussion was renamed (by the user, or a member's notice).
    void discussionRenamed(const QString& discussionId, const QString& name);
    // A group's title: the conversation's stored title (the engine's group list names
    // it), else the name the messaging server gave, else the id. A group nothing names is
    // looked up once; the answer comes as kTitleNotification, unless a stored title came
    // meanwhile (the newer record).
    QString groupTitle(const QString& groupId, const QString& stored);
    // The title the store keeps for a group's conversation (empty: none).
    QString storedGroupTitle(const QString& groupId) const;
    int questionsAsked(const QString& userId) const;
    // Users kept; past it the least recently used answered ones are forgotten (and
    // asked again at their next use), so a long run keeps no list of everyone seen. The
    // signed-in user is never forgotten.
    static constexpr int kUsersKept = 512;
    // How soon a message of a user the source does not name has the engine look the user up again.
    static constexpr long long kLookUpAgainMs = 60 * 1000;
    int usersKept() const { return int(users_.size()); }

    // Engine side (any thread); hop to the main thread.
    void onReceived(const std::shared_ptr<ZVMessage>& message, int left, const std::any& object) override;
    void onMessageRecalled(qint64 messageId) override;
    void onConnectionStatusChanged(qint64 status) override;
    void onTypingStatusChanged(int type, const QString& targetId,
                               const std::optional<QList<ZVUserTypingStatus>>& status) override;

private:
    explicit ChatViewsKit(std::shared_ptr<ChatViewsKitEngine> engine);
    void attach();
    // The app's record of the user, learned at `learnedAtMs` (the question for it is over):
    // false when the kit holds a newer one.
    bool answer(const QString& userId, std::shared_ptr<ZVUserInfo> info, long long learnedAtMs);
    void deliver(const std::shared_ptr<ZVMessage>& message, int left);
    // A name the engine gave, shown while the source gives none.
    void learned(const QString& userId, const QString& name, const QString& portrait, long long learnedAtMs);
    // Whether a name of the user may still come: a question to the source or the engine
    // is on its way.
    bool nameComing(const QString& userId) const;
    void checkNameWaits();
    void forgetLeastRecentlyUsed();
    // `userId` shows differently: told with the others changed before the main queue's next turn.
    void changed(const QString& userId);

    struct Entry {
        std::shared_ptr<ZVUserInfo> info;
        bool answered = false;
        bool asking = false;
        bool stale = false;  // answered, to be asked again
        bool engineAsked = false;
        bool engineAnswering = false;   // a lookup on its way
        long long learnedAtMs = -1;     // pf::Clock, of what `info` shows; -1: the placeholder
        long long engineAskedAtMs = 0;  // pf::Clock
        int asked = 0;
        quint64 used = 0;
    };
    QHash<QString, QString> discussions_;  // id -> name learned, main thread
    QSet<QString> discussionsAsked_;
    QHash<QString, QString> groups_;  // id -> name the server gave, main thread
    QSet<QString> groupsAsked_;
    std::shared_ptr<ChatViewsKitEngine> engine_;
    std::weak_ptr<ChatViewsKitUserInfoSource> source_;
    std::weak_ptr<ChatViewsKitReceiveDelegate> delegate_;
    QHash<QString, Entry> users_;  // main thread
    quint64 uses_ = 0;
    ScreenMaker screenMaker_;
    std::vector<std::weak_ptr<ChatViewsKitConversationScreen>> screens_;  // main thread
    QHash<QString, std::map<quint64, QString>> givenBack_;                // conversation -> order -> words
    struct HeldWords {
        int type = 0;
        QString targetId;
        QString words;
        quint64 order = 0;
    };
    QHash<QString, std::vector<HeldWords>> refusedHeld_;  // account -> words waiting for it
    // Gives the signed-in account's held words back, once what it stores reads (`connected`:
    // it does).
    void giveBackHeld(bool connected);
    FriendsProvider friendsProvider_;
    FriendsLoader friendsLoader_;
    QString signedIn_;
    struct NameWait {
        ~NameWait() { end(); }
        // Over without `done`.
        void end()
        {
            if (bound)
                bound->cancel();
            done = nullptr;
            if (auto over = std::exchange(ended, {}))
                over();
        }
        // Over by its own end: `done` runs.
        void finish()
        {
            if (bound)
                bound->cancel();
            ended = nullptr;
            if (auto run = std::exchange(done, {}))
                run();
        }
        QStringList userIds;
        std::function<void()> done;
        std::function<void()> ended;
        std::shared_ptr<pf::Timer> bound;
    };
    // Held by the callers; a wait whose caller let go is over.
    std::vector<std::weak_ptr<NameWait>> nameWaits_;
    void endNameWaits();
    QStringList changed_;  // told at the next turn
    QSet<QString> changedSet_;
    quint64 generation_ = 0;  // answers of an earlier sign-in are dropped
    long long receiptObserver_ = 0;
    long long setAsideObserver_ = 0;
    long long storeObserver_ = 0;
    bool attached_ = false;
};
