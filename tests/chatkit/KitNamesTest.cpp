// Names instead of ids: a discussion's title from the engine and its renames, the
// sender's name over other members' bubbles, names the engine knows for members who are
// no friends, and fresh names from the app.

#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "tests/chatkit/KitFixture.h"

namespace {

using KitNamesTest = KitTest;

// Answers at once for the friends it holds; never for anyone else.
struct Friends : ChatViewsKitUserInfoSource {
    std::map<QString, std::pair<QString, QString>> known;  // id -> name, portrait
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        auto it = known.find(id);
        if (it != known.end())
            done(std::make_shared<ZVUserInfo>(id, it->second.first, it->second.second));
    }
};

ChatViewsKitConversationCell* rowCell(ChatViewsKitConversationList& list, int row)
{
    return dynamic_cast<ChatViewsKitConversationCell*>(
        list.conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
}

ChatViewsKitMessageCell* bubbleCell(ChatViewsKitConversationScreen& screen, int row)
{
    return dynamic_cast<ChatViewsKitMessageCell*>(
        screen.conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row)));
}

std::shared_ptr<ZVMessage> renameNotice(qint64 id, const QString& by, const QString& name)
{
    auto m = std::make_shared<ZVMessage>(2, QString("diz-1"), ZVMessage::Receive, id,
                                         ZVDiscussionNotificationMessage::notificationWithType(3, by, name));
    m->objectName = ZVDiscussionNotificationMessage::getObjectName();
    m->senderUserId = by;
    return m;
}

// A member added to a discussion sees its name, not its id, and every rename follows at
// once in the list and in the open conversation.
TEST_F(KitNamesTest, ADiscussionWithoutATitleTakesTheEnginesNameAndFollowsRenames)
{
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "10000002", 2, QStringList{"10000002", "me"}, 0, 0);
    conversation(2, "diz-1", 1000);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 3, 2, 6});
    ASSERT_TRUE(uitest::waitFor([&] { return rowCell(*list, 0)->titleLabel()->text() == "周末看地"; }))
        << rowCell(*list, 0)->titleLabel()->text().toStdString();

    // Opened with the store's empty title, the screen names it too.
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 2, "diz-1");
    showNav(screen);
    EXPECT_EQ(screen->title(), "周末看地");

    // Another member renames it: the open conversation follows at once.
    kit->onReceived(renameNotice(50, "10000002", "秋收互助"), 0, {});
    ASSERT_TRUE(uitest::waitFor([&] { return screen->title() == "秋收互助"; }));
    EXPECT_EQ(kit->discussionTitle("diz-1", "周末看地"), "秋收互助") << "the stored title lags behind";
}

TEST_F(KitNamesTest, TheRenamersOwnConversationFollowsAtOnce)
{
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
    conversation(2, "diz-1", 1000)->conversationTitle = QStringLiteral("周末看地");
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 2, "diz-1");
    screen->setTitle("周末看地");
    auto nav = showNav(screen);
    ASSERT_TRUE(uitest::tapButton("设置"));
    auto* settings = dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(nav.get()));
    ASSERT_TRUE(settings);
    uitest::settle();
    settings->nameField()->setText("秋收互助");
    ASSERT_TRUE(uitest::tapButton("保存名称"));
    EXPECT_EQ(screen->title(), "秋收互助");

    // A refused rename leaves the title.
    engine->failCode = 30001;
    settings->nameField()->setText("别的名字");
    ASSERT_TRUE(uitest::tapButton("保存名称"));
    EXPECT_EQ(screen->title(), "秋收互助");
}

// In a discussion each other member's bubble has its sender's name over it: the app's
// name for a friend, the engine's for a member who is no friend, else the id. Own
// bubbles and private chats have none.
TEST_F(KitNamesTest, OtherMembersBubblesShowTheSendersName)
{
    auto friends = std::make_shared<Friends>();
    friends->known["10000002"] = {"玉米种植户老李", ""};
    kit->setUserInfoDataSource(friends);
    engine->users["10000003"] = std::make_shared<ZVUserInfo>("10000003", "果园主小王", "");
    const struct {
        QString sender;
        QString name;
    } rows[] = {{"10000002", "玉米种植户老李"}, {"10000003", "果园主小王"}, {"10000009", "10000009"}};
    qint64 time = 1000;
    for (const auto& r : rows) {
        auto m = engine->store(2, "diz-1", "你好", true, time += 1000);
        m->senderUserId = r.sender;
    }
    engine->store(2, "diz-1", "我也在", false, time += 1000);
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 2, "diz-1");
    showNav(screen);
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(uitest::waitFor([&] { return bubbleCell(*screen, row)->nameLabel()->text() == rows[row].name; }))
            << rows[row].sender.toStdString() << ": " << bubbleCell(*screen, row)->nameLabel()->text().toStdString();
        auto* cell = bubbleCell(*screen, row);
        EXPECT_FALSE(cell->nameLabel()->isHidden());
        EXPECT_GE(cell->bubbleView()->y(), cell->nameLabel()->frame().maxY()) << "the name sits over the bubble";
    }
    EXPECT_TRUE(bubbleCell(*screen, 3)->nameLabel()->isHidden()) << "own bubble";
    shoot(window(), "kit_discussion_names");

    engine->store(1, "10000002", "私聊", true, 1000);
    auto privateChat = ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "10000002");
    showNav(privateChat);
    EXPECT_TRUE(bubbleCell(*privateChat, 0)->nameLabel()->isHidden());
}

// A name carried in a message names its sender; the app's own answer wins over any
// name the engine gave.
TEST_F(KitNamesTest, TheAppsNameWinsOverNamesTheEngineKnows)
{
    auto friends = std::make_shared<Friends>();
    kit->setUserInfoDataSource(friends);
    auto notice = renameNotice(7, "10000004", "秋收互助");
    notice->content->senderUserInfo = std::make_shared<ZVUserInfo>("10000004", "老王", "http://x/w.png");
    kit->onReceived(notice, 0, {});
    ASSERT_TRUE(uitest::waitFor([&] { return kit->userInfo("10000004")->name() == "老王"; }));
    EXPECT_EQ(kit->userInfo("10000004")->portraitUri(), "http://x/w.png");

    kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>("10000004", "王师傅", ""), "10000004");
    EXPECT_EQ(kit->userInfo("10000004")->name(), "王师傅");
    auto again = renameNotice(8, "10000004", "又改了");
    again->content->senderUserInfo = std::make_shared<ZVUserInfo>("10000004", "老王", "");
    kit->onReceived(again, 0, {});
    uitest::settle();
    EXPECT_EQ(kit->userInfo("10000004")->name(), "王师傅");
}

// A member the app does not name is looked up again when a message of theirs comes (once
// a minute at the most), so a picture changed since shows beside the new bubble; a
// friend the app names is not.
TEST_F(KitNamesTest, AMessageOfAMemberTheAppDoesNotNameLooksThemUpAgain)
{
    pf::ScopedFakeClock clock;
    auto friends = std::make_shared<Friends>();
    friends->known["10000002"] = {"玉米种植户老李", "http://x/li.png"};
    kit->setUserInfoDataSource(friends);
    engine->users["10000002"] = std::make_shared<ZVUserInfo>("10000002", "老李", "http://x/engine.png");
    engine->users["10000003"] = std::make_shared<ZVUserInfo>("10000003", "果园主小王", "http://x/old.png");
    auto portraitOf = [&](const char* id) { return kit->userInfo(id)->portraitUri().value_or(QString()); };
    auto lookups = [&](const char* id) { return engine->logged(QStringLiteral("userinfo %1").arg(id)).size(); };
    ASSERT_TRUE(uitest::waitFor([&] { return portraitOf("10000002") == "http://x/li.png"; }));
    ASSERT_TRUE(uitest::waitFor([&] { return portraitOf("10000003") == "http://x/old.png"; }));
    const int friendLookups = lookups("10000002");
    ASSERT_EQ(lookups("10000003"), 1);
    engine->users["10000003"] = std::make_shared<ZVUserInfo>("10000003", "果园主小王", "http://x/new.png");

    qint64 id = 100;
    auto receive = [&](const char* sender) {
        auto m = engine->store(2, "diz-1", "你好", true, ++id);
        m->senderUserId = QString::fromLatin1(sender);
        kit->onReceived(m, 0, {});
        uitest::settle();
        portraitOf(sender);  // shown
        uitest::settle();
    };
    const struct {
        long long laterMs;
        int lookups;
        const char* portrait;
    } rows[] = {
        {1000, 1, "http://x/old.png"},                          // within the minute
        {ChatViewsKit::kLookUpAgainMs, 2, "http://x/new.png"},  // a minute after the last
        {1000, 2, "http://x/new.png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.laterMs);
        clock->advance(r.laterMs);
        receive("10000003");
        EXPECT_EQ(lookups("10000003"), r.lookups);
        EXPECT_EQ(portraitOf("10000003"), r.portrait);
        receive("10000002");
        EXPECT_EQ(lookups("10000002"), friendLookups) << "the app names its friend";
        EXPECT_EQ(portraitOf("10000002"), "http://x/li.png");
    }
}

// Holds every question until the test lets the answers go.
struct LateNames : ChatViewsKitUserInfoSource {
    QList<std::function<void()>> held;
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        held << [id, done] {
            done(std::make_shared<ZVUserInfo>(id, QStringLiteral("农户") + id,
                                              QStringLiteral("http://x/%1.png").arg(id)));
        };
    }
    void answerAll()
    {
        for (const auto& answer : std::exchange(held, {}))
            answer();
    }
};

// A discussion opened while nothing named its people: once the app answers, the sender's
// name and picture by a member's bubble and each person a notice names show as named.
TEST_F(KitNamesTest, LateNamesReachTheBubblesAndNoticesBuiltBeforeThem)
{
    auto names = std::make_shared<LateNames>();
    kit->setUserInfoDataSource(names);
    engine->store(2, "diz-1", "你好", true, 1000)->senderUserId = QStringLiteral("10000002");
    auto invite = engine->store(2, "diz-1", QString(), true, 2000);
    invite->content = ZVDiscussionNotificationMessage::notificationWithType(1, QStringLiteral("10000002"),
                                                                            QStringLiteral("10000003"));
    invite->objectName = ZVDiscussionNotificationMessage::getObjectName();
    invite->senderUserId = QStringLiteral("10000002");
    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 2, "diz-1");
    showNav(screen);
    uitest::settle();
    const struct {
        const char* place;
        std::function<QString()> shown;
        QString before, after;
    } places[] = {
        {"the sender's name", [&] { return bubbleCell(*screen, 0)->nameLabel()->text(); }, "10000002",
         QStringLiteral("农户10000002")},
        {"the sender's picture", [&] { return bubbleCell(*screen, 0)->portraitView()->imageURL().toString(); },
         QString(), "http://x/10000002.png"},
        {"the people a notice names", [&] { return bubbleCell(*screen, 1)->noticeLabel()->text(); },
         QStringLiteral("10000002 邀请 10000003 加入了讨论组"),
         QStringLiteral("农户10000002 邀请 农户10000003 加入了讨论组")},
    };
    for (const auto& p : places)
        EXPECT_EQ(p.shown(), p.before) << p.place << ": nothing names them yet";
    ASSERT_FALSE(names->held.isEmpty());
    names->answerAll();
    uitest::settle();
    for (const auto& p : places)
        EXPECT_EQ(p.shown(), p.after) << p.place;
}

// A notice of people let into a discussion names the first few and counts them all past
// that, so that one made with hundreds stays a few lines on the screen.
TEST_F(KitNamesTest, ANoticeOfManyPeopleNamesAFewAndCountsThem)
{
    struct Everyone : ChatViewsKitUserInfoSource {
        void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
        {
            done(std::make_shared<ZVUserInfo>(id, QStringLiteral("农户") + id, QString()));
        }
    };
    auto names = std::make_shared<Everyone>();
    kit->setUserInfoDataSource(names);
    const QString by = QStringLiteral("农户10000002 邀请 ");
    const QString three = QStringLiteral("农户20000000、农户20000001、农户20000002");
    const struct {
        int people;
        QString shown;
    } rows[] = {
        {1, by + QStringLiteral("农户20000000 加入了讨论组")},
        {3, by + three + QStringLiteral(" 加入了讨论组")},
        {4, by + three + QStringLiteral("等4人 加入了讨论组")},
        {299, by + three + QStringLiteral("等299人 加入了讨论组")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.people);
        const QString discussion = QStringLiteral("diz-%1").arg(row.people);
        QStringList ids;
        for (int i = 0; i < row.people; ++i)
            ids << QString::number(20000000 + i);
        auto invite = engine->store(2, discussion, QString(), true, 2000);
        invite->content = ZVDiscussionNotificationMessage::notificationWithType(1, QStringLiteral("10000002"),
                                                                                ids.join(QLatin1Char(',')));
        invite->objectName = ZVDiscussionNotificationMessage::getObjectName();
        invite->senderUserId = QStringLiteral("10000002");
        auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 2, discussion);
        showNav(screen);
        uitest::settle();
        ChatViewsKitMessageCell* cell = bubbleCell(*screen, 0);
        ASSERT_TRUE(cell);
        ui::Label* notice = cell->noticeLabel();
        EXPECT_EQ(notice->text(), row.shown);
        const double line = ui::sizeOfText(QStringLiteral("玉"), notice->font()).height;
        EXPECT_LE(notice->height(), 3 * line + 9) << "a few lines at most";
    }
}

// A friend's new name and portrait reach the list when the app's names are asked again.
TEST_F(KitNamesTest, AFriendsNewNameAndPortraitShowWhenAskedAgain)
{
    auto friends = std::make_shared<Friends>();
    friends->known["10000002"] = {"老李", "http://x/old.png"};
    kit->setUserInfoDataSource(friends);
    conversation(1, "10000002", 1000);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    ASSERT_TRUE(uitest::waitFor([&] { return rowCell(*list, 0)->titleLabel()->text() == "老李"; }));

    friends->known["10000002"] = {"李师傅", "http://x/new.png"};
    list->refreshConversationTableViewIfNeeded();
    uitest::settle();
    EXPECT_EQ(rowCell(*list, 0)->titleLabel()->text(), "老李") << "kept until the app says its names changed";
    kit->askAgain();
    list->refreshConversationTableViewIfNeeded();
    ASSERT_TRUE(uitest::waitFor([&] { return rowCell(*list, 0)->titleLabel()->text() == "李师傅"; }));
    EXPECT_EQ(kit->userInfo("10000002")->portraitUri(), "http://x/new.png");
}

// A group's name comes from the messaging server when nothing stored names it: the list
// row, the open conversation and its settings show the id only until the answer, then
// the name; a title stored meanwhile is the newer record and stays.
TEST_F(KitNamesTest, AGroupWhoseNameComesLateShowsItInTheListAndSettings)
{
    engine->groups["group-1"] = std::make_shared<ZVGroup>("group-1", "玉米种植交流群", std::nullopt);
    engine->groups["group-2"] = std::make_shared<ZVGroup>("group-2", "旧的群名", std::nullopt);
    engine->holdLookups = true;
    conversation(3, "group-1", 2000);
    auto second = conversation(3, "group-2", 1000);
    auto list = show(std::make_shared<ChatViewsKitConversationList>(kit));
    list->setDisplayConversationTypes({1, 3, 2, 6});
    uitest::settle();
    EXPECT_EQ(rowCell(*list, 0)->titleLabel()->text(), "group-1") << "nothing names it yet";

    auto screen = ChatViewsKitConversationScreen::initWithConversationType(kit, 3, "group-1");
    auto nav = showNav(screen);
    ASSERT_TRUE(uitest::tapButton("设置"));
    auto* settings = dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(nav.get()));
    ASSERT_TRUE(settings);
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    群组名称：group-1"));

    // The second group's name is stored (the app's group list) before its lookup answers.
    second->conversationTitle = QStringLiteral("果树管理群");
    for (const auto& answer : std::exchange(engine->heldLookups, {}))
        answer();
    ASSERT_TRUE(uitest::waitFor([&] { return rowCell(*list, 0)->titleLabel()->text() == "玉米种植交流群"; }))
        << rowCell(*list, 0)->titleLabel()->text().toStdString();
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    群组名称：玉米种植交流群"));
    EXPECT_EQ(screen->title(), "玉米种植交流群");
    EXPECT_EQ(engine->logged("group "), (QStringList{"group group-1", "group group-2"})) << "each asked once";

    list->refreshConversationTableViewIfNeeded();
    uitest::settle();
    EXPECT_EQ(rowCell(*list, 1)->titleLabel()->text(), "果树管理群") << "the older answer replaced the stored name";
    EXPECT_EQ(kit->groupTitle("group-1", {}), "玉米种植交流群");
}

}  // namespace
