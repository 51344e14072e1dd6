// A press on the chat tab's lists acts for the conversation or friend it went down on, and
// for no other, whatever arrives or reloads under it: a message moving the conversations, a
// friend list reloaded with friends added or gone.

#include "features/chat/HaoYouTableController.h"
#include "features/chat/VLConversationViewController.h"
#include "messaging/client/records/ZVRecords.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Alert.h"
#include "tests/features/chat/ChatFixture.h"

#include <QJsonArray>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>

#include <functional>
#include <iostream>

namespace chattest {
namespace {

enum class PressWith { Mouse, Finger };

const char* pressWithName(PressWith by) { return by == PressWith::Mouse ? "mouse" : "finger"; }

class PressedRowTest : public ChatTest {
protected:
    // Phase 0 presses, 2 lets go.
    void pressAt(PressWith by, int phase, QPoint p)
    {
        static QPointingDevice* const screen = QTest::createTouchDevice();
        QWindow* w = window()->windowHandle();
        if (by == PressWith::Mouse) {
            if (phase == 0)
                QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
            else
                QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
        } else if (phase == 0) {
            QTest::touchEvent(w, screen).press(0, p, w);
        } else {
            QTest::touchEvent(w, screen).release(0, p, w);
        }
    }
    // The chat open on top of the chat tab, else empty.
    QString openedChat()
    {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[3]);
        auto screen = nav ? std::dynamic_pointer_cast<VLConversationViewController>(nav->topViewController()) : nullptr;
        return screen ? screen->targetId() : QString();
    }
    // The chat tab as it was: no chat over it, no question showing.
    void backToTheList()
    {
        while (auto* alert = ui::AlertBase::topAlert())
            if (!alert->pressButton(QStringLiteral("取消")))
                break;
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[3]))
            nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
};

std::shared_ptr<ChatListViewController> conversationsOf(LiaoTianViewController& chat)
{
    return chat.conversationPage()->chatList();
}

// Five conversations, the fourth pressed (a tap opens it, a long press asks to pin or delete
// it) while a message comes: the list reorders only once the finger lifts, so what opens is
// the conversation pressed, every time. A press below the last row opens nothing though a new
// conversation comes under it. Then the list shows the message.
TEST_F(PressedRowTest, AConversationPressedWhileAMessageArrivesIsTheOneThatOpens)
{
    pf::ScopedFakeClock clock;
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = conversationsOf(*chat);
    ui::TableView* table = list->conversationListTableView();
    const auto target = [](int i) { return QString::number(10000020 + i); };
    const struct {
        const char* what;
        QString from;  // whose message comes
        bool belowTheRows;
        QString topAfter;
    } arrivals[] = {
        {"from the conversation at the top", target(0), false, target(0)},
        {"from a conversation below the pressed one", target(4), false, target(4)},
        {"from someone new", "10000099", false, "10000099"},
        {"in the conversation pressed", target(3), false, target(3)},
        {"from someone new, pressed below the last row", "10000099", true, "10000099"},
    };
    for (PressWith by : {PressWith::Mouse, PressWith::Finger}) {
        for (bool longPress : {false, true}) {
            for (const auto& a : arrivals) {
                SCOPED_TRACE(QStringLiteral("%1, %2, a message %3")
                                 .arg(pressWithName(by), longPress ? "long press" : "tap", a.what)
                                 .toStdString());
                backToTheList();
                engine->list.clear();
                for (int i = 0; i < 5; ++i)
                    conversation(1, target(i), 6000 - 1000 * i);
                list->refreshConversationTableViewIfNeeded();
                table->setContentOffset(table->minimumContentOffset());
                uitest::settle();
                const ui::Rect row = table->rectForRowAtIndexPath(ui::IndexPath(0, a.belowTheRows ? 4 : 3));
                const ui::Point inTable{200, a.belowTheRows ? row.maxY() + row.height / 2 : row.midY()};
                const ui::Point inWindow = table->convertPoint(inTable, nullptr);
                const QPoint at(int(inWindow.x), int(inWindow.y));
                ASSERT_TRUE(table->isAncestorOf(window()->childAt(at))) << "the press lands on the list";
                pressAt(by, 0, at);
                // The message: its conversation goes to the top.
                bool known = false;
                for (const auto& c : engine->list)
                    if (c->targetId == a.from) {
                        c->sentTime = 9000;
                        known = true;
                    }
                if (!known)
                    conversation(1, a.from, 9000);
                kit->onReceived(std::make_shared<ZVMessage>(1, a.from, ZVMessage::Receive, 7,
                                                            ZVTextMessage::messageWithContent("新消息")),
                                0, {});
                uitest::settle();
                if (longPress) {
                    clock->advance(600);
                    uitest::settle();
                }
                pressAt(by, 2, at);
                uitest::settle();
                auto* alert = dynamic_cast<VLAlertView*>(ui::AlertBase::topAlert());
                if (a.belowTheRows) {
                    EXPECT_EQ(openedChat(), QString());
                    EXPECT_FALSE(alert);
                } else if (longPress) {
                    EXPECT_EQ(openedChat(), QString()) << "the long press's release opened a chat";
                    ASSERT_TRUE(alert);
                    EXPECT_EQ(alert->targetId, target(3));
                } else {
                    EXPECT_EQ(openedChat(), target(3));
                    EXPECT_FALSE(alert);
                }
                // The list took the message once the finger lifted.
                EXPECT_TRUE(uitest::waitFor([&] {
                    const auto& rows = list->conversationListDataSource();
                    return !rows.isEmpty() && rows.first()->targetId == a.topAfter;
                }));
            }
        }
    }
}

// How often a press on a busy conversation list is lost: presses on rows while messages come
// from every side, each message during a press. None opens another chat; none is lost.
TEST_F(PressedRowTest, PressesOnABusyConversationListAreNotLost)
{
    pf::ScopedFakeClock clock;
    auto chat = showChatTab();
    engine->connectSuccess("10000001");
    uitest::settle();
    auto list = conversationsOf(*chat);
    ui::TableView* table = list->conversationListTableView();
    engine->list.clear();
    for (int i = 0; i < 8; ++i)
        conversation(1, QString::number(10000030 + i), 8000 - 1000 * i);
    list->refreshConversationTableViewIfNeeded();
    uitest::settle();
    int opened = 0, wrong = 0, lost = 0;
    qint64 time = 10000;
    constexpr int kPresses = 60;
    for (int i = 0; i < kPresses; ++i) {
        backToTheList();
        const int pressedRow = (i * 5) % 6;  // the rows above the tab bar
        const QString pressed = list->conversationListDataSource()[pressedRow]->targetId;
        const ui::Point p =
            table->convertPoint(table->rectForRowAtIndexPath(ui::IndexPath(0, pressedRow)).center(), nullptr);
        const QPoint at(int(p.x), int(p.y));
        ASSERT_TRUE(table->isAncestorOf(window()->childAt(at))) << "the press lands on the list";
        pressAt(i % 2 ? PressWith::Finger : PressWith::Mouse, 0, at);
        const QString from = QString::number(10000030 + (i * 3) % 8);
        for (const auto& c : engine->list)
            if (c->targetId == from)
                c->sentTime = ++time;
        kit->onReceived(
            std::make_shared<ZVMessage>(1, from, ZVMessage::Receive, 7, ZVTextMessage::messageWithContent("忙")), 0,
            {});
        uitest::settle();
        pressAt(i % 2 ? PressWith::Finger : PressWith::Mouse, 2, at);
        uitest::settle();
        const QString got = openedChat();
        if (got.isEmpty())
            ++lost;
        else if (got == pressed)
            ++opened;
        else
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(opened, kPresses);
    std::cout << "busy conversation list: " << kPresses << " presses, " << opened << " opened the chat pressed, "
              << lost << " lost, " << wrong << " opened another" << std::endl;
}

QJsonObject friendsReply(const QList<std::pair<const char*, const char*>>& friends)
{
    QJsonArray rows;
    for (const auto& [id, name] : friends)
        rows.append(friendRow(QString::fromUtf8(id), QString::fromUtf8(name)));
    return QJsonObject{{"result", rows}};
}

// 李四 pressed (a tap opens the chat, a long press asks to delete the friend) while the list
// reloads: with the same friends, or one added below, the press stays and the question names
// 李四, whose delete goes; with a friend added above or one above gone, nothing happens.
TEST_F(PressedRowTest, AFriendPressedWhileTheListReloadsIsTheOneAskedFor)
{
    pf::ScopedFakeClock clock;
    const QList<std::pair<const char*, const char*>> first{
        {"10000003", "Anna"}, {"10000004", "Bob"}, {"10000002", "李四"}, {"10000005", "老大"}, {"10000006", "张三"}};
    const struct {
        const char* what;
        QList<std::pair<const char*, const char*>> reloaded;
        bool keeps;
    } reloads[] = {
        {"the same friends", first, true},
        {"a friend added below",
         {{"10000003", "Anna"},
          {"10000004", "Bob"},
          {"10000002", "李四"},
          {"10000005", "老大"},
          {"10000006", "张三"},
          {"10000008", "赵六"}},
         true},
        {"a friend added above",
         {{"10000007", "Alice"},
          {"10000003", "Anna"},
          {"10000004", "Bob"},
          {"10000002", "李四"},
          {"10000005", "老大"},
          {"10000006", "张三"}},
         false},
        {"the friend above gone",
         {{"10000003", "Anna"}, {"10000002", "李四"}, {"10000005", "老大"}, {"10000006", "张三"}},
         false},
    };
    server.setReply("Zhuanti", "getfriendlistjk", StubReply::json(friendsReply(first)));
    server.setReply("Zhuanti", "deleteFriendjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    auto friends = std::make_shared<HaoYouTableController>(kit);
    auto nav = showInNavigation(friends);
    ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 5; }));
    ui::TableView* table = friends->tableView();
    for (PressWith by : {PressWith::Mouse, PressWith::Finger}) {
        for (bool longPress : {false, true}) {
            for (const auto& r : reloads) {
                SCOPED_TRACE(QStringLiteral("%1, %2, a reload with %3")
                                 .arg(pressWithName(by), longPress ? "long press" : "tap", r.what)
                                 .toStdString());
                while (auto* alert = ui::AlertBase::topAlert())
                    if (!alert->pressButton(QStringLiteral("取消")))
                        break;
                nav->popToRootViewControllerAnimated(false);
                server.setReply("Zhuanti", "getfriendlistjk", StubReply::json(friendsReply(first)));
                friends->loadFriendList();
                ASSERT_TRUE(uitest::waitForRepliesHandled());
                ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == 5; }));
                table->setContentOffset(table->minimumContentOffset());
                uitest::settle();
                // 李四: the first of the L section (after the fixed rows, A and B).
                const ui::IndexPath lisi(3, 0);
                auto* cell = dynamic_cast<FriendCell*>(table->cellForRowAtIndexPath(lisi));
                ASSERT_TRUE(cell && cell->userInfoM() && cell->userInfoM()->ID == "10000002");
                const ui::Point p = table->convertPoint(table->rectForRowAtIndexPath(lisi).center(), nullptr);
                const QPoint at(int(p.x), int(p.y));
                const int deletesBefore = int(server.requestsFor("Zhuanti", "deleteFriendjk").size());
                pressAt(by, 0, at);
                server.setReply("Zhuanti", "getfriendlistjk", StubReply::json(friendsReply(r.reloaded)));
                friends->loadFriendList();
                ASSERT_TRUE(uitest::waitForRepliesHandled());
                ASSERT_TRUE(uitest::waitFor([&] { return friends->dataSoure().size() == r.reloaded.size(); }));
                uitest::settle();
                if (longPress) {
                    clock->advance(600);
                    uitest::settle();
                }
                pressAt(by, 2, at);
                uitest::settle();
                auto* screen = uitest::visibleControllerAs<VLConversationViewController>(window());
                auto* alert = ui::AlertBase::topAlert();
                if (!r.keeps) {
                    EXPECT_FALSE(screen);
                    EXPECT_FALSE(alert);
                    continue;
                }
                if (!longPress) {
                    ASSERT_TRUE(screen);
                    EXPECT_EQ(screen->targetId(), "10000002");
                    EXPECT_FALSE(alert);
                    continue;
                }
                EXPECT_FALSE(screen);
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), "删除好友“李四”？");
                ASSERT_TRUE(alert->pressButton(QStringLiteral("确定")));
                ASSERT_TRUE(uitest::waitFor(
                    [&] { return int(server.requestsFor("Zhuanti", "deleteFriendjk").size()) > deletesBefore; }));
                EXPECT_EQ(server.requestsFor("Zhuanti", "deleteFriendjk").back().queryValue("fid"), "10000002");
            }
        }
    }
}

}  // namespace
}  // namespace chattest
