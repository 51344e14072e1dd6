#pragma once
// An engine for kit tests: conversations and messages kept in lists, sends held until
// the test answers them, and a log of what the kit asked for.

#include "chatkit/ChatViewsKitEngine.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVUserInfo.h"
#include "messaging/core/api/ResultCodes.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <utility>

class FakeChatEngine : public ChatViewsKitEngine {
public:
    static QString key(int type, const QString& target) { return QStringLiteral("%1/%2").arg(type).arg(target); }

    // A stored message (oldest first per conversation); returns it.
    std::shared_ptr<ZVMessage> store(int type, const QString& target, const QString& text, bool received, qint64 time)
    {
        auto m = std::make_shared<ZVMessage>(type, target, received ? ZVMessage::Receive : ZVMessage::Send, nextId++,
                                             ZVTextMessage::messageWithContent(text));
        m->objectName = ZVTextMessage::getObjectName();
        m->senderUserId = received ? target : QStringLiteral("me");
        m->sentTime = time;
        m->sentStatus = received ? 0 : ZVSentStatus::Sent;
        messages[key(type, target)] << m;
        return m;
    }

    void initWithAppKey(const QString& appKey) override { log << "init " + appKey; }
    void connectWithToken(const QString&, std::function<void(const QString&)> success, std::function<void(int)> error,
                          std::function<void()> rejected) override
    {
        connectSuccess = std::move(success);
        connectError = std::move(error);
        connectRejected = std::move(rejected);
    }
    void logout() override { log << "logout"; }
    qint64 connectionStatus() const override { return status; }
    bool storeReady() const override { return storeOpen || status == ZVConnectionStatus::Connected; }
    // None while `me` is empty: a connect under way has not named the user yet.
    std::optional<QString> currentUserId() const override
    {
        return me.isEmpty() ? std::nullopt : std::optional<QString>(me);
    }
    void setCurrentUserInfo(std::shared_ptr<ZVUserInfo> user) override { currentUser = std::move(user); }
    void setDelegates(std::weak_ptr<ZVIMClientReceiveMessageDelegate>, std::weak_ptr<ZVConnectionStatusChangeDelegate>,
                      std::weak_ptr<ZVTypingStatusDelegate>) override
    { }
    void registerMessageType(const QString& objectName, quint32, std::function<std::shared_ptr<ZVMessageContent>()>,
                             std::type_index) override
    {
        log << "register " + objectName;
    }
    QList<std::shared_ptr<ZVConversation>> conversations(const QList<int>&) override { return list; }
    int unreadCount(const QList<int>& types) override
    {
        int n = 0;
        for (const auto& c : list)
            if (types.contains(c->conversationType))
                n += int(c->unreadMessageCount);
        return n;
    }
    bool removeConversation(int type, const QString& target) override
    {
        log << "remove " + key(type, target);
        return !refuseRemove;
    }
    bool setConversationToTop(int type, const QString& target, bool) override
    {
        log << "top " + key(type, target);
        return true;
    }
    Messages latestMessages(int type, const QString& target, int count) override
    {
        const auto& all = messages[key(type, target)];
        Messages out;
        for (int i = int(all.size()) - 1; i >= 0 && out.size() < count; --i)
            out << all[i];
        return out;
    }
    Messages historyMessages(int type, const QString& target, qint64 oldest, int count) override
    {
        const auto& all = messages[key(type, target)];
        Messages out;
        for (int i = int(all.size()) - 1; i >= 0 && out.size() < count; --i)
            if (all[i]->messageId < oldest)
                out << all[i];
        return out;
    }
    // Deletes what it may; false when any of `ids` stays (in `undeletable`, as a send handed
    // over and not answered yet).
    bool deleteMessages(const QList<qint64>& ids) override
    {
        for (auto& [k, list] : messages)
            list.removeIf([&](const std::shared_ptr<ZVMessage>& m) {
                return ids.contains(m->messageId) && !undeletable.contains(m->messageId);
            });
        bool all = true;
        for (qint64 id : ids) {
            log << QStringLiteral("delete %1").arg(id);
            all = all && !undeletable.contains(id);
        }
        return all;
    }
    bool clearMessagesUnreadStatus(int type, const QString& target) override
    {
        log << "read " + key(type, target);
        return true;
    }
    // Nobody signed in: no store to read or write.
    std::optional<QString> draft(int type, const QString& target) override
    {
        auto it = drafts.find(key(type, target));
        return me.isEmpty() || it == drafts.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void saveDraft(int type, const QString& target, const QString& text) override
    {
        if (me.isEmpty())
            return;
        if (text.isEmpty())
            drafts.erase(key(type, target));
        else
            drafts[key(type, target)] = text;
    }
    std::shared_ptr<ZVMessage> sendMessage(int type, const QString& target, std::shared_ptr<ZVMessageContent> content,
                                           MessageDone done, MessageFailed failed) override
    {
        auto m = std::make_shared<ZVMessage>(type, target, ZVMessage::Send, nextId++, content);
        m->objectName = content->objectName();
        m->senderUserId = me;
        m->sentStatus = ZVSentStatus::Sending;
        messages[key(type, target)] << m;
        held.push_back({m, std::move(done), std::move(failed)});
        if (auto* t = dynamic_cast<ZVTextMessage*>(content.get()))
            log << "send " + t->content.value_or(QString());
        else
            log << "send " + content->objectName();
        return m;
    }
    // Another user's store (none: signed out); `drafts` are that user's from now on.
    void signInAs(const QString& user)
    {
        draftsOf[me] = std::exchange(drafts, draftsOf[user]);
        me = user;
    }
    // The oldest held send refused by the store as a full disk refuses it: no row holds it.
    void refuseSend()
    {
        auto h = held.front();
        held.erase(held.begin());
        for (auto& [k, list] : messages)
            list.removeAll(h.message);
        h.message->messageId = -1;
        h.message->sentStatus = ZVSentStatus::Failed;
        if (h.failed)
            h.failed(Zuvonet::kErrStoreOpenFailed, h.message);
    }
    // Answers the oldest held send.
    void answerSend(bool ok, qint64 time = 1000)
    {
        auto h = held.front();
        held.erase(held.begin());
        h.message->sentStatus = ok ? ZVSentStatus::Sent : ZVSentStatus::Failed;
        h.message->sentTime = time;
        if (ok && h.done)
            h.done(h.message);
        if (!ok && h.failed)
            h.failed(30003, h.message);
    }
    void recallMessage(const std::shared_ptr<ZVMessage>& m, std::function<void()> done,
                       std::function<void(int)>) override
    {
        log << QStringLiteral("recall %1").arg(m->messageId);
        if (done)
            done();
    }
    std::shared_ptr<ZVMessage> sendMediaMessage(int type, const QString& target,
                                                std::shared_ptr<ZVMessageContent> content, Progress progress,
                                                MessageDone done, MessageFailed failed) override
    {
        auto m = sendMessage(type, target, std::move(content), std::move(done), std::move(failed));
        progresses[m->messageId] = std::move(progress);
        return m;
    }
    void downloadMediaMessage(qint64 id, Progress progress, std::function<void(const QString&)> done,
                              std::function<void(int)> failed) override
    {
        log << QStringLiteral("download %1").arg(id);
        downloads[id] = {std::move(progress), std::move(done), std::move(failed)};
    }
    bool setMessageReceivedStatus(qint64 id, int status) override
    {
        log << QStringLiteral("received status %1 %2").arg(id).arg(status);
        return true;
    }
    struct Download {
        Progress progress;
        std::function<void(const QString&)> done;
        std::function<void(int)> failed;
    };
    std::map<qint64, Progress> progresses;
    std::map<qint64, Download> downloads;

    void sendReadReceipt(int type, const QString& target, qint64 time) override
    {
        log << QStringLiteral("receipt %1 %2").arg(key(type, target)).arg(time);
    }
    void sendTypingStatus(int type, const QString& target, const QString&) override
    {
        log << "typing " + key(type, target);
    }

    void getUserInfo(const QString& id, std::function<void(const std::shared_ptr<ZVUserInfo>&)> done,
                     Failed failed) override
    {
        log << "userinfo " + id;
        lookUp(users, id, std::move(done), failed);
    }
    void createDiscussion(const QString& name, const QStringList& ids, DiscussionDone done, Failed failed) override
    {
        log << "create " + name + " " + ids.join(',');
        if (failCode)
            return failed(failCode);
        auto d = std::make_shared<ZVDiscussion>("diz-1", name, me, 2, QStringList{me} + ids, 0, 0);
        discussions[*d->discussionId] = d;
        done(d);
    }
    void getDiscussion(const QString& id, DiscussionDone done, Failed failed) override
    {
        answerDiscussion("get", [this, id, done, failed] {
            auto it = discussions.find(id);
            if (it == discussions.end())
                return failed(30001);
            // A copy, as an answer read off the wire is: a later change is not in it.
            done(std::make_shared<ZVDiscussion>(*it->second));
        });
    }
    // The fake's reading is the server's answer either way.
    void readDiscussion(const QString& id, DiscussionDone done, Failed failed) override
    {
        getDiscussion(id, std::move(done), std::move(failed));
    }
    void addMembersToDiscussion(const QString& id, const QStringList& ids, DiscussionDone done, Failed failed) override
    {
        log << "add " + id + " " + ids.join(',');
        answerDiscussion("add", [this, id, ids, done, failed] {
            auto it = discussions.find(id);
            if (failCode || it == discussions.end())
                return failed(failCode ? failCode : 30001);
            it->second->memberIdList += ids;
            done(it->second);
        });
    }
    // A discussion's reading ("get") or add ("add"): answered now, or when the test lets it.
    void answerDiscussion(const QString& kind, std::function<void()> answer)
    {
        if (holdDiscussions)
            heldDiscussions.push_back({kind, std::move(answer)});
        else
            answer();
    }
    // Answers the oldest held call of `kind`, as the server holds things then; false when none waits.
    bool answerHeld(const QString& kind)
    {
        for (auto it = heldDiscussions.begin(); it != heldDiscussions.end(); ++it)
            if (it->first == kind) {
                auto answer = std::move(it->second);
                heldDiscussions.erase(it);
                answer();
                return true;
            }
        return false;
    }
    void setDiscussionName(const QString& id, const QString& name, std::function<void()> done, Failed failed) override
    {
        log << "rename " + id + " " + name;
        if (failCode)
            return failed(failCode);
        done();
    }
    void quitDiscussion(const QString& id, std::function<void()> done, Failed failed) override
    {
        log << "quit " + id;
        if (failCode)
            return failed(failCode);
        done();
    }
    void quitGroup(const QString& id, std::function<void()> done, Failed failed) override
    {
        log << "quitgroup " + id;
        if (failCode)
            return failed(failCode);
        done();
    }

    void getGroup(const QString& id, GroupDone done, Failed failed) override
    {
        log << "group " + id;
        lookUp(groups, id, std::move(done), failed);
    }
    // What the server knows of `id` in `known`: answered now, or when the test lets it.
    template <class Known, class Done>
    void lookUp(const Known& known, const QString& id, Done done, const Failed& failed)
    {
        auto it = known.find(id);
        if (it == known.end())
            return failed(30001);
        if (holdLookups) {
            heldLookups << [done, found = it->second] { done(found); };
            return;
        }
        done(it->second);
    }

    QStringList logged(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : log)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    struct Held {
        std::shared_ptr<ZVMessage> message;
        MessageDone done;
        MessageFailed failed;
    };
    QList<std::shared_ptr<ZVConversation>> list;
    std::map<QString, QList<std::shared_ptr<ZVMessage>>> messages;
    std::map<QString, QString> drafts;                       // the signed-in user's
    std::map<QString, std::map<QString, QString>> draftsOf;  // the others'
    std::vector<Held> held;
    QStringList log;
    qint64 nextId = 1;
    QSet<qint64> undeletable;   // messages the store keeps whatever deleteMessages asks
    bool refuseRemove = false;  // removeConversation keeps the conversation
    int failCode = 0;           // the discussion and group calls fail with it when set
    std::map<QString, std::shared_ptr<ZVDiscussion>> discussions;
    std::map<QString, std::shared_ptr<ZVUserInfo>> users;  // what the messaging server knows
    std::map<QString, std::shared_ptr<ZVGroup>> groups;    // the groups' names the server keeps
    bool holdLookups = false;                              // user lookups answer when the test lets them
    bool holdDiscussions = false;  // discussion readings and adds answer when the test lets them
    std::vector<std::pair<QString, std::function<void()>>> heldDiscussions;
    QList<std::function<void()>> heldLookups;
    qint64 status = 11;
    QString me = QStringLiteral("me");
    std::shared_ptr<ZVUserInfo> currentUser;  // the last setCurrentUserInfo
    std::function<void(const QString&)> connectSuccess;
    // The store of the user signing in is open before the connect's answer.
    bool storeOpen = false;
    std::function<void(int)> connectError;
    std::function<void()> connectRejected;
};
