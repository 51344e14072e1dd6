// Conversation settings over the fake engine: a discussion started from a private chat
// with picked peers, a discussion's members, adding, renaming (40 UTF-16 units) and
// quitting, a group's quitting; failures say so and stay.

#include "chatkit/ChatViewsKitConversationScreen.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "messaging/client/facade/ZVDiscussionService.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableView.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/ui/HandAnimationClock.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

namespace {

// A way into the member picker: the settings of a conversation, its button, and what
// confirming asks of the engine (the action logged) and shows.
struct PickerEntrance {
    int type;
    const char* target;
    const char* button;
    const char* action;
    QStringList logged;
    QString hud;
};

class KitSettingsTest : public KitTest {
protected:
    void TearDown() override
    {
        pickerStack.reset();
        KitTest::TearDown();
    }
    // Opens the entrance's conversation settings on a new stack and taps its button: the
    // picker shown, or null.
    ChatViewsKitMemberPicker* openPicker(const PickerEntrance& e)
    {
        openSettings(e.type, e.target);
        return tapForPicker(e.button);
    }
    void openSettings(int type, const QString& target)
    {
        engine->log.clear();
        pickerStack = showNav(std::make_shared<ui::ViewController>());
        pickerStack->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, type, target), false);
        uitest::settle();
    }
    // Taps `title` on the screen on top of the stack: the picker shown then, or null.
    ChatViewsKitMemberPicker* tapForPicker(const QString& title)
    {
        // Below a long list of members, the button is scrolled to.
        ui::View* settings = uitest::topController(pickerStack.get())->view();
        if (auto* button = uitest::findButton(settings, title);
            button && button->convertRect(button->bounds(), nullptr).maxY() > window()->height())
            uitest::scrollToEnd(uitest::findSubview<ui::ScrollView>(settings));
        if (!uitest::tapButton(title))
            return nullptr;
        return picker();
    }
    ChatViewsKitMemberPicker* picker() const
    {
        return dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(pickerStack.get()));
    }
    std::shared_ptr<ui::NavigationController> pickerStack;
};

// The leftmost column of a picture with a dark pixel (text), or its width when none.
int firstInkColumn(const QImage& image)
{
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).lightness() < 160)
                return x;
    return image.width();
}

TEST_F(KitSettingsTest, APrivateChatStartsADiscussionWithThePeerAndPickedPeers)
{
    conversation(1, "10000002", 3000);
    conversation(1, "10000003", 2000);
    conversation(1, "10000004", 1000);
    conversation(3, "group-1", 500);
    auto nav = showNav(ChatViewsKitConversationScreen::initWithConversationType(kit, 1, "10000002"));
    ASSERT_TRUE(uitest::tapButton("设置"));
    auto* settings = dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(nav.get()));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->candidates(), (QStringList{"10000002", "10000003", "10000004"}))
        << "without the app's friends, the private peers";
    ASSERT_TRUE(uitest::tapButton("发起讨论组"));
    auto* picker = dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav.get()));
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->rows().size(), 3);
    EXPECT_EQ(picker->members(), (QStringList{"me", "10000002"}))
        << "the user and the peer are in the discussion to be";
    // Each row: its name at the list's left inset, a check mark once chosen.
    for (const auto& row : picker->rows()) {
        EXPECT_EQ(row.name->x(), 15);
        EXPECT_FALSE(uitest::isShown(row.check));
    }
    const auto row = picker->rows().at(2);
    EXPECT_EQ(row.name->text(), "10000004");
    ASSERT_TRUE(uitest::tap(row.cell));
    EXPECT_TRUE(uitest::isShown(row.check));
    EXPECT_FALSE(uitest::isShown(picker->rows().at(1).check));
    ASSERT_TRUE(uitest::tapButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("create"), QStringList{"create me、10000002、10000004 10000002,10000004"});
    auto* opened = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->conversationType(), 2);
    EXPECT_EQ(opened->targetId(), "diz-1");
}

// Answers at once, as the app's source does for the user and the friends.
struct KnownNames : ChatViewsKitUserInfoSource {
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        const QString name = id == "me" ? QStringLiteral("演示农户") : QStringLiteral("老李");
        done(std::make_shared<ZVUserInfo>(id, name, QString()));
    }
};

// The name a new discussion is made with (and kept by) is built of the people's names,
// the user's own included, not of ids the names had not replaced yet.
TEST_F(KitSettingsTest, ANewDiscussionIsNamedAfterItsPeople)
{
    auto names = std::make_shared<KnownNames>();
    kit->setUserInfoDataSource(names);
    conversation(1, "10000002", 3000);
    auto nav = showNav(std::make_shared<ui::ViewController>());
    nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 1, "10000002"), false);
    uitest::settle();
    ASSERT_TRUE(uitest::tapButton("发起讨论组"));
    uitest::settle();
    ASSERT_TRUE(uitest::tapButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("create"), QStringList{"create 演示农户、老李 10000002"});
    auto* opened = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->title(), "演示农户、老李");
}

// The peer answers with the name the test gives it; the user is 演示农户.
struct PeerNamed : ChatViewsKitUserInfoSource {
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        done(std::make_shared<ZVUserInfo>(id, id == "me" ? QStringLiteral("演示农户") : peers.value(id), QString()));
    }
    QHash<QString, QString> peers;
};

// A new discussion's name, the people's names joined, is kept to 40 UTF-16 units by the
// screen and again by the facade, both keeping only the whole characters that fit: a
// flag, a family or a toned emoji across the 40th unit stays out whole.
TEST_F(KitSettingsTest, ANewDiscussionsNameIsCutBetweenCharacters)
{
    const QString me = QStringLiteral("演示农户、");              // 5 units before the peer's name
    const QString flag = QStringLiteral("🇨🇳");                    // 4 units
    const QString family = QStringLiteral("👨‍👩‍👧");  // 8 units
    const QString toned = QStringLiteral("👍🏽");             // 4 units
    const struct {
        const char* name;
        QString peer;
        QString kept;  // the discussion's name
    } rows[] = {
        {"a flag's two halves across the cut", QString(33, QChar(0x7389)) + flag + "米",
         me + QString(33, QChar(0x7389))},
        {"a flag cut inside its second half", QString(34, QChar(0x7389)) + flag, me + QString(34, QChar(0x7389))},
        {"a family across the cut", QString(31, QChar(0x674e)) + family, me + QString(31, QChar(0x674e))},
        {"a toned thumb across the cut", QString(33, QChar(0x7389)) + toned, me + QString(33, QChar(0x7389))},
        {"a flag that ends at the cut stays", QString(31, QChar(0x7389)) + flag + flag,
         me + QString(31, QChar(0x7389)) + flag},
    };
    auto names = std::make_shared<PeerNamed>();
    kit->setUserInfoDataSource(names);
    int peer = 10000100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QString::number(++peer);  // names are kept by id
        names->peers.insert(id, row.peer);
        conversation(1, id, 3000);
        engine->log.clear();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit, 1, id), false);
        uitest::settle();
        ASSERT_TRUE(uitest::tapButton("发起讨论组"));
        uitest::settle();
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        EXPECT_EQ(engine->logged("create"), QStringList{"create " + row.kept + " " + id});
        auto* opened = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->title(), row.kept);
        // The facade keeps to the same rule whatever name it is given.
        EXPECT_EQ(ZVDiscussionService::cutName(me + row.peer), row.kept);
    }
}

// With nobody else to pick, a private chat still starts a discussion with its peer;
// adding members to a discussion needs someone picked.
TEST_F(KitSettingsTest, ConfirmingWithNobodyPicked)
{
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
    conversation(1, "10000002", 3000);
    const PickerEntrance cases[] = {
        {1, "10000002", "发起讨论组", "create", {"create me、10000002 10000002"}, "正在创建讨论组"},
        {2, "diz-1", "添加成员", "add", {}, "请选择成员"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ui::ProgressHUD::reset();
        auto* picker = openPicker(c);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->candidates(), QStringList{"10000002"});
        EXPECT_TRUE(picker->members().contains("10000002")) << "only the one already in";
        EXPECT_TRUE(uitest::findLabel(picker->view(), "没有可以选择的联系人"));
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        EXPECT_EQ(engine->logged(c.action), c.logged);
        EXPECT_EQ(ui::ProgressHUD::lastText(), c.hud);
    }
}

// With the app's friends given, both pickers offer them (a friend never written to
// included, a private peer who is no friend left out), each once and never the user;
// those already in the discussion are marked "已加入" and cannot be picked.
TEST_F(KitSettingsTest, ThePickersOfferTheAppsFriendsWithMembersMarked)
{
    engine->discussions["diz-7"] =
        std::make_shared<ZVDiscussion>("diz-7", "周末看地", "me", 2, QStringList{"me", "10000002", "10000009"}, 0, 0);
    conversation(1, "10000002", 3000);
    conversation(1, "10000003", 2000);  // a private chat with someone who is no friend
    QStringList friends{"10000002", "10000005", "me", "10000005", ""};
    kit->setFriendsProvider([&friends] { return friends; });
    const PickerEntrance cases[] = {
        {1, "10000002", "发起讨论组", "create", {"create me、10000002、10000005 10000002,10000005"}, {}},
        {2, "diz-7", "添加成员", "add", {"add diz-7 10000005"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* picker = openPicker(c);
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->candidates(), (QStringList{"10000002", "10000005"}));
        ASSERT_EQ(picker->rows().size(), 2);
        const auto member = picker->rows().at(0);
        const auto other = picker->rows().at(1);
        EXPECT_EQ(member.name->text(), "10000002");
        EXPECT_TRUE(uitest::isShown(member.joined));
        EXPECT_FALSE(uitest::isShown(other.joined));
        EXPECT_GE(uitest::contrastRatio(member.name->textColor(), ui::Color::whiteColor()), 4.5);
        EXPECT_GE(uitest::contrastRatio(member.joined->textColor(), ui::Color::whiteColor()), 4.5);
        EXPECT_FALSE(uitest::findLabel(picker->view(), "没有可以选择的联系人"));
        uitest::tap(member.cell);
        EXPECT_FALSE(uitest::isShown(member.check)) << "a member is not picked again";
        ASSERT_TRUE(uitest::tap(other.cell));
        EXPECT_TRUE(uitest::isShown(other.check));
        shoot(window(), c.type == 1 ? "kit_picker_new_discussion" : "kit_picker_add_members");
        EXPECT_EQ(picker->chosen(), QStringList{"10000005"});
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        EXPECT_EQ(engine->logged(c.action), c.logged);
    }
    // The friends as the app knows them when the picker opens.
    friends = QStringList{"10000006"};
    auto* picker = openPicker(cases[1]);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->candidates(), QStringList{"10000006"});
}

// Names the app gives late: each question waits until the test answers it.
struct HeldNames : ChatViewsKitUserInfoSource {
    QList<std::pair<QString, std::function<void(std::shared_ptr<ZVUserInfo>)>>> waiting;
    void getUserInfoWithUserId(const QString& id, std::function<void(std::shared_ptr<ZVUserInfo>)> done) override
    {
        waiting << std::pair(id, std::move(done));
    }
    static QString nameOf(const QString& id) { return QStringLiteral("农户") + id; }
    // Answers the oldest question; returns whom it named.
    QString answerNext()
    {
        auto [id, done] = waiting.takeFirst();
        done(std::make_shared<ZVUserInfo>(id, nameOf(id), QString()));
        return id;
    }
    // Answers the question for `id`; false when none waits.
    bool answer(const QString& id)
    {
        for (int i = 0; i < waiting.size(); ++i)
            if (waiting[i].first == id) {
                auto done = waiting.takeAt(i).second;
                done(std::make_shared<ZVUserInfo>(id, nameOf(id), QString()));
                return true;
            }
        return false;
    }
};

QStringList numberedFriends(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(20000000 + i);
    return ids;
}

// More friends than a screen holds: the list scrolls, and the last one is picked by
// scrolling down to them and added.
TEST_F(KitSettingsTest, TheLastOfSixtyCandidatesIsPickedByScrollingToThem)
{
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "20000000"}, 0, 0);
    const QStringList friends = numberedFriends(60);
    kit->setFriendsProvider([&friends] { return friends; });
    auto* picker = openPicker({2, "diz-1", "添加成员", "add", {}, {}});
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->candidates().size(), 60);
    auto* list = uitest::findSubview<ui::TableView>(picker->view());
    ASSERT_TRUE(list) << "the candidates are a list that scrolls";
    uitest::scrollToEnd(list);
    auto* last = uitest::findLabel(picker->view(), "20000059");
    ASSERT_TRUE(last) << "the last candidate's row is built once near";
    const ui::Rect shown = last->convertRect(last->bounds(), nullptr);
    EXPECT_LE(shown.maxY(), window()->height()) << "scrolled into the window";
    ASSERT_TRUE(uitest::tapRow(list, {0, 59}));
    EXPECT_EQ(picker->chosen(), QStringList{"20000059"});
    ASSERT_TRUE(uitest::tapButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("add"), QStringList{"add diz-1 20000059"});
}

// 10,000 friends: the picker builds and names only the rows near the screen; each late
// name shows in its row as it comes, and the rows further down are named once scrolled to.
TEST_F(KitSettingsTest, TenThousandCandidatesOpenAndTakeTheirNamesOneByOne)
{
    auto names = std::make_shared<HeldNames>();
    kit->setUserInfoDataSource(names);
    conversation(1, "10000002", 3000);
    const QStringList friends = numberedFriends(10000);
    kit->setFriendsProvider([&friends] { return friends; });
    auto* picker = openPicker({1, "10000002", "发起讨论组", "create", {}, {}});
    ASSERT_TRUE(picker);
    uitest::settle();
    ASSERT_EQ(picker->candidates().size(), 10001);
    ASSERT_LT(uitest::findSubviews<ui::Label>(picker->view(), false).size(), 200) << "rows built near the screen only";
    ASSERT_LT(names->waiting.size(), 60) << "names asked for the rows near the screen only";
    ASSERT_FALSE(names->waiting.isEmpty());
    int named = 0;
    while (!names->waiting.isEmpty()) {
        const QString id = names->answerNext();
        uitest::settle();
        for (const auto& row : picker->rows())
            if (row.userId == id) {
                EXPECT_EQ(row.name->text(), HeldNames::nameOf(id));
                ++named;
            }
    }
    EXPECT_GE(named, 10) << "the rows on the screen named as their answers came";
    auto* list = uitest::findSubview<ui::TableView>(picker->view());
    ASSERT_TRUE(list);
    uitest::scrollToEnd(list);
    uitest::settle();
    ASSERT_FALSE(names->waiting.isEmpty()) << "the rows come near, their names are asked";
    EXPECT_LT(names->waiting.size(), 200);
    while (!names->waiting.isEmpty())
        names->answerNext();
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(picker->view(), "农户20009999"));
    ASSERT_TRUE(uitest::tapRow(list, {0, 10000}));
    EXPECT_EQ(picker->chosen(), QStringList{"20009999"});
}

TEST_F(KitSettingsTest, ADiscussionListsMembersAddsRenamesAndQuits)
{
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
    conversation(1, "10000002", 3000);
    conversation(1, "10000003", 2000);
    conversation(2, "diz-1", 1000);
    auto root = std::make_shared<ui::ViewController>();
    auto nav = showNav(root);
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
    nav->pushViewController(settings, false);
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    成员（2）"));
    EXPECT_EQ(settings->nameField()->text(), "周末看地");
    EXPECT_GE(firstInkColumn(ui::renderImage(settings->nameField())), 15) << "the name starts at the list's inset";

    ASSERT_TRUE(uitest::tapButton("添加成员"));
    auto* picker = dynamic_cast<ChatViewsKitMemberPicker*>(uitest::topController(nav.get()));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->candidates(), (QStringList{"10000002", "10000003"}));
    EXPECT_EQ(picker->members(), (QStringList{"me", "10000002"}));
    picker->toggle("10000002");
    EXPECT_TRUE(picker->chosen().isEmpty()) << "a member is not picked again";
    picker->toggle("10000003");
    picker->confirm();
    uitest::settle();
    EXPECT_EQ(engine->logged("add"), QStringList{"add diz-1 10000003"});
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    成员（3）"));

    const std::tuple<QString, QString, int> names[] = {
        {"", "请输入讨论组名称", 0},
        {QString(41, QChar(0x4e2d)), "名称已保存", 1},  // the field holds the first 40
        // The name it holds already: nothing to tell every member.
        {QString(40, QChar(0x4e2d)), ChatViewsKitConversationSettings::kNameUnchangedText, 0},
        {QStringLiteral("周末看地"), "名称已保存", 1},
    };
    for (const auto& [name, hud, renames] : names) {
        engine->log.clear();
        settings->nameField()->setText(name);
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_EQ(ui::ProgressHUD::lastText(), hud);
        EXPECT_EQ(engine->logged("rename").size(), renames);
    }

    engine->failCode = 30001;
    ASSERT_TRUE(uitest::tapButton("退出讨论组"));
    ASSERT_TRUE(uitest::pressAlertButton("确定"));
    EXPECT_TRUE(ui::ProgressHUD::lastText().contains("30001"));
    EXPECT_EQ(uitest::topController(nav.get()), settings.get()) << "a refused quit stays";
    engine->failCode = 0;
    ASSERT_TRUE(uitest::tapButton("退出讨论组"));
    ASSERT_TRUE(uitest::pressAlertButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("remove"), QStringList{"remove 2/diz-1"});
    EXPECT_EQ(uitest::topController(nav.get()), root.get());
}

// The name field holds what saving accepts, counted alike (UTF-16 units, as the facade
// cuts a name): typed, committed by an input method or set by the screen, a name past
// kMaxNameLength keeps its first whole characters, says why the rest stayed out, and is
// saved as held.
TEST_F(KitSettingsTest, TheNameFieldHoldsWhatSavingAccepts)
{
    constexpr int most = ChatViewsKitConversationSettings::kMaxNameLength;
    static_assert(most == ZVDiscussionService::kMaxNameLength);
    const QString tooLong = QStringLiteral("名称不能超过%1个字").arg(most);
    const QString flag = QStringLiteral("🇨🇳");  // 4 units
    auto commit = [](ui::TextField* field, const QString& text) {
        field->becomeFirstResponder();
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(field->editor(), &e);
        uitest::settle();
    };
    const struct {
        const char* how;
        std::function<void(ui::TextField*)> enter;
        QString held;
        bool told;  // the cut notice shows
    } rows[] = {
        {"40 typed, the 41st key writes nothing",
         [](ui::TextField* f) { uitest::type(f, QString(most + 1, QChar(0x4e2d))); }, QString(most, QChar(0x4e2d)),
         true},
        {"64 committed at once", [&](ui::TextField* f) { commit(f, QString(64, QChar(0x7389))); },
         QString(most, QChar(0x7389)), true},
        {"a flag across the last unit stays out whole",
         [&](ui::TextField* f) { commit(f, QString(most - 2, QChar(0x7389)) + flag); },
         QString(most - 2, QChar(0x7389)), true},
        {"a flag ending at the last unit stays",
         [&](ui::TextField* f) { commit(f, QString(most - 4, QChar(0x7389)) + flag); },
         QString(most - 4, QChar(0x7389)) + flag, false},
    };
    engine->discussions["diz-1"] =
        std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, QStringList{"me", "10000002"}, 0, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        engine->log.clear();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
        nav->pushViewController(settings, false);
        uitest::settle();
        ui::TextField* field = settings->nameField();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->maximumLength(), most);
        uitest::clearText(field);
        ui::ProgressHUD::reset();
        row.enter(field);
        EXPECT_EQ(field->text(), row.held);
        EXPECT_EQ(ui::ProgressHUD::lastText() == tooLong, row.told) << ui::ProgressHUD::lastText().toStdString();
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "名称已保存");
        EXPECT_EQ(engine->logged("rename"), QStringList{"rename diz-1 " + row.held});
        field->resignFirstResponder();
    }
}

// A discussion of `count` people, the user among them, as the engine answers it.
void discussionOf(FakeChatEngine& engine, int count)
{
    QStringList members{"me"};
    members << numberedFriends(count - 1);
    engine.discussions["diz-1"] = std::make_shared<ZVDiscussion>("diz-1", "周末看地", "me", 2, members, 0, 0);
}

// Where a view shows in its window.
ui::Rect inWindow(ui::View* v) { return v->convertRect(v->bounds(), nullptr); }

// However many members a discussion has, its name field and buttons are reached by
// scrolling (a drag, or the wheel), the member rows built only near the screen, and
// "退出讨论组" quits once scrolled to.
TEST_F(KitSettingsTest, EveryControlOfADiscussionIsReachedByScrolling)
{
    for (const int count : {15, 500}) {
        SCOPED_TRACE(count);
        discussionOf(*engine, count);
        engine->log.clear();
        auto root = std::make_shared<ui::ViewController>();
        auto nav = showNav(root);
        auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
        nav->pushViewController(settings, false);
        uitest::settle();
        EXPECT_TRUE(uitest::findLabel(settings->view(), QStringLiteral("    成员（%1）").arg(count)));
        EXPECT_LT(uitest::findSubviews<ui::Label>(settings->view()).size(), 60) << "members built near the screen";
        auto* list = uitest::findSubview<ui::ScrollView>(settings->view());
        ASSERT_TRUE(list) << "the screen scrolls";
        const double before = list->contentOffset().y;
        const QPointF at(100, 300);
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        EXPECT_GT(list->contentOffset().y, before) << "the wheel moves it";
        uitest::scrollToEnd(list);
        uitest::settle();
        ui::TextField* field = settings->nameField();
        ASSERT_TRUE(field);
        const QList<ui::View*> controls{field, uitest::findButton(settings->view(), "保存名称"),
                                        uitest::findButton(settings->view(), "添加成员"),
                                        uitest::findButton(settings->view(), "退出讨论组")};
        for (ui::View* control : controls) {
            ASSERT_TRUE(control);
            EXPECT_LE(inWindow(control).maxY(), window()->height()) << uitest::textOf(control).toStdString();
            EXPECT_GE(inWindow(control).y, 64) << "below the bar";
        }
        EXPECT_LT(uitest::findSubviews<ui::Label>(settings->view()).size(), 60);
        ASSERT_TRUE(uitest::tapButton("退出讨论组"));
        ASSERT_TRUE(uitest::pressAlertButton("确定"));
        uitest::settle();
        EXPECT_EQ(engine->logged("quit"), QStringList{"quit diz-1"});
        EXPECT_EQ(uitest::topController(nav.get()), root.get());
    }
}

// The keyboard never covers the name being edited: a field low on the screen, or one
// scrolled to below hundreds of members, shows above the keyboard once tapped; the name
// typed is saved.
TEST_F(KitSettingsTest, TheKeyboardNeverCoversTheNameBeingEdited)
{
    for (const int count : {2, 8, 15, 500}) {
        SCOPED_TRACE(count);
        discussionOf(*engine, count);
        engine->log.clear();
        ui::Keyboard::reset();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
        nav->pushViewController(settings, false);
        uitest::settle();
        ui::TextField* field = settings->nameField();
        ASSERT_TRUE(field);
        if (inWindow(field).maxY() > window()->height()) {
            auto* list = uitest::findSubview<ui::ScrollView>(settings->view());
            ASSERT_TRUE(list) << "the field is reached by scrolling";
            uitest::scrollToEnd(list);
        }
        ASSERT_TRUE(uitest::tap(field));
        ASSERT_TRUE(field->isFirstResponder());
        ASSERT_TRUE(ui::Keyboard::isVisible());
        EXPECT_LE(inWindow(field).maxY(), ui::Keyboard::frame().y) << "the field shows above the keyboard";
        EXPECT_GE(inWindow(field).y, 64) << "and below the bar";
        if (count == 500)
            shoot(window(), "kit_discussion_name_above_keyboard");
        uitest::clearText(field);
        uitest::type(field, "看地");
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_EQ(engine->logged("rename"), QStringList{"rename diz-1 看地"});
        field->resignFirstResponder();
    }
}

// A discussion's settings open at their top, on the members, however many: the heading
// and the first members show, nothing holds the keys and no keyboard covers them. A tap
// on the name field gives it the keys, above the keyboard; the members above it are
// reached by scrolling up; saving the name says how it went.
TEST_F(KitSettingsTest, ADiscussionsSettingsOpenOnItsMembersAndTheNameTakesTheKeysWhenTapped)
{
    for (const int count : {2, 8, 15, 500}) {
        SCOPED_TRACE(count);
        discussionOf(*engine, count);
        engine->log.clear();
        engine->failCode = 0;
        ui::Keyboard::reset();
        auto nav = showNav(std::make_shared<ui::ViewController>());
        auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
        nav->pushViewController(settings, false);
        uitest::settle();
        ui::TextField* field = settings->nameField();
        ASSERT_TRUE(field);
        EXPECT_FALSE(field->isFirstResponder()) << "nothing is typed into a list";
        EXPECT_FALSE(ui::Keyboard::isVisible());
        auto* heading = uitest::findLabel(settings->view(), QStringLiteral("    成员（%1）").arg(count));
        ASSERT_TRUE(heading);
        EXPECT_GE(inWindow(heading).y, 64) << "the heading shows below the bar";
        EXPECT_LE(inWindow(heading).maxY(), window()->height());
        auto* list = uitest::findSubview<ui::ScrollView>(settings->view());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->contentOffset().y, list->minimumContentOffset().y) << "the list opens at its top";
        const QList<ui::Label*> opened = settings->memberLabels();
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(opened.first()->text(), "me") << "the first member shows";
        EXPECT_LE(inWindow(opened.first()).maxY(), window()->height());

        if (inWindow(field).maxY() > window()->height())
            uitest::scrollToEnd(list);
        ASSERT_TRUE(uitest::tap(field));
        ASSERT_TRUE(field->isFirstResponder()) << "a tap gives the field the keys";
        ASSERT_TRUE(ui::Keyboard::isVisible());
        EXPECT_EQ(field->text(), "周末看地") << "the name it holds shows";
        EXPECT_LE(inWindow(field).maxY(), ui::Keyboard::frame().y) << "the field shows above the keyboard";
        EXPECT_GE(inWindow(field).y, 64) << "and below the bar";
        QWidget* keys = QApplication::focusWidget();
        ASSERT_TRUE(keys) << "a key typed now goes nowhere";
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(keys, &press);
        EXPECT_EQ(field->text(), "周末看地a");

        list->setContentOffset(list->minimumContentOffset(), false);
        uitest::settle();
        const QList<ui::Label*> rows = settings->memberLabels();
        ASSERT_FALSE(rows.isEmpty()) << "the members stay within reach";
        EXPECT_EQ(rows.first()->text(), settings->discussion()->memberIdList.first());
        EXPECT_TRUE(field->isFirstResponder());
        // A key typed then brings the field back above the keyboard.
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &back);
        uitest::settle();
        EXPECT_EQ(field->text(), "周末看地");
        EXPECT_LE(inWindow(field).maxY(), ui::Keyboard::frame().y) << "typing shows the field";
        EXPECT_GE(inWindow(field).y, 64);
        uitest::type(field, "a");
        uitest::settle();

        engine->failCode = 30001;
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_TRUE(ui::ProgressHUD::lastText().contains("30001")) << "a refused name says so";
        EXPECT_EQ(field->text(), "周末看地a") << "and keeps what was typed";
        engine->failCode = 0;
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_EQ(ui::ProgressHUD::lastText(), "名称已保存");
        EXPECT_EQ(engine->logged("rename"), (QStringList{"rename diz-1 周末看地a", "rename diz-1 周末看地a"}));
        field->resignFirstResponder();
    }
}

// The keyboard's coming lifts the buttons under the name (the list keeps the field and
// 保存名称 above it): a tap that went down on 保存名称 is 保存名称's, even when the list
// moved under the finger before it lifted. 退出讨论组, which the next tap at that place
// meets, asks before leaving: 取消 stays, 确定 leaves.
TEST_F(KitSettingsTest, ATapIsWhatItWentDownOnAndLeavingADiscussionAsksFirst)
{
    discussionOf(*engine, 300);
    engine->log.clear();
    ui::Keyboard::reset();
    auto root = std::make_shared<ui::ViewController>();
    auto nav = showNav(root);
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
    nav->pushViewController(settings, false);
    uitest::settle();
    auto* list = uitest::findSubview<ui::ScrollView>(settings->view());
    ASSERT_TRUE(list);
    uitest::scrollToEnd(list);
    uitest::settle();
    ui::TextField* field = settings->nameField();
    ui::Button* save = uitest::findButton(settings->view(), "保存名称");
    ui::Button* quit = uitest::findButton(settings->view(), "退出讨论组");
    ASSERT_TRUE(field && save && quit);
    QWindow* handle = window()->windowHandle();
    // Under the finger at `p` of the window now.
    auto under = [&](const QPoint& p) {
        for (QWidget* w = window()->childAt(p); w; w = w->parentWidget())
            if (w == save || w == quit)
                return static_cast<ui::View*>(static_cast<ui::Button*>(w));
        return static_cast<ui::View*>(nullptr);
    };
    {
        uitest::HandAnimationClock clock;
        ui::Animation::setInstant(false);
        ASSERT_TRUE(uitest::tap(field));
        ASSERT_TRUE(field->isFirstResponder());
        field->setText(QStringLiteral("周末看苗"));  // a new name: saving the same one posts nothing
        const QPoint at = save->mapTo(window(), save->rect().center());
        const double before = inWindow(save).y;
        ASSERT_EQ(under(at), save);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
        clock.advanceBy(1000);  // the list lifts the buttons as the keyboard fits
        uitest::settle();
        ui::Animation::setInstant(true);
        SCOPED_TRACE(before - inWindow(save).y);
        ASSERT_GT(before - inWindow(save).y, save->height()) << "保存名称 moved from under the finger";
        ASSERT_EQ(under(at), quit) << "退出讨论组 is there now";
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
        uitest::settle();
        EXPECT_EQ(engine->logged("rename"), QStringList{"rename diz-1 周末看苗"}) << "the tap was 保存名称's";
        EXPECT_TRUE(ui::AlertBase::visibleAlerts().isEmpty());
        // The next tap at that place meets 退出讨论组: it asks.
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
        uitest::settle();
    }
    const struct {
        const char* answer;
        bool leaves;
    } answers[] = {{"取消", false}, {"确定", true}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        auto* asked = ui::AlertBase::topAlert();
        ASSERT_TRUE(asked) << "leaving asks first";
        EXPECT_EQ(asked->buttonTitles(), (QStringList{"取消", "确定"}));
        EXPECT_TRUE(engine->logged("quit").isEmpty()) << "nothing is left before the answer";
        ASSERT_TRUE(uitest::pressAlertButton(a.answer));
        uitest::settle();
        EXPECT_EQ(engine->logged("quit").size(), a.leaves ? 1 : 0);
        EXPECT_EQ(engine->logged("remove").size(), a.leaves ? 1 : 0);
        EXPECT_EQ(uitest::topController(nav.get()), a.leaves ? root.get() : settings.get());
        if (!a.leaves) {
            ASSERT_TRUE(uitest::tapButton("退出讨论组"));
        }
    }
}

// A member's name that comes late shows in the member's row; only the rows near the
// screen ask for theirs.
TEST_F(KitSettingsTest, AMembersLateNameShowsInTheirRow)
{
    auto names = std::make_shared<HeldNames>();
    kit->setUserInfoDataSource(names);
    discussionOf(*engine, 500);
    auto nav = showNav(std::make_shared<ui::ViewController>());
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
    nav->pushViewController(settings, false);
    uitest::settle();
    ASSERT_FALSE(settings->memberLabels().isEmpty());
    EXPECT_LT(names->waiting.size(), 60) << "names asked for the rows near the screen only";
    while (!names->waiting.isEmpty())
        names->answerNext();
    uitest::settle();
    for (ui::Label* name : settings->memberLabels())
        EXPECT_TRUE(name->text().startsWith(QStringLiteral("农户"))) << name->text().toStdString();
}

// A private chat's settings opened while the kit had forgotten the peer say whom the chat
// is with by the id; the name, once the app answers, takes its place, and so does a name
// he changed.
TEST_F(KitSettingsTest, APrivateChatsHeaderTakesThePeersLateName)
{
    auto names = std::make_shared<HeldNames>();
    kit->setUserInfoDataSource(names);
    auto nav = showNav(std::make_shared<ui::ViewController>());
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 1, "10000002");
    nav->pushViewController(settings, false);
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), QStringLiteral("    与 10000002 的聊天")))
        << "nothing names the peer yet: " << uitest::labelTexts(settings->view()).join('|').toStdString();
    ASSERT_TRUE(names->answer("10000002"));
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), QStringLiteral("    与 农户10000002 的聊天")))
        << uitest::labelTexts(settings->view()).join('|').toStdString();
    kit->refreshUserInfoCache(std::make_shared<ZVUserInfo>("10000002", QStringLiteral("李师傅"), QString()),
                              "10000002");
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), QStringLiteral("    与 李师傅 的聊天")))
        << uitest::labelTexts(settings->view()).join('|').toStdString();
}

// A late name redraws the one row it names, in the member picker and among a
// discussion's members alike: a long list hears its names one answer at a time, and a
// redraw of every row built for each would add up.
TEST_F(KitSettingsTest, ALateNameRedrawsOnlyTheRowItNames)
{
    conversation(1, "10000002", 3000);
    discussionOf(*engine, 60);
    const QStringList friends = numberedFriends(60);
    kit->setFriendsProvider([&friends] { return friends; });
    ChatViewsKitConversationSettings* settings = nullptr;
    ChatViewsKitMemberPicker* picker = nullptr;
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<QList<ui::Label*>()> names;  // the rows built, top to bottom
        int row;                                   // a row built, and whom it names
        QString named;
    } ways[] = {
        {"the member picker",
         [&] {
             picker = openPicker({1, "10000002", "发起讨论组", "create", {}, {}});
         },
         [&] {
             QList<ui::Label*> out;
             for (const auto& row : picker->rows())
                 out << row.name;
             return out;
         },
         2, friends[1]},
        {"a discussion's members",
         [&] {
             pickerStack = showNav(std::make_shared<ui::ViewController>());
             auto screen = std::make_shared<ChatViewsKitConversationSettings>(kit, 2, "diz-1");
             pickerStack->pushViewController(screen, false);
             settings = screen.get();
             // The name field took the keys and showed itself: the members are above.
             uitest::settle();
             auto* list = uitest::findSubview<ui::ScrollView>(screen->view());
             list->setContentOffset(list->minimumContentOffset(), false);
         },
         [&] { return settings->memberLabels(); }, 3, friends[2]},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto names = std::make_shared<HeldNames>();
        kit->setUserInfoDataSource(names);
        way.open();
        uitest::settle();
        const QList<ui::Label*> built = way.names();
        ASSERT_GE(built.size(), 10);
        for (ui::Label* label : built)
            label->setText(QStringLiteral("—"));
        ASSERT_TRUE(names->answer(way.named));
        uitest::settle();
        QStringList redrawn;
        for (ui::Label* label : way.names())
            if (label->text() != QStringLiteral("—"))
                redrawn << label->text();
        EXPECT_EQ(redrawn, QStringList{HeldNames::nameOf(way.named)}) << "the named row, and no other";
        EXPECT_EQ(way.names().at(way.row)->text(), HeldNames::nameOf(way.named));
    }
}

TEST_F(KitSettingsTest, AGroupShowsItsNameAndQuits)
{
    auto c = conversation(3, "group-1", 1000);
    c->conversationTitle = QStringLiteral("玉米种植交流群");
    auto root = std::make_shared<ui::ViewController>();
    auto nav = showNav(root);
    auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 3, "group-1");
    nav->pushViewController(settings, false);
    uitest::settle();
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    群组名称：玉米种植交流群"));
    ASSERT_TRUE(uitest::tapButton("退出群组"));
    ASSERT_TRUE(uitest::pressAlertButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("quitgroup"), QStringList{"quitgroup group-1"});
    EXPECT_EQ(engine->logged("remove"), QStringList{"remove 3/group-1"});
    EXPECT_EQ(uitest::topController(nav.get()), root.get());
}

// A new discussion waits for its people's names (kNameWaitMs at most), the busy word
// letting back be tapped: once the person went back, signed out or another user signed
// in, nothing is made, whether the name comes later or never; staying, it is made as the
// name comes. Whatever ends the wait takes the busy word away.
TEST_F(KitSettingsTest, ANewDiscussionIsMadeOnlyForAPersonStillThere)
{
    enum Act { Stay, Back, SignOut, SignInAsAnother };
    const struct {
        const char* what;
        Act act;
        bool named;  // the peer's name comes at 1 s
        bool made;
    } rows[] = {
        {"staying, made as the name comes", Stay, true, true},
        {"back at 0.5 s, the name at 1 s", Back, true, false},
        {"back at 0.5 s, the name never", Back, false, false},
        {"signed out at 0.5 s, the name at 1 s", SignOut, true, false},
        {"signed out at 0.5 s, the name never", SignOut, false, false},
        {"another user signed in at 0.5 s, the name at 1 s", SignInAsAnother, true, false},
    };
    int peer = 10000200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pf::ScopedFakeClock clock;
        kit->connectWithToken("t", {}, {}, {});
        engine->connectSuccess("me");
        uitest::settle();
        auto names = std::make_shared<HeldNames>();
        kit->setUserInfoDataSource(names);
        const QString id = QString::number(++peer);  // a person the kit has not named
        conversation(1, id, 3000);
        engine->log.clear();
        ui::ProgressHUD::reset();
        auto root = std::make_shared<ui::ViewController>();
        auto nav = showNav(root);
        auto settings = std::make_shared<ChatViewsKitConversationSettings>(kit, 1, id);
        nav->pushViewController(settings, false);
        uitest::settle();
        names->answer("me");
        ASSERT_TRUE(uitest::tapButton("发起讨论组"));
        uitest::settle();
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        ASSERT_EQ(ui::ProgressHUD::text(), "正在创建讨论组");
        EXPECT_FALSE(ui::ProgressHUD::isMasked()) << "back can be tapped";
        ASSERT_TRUE(engine->logged("create").isEmpty()) << "waiting for the peer's name";

        clock->advance(500);
        uitest::settle();
        if (row.act == Back)
            nav->popViewControllerAnimated(true);
        if (row.act == SignOut)
            kit->logout();
        if (row.act == SignInAsAnother) {
            kit->connectWithToken("t", {}, {}, {});
            engine->connectSuccess("10000999");
        }
        uitest::settle();
        if (row.act != Stay) {
            EXPECT_NE(ui::ProgressHUD::text(), ChatViewsKitConversationSettings::kCreatingText)
                << "the wait ended, its word went";
        }
        clock->advance(500);
        if (row.named)
            names->answer(id);
        uitest::settle();
        clock->advance(ChatViewsKitConversationSettings::kNameWaitMs);
        uitest::settle();
        const QStringList made{"create " + HeldNames::nameOf("me") + "、" + HeldNames::nameOf(id) + " " + id};
        EXPECT_EQ(engine->logged("create"), row.made ? made : QStringList());
        clock->advance(1000);  // 5 s after the tap
        uitest::settle();
        EXPECT_NE(ui::ProgressHUD::kind(), ui::HUDKind::Busy) << ui::ProgressHUD::text().toStdString();
        if (row.act == Back) {
            EXPECT_EQ(uitest::topController(nav.get()), root.get()) << "nothing opened";
            EXPECT_NE(ui::ProgressHUD::kind(), ui::HUDKind::Busy) << "the busy word went with the screen";
        }
        if (row.act == Stay) {
            auto* opened = dynamic_cast<ChatViewsKitConversationScreen*>(uitest::topController(nav.get()));
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->targetId(), "diz-1");
        }
        show(std::make_shared<ui::ViewController>());
    }
}

// A discussion holds at most kMostMembers as the server counts what it makes: its
// creator, a new one's peer and those picked; a discussion's members with the user
// among them. The picker lets the last place be taken, stops past it and says why, and
// what it hands over makes a discussion of exactly the most; a discussion with no room
// left says so where 添加成员 is tapped and offers no picker.
TEST_F(KitSettingsTest, ThePickerStopsAtTheMostADiscussionHolds)
{
    constexpr int most = ChatViewsKitMemberPicker::kMostMembers;
    static_assert(most == ZVDiscussionService::kMaxMembers);
    const QStringList friends = numberedFriends(400);
    kit->setFriendsProvider([&friends] { return friends; });
    conversation(1, "10000002", 3000);
    const PickerEntrance create{1, "10000002", "发起讨论组", "create", {}, {}};
    const PickerEntrance add{2, "diz-1", "添加成员", "add", {}, {}};
    const struct {
        const char* what;
        PickerEntrance way;
        int in;    // in the discussion as the server counts it (the creator too)
        int room;  // picks it takes; 0: no picker offered
    } cases[] = {
        {"a new discussion: the user, the peer and 298 picks", create, 2, most - 2},
        {"添加成员 at 290", add, 290, 10},
        {"添加成员 at 299", add, 299, 1},
        {"添加成员 at 300", add, 300, 0},
        {"添加成员 at 301 (made when more were let in)", add, 301, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        discussionOf(*engine, c.in);
        ui::ProgressHUD::reset();
        auto* picker = openPicker(c.way);
        if (c.room == 0) {
            EXPECT_FALSE(picker) << "no picker where nobody can be picked";
            EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitMemberPicker::kFullAlreadyText) << "it says it is full";
            EXPECT_TRUE(ChatViewsKitMemberPicker::kFullAlreadyText.contains(QString::number(most)));
            EXPECT_TRUE(dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(pickerStack.get())));
            EXPECT_TRUE(engine->logged(c.way.action).isEmpty());
            continue;
        }
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->members().size(), c.in) << "the picker counts those in as the server does";
        QStringList free;
        for (const QString& id : picker->candidates())
            if (!picker->members().contains(id))
                free << id;
        ASSERT_GT(free.size(), c.room);
        for (int i = 0; i < c.room - 1; ++i)
            picker->toggle(free[i]);
        auto tapCandidate = [&](const QString& id) {
            return uitest::tapRow(picker->tableView(), {0, int(picker->candidates().indexOf(id))});
        };
        ASSERT_TRUE(tapCandidate(free[c.room - 1]));
        EXPECT_EQ(picker->chosen().size(), c.room) << "the last place is taken";
        EXPECT_NE(ui::ProgressHUD::lastText(), ChatViewsKitMemberPicker::kFullText);
        ASSERT_TRUE(tapCandidate(free[c.room]));
        EXPECT_EQ(picker->chosen().size(), c.room) << "one past it is not";
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitMemberPicker::kFullText) << "and the picker says why";
        EXPECT_TRUE(ChatViewsKitMemberPicker::kFullText.contains(QString::number(most)));
        for (const auto& row : picker->rows()) {
            if (row.userId == free[c.room]) {
                EXPECT_FALSE(uitest::isShown(row.check));
            }
        }
        ASSERT_TRUE(uitest::tapButton("确定"));
        uitest::settle();
        const QStringList logged = engine->logged(c.way.action);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged.first().split(' ').last().split(',').size(), c.way.type == 1 ? most - 1 : c.room)
            << "a new one is asked for with the peer and the picks, the server adding its creator";
        EXPECT_NE(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        ASSERT_TRUE(engine->discussions.count("diz-1"));
        EXPECT_EQ(engine->discussions["diz-1"]->memberIdList.size(), most) << "the discussion made holds the most";
    }
}

// A discussion's limit is counted from the members it holds now, however what the screen
// last read came to be: 添加成员 tapped while the members are still being read waits for
// them (and says so); a discussion others grew since the screen read it is read afresh;
// members added and not yet in a reading count (their add unanswered, or answered and
// its reading not); a new discussion counts its creator while the engine cannot name
// them yet. At 290 the picker takes 10, at 299 one, at 300 none is offered; what is
// made holds exactly the most.
TEST_F(KitSettingsTest, ThePickerCountsTheMembersADiscussionHoldsNow)
{
    constexpr int most = ChatViewsKitMemberPicker::kMostMembers;
    const QStringList friends = numberedFriends(400);
    kit->setFriendsProvider([&friends] { return friends; });
    conversation(1, "10000002", 3000);
    enum class Way { StillReading, GrownSinceRead, FirstAddUnanswered, FirstAddUnread, NewWithUserUnnamed };
    const struct {
        Way way;
        const char* what;
    } ways[] = {
        {Way::StillReading, "添加成员 while the members are read"},
        {Way::GrownSinceRead, "others added 10 since the screen read it"},
        {Way::FirstAddUnanswered, "a second 添加成员 before the first add answered"},
        {Way::FirstAddUnread, "a second 添加成员 before the reading after the first add"},
        {Way::NewWithUserUnnamed, "a new discussion while the engine cannot name the user"},
    };
    // Picks `count` of the candidates not in yet; true when each was taken.
    auto pick = [](ChatViewsKitMemberPicker* p, int count) {
        for (const QString& id : p->candidates()) {
            if (count == 0)
                break;
            if (p->members().contains(id) || p->chosen().contains(id))
                continue;
            const auto before = p->chosen().size();
            p->toggle(id);
            if (p->chosen().size() == before)
                return false;
            --count;
        }
        return count == 0;
    };
    for (const auto& w : ways)
        for (const int at : {290, 299, 300}) {
            SCOPED_TRACE(w.what);
            SCOPED_TRACE(at);
            engine->holdDiscussions = false;
            engine->heldDiscussions.clear();
            engine->me = "me";
            engine->discussions.clear();
            ui::ProgressHUD::reset();
            const bool create = w.way == Way::NewWithUserUnnamed;
            ChatViewsKitMemberPicker* shown = nullptr;
            switch (w.way) {
            case Way::StillReading:
                discussionOf(*engine, at);
                engine->holdDiscussions = true;
                openSettings(2, "diz-1");
                ASSERT_TRUE(uitest::findLabel(uitest::topController(pickerStack.get())->view(), "    成员（读取中…）"));
                shown = tapForPicker("添加成员");
                EXPECT_FALSE(shown) << "no picker before the members are known";
                EXPECT_EQ(ui::ProgressHUD::text(), ChatViewsKitConversationSettings::kReadingMembersText)
                    << "it says it reads them";
                while (engine->answerHeld("get"))
                    uitest::settle();
                shown = picker();
                break;
            case Way::GrownSinceRead:
                discussionOf(*engine, at - 10);
                openSettings(2, "diz-1");
                discussionOf(*engine, at);
                shown = tapForPicker("添加成员");
                break;
            case Way::FirstAddUnanswered:
            case Way::FirstAddUnread:
                discussionOf(*engine, at - 10);
                openSettings(2, "diz-1");
                engine->holdDiscussions = true;
                shown = tapForPicker("添加成员");
                engine->answerHeld("get");
                uitest::settle();
                shown = picker();
                ASSERT_TRUE(shown);
                ASSERT_TRUE(pick(shown, 10));
                ASSERT_TRUE(uitest::tapButton("确定"));
                uitest::settle();
                if (w.way == Way::FirstAddUnread) {
                    ASSERT_TRUE(engine->answerHeld("add"));
                    uitest::settle();
                }
                shown = tapForPicker("添加成员");
                // The readings answered in turn, the server holding what it holds then.
                while (engine->answerHeld("get"))
                    uitest::settle();
                shown = picker();
                break;
            case Way::NewWithUserUnnamed:
                engine->me.clear();
                openSettings(1, "10000002");
                shown = tapForPicker("发起讨论组");
                ASSERT_TRUE(shown);
                EXPECT_EQ(shown->taken(), 2) << "the user and the peer";
                ASSERT_TRUE(pick(shown, at - 2));
                break;
            }
            if (!create && at >= most) {
                EXPECT_FALSE(shown) << "no picker where nobody can be picked";
                EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitMemberPicker::kFullAlreadyText);
            } else {
                ASSERT_TRUE(shown);
                if (!create) {
                    EXPECT_EQ(shown->taken(), at) << "the picker counts those in now";
                }
                EXPECT_TRUE(pick(shown, most - at)) << "the places left are taken";
                EXPECT_FALSE(pick(shown, 1)) << "one past them is not";
                EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitMemberPicker::kFullText);
                ASSERT_TRUE(uitest::tapButton("确定"));
                uitest::settle();
            }
            engine->holdDiscussions = false;
            while (engine->answerHeld("add") || engine->answerHeld("get"))
                uitest::settle();
            ASSERT_TRUE(engine->discussions.count("diz-1"));
            EXPECT_EQ(engine->discussions["diz-1"]->memberIdList.size(), create || at < most ? most : at)
                << "the discussion holds no more than the most";
        }
    engine->me = "me";
}

// 添加成员 tapped while the members are read, then back: the answer opens no picker over
// the screen the person went back to, and no busy word stays.
TEST_F(KitSettingsTest, NoPickerOpensForAPersonWhoWentBackWhileTheMembersWereRead)
{
    const QStringList friends = numberedFriends(20);
    kit->setFriendsProvider([&friends] { return friends; });
    discussionOf(*engine, 5);
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "the screen released" : "the screen kept");
        engine->holdDiscussions = true;
        openSettings(2, "diz-1");
        auto settings = uitest::topController(pickerStack.get())->shared_from_this();
        EXPECT_FALSE(tapForPicker("添加成员"));
        EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
        pickerStack->popViewControllerAnimated(false);
        uitest::settle();
        if (released)
            settings.reset();
        while (engine->answerHeld("get"))
            uitest::settle();
        EXPECT_EQ(pickerStack->viewControllers().size(), 1u) << "no picker";
        EXPECT_NE(ui::ProgressHUD::kind(), ui::HUDKind::Busy) << "no busy word left";
        engine->holdDiscussions = false;
    }
}

// What the engine refuses for the request itself stays refused: that refusal does not
// ask for another try; other failures do.
TEST_F(KitSettingsTest, ARefusalNoRetryChangesDoesNotAskForAnotherTry)
{
    conversation(1, "10000002", 3000);
    conversation(1, "10000003", 2000);
    discussionOf(*engine, 2);
    const struct {
        int code;
        QString said;
    } rows[] = {
        {30001, "操作失败（30001），请稍后再试"},
        {33003, "操作失败（33003）"},
    };
    const PickerEntrance ways[] = {
        {1, "10000002", "发起讨论组", "create", {}, {}},
        {2, "diz-1", "添加成员", "add", {}, {}},
    };
    for (const auto& way : ways)
        for (const auto& row : rows) {
            SCOPED_TRACE(way.button);
            SCOPED_TRACE(row.code);
            engine->failCode = 0;
            auto* picker = openPicker(way);
            ASSERT_TRUE(picker);
            picker->toggle("10000003");
            engine->failCode = row.code;
            ASSERT_TRUE(uitest::tapButton("确定"));
            uitest::settle();
            EXPECT_EQ(ui::ProgressHUD::lastText(), row.said);
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        }
    engine->failCode = 0;
}

// The reading 添加成员 waits for ends as the person left it: over another screen pushed
// on the settings no picker opens, and a reading that failed says so.
TEST_F(KitSettingsTest, TheReadingBeforeThePickerActsOnlyForTheSettingsOnTopAndSaysWhenItFails)
{
    const QStringList friends = numberedFriends(20);
    kit->setFriendsProvider([&friends] { return friends; });
    const struct {
        const char* name;
        bool covered;  // another screen pushed over the settings meanwhile
        bool fails;
        QString said;
    } rows[] = {
        {"another screen over the settings", true, false, {}},
        {"the reading fails", false, true, ChatViewsKitConversationSettings::kMembersFailedText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ProgressHUD::reset();
        discussionOf(*engine, 5);
        engine->holdDiscussions = true;
        openSettings(2, "diz-1");
        while (engine->answerHeld("get"))
            uitest::settle();
        EXPECT_FALSE(tapForPicker("添加成员"));
        EXPECT_EQ(ui::ProgressHUD::text(), ChatViewsKitConversationSettings::kReadingMembersText);
        auto over = std::make_shared<ui::ViewController>();
        if (row.covered) {
            pickerStack->pushViewController(over, false);
            uitest::settle();
        }
        ui::ViewController* top = uitest::topController(pickerStack.get());
        if (row.fails)
            engine->discussions.erase("diz-1");
        while (engine->answerHeld("get"))
            uitest::settle();
        engine->holdDiscussions = false;
        EXPECT_FALSE(picker()) << "a picker opened";
        EXPECT_EQ(uitest::topController(pickerStack.get()), top) << "the screen on top changed";
        EXPECT_NE(ui::ProgressHUD::kind(), ui::HUDKind::Busy) << "no busy word left";
        if (!row.said.isEmpty()) {
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), row.said);
        }
        pickerStack.reset();
        uitest::settle();
    }
}

// A discussion's name saved as it is posts nothing to its members; an add on a slow link
// says it is under way until it is answered.
TEST_F(KitSettingsTest, AnUnchangedNameSavesNothingAndAnAddSaysItIsUnderWay)
{
    const QStringList friends = numberedFriends(5);
    kit->setFriendsProvider([&friends] { return friends; });
    discussionOf(*engine, 3);
    openSettings(2, "diz-1");
    auto* settings = dynamic_cast<ChatViewsKitConversationSettings*>(uitest::topController(pickerStack.get()));
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->nameField()->text(), "周末看地");
    for (const QString& typed : {QStringLiteral("周末看地"), QStringLiteral(" 周末看地 ")}) {
        settings->nameField()->setText(typed);
        ASSERT_TRUE(uitest::tapButton("保存名称"));
        EXPECT_TRUE(engine->logged("rename").isEmpty()) << "an unchanged name was posted";
        EXPECT_EQ(ui::ProgressHUD::lastText(), ChatViewsKitConversationSettings::kNameUnchangedText);
    }
    settings->nameField()->setText("周末看苗");
    ASSERT_TRUE(uitest::tapButton("保存名称"));
    ASSERT_TRUE(uitest::tapButton("保存名称"));
    EXPECT_EQ(engine->logged("rename"), QStringList{"rename diz-1 周末看苗"}) << "saved once";

    engine->holdDiscussions = true;
    ui::ProgressHUD::reset();
    auto* shown = tapForPicker("添加成员");
    while (!shown && engine->answerHeld("get")) {
        uitest::settle();
        shown = picker();
    }
    ASSERT_TRUE(shown);
    shown->toggle(friends.last());
    ASSERT_TRUE(uitest::tapButton("确定"));
    uitest::settle();
    EXPECT_EQ(engine->logged("add").size(), 1);
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy) << "nothing says the add is under way";
    EXPECT_EQ(ui::ProgressHUD::text(), ChatViewsKitConversationSettings::kAddingMembersText);
    ASSERT_TRUE(engine->answerHeld("add"));
    while (engine->answerHeld("get"))
        uitest::settle();
    engine->holdDiscussions = false;
    uitest::settle();
    EXPECT_EQ(ui::ProgressHUD::lastText(), "已添加");
    EXPECT_TRUE(uitest::findLabel(settings->view(), "    成员（4）"));
}

}  // namespace
