// Discussions, groups, chat rooms, push settings, blacklist and server lookups: each
// service on the fake core alone, the one-shot bridges that carry their answers, and
// what the facade keeps of them (the chat-room list, the cache per token).
#include "messaging/client/facade/ZVChatRoomService.h"
#include "messaging/client/facade/ZVClientState.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "messaging/client/facade/ZVIMClient.h"
#include "messaging/client/facade/ZVLookupService.h"
#include "messaging/client/facade/ZVNotificationSettingsService.h"
#include "messaging/client/facade/ZVRequestBridges.h"
#include "messaging/client/facade/ZVStoreService.h"
#include "messaging/client/facade/ZVUserWrites.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/MainQueue.h"
#include "tests/messaging/client/FacadeSurroundings.h"
#include "tests/messaging/client/FakeCore.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What the callbacks of one request heard, as text: "ok", "ok:<value>" or "error:<code>".
struct Heard {
    // The callbacks may run on the network thread or on the main queue, so every access to `said`
    // takes the mutex.
    std::mutex mutex;
    std::vector<std::string> said;
    void add(const std::string& s)
    {
        std::lock_guard lock(mutex);
        said.push_back(s);
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        // `said` is swapped for an empty list, so each check sees only what arrived since the
        // previous `take`.
        return std::exchange(said, {});
    }
    // The callbacks capture `this`, so a Heard must outlive every request it was handed to.
    std::function<void()> ok()
    {
        return [this] { add("ok"); };
    }
    std::function<void(int)> okInt()
    {
        return [this](int v) { add("ok:" + std::to_string(v)); };
    }
    std::function<void(int)> error()
    {
        return [this](int code) { add("error:" + std::to_string(code)); };
    }
    // Formats a discussion as "ok:id/name/members". An unset id or name becomes "-", and a null
    // discussion becomes "ok:none".
    ZVDiscussionBlock discussion()
    {
        return [this](const std::shared_ptr<ZVDiscussion>& d) {
            if (!d)
                return add("ok:none");
            add("ok:" + d->discussionId.value_or("-").toStdString() + "/" +
                d->discussionName.value_or("-").toStdString() + "/" + d->memberIdList.join(",").toStdString());
        };
    }
};

// Notes each observer notification as text. A mutex guards the list because notifications can
// arrive off the main thread.
struct WatchRecorder : ZVWatchKitStatusDelegate {
    std::mutex mutex;
    std::vector<std::string> seen;
    void note(std::string s)
    {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }
    void notifyWatchKitCreateDiscussion(const QString& name, const QList<QString>& ids) override
    {
        note("create " + name.toStdString() + " " + QStringList(ids).join(",").toStdString());
    }
    void notifyWatchKitCreateDiscussionSuccess(const QString& id) override { note("created " + id.toStdString()); }
    void notifyWatchKitCreateDiscussionError(int code) override { note("create error " + std::to_string(code)); }
    void notifyWatchKitDiscussionOperationCompletion(int kind, int status) override
    {
        note("op " + std::to_string(kind) + " " + std::to_string(status));
    }
};

// As the facade sets its state up for a signed-in user "me", under the first token.
std::shared_ptr<ZVClientState> signedIn(std::shared_ptr<WatchRecorder> watch)
{
    auto state = std::make_shared<ZVClientState>();
    state->setCurrentUserId(QString("me"));
    state->setWatch(std::move(watch));
    // This is the first call to `nextEpoch`, so requests made now belong to generation 1, as the
    // room test expects ("in 1").
    state->nextEpoch();
    return state;
}

// An observer that notes each clearing of stored messages as "clear <type> <target>".
struct ClearingTeller : ZVWatchKitStatusDelegate {
    // The teller keeps a reference, so the Heard it is given must outlive the state it is set on.
    explicit ClearingTeller(Heard& told) : told(told) { }
    Heard& told;
    void notifyWatchKitClearMessages(int type, const QString& targetId) override
    {
        told.add("clear " + std::to_string(type) + " " + targetId.toStdString());
    }
};

// The state carries only the observer: no current user and no generation are set.
std::shared_ptr<ZVClientState> clearingsTold(Heard& told)
{
    auto state = std::make_shared<ZVClientState>();
    state->setWatch(std::make_shared<ClearingTeller>(told));
    return state;
}

// Members are separated by newlines, so "u1\nu2" becomes the list u1,u2 in the formatted answer.
Zuvonet::DiscussionRecord discussionRow(const std::string& id, const std::string& name)
{
    Zuvonet::DiscussionRecord r;
    r.discussionId = id;
    r.name = name;
    r.creatorId = "u1";
    r.memberIds = "u1\nu2";
    return r;
}

// Runs the services through a whole ZVIMClient on the fake core. Each case starts with a signed-in
// client under "token-1" and an empty call log.
class RequestServicesTest : public ::testing::Test {
protected:
    FacadeSurroundings around;
    FakeCore core;
    std::shared_ptr<pf::FakeClock> clock = std::make_shared<pf::FakeClock>();
    std::shared_ptr<ZVIMClient> client;
    Heard heard;
    std::shared_ptr<WatchRecorder> watch = std::make_shared<WatchRecorder>();

    void SetUp() override
    {
        // The steps run in order: create the client, initialise it with the key, wait for the kept
        // file, mark the core initialised, set the token, user and observer, and clear the log so
        // each case sees only its own calls.
        client = ZVIMClient::create(around.environment(&core, clock));
        client->initIMClientWithAppKey("key1");
        // The kept file opened before the case writes (a write meanwhile is kept).
        client->userWrites()->waitForKeeping();
        core.setInitialised(true);
        client->setCurrentToken(QString("token-1"));
        client->setCurrentUserId(QString("me"));
        client->setWatchKitStatusDelegate(watch);
        core.clearLog();
    }
    void TearDown() override
    {
        // Work still queued is run before the client is destroyed, so no callback touches a
        // released client.
        settle();
        client.reset();
        // What the test left unanswered is dropped while the fixture's members still exist.
        core.shutdown();
        pf::drainMainQueue();
    }
    void settle()
    {
        // An empty synchronous block on the discussion queue returns only after everything queued
        // before it has run. Draining the main queue afterwards then delivers the callbacks posted
        // from there.
        client->discussionQueue().sync([] {});
        pf::drainMainQueue();
    }
    // Returns the listener the fake core holds for the entry, if any. A missing one fails the
    // expectation and comes back null, so callers must check it, as `ack` does.
    template <class L> L* pending(const std::string& entry)
    {
        auto* l = core.listener<L>(entry);
        EXPECT_TRUE(l) << entry;
        return l;
    }
    // Delivers the publish acknowledgement on the network thread, where the core's answers arrive.
    void ack(const std::string& entry, int status)
    {
        if (auto* l = pending<Zuvonet::PublishAckListener>(entry))
            core.onNetworkThread([&] { l->OnPublishAck(status, "", 0); });
    }
};

// The services of server requests on the fake core, without a facade: the current user
// is "me", the token generation is the test's, and what the chat-room service tells its
// facade is noted.
class RequestServiceTest : public ::testing::Test {
protected:
    FakeCore core;
    Heard heard;
    std::shared_ptr<WatchRecorder> watch = std::make_shared<WatchRecorder>();
    // `watch` is declared above, so it is constructed before `signedIn` uses it. The order of
    // these members matters.
    std::shared_ptr<ZVClientState> state = signedIn(watch);
    // `told` must be declared before `roomStore` and `rooms`, which keep references to it through
    // their observer and callback.
    Heard told;
    // The store the chat rooms clear a left room in; its own observer tells of each clearing.
    std::shared_ptr<ZVStoreService> roomStore =
        std::make_shared<ZVStoreService>(core, pf::mainExecutor(), clearingsTold(told));
    ZVDiscussionService discussions{core, state};
    // Notes each join or leave the room service reports, with the generation the request was made
    // under.
    ZVChatRoomService rooms{core, state, roomStore, [this](quint64 asked, const QString& roomId, bool joined) {
                                told.add((joined ? "joined " : "left ") + roomId.toStdString() + " in " +
                                         std::to_string(asked));
                            }};
    std::shared_ptr<ZVNotificationSettingsService> notifications =
        std::make_shared<ZVNotificationSettingsService>(core, pf::mainExecutor(), state);
    ZVLookupService lookups{core};

    void SetUp() override
    {
        core.setInitialised(true);
        // Sets up the notification cache for the current generation, as `newToken` does after each
        // later token change.
        notifications->resetCache(true);
    }
    void TearDown() override
    {
        settle();
        // What the test left unanswered is dropped while the fixture's members still exist.
        core.shutdown();
        pf::drainMainQueue();
    }
    void settle()
    {
        discussions.queue().sync([] {});
        pf::drainMainQueue();
    }
    // As the facade does when the token changes.
    void newToken()
    {
        // This mirrors the facade: advance the generation first, then empty the per-token
        // notification cache.
        state->nextEpoch();
        notifications->resetCache(true);
    }
    template <class L> L* pending(const std::string& entry)
    {
        auto* l = core.listener<L>(entry);
        EXPECT_TRUE(l) << entry;
        return l;
    }
    void ack(const std::string& entry, int status)
    {
        if (auto* l = pending<Zuvonet::PublishAckListener>(entry))
            core.onNetworkThread([&] { l->OnPublishAck(status, "", 0); });
    }
};

// ---- the bridges: one answer in, one callback out --------------------------------------

TEST(RequestBridgesTest, EachAnswerReachesOneCallback)
{
    // Each row runs a bridge listener for a single answer and lists the texts its callbacks must
    // produce, in order.
    struct Row {
        const char* name;
        std::function<void(Heard&)> run;
        std::vector<std::string> expected;
    };
    // Delivers a publish acknowledgement with the given status, and an empty message and 0 for the
    // other two arguments.
    auto acked = [](auto* l, int status) { l->OnPublishAck(status, "", 0); };
    const Row rows[] = {
        {"ack 0", [&](Heard& h) { acked(new ZVGroupOperationListener(h.ok(), h.error()), 0); }, {"ok"}},
        {"ack refused",
         [&](Heard& h) { acked(new ZVBlackListOperationListener(h.ok(), h.error()), 22406); },
         {"error:22406"}},
        {"ack without callbacks", [&](Heard&) { acked(new ZVSetUserDataListener({}, {}), 0); }, {}},
        {"push not blocked -> 1",
         [](Heard& h) { (new ZVStatusAckListener(h.okInt(), h.error()))->OnBizAck(0, 0); },
         {"ok:1"}},
        {"push blocked -> 0",
         [](Heard& h) { (new ZVStatusAckListener(h.okInt(), h.error()))->OnBizAck(0, 100); },
         {"ok:0"}},
        {"status failure",
         [](Heard& h) { (new ZVStatusAckListener(h.okInt(), h.error()))->OnBizAck(30003, 0); },
         {"error:30003"}},
        {"blacklisted value as is",
         [](Heard& h) { (new ZVBlackListStatusListener(h.okInt(), h.error()))->OnBizAck(0, 101); },
         {"ok:101"}},
        {"VoIP 24002 is success",
         [](Heard& h) { (new ZVUploadVoIPDeviceTokenListener(h.okInt(), h.error()))->OnToken(24002, ""); },
         {"ok:24002"}},
        {"VoIP other status",
         [](Heard& h) { (new ZVUploadVoIPDeviceTokenListener(h.okInt(), h.error()))->OnToken(24001, ""); },
         {"error:24001"}},
        {"channel info text",
         [](Heard& h) {
             (new ZVGetVoIPMediaChannelInfoListener([&h](const QString& t) { h.add("ok:" + t.toStdString()); },
                                                    h.error()))
                 ->OnToken(0, "ch-1");
         },
         {"ok:ch-1"}},
        {"channel info without text",
         [](Heard& h) { (new ZVGetVoIPMediaChannelInfoListener({}, h.error()))->OnToken(0, ""); },
         {"error:0"}},
        {"user info upload failure carries empty text",
         [](Heard& h) {
             (new ZVUploadUserInfoResultListener({}, [&h](int code, const QString& t) {
                 // The failure callback receives empty text even though the core answered with
                 // "x".
                 h.add("error:" + std::to_string(code) + "[" + t.toStdString() + "]");
             }))->OnToken(24001, "x");
         },
         {"error:24001[]"}},
        {"user data absent -> none",
         [](Heard& h) {
             (new ZVGetUserDataListener(
                  [&h](const std::shared_ptr<ZVUserData>& d) { h.add(d ? "ok:data" : "ok:none"); }, h.error()))
                 ->OnResultText("");
         },
         {"ok:none"}},
        {"user data decoded",
         [](Heard& h) {
             (new ZVGetUserDataListener(
                  [&h](const std::shared_ptr<ZVUserData>& d) {
                      // Only `appVersion` is read back, and it shows that the JSON text was
                      // decoded into user data.
                      h.add("ok:" + d->appVersion.value_or("").toStdString());
                  },
                  h.error()))
                 ->OnResultText(R"({"appVersion":"1.2"})");
         },
         {"ok:1.2"}},
        {"user data not JSON -> 33004",
         [](Heard& h) {
             (new ZVGetUserDataListener([&h](const std::shared_ptr<ZVUserData>&) { h.add("ok"); }, h.error()))
                 ->OnResultText("{not json");
         },
         {"error:33004"}},
        {"blacklist empty -> none",
         [](Heard& h) {
             (new ZVBlacklistInfoListener(
                  [&h](const std::optional<QStringList>& ids) {
                      // An empty blacklist gives no list at all, while "a\nb" is split on the
                      // newline into two ids.
                      h.add(ids ? "ok:" + ids->join(",").toStdString() : "ok:none");
                  },
                  h.error()))
                 ->OnBlacklist("");
         },
         {"ok:none"}},
        {"blacklist split",
         [](Heard& h) {
             (new ZVBlacklistInfoListener(
                  [&h](const std::optional<QStringList>& ids) { h.add("ok:" + ids->join(",").toStdString()); },
                  h.error()))
                 ->OnBlacklist("a\nb");
         },
         {"ok:a,b"}},
        {"quiet hours none set",
         [](Heard& h) {
             (new ZVPushSettingOperationListener(
                  [&h](const std::optional<QString>& start, int span) {
                      h.add("ok:" + start.value_or("<none>").toStdString() + "/" + std::to_string(span));
                  },
                  h.error()))
                 ->OnPushSetting("", 0);
         },
         {"ok:/0"}},
        {"user info",
         [](Heard& h) {
             (new ZVUserInfoOutputListener(
                  [&h](const std::shared_ptr<ZVUserInfo>& u) {
                      h.add("ok:" + u->userId()->toStdString() + "/" + u->name()->toStdString() + "/" +
                            u->portraitUri()->toStdString());
                  },
                  h.error()))
                 ->OnUserInfo("u1", "Li", "http://p/1.png");
         },
         {"ok:u1/Li/http://p/1.png"}},
        {"discussion info",
         [](Heard& h) {
             (new ZVDiscussionInfoListener(h.discussion(), h.error()))
                 ->OnDiscussionInfo(discussionRow("d1", "Farm"), 1);
         },
         {"ok:d1/Farm/u1,u2"}},
        {"discussion error",
         [](Heard& h) { (new ZVDiscussionInfoListener(h.discussion(), h.error()))->OnError(30003); },
         {"error:30003"}},
        {"search in record order",
         [](Heard& h) {
             // Two account records, where only the second carries a profile. They must come out in
             // record order with their types.
             Zuvonet::AccountRecord a[2];
             a[0].id = "p1";
             a[0].type = 7;
             a[1].id = "p2";
             a[1].type = 8;
             a[1].profile = R"({"introduction":"hi"})";
             (new ZVPublicServiceSearchListener(
                  [&h](const ZVProfiles& ps) {
                      std::string s = "ok:";
                      for (const auto& p : ps)
                          s += p->publicServiceId->toStdString() + "#" + std::to_string(p->publicServiceType) + " ";
                      h.add(s);
                  },
                  h.error()))
                 ->OnAccounts(a, 2);
         },
         {"ok:p1#7 p2#8 "}},
        {"history leaves out a body that is not text",
         [](Heard& h) {
             // There are three records. The middle one's body is not text and is left out, so only
             // uid-0 and uid-2 arrive. `extra` is set on every record, but the expected text has
             // no "+extra", so it is not carried over.
             Zuvonet::MessageRecord r[3];
             for (int i = 0; i < 3; ++i) {
                 r[i].objectName = "ZV:Unknown";
                 r[i].content = "{}";
                 r[i].uid = "uid-" + std::to_string(i);
                 r[i].extra = "x";
             }
             r[1].content = "\xff\xfe";
             (new ZVHistoryMessageListener(
                  [&h](const QList<std::shared_ptr<ZVMessage>>& ms) {
                      std::string s = "ok:";
                      for (const auto& m : ms)
                          s += m->messageUId.value_or("-").toStdString() + (m->extra ? "+extra " : " ");
                      h.add(s);
                  },
                  h.error()))
                 ->OnHistoryMessages(r, 3);
         },
         {"ok:uid-0 uid-2 "}},
    };
    // Each row gets its own Heard, so nothing one row hears can pass for another's.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Heard h;
        row.run(h);
        EXPECT_EQ(h.take(), row.expected);
    }
}

// `memberOrder` takes the asked order only when members are actually given, and member records are
// kept only when present.
TEST(RequestBridgesTest, ChatRoomInfoSetsMembersOnlyWhenAskedAndGiven)
{
    Zuvonet::UserRecord members[2];
    members[0].userId = "a";
    members[0].time = 10;
    members[1].userId = "b";
    members[1].time = 20;
    struct Row {
        int mark;
        int count;
        int order;
        int members;
    };
    // Take the last row, {2, 0, 1, 0}: order 2 was asked but no members came, so the order stays 1
    // and the member list is empty. Compare the second row, {2, 2, 2, 2}.
    for (const Row& row : {Row{0, 0, 1, 0}, Row{2, 2, 2, 2}, Row{1, 2, 1, 2}, Row{2, 0, 1, 0}}) {
        // The trace label is `mark * 10 + count`, for example 22 for the second row.
        SCOPED_TRACE(row.mark * 10 + row.count);
        std::shared_ptr<ZVChatRoomInfo> info;
        (new ZVChatRoomInfoListener("r1", row.mark, [&](const std::shared_ptr<ZVChatRoomInfo>& i) { info = i; }, {}))
            ->OnChatroomInfo(80, row.count ? members : nullptr, row.count);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->targetId, "r1");
        EXPECT_EQ(info->totalMemberCount, 80);
        EXPECT_EQ(info->memberOrder, row.order);
        EXPECT_EQ(info->memberInfoArray.size(), row.members);
    }
}

// ---- the services ------------------------------------------------------------------------

TEST_F(RequestServiceTest, RefusedArgumentsAnswer33003AndSendNothing)
{
    // The id is 64 characters long, matching the "64 bytes" row below, and is refused for joining
    // a group.
    const QString longId(64, QChar('g'));
    QStringList tooMany;
    for (int i = 0; i < 301; ++i)
        tooMany << QString("u%1").arg(i);
    auto& d = discussions;
    auto& r = rooms;
    auto& n = *notifications;
    auto& l = lookups;
    struct Row {
        const char* name;
        std::function<void(Heard&)> call;
    };
    const Row rows[] = {
        {"get discussion", [&](Heard& h) { d.getDiscussion("", h.discussion(), h.error()); }},
        {"rename", [&](Heard& h) { d.setDiscussionName("", QString("n"), h.ok(), h.error()); }},
        {"create without members", [&](Heard& h) { d.createDiscussion("n", {}, h.discussion(), h.error()); }},
        {"create without name", [&](Heard& h) { d.createDiscussion("", {"a"}, h.discussion(), h.error()); }},
        {"create with 301 members", [&](Heard& h) { d.createDiscussion("n", tooMany, h.discussion(), h.error()); }},
        {"create with a 320-byte id",
         [&](Heard& h) { d.createDiscussion("n", {QString(320, 'x')}, h.discussion(), h.error()); }},
        {"add without members", [&](Heard& h) { d.addMemberToDiscussion("d", {}, h.discussion(), h.error()); }},
        {"remove without user", [&](Heard& h) { d.removeMemberFromDiscussion("d", "", h.discussion(), h.error()); }},
        {"quit", [&](Heard& h) { d.quitDiscussion("", h.discussion(), h.error()); }},
        {"invite status", [&](Heard& h) { d.setDiscussionInviteStatus("", true, h.ok(), h.error()); }},
        {"join group", [&](Heard& h) { d.joinGroup("", QString("n"), h.ok(), h.error()); }},
        {"join group id of 64 bytes", [&](Heard& h) { d.joinGroup(longId, QString("n"), h.ok(), h.error()); }},
        {"join group name of 256 bytes", [&](Heard& h) { d.joinGroup("g", QString(256, 'n'), h.ok(), h.error()); }},
        {"sync group without id",
         [&](Heard& h) {
             // One group without an id refuses the whole sync, even though "g1" is valid.
             d.syncGroups({ZVGroup(QString("g1"), {}, {}), ZVGroup()}, h.ok(), h.error());
         }},
        {"quit group", [&](Heard& h) { d.quitGroup("", h.ok(), h.error()); }},
        {"join room", [&](Heard& h) { r.joinChatRoom("", 10, h.ok(), h.error()); }},
        {"quit room", [&](Heard& h) { r.quitChatRoom("", h.ok(), h.error()); }},
        {"room info",
         [&](Heard& h) {
             r.getChatRoomInfo(
                 "", 1, 1, [&h](const auto&) { h.add("ok"); }, h.error());
         }},
        {"notification status", [&](Heard& h) { n.getConversationNotificationStatus(1, "", h.okInt(), h.error()); }},
        {"set notification status",
         [&](Heard& h) { n.setConversationNotificationStatus(1, "", true, h.okInt(), h.error()); }},
        {"blacklist add", [&](Heard& h) { n.addToBlacklist("", h.ok(), h.error()); }},
        {"blacklist remove", [&](Heard& h) { n.removeFromBlacklist("", h.ok(), h.error()); }},
        {"blacklist status", [&](Heard& h) { n.getBlacklistStatus("", h.okInt(), h.error()); }},
        {"user info",
         [&](Heard& h) {
             l.getUserInfo(
                 "", [&h](const auto&) { h.add("ok"); }, h.error());
         }},
        {"user data sync", [&](Heard& h) { l.syncUserData(nullptr, h.ok(), h.error()); }},
    };
    // Each row must produce exactly one "error:33003". Any call the core logged must be a "Get..."
    // read, "ClearMessages", or one already answered, which means no request went out.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        row.call(heard);
        settle();
        EXPECT_EQ(heard.take(), std::vector<std::string>{"error:33003"});
        for (const auto& call : core.calls())
            EXPECT_TRUE(call.name.rfind("Get", 0) == 0 || call.name == "ClearMessages" || call.answered)
                << call.name << " was sent";
    }
    // No row reached the room store or the join/leave callback.
    EXPECT_TRUE(told.take().empty()) << "a refused room is neither cleared nor left";
}

// Names longer than 40 UTF-16 units are cut for creating and for renaming, and the observer sees
// the cut name.
TEST_F(RequestServiceTest, NamesAreCutTo40UnitsWhenCreatingAndRenaming)
{
    // "农" is one UTF-16 unit, so the name is 41 units long, and `left(40)` drops the final "a".
    const QString name = QString("农") + QString(40, 'a');  // 41 units
    const QString cut = name.left(40);
    discussions.createDiscussion(name, {"u2"}, heard.discussion(), heard.error());
    discussions.setDiscussionName("d1", name, heard.ok(), heard.error());
    EXPECT_EQ(core.lastCall("CreateInviteDiscussion")->args.at(0), cut.toStdString());
    EXPECT_EQ(core.lastCall("CreateInviteDiscussion")->args.at(1), "u2");
    EXPECT_EQ(core.lastCall("RenameDiscussion")->args.at(1), cut.toStdString());
    EXPECT_EQ(watch->seen.at(0), "create " + cut.toStdString() + " u2");
}

// A created discussion is fetched again by its new id. If that fetch fails, the answer is built
// from what the caller supplied plus the current user.
TEST_F(RequestServiceTest, CreatingFetchesTheNewDiscussionAndFallsBackOnWhatIsKnown)
{
    discussions.createDiscussion("Farm", {"u2"}, heard.discussion(), heard.error());
    auto* created = pending<Zuvonet::CreateDiscussionListener>("CreateInviteDiscussion");
    // The core hands back the new id "d9". The fetch is issued from the discussion queue, so
    // `settle` runs before looking for it.
    core.onNetworkThread([&] { created->OnResultText("d9"); });
    settle();
    auto* fetch = pending<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
    EXPECT_EQ(core.lastCall("GetDiscussionInfo")->args.at(0), "d9");
    core.onNetworkThread([&] { fetch->OnDiscussionInfo(discussionRow("d9", "Farm"), 1); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:d9/Farm/u1,u2"});

    // The server made it but the fetch failed: still success, with what the caller knew.
    discussions.createDiscussion("Farm2", {"u2"}, heard.discussion(), heard.error());
    created = pending<Zuvonet::CreateDiscussionListener>("CreateInviteDiscussion");
    core.onNetworkThread([&] { created->OnResultText("d10"); });
    settle();
    fetch = pending<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
    core.onNetworkThread([&] { fetch->OnError(30003); });
    // The current user "me" is added to the requested "u2", and the name is the one that was asked
    // for.
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:d10/Farm2/me,u2"});

    // A refused creation is an error.
    discussions.createDiscussion("Farm3", {"u2"}, heard.discussion(), heard.error());
    created = pending<Zuvonet::CreateDiscussionListener>("CreateInviteDiscussion");
    core.onNetworkThread([&] { created->OnError(30003); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"error:30003"});
    std::vector<std::string> expectedWatch{"create Farm u2", "created d9",      "create Farm2 u2",
                                           "created d10",    "create Farm3 u2", "create error 30003"};
    EXPECT_EQ(watch->seen, expectedWatch);
}

// A service destroyed before its answers arrive must drop them. It must not re-fetch, call back or
// notify the observer.
TEST_F(RequestServiceTest, AnAnswerAfterTheServiceWentReachesNoCallback)
{
    auto gone = std::make_unique<ZVDiscussionService>(core, state);
    gone->createDiscussion("Farm", {"u2"}, heard.discussion(), heard.error());
    gone->addMemberToDiscussion("d1", {"u3"}, heard.discussion(), heard.error());
    auto* created = pending<Zuvonet::CreateDiscussionListener>("CreateInviteDiscussion");
    auto* added = pending<Zuvonet::PublishAckListener>("InviteMemberDiscussion");
    // The service goes away while both requests are still open in the core.
    gone.reset();
    core.onNetworkThread([&] {
        created->OnResultText("d9");
        added->OnPublishAck(0, "", 0);
    });
    settle();
    EXPECT_EQ(core.count("GetDiscussionInfo"), 0) << "no re-fetch without its service";
    EXPECT_TRUE(heard.take().empty());
    EXPECT_EQ(watch->seen, std::vector<std::string>{"create Farm u2"}) << "nor a word to the observer";
}

// After adding a member, the discussion is fetched again, and the stored row is used when the
// fetch fails. Removing passes on the failure. Quitting answers with no discussion.
TEST_F(RequestServiceTest, MemberChangesRefetchAndQuitAnswersWithNothing)
{
    core.addStoredDiscussion(discussionRow("d1", "Stored"));
    discussions.addMemberToDiscussion("d1", {"u3"}, heard.discussion(), heard.error());
    ack("InviteMemberDiscussion", 0);
    settle();
    auto* fetch = pending<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
    core.onNetworkThread([&] { fetch->OnError(30003); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:d1/Stored/u1,u2"}) << "the stored row, not an error";

    discussions.removeMemberFromDiscussion("d1", "u2", heard.discussion(), heard.error());
    ack("RemoveMemberDiscussion", 22406);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"error:22406"});

    discussions.quitDiscussion("d1", heard.discussion(), heard.error());
    ack("QuitDiscussion", 0);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:none"});
    // The observer gets one operation per call, 100, 101 and 102, each with the status
    // acknowledged.
    std::vector<std::string> ops{"op 100 0", "op 101 22406", "op 102 0"};
    EXPECT_EQ(watch->seen, ops);
}

// A stored discussion answers at once, and a refresh is still sent. A discussion not in the store
// waits for the server.
TEST_F(RequestServiceTest, ReadingADiscussionAnswersFromTheStoreAndStillAsks)
{
    core.addStoredDiscussion(discussionRow("d1", "Stored"));
    discussions.getDiscussion("d1", heard.discussion(), heard.error());
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:d1/Stored/u1,u2"}) << "before the call returns";
    EXPECT_EQ(core.count("GetDiscussionInfo"), 1);
    auto* refresh = pending<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
    core.onNetworkThread([&] { refresh->OnDiscussionInfo(discussionRow("d1", "New"), 1); });
    // The refresh only updates what the core holds. The caller was already answered from the
    // store.
    EXPECT_TRUE(heard.take().empty()) << "the refresh reaches no callback";

    discussions.getDiscussion("d2", heard.discussion(), heard.error());
    EXPECT_TRUE(heard.take().empty());
    auto* ask = pending<Zuvonet::DiscussionInfoListener>("GetDiscussionInfo");
    core.onNetworkThread([&] { ask->OnDiscussionInfo(discussionRow("d2", "Far"), 1); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:d2/Far/u1,u2"});
}

// The invite flag is sent inverted: true goes out as "0" and false as "1". Syncing groups sends
// the ids joined by commas and their count.
TEST_F(RequestServiceTest, InviteStatusAndGroups)
{
    discussions.setDiscussionInviteStatus("d1", true, heard.ok(), heard.error());
    EXPECT_EQ(core.lastCall("SetInviteStatusDiscussion")->args.at(1), "0");
    discussions.setDiscussionInviteStatus("d1", false, heard.ok(), heard.error());
    EXPECT_EQ(core.lastCall("SetInviteStatusDiscussion")->args.at(1), "1");

    // An empty group list is answered "ok" without calling the core.
    discussions.syncGroups({}, heard.ok(), heard.error());
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok"});
    EXPECT_EQ(core.count("SyncGroups"), 0);
    discussions.syncGroups({ZVGroup(QString("g1"), QString("A"), {}), ZVGroup(QString("g2"), {}, {})}, heard.ok(),
                           heard.error());
    EXPECT_EQ(core.lastCall("SyncGroups")->args, (std::vector<std::string>{"g1,g2", "2"}));
    ack("SyncGroups", 0);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok"});
}

// The room service clamps the count, reports a join only after a successful answer, and reports a
// leave before the server answers. It tags each report with the generation the request was made
// under.
TEST_F(RequestServiceTest, RoomsAreReportedJoinedOnlyOnSuccessAndLeftAtOnceUnderTheirGeneration)
{
    // -5 is sent as -1, 80 as 50, and 0 as 0.
    for (auto [asked, sent] : {std::pair{-5, "-1"}, {80, "50"}, {0, "0"}}) {
        rooms.joinChatRoom("r0", asked, {}, {});
        EXPECT_EQ(core.lastCall("JoinChatRoom")->args.at(2), sent);
    }
    rooms.joinExistChatRoom("r1", 10, heard.ok(), heard.error());
    ack("JoinExistChatRoom", 0);
    rooms.joinChatRoom("r3", 10, heard.ok(), heard.error());
    ack("JoinChatRoom", 23410);
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"ok", "error:23410"}));
    EXPECT_EQ(told.take(), std::vector<std::string>{"joined r1 in 1"});

    rooms.quitChatRoom("r1", heard.ok(), heard.error());
    // The room's stored messages are cleared with type 4 and the room is reported left, both
    // before the acknowledgement. The later refusal changes neither.
    EXPECT_EQ(told.take(), (std::vector<std::string>{"clear 4 r1", "left r1 in 1"})) << "before the server answers";
    ack("QuitChatRoom", 23406);
    EXPECT_EQ(heard.take(), std::vector<std::string>{"error:23406"});

    // Answered after the token changed: told with the generation it was asked under.
    rooms.joinChatRoom("r4", 10, {}, {});
    // This moves the generation to 2 while the join is still open, yet the report below still says
    // 1.
    newToken();
    ack("JoinChatRoom", 0);
    EXPECT_EQ(told.take(), std::vector<std::string>{"joined r4 in 1"});
}

// With a count of 0, the order is sent as "0" whatever was asked. Otherwise the asked order is
// sent.
TEST_F(RequestServiceTest, RoomInfoAsksForMembersOnlyWithACount)
{
    struct Row {
        int count, order;
        std::vector<std::string> sent;
    };
    for (const Row& row : {Row{0, 1, {"r", "0", "0"}}, Row{10, 1, {"r", "10", "1"}}, Row{10, 2, {"r", "10", "2"}}}) {
        rooms.getChatRoomInfo("r", row.count, row.order, {}, {});
        EXPECT_EQ(core.lastCall("QueryChatRoomInfo")->args, row.sent);
    }
}

// Answers are cached under the key "type;;;target" for the current generation. Later lookups in
// the same generation are answered from the cache without a request.
TEST_F(RequestServiceTest, NotificationStatusIsCachedPerToken)
{
    auto& n = *notifications;
    n.getConversationNotificationStatus(3, "g100", heard.okInt(), heard.error());
    auto* l = pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus");
    core.onNetworkThread([&] { l->OnBizAck(0, 0); });
    settle();
    n.getConversationNotificationStatus(3, "g100", heard.okInt(), heard.error());
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"ok:1", "ok:1"}));
    EXPECT_EQ(core.count("GetConversationNotificationStatus"), 1);
    EXPECT_EQ(n.cache()->value("3;;;g100").toInt(), 1);

    // Setting the status caches its answer too: 100 becomes 0. The get below is therefore served
    // from the cache, and the count of get requests stays at 1.
    n.setConversationNotificationStatus(1, "p1", true, heard.okInt(), heard.error());
    auto* set = pending<Zuvonet::BizAckListener>("SetConversationNotificationStatus");
    core.onNetworkThread([&] { set->OnBizAck(0, 100); });
    settle();
    n.getConversationNotificationStatus(1, "p1", heard.okInt(), heard.error());
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"ok:0", "ok:0"})) << "blocked, then from the cache";
    EXPECT_EQ(core.count("GetConversationNotificationStatus"), 1);

    // A chat room is answered by the core at once.
    n.getConversationNotificationStatus(4, "room", heard.okInt(), heard.error());
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:1"});

    // A failed answer is not cached; a new token asks again.
    n.getConversationNotificationStatus(1, "p2", heard.okInt(), heard.error());
    core.onNetworkThread(
        [&] { pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus")->OnBizAck(30003, 0); });
    settle();
    EXPECT_FALSE(n.cache()->contains("1;;;p2"));
    // The new token empties the cache, so asking about "g100" again sends a request.
    newToken();
    core.clearLog();
    n.getConversationNotificationStatus(3, "g100", heard.okInt(), heard.error());
    EXPECT_EQ(core.count("GetConversationNotificationStatus"), 1);

    // Asked from another thread: looked up on the main queue.
    core.onNetworkThread(
        [&] { pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus")->OnBizAck(0, 100); });
    settle();
    heard.take();
    // The call comes from a queue other than the main one. The cache lookup happens on the main
    // queue, so `settle` runs before checking.
    pf::SerialQueue other("other");
    other.sync([&] { n.getConversationNotificationStatus(3, "g100", heard.okInt(), heard.error()); });
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:0"});
    EXPECT_EQ(core.count("GetConversationNotificationStatus"), 1);

    // Answered under the token before: heard, not cached.
    n.getConversationNotificationStatus(1, "p3", heard.okInt(), heard.error());
    auto* late = pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus");
    newToken();
    core.onNetworkThread([&] { late->OnBizAck(0, 0); });
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:1"});
    EXPECT_FALSE(n.cache()->contains("1;;;p3"));
}

// An empty blacklist answers with none. Type 7 is searched as business "1", type 8 as "2", and any
// other type as "0". The public service list and the profile lookups read only the store.
TEST_F(RequestServiceTest, BlacklistAndLookups)
{
    notifications->getBlacklist([&](const std::optional<QStringList>& ids) { heard.add(ids ? "list" : "none"); },
                                heard.error());
    core.onNetworkThread([&] { pending<Zuvonet::BlacklistInfoListener>("GetBlacklist")->OnBlacklist(""); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"none"});

    for (auto [kind, business] : {std::pair{7, "1"}, {8, "2"}, {1, "0"}}) {
        lookups.searchPublicServiceByType(kind, 1, "farm", {}, {});
        EXPECT_EQ(core.lastCall("SearchPublicService")->args.at(1), business);
    }
    lookups.searchPublicService(0, "farm", {}, {});
    EXPECT_EQ(core.lastCall("SearchPublicService")->args.at(1), "0");

    // Before the core holds any public service, the list is absent, not empty.
    EXPECT_FALSE(lookups.getPublicServiceList()) << "none, not an empty list";
    Zuvonet::AccountRecord acc;
    acc.id = "ps1";
    acc.type = 7;
    core.setPublicServices({acc});
    ASSERT_TRUE(lookups.getPublicServiceList());
    EXPECT_EQ(lookups.getPublicServiceList()->size(), 1);

    core.clearLog();
    // A profile that is not stored gets the "none" callback, and no request is made.
    lookups.getPublicServiceProfile(
        "ps9", 7, [&](const auto&) { heard.add("ok"); }, [&] { heard.add("none"); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"none"});
    Zuvonet::UserRecord row;
    row.userId = "ps9";
    row.conversationType = 7;
    row.name = "Seeds";
    core.addStoredUser(row);
    auto profile = lookups.getPublicServiceProfile(7, "ps9");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Seeds");
    EXPECT_EQ(profile->publicServiceType, 7u);
    // Every call logged since the `clearLog` above is a store read.
    for (const auto& call : core.calls())
        EXPECT_EQ(call.name, "GetStoredUserInfo") << "store reads only";
}

// ---- what the facade keeps of them ------------------------------------------------------------

TEST_F(RequestServicesTest, TheFacadeForwardsAndAnswersItsOwnRefusals)
{
    struct Row {
        const char* name;
        std::function<void(ZVIMClient&, Heard&)> call;
    };
    const Row rows[] = {
        {"get discussion", [](ZVIMClient& c, Heard& h) { c.getDiscussion("", h.discussion(), h.error()); }},
        {"quit room", [](ZVIMClient& c, Heard& h) { c.quitChatRoom("", h.ok(), h.error()); }},
        {"notification status",
         [](ZVIMClient& c, Heard& h) { c.getConversationNotificationStatus(1, "", h.okInt(), h.error()); }},
        {"user info",
         [](ZVIMClient& c, Heard& h) {
             c.getUserInfo(
                 "", [&h](const auto&) { h.add("ok"); }, h.error());
         }},
        {"VoIP token unset", [](ZVIMClient& c, Heard& h) { c.uploadVoIPDeviceToken(h.okInt(), h.error()); }},
        {"quiet hours of a whole day",
         [](ZVIMClient& c, Heard& h) { c.setConversationNotificationQuietHours("22:00:00", 1440, h.ok(), h.error()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core.clearLog();
        row.call(*client, heard);
        settle();
        EXPECT_EQ(heard.take(), std::vector<std::string>{"error:33003"});
        for (const auto& call : core.calls())
            EXPECT_TRUE(call.name.rfind("Get", 0) == 0 || call.name == "ClearMessages" || call.answered)
                << call.name << " was sent";
    }
}

// The facade keeps the set of joined rooms and runs the heartbeat timer while that set is
// non-empty. It drops a room when quitting, whatever the server answers.
TEST_F(RequestServicesTest, JoiningClampsTheCountAndKeepsTheHeartbeatWhileInARoom)
{
    for (auto [asked, sent] : {std::pair{-5, "-1"}, {80, "50"}, {0, "0"}}) {
        client->joinChatRoom("r0", asked, {}, {});
        EXPECT_EQ(core.lastCall("JoinChatRoom")->args.at(2), sent);
    }
    client->joinExistChatRoom("r1", 10, heard.ok(), heard.error());
    ack("JoinExistChatRoom", 0);
    client->joinChatRoom("r2", 10, heard.ok(), heard.error());
    ack("JoinChatRoom", 0);
    client->joinChatRoom("r3", 10, heard.ok(), heard.error());
    ack("JoinChatRoom", 23410);
    settle();
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"ok", "ok", "error:23410"}));
    // Only the rooms whose join succeeded are listed: "r3" was refused.
    EXPECT_EQ(*client->chatRoomList(), (std::set<QString>{"r1", "r2"}));
    EXPECT_TRUE(client->hasHeartbeatTimer());

    client->quitChatRoom("r1", heard.ok(), heard.error());
    settle();
    EXPECT_TRUE(client->hasHeartbeatTimer()) << "one room left";
    client->quitChatRoom("r2", heard.ok(), heard.error());
    EXPECT_EQ(core.lastCall("ClearMessages")->args.at(0), "r2") << "cleared before the server answers";
    ack("QuitChatRoom", 23406);
    settle();
    EXPECT_EQ(heard.take(), std::vector<std::string>{"error:23406"});
    EXPECT_TRUE(client->chatRoomList()->empty()) << "gone even though the server refused";
    EXPECT_FALSE(client->hasHeartbeatTimer());

    // A join answered after the token changed does not reach the next token's list.
    client->joinChatRoom("r4", 10, {}, {});
    client->setCurrentToken(QString("token-2"));
    ack("JoinChatRoom", 0);
    settle();
    EXPECT_TRUE(client->chatRoomList()->empty());
}

// The facade's cache is emptied when the token changes. An answer that arrives later still reaches
// its callback but is not cached.
TEST_F(RequestServicesTest, NotificationStatusIsCachedUnderTheFacadesToken)
{
    client->getConversationNotificationStatus(3, "g100", heard.okInt(), heard.error());
    core.onNetworkThread(
        [&] { pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus")->OnBizAck(0, 0); });
    settle();
    EXPECT_EQ(client->conversationNotifyCache()->value("3;;;g100").toInt(), 1);
    client->getConversationNotificationStatus(1, "p1", heard.okInt(), heard.error());
    auto* late = pending<Zuvonet::BizAckListener>("GetConversationNotificationStatus");
    client->setCurrentToken(QString("token-2"));
    EXPECT_TRUE(client->conversationNotifyCache()->isEmpty()) << "a new token starts afresh";
    core.onNetworkThread([&] { late->OnBizAck(0, 0); });
    settle();
    // The first answer and the late one both reach their callbacks as "ok:1".
    EXPECT_EQ(heard.take(), (std::vector<std::string>{"ok:1", "ok:1"}));
    EXPECT_TRUE(client->conversationNotifyCache()->isEmpty()) << "the earlier token's answer is not kept";
}

// The upload sends the device token set beforehand, and answer 24002 counts as success, passed on
// as is.
TEST_F(RequestServicesTest, VoIPTokenUpload)
{
    client->setVoIPDeviceToken(QString("voip-1"));
    client->uploadVoIPDeviceToken(heard.okInt(), heard.error());
    core.onNetworkThread([&] { pending<Zuvonet::TokenListener>("UploadVoIPDeviceToken")->OnToken(24002, ""); });
    EXPECT_EQ(heard.take(), std::vector<std::string>{"ok:24002"});
    EXPECT_EQ(core.lastCall("UploadVoIPDeviceToken")->args.at(0), "voip-1");
}

}  // namespace
