// The people the kit keeps: a record learned later is never replaced by an older one,
// a forgotten person comes back as the app last learned them, the signed-in user is
// never forgotten, and a new discussion is named after its people, never by an id
// while a name may still come.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/TableView.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QHash>

namespace {

using KitPeopleTest = KitTest;

// Sees `count` people the test has not met yet, so the kit forgets the least recently used.
void seeOthers(ChatViewsKit& kit, int count)
{
    for (int i = 0; i < count; ++i)
        kit.userInfo(QString::number(30000000 + i));
    uitest::settle();
}

// A source as the app's is: it answers with when it learned each record, holds what the
// kit tells it, and may hold its answers back until the test lets them go.
struct Remembering : ChatViewsKitUserInfoSource {
    struct Record {
        QString name, portrait;
        long long at = 0;
    };
    QHash<QString, Record> people;
    bool holdAnswers = false;
    bool takeWhatTheKitTells = true;
    QList<std::function<void()>> held;

    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        getLearnedUserInfoWithUserId(id, [done](std::shared_ptr<ZVUserInfo> info, long long) { done(info); });
    }
    void getLearnedUserInfoWithUserId(const QString& id, LearnedAnswer done) override
    {
        if (!people.contains(id))
            return;
        const Record r = people.value(id);
        auto answer = [id, r, done] { done(std::make_shared<ZVUserInfo>(id, r.name, r.portrait), r.at); };
        if (holdAnswers)
            held << answer;
        else
            answer();
    }
    void userInfoLearned(const std::shared_ptr<ZVUserInfo>& info, long long at) override
    {
        const QString id = info->userId().value_or(QString());
        if (takeWhatTheKitTells && people.contains(id) && at >= people[id].at)
            people[id] = {info->storedName().value_or(QString()), info->portraitUri().value_or(QString()), at};
    }
};

// A friend's record learned anew (his list pulled) stays what the kit shows, whether an
// answer fetched before it comes late or the kit forgot him meanwhile; the signed-in user
// is kept through it all.
TEST_F(KitPeopleTest, ANewerRecordIsNeverReplacedByAnOlderOne)
{
    pf::ScopedFakeClock clock;
    clock->advance(1000);
    const QString li = QStringLiteral("10000002");
    const struct {
        const char* name;
        bool late;        // the source's answer was asked before the pull and comes after it
        int othersSeen;   // people seen after the pull
        bool sourceTold;  // the source holds what the kit tells it
    } rows[] = {
        {"an answer asked before the pull comes after it", true, 0, false},
        {"forgotten after the pull, asked again", false, 600, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kit = ChatViewsKit::create(engine);
        auto source = std::make_shared<Remembering>();
        source->takeWhatTheKitTells = r.sourceTold;
        source->people.insert(li,
                              {QStringLiteral("玉米种植户老李"), QStringLiteral("http://x/old.png"), clock->nowMs()});
        source->people.insert("me", {QStringLiteral("演示农户"), QString(), clock->nowMs()});
        kit->setUserInfoDataSource(source);
        kit->currentUserInfo();
        ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo(li)->name() == "玉米种植户老李"; }));
        source->holdAnswers = r.late;
        if (r.late) {
            kit->askAgain();
            kit->userInfo(li);
            ASSERT_EQ(source->held.size(), 1);
        }
        clock->advance(1000);
        kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>(li, "李师傅", "http://x/new.png"), li);
        for (const auto& answer : std::exchange(source->held, {}))
            answer();
        uitest::settle();
        seeOthers(*kit, r.othersSeen);
        if (r.othersSeen) {
            EXPECT_FALSE(kit->shownUserInfo(li)) << "forgotten";
        }
        kit->userInfo(li);
        uitest::settle();
        EXPECT_EQ(kit->userInfo(li)->name(), "李师傅");
        EXPECT_EQ(kit->userInfo(li)->portraitUri(), "http://x/new.png");
        ASSERT_TRUE(kit->shownUserInfo("me")) << "the signed-in user is never forgotten";
        EXPECT_EQ(kit->questionsAsked("me"), 1);
        EXPECT_EQ(kit->currentUserInfo()->name(), "演示农户");
    }
}

// A member the app does not name: the engine's lookup, asked before his message came, answers
// after it with what the server held then; the name and portrait the message carried stay.
TEST_F(KitPeopleTest, AMessagesSenderIsNotUndoneByALookupAskedBeforeIt)
{
    pf::ScopedFakeClock clock;
    kit = ChatViewsKit::create(engine);
    const QString wang = QStringLiteral("10000003");
    engine->users[wang] = std::make_shared<ZVUserInfo>(wang, "果园主小王", "http://x/old.png");
    engine->holdLookups = true;
    kit->userInfo(wang);
    ASSERT_EQ(engine->heldLookups.size(), 1);
    clock->advance(1000);
    auto m = engine->store(2, "diz-1", "你好", true, 100);
    m->senderUserId = wang;
    m->content->senderUserInfo = std::make_shared<ZVUserInfo>(wang, "小王果园", "http://x/new.png");
    kit->onReceived(m, 0, {});
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo(wang)->name() == "小王果园"; }));
    for (const auto& answer : std::exchange(engine->heldLookups, {}))
        answer();
    uitest::settle();
    EXPECT_EQ(kit->userInfo(wang)->name(), "小王果园");
    EXPECT_EQ(kit->userInfo(wang)->portraitUri(), "http://x/new.png");
}

// A private chat opened while the kit had forgotten its peer shows his id for a moment;
// his name, once the app answers, takes the title's place, and so does a name he changed.
TEST_F(KitPeopleTest, APrivateChatsTitleTakesThePeersNameWhenItComes)
{
    const QString li = QStringLiteral("10000002");
    auto source = std::make_shared<Remembering>();
    source->people.insert(li, {QStringLiteral("玉米种植户老李"), QString(), pf::Clock::shared().nowMs()});
    source->holdAnswers = true;
    kit->setUserInfoDataSource(source);
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, li);
    screen->setTitle(kit->userInfo(li)->name().value_or(li));
    showNav(screen);
    EXPECT_EQ(screen->title(), li);
    for (const auto& answer : std::exchange(source->held, {}))
        answer();
    ASSERT_TRUE(uitest::waitFor([&] { return screen->title() == "玉米种植户老李"; })) << screen->title().toStdString();
    kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>(li, "李师傅", ""), li);
    ASSERT_TRUE(uitest::waitFor([&] { return screen->title() == "李师傅"; })) << screen->title().toStdString();
}

// A conversation titled with its peer (private, or a system one) and given the id as
// its title takes the peer's name however the name comes: late, or after the screen was
// made but before it opened (when no screen heard the notice).
TEST_F(KitPeopleTest, APeerTitledScreenTakesThePeersNameHoweverItComes)
{
    const struct {
        const char* name;
        int type;
        bool beforeOpening;  // the answer comes before the screen opens
        const char* peer;
    } rows[] = {
        {"a private chat, named before it opened", 1, true, "10000002"},
        {"a system conversation, named late", 6, false, "10000003"},
        {"a system conversation, named before it opened", 6, true, "10000004"},
    };
    auto source = std::make_shared<Remembering>();
    source->holdAnswers = true;
    kit->setUserInfoDataSource(source);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString peer = r.peer;
        const QString name = QStringLiteral("农户") + peer;
        source->people.insert(peer, {name, QString(), pf::Clock::shared().nowMs()});
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, r.type, peer);
        screen->setTitle(kit->userInfo(peer)->name().value_or(peer));
        ASSERT_EQ(screen->title(), peer);
        auto answer = [&] {
            for (const auto& a : std::exchange(source->held, {}))
                a();
            uitest::settle();
        };
        if (r.beforeOpening)
            answer();
        showNav(screen);
        if (!r.beforeOpening) {
            EXPECT_EQ(screen->title(), peer);
            answer();
        }
        uitest::settle();
        EXPECT_EQ(screen->title(), name);
    }
}

// Answers "me" at once and holds every other question until the test answers it.
struct MeFirst : ChatViewsKitUserInfoSource {
    QList<std::pair<QString, std::function<void(std::shared_ptr<ZVUserInfo>)>>> waiting;
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        if (id == "me")
            done(std::make_shared<ZVUserInfo>(id, QStringLiteral("演示农户"), QString()));
        else
            waiting << std::pair(id, std::move(done));
    }
};

// Every candidate named at once: the peer 玉米种植户老李, the others 农户<id>.
struct AllNamed : ChatViewsKitUserInfoSource {
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        const QString name = id == "me"         ? QStringLiteral("演示农户")
                             : id == "10000002" ? QStringLiteral("玉米种植户老李")
                                                : QStringLiteral("农户") + id;
        done(std::make_shared<ZVUserInfo>(id, name, QString()));
    }
};

class KitNewDiscussionTest : public KitTest {
protected:
    void TearDown() override
    {
        stack.reset();
        KitTest::TearDown();
    }
    // The picker of "发起讨论组" in the private chat with 10000002.
    ChatViewsKitMemberPicker* openPicker()
    {
        conversation(1, "10000002", 3000);
        engine->log.clear();
        stack = showNav(std::make_shared<ui::ViewController>());
        stack->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 1, "10000002"), false);
        uitest::settle();
        if (!uitest::tapButton("发起讨论组"))
            return nullptr;
        uitest::settle();
        return dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(stack.get()));
    }
    std::shared_ptr<ui::NavigationController> stack;
};

// A thousand friends wheeled through to the end, the last picked: every row asked the kit
// for its name on the way, yet the discussion is named after the user, then its people.
TEST_F(KitNewDiscussionTest, APickerWheeledToItsEndNamesTheDiscussionAfterTheUser)
{
    auto names = std::make_shared<AllNamed>();
    kit->setUserInfoDataSource(names);
    QStringList friends;
    for (int i = 0; i < 1000; ++i)
        friends << QString::number(20000000 + i);
    kit->setFriendsProvider([&friends] { return friends; });
    auto* picker = openPicker();
    ASSERT_TRUE(picker);
    auto* list = uitest::findSubview<ui::TableView>(picker->view());
    ASSERT_TRUE(list);
    // A finger's wheel, a screen at a time, so every row comes near on the way.
    const double step = list->height() * 0.8;
    double before = 0;
    do {
        before = list->contentOffset().y;
        uitest::scrollBy(list, step);
        uitest::settle();
    } while (list->contentOffset().y > before);
    ASSERT_TRUE(uitest::findLabel(picker->view(), "农户20000999"));
    ASSERT_TRUE(uitest::tapRow(list, {0, 1000}));
    ASSERT_EQ(picker->chosen(), QStringList{"20000999"});
    ASSERT_TRUE(uitest::tapButton("确定"));
    uitest::settle();
    const QString name = QStringLiteral("演示农户、玉米种植户老李、农户20000999");
    EXPECT_EQ(engine->logged("create"), QStringList{"create " + name + " 10000002,20000999"});
    auto* opened = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(stack.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->title(), name);
}

// A member's name still on its way is waited for before the discussion is made, a while
// at most: then the id stands in for the one nothing named.
TEST_F(KitNewDiscussionTest, ANameStillComingIsWaitedForWithinABound)
{
    const struct {
        const char* name;
        long long answeredAfterMs;  // -1: never
        QString discussion;
    } rows[] = {
        {"answered late", 1000, QStringLiteral("演示农户、农户10000002")},
        {"never answered", -1, QStringLiteral("演示农户、10000002")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pf::ScopedFakeClock clock;
        kit = ChatViewsKit::create(engine);
        auto source = std::make_shared<MeFirst>();
        kit->setUserInfoDataSource(source);
        ui::ProgressHUD::reset();
        auto* picker = openPicker();
        ASSERT_TRUE(picker);
        ASSERT_FALSE(source->waiting.isEmpty()) << "the peer's row asked for his name";
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        EXPECT_TRUE(engine->logged("create").isEmpty()) << "made before the peer's name came";
        EXPECT_EQ(ui::ProgressHUD::lastText(), "正在创建讨论组");
        if (r.answeredAfterMs >= 0) {
            clock->advance(r.answeredAfterMs);
            for (auto& [id, done] : std::exchange(source->waiting, {}))
                done(std::make_shared<ZVUserInfo>(id, QStringLiteral("农户") + id, QString()));
        } else {
            clock->advance(ChatViewsKitConversationSettings::kNameWaitMs - 1);
            uitest::settle();
            EXPECT_TRUE(engine->logged("create").isEmpty());
            clock->advance(1);
        }
        uitest::settle();
        EXPECT_EQ(engine->logged("create"), QStringList{"create " + r.discussion + " 10000002"});
        stack.reset();
        engine->list.clear();
    }
}

}  // namespace
