/*
 * Sets up what every chat tab test runs against: a fake API server with the main API host pointed
 * at it, a stored account, a fake chat engine and a views kit made the shared one. SetUp stubs the
 * friend list with one friend before the kit is made, so the first friend-list request already
 * gets that reply. TearDown puts back the previous host and removes the stored account, since both
 * live beyond one test. Tests add conversations to the engine's list with conversation() and then
 * call showChatTab(), which puts the chat controller in the fourth of five tabs and selects it.
 * badge() reads that fourth tab's badge.
 */
#pragma once
// Chat tab tests: a kit over a fake engine, the main API on a fake server, a stored
// account (the first seed account), and the chat tab as the fourth of five tabs.

#include "chatkit/ChatViewsKit.h"
#include "common/AccountModel.h"
#include "features/chat/ChatListViewController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "platform/foundation/Config.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "tests/chatkit/FakeChatEngine.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

namespace chattest {

using farmlink::test::StubReply;

// Builds one friend-list entry in the reply's shape; mobile and status are fixed, and the portrait
// is empty unless given.
inline QJsonObject friendRow(const QString& id, const QString& name, const QString& portrait = {})
{
    return QJsonObject{
        {"id", id}, {"username", name}, {"mobile", "13800000001"}, {"portrait", portrait}, {"status", 1}};
}

class ChatTest : public uitest::ScreenTest {
protected:
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        // An assertion here ends SetUp, so no later step runs against a server that did not start.
        ASSERT_TRUE(server.start());
        // The host setting is shared by every test, so the old value is kept for TearDown to put
        // back.
        previousHost_ = pf::Config::shared().mainApiHost();
        pf::Config::shared().setHost(pf::Config::kMainApi, server.baseUrl());
        server.setReply("Zhuanti", "getfriendlistjk",
                        StubReply::json(QJsonObject{{"message", "ok"},
                                                    {"result", QJsonArray{friendRow("10000002", "玉米种植户老李")}}}));
        auto account = AccountModel::sharedAccountModel();
        account->setUid("10000001");
        account->setName("演示农户");
        account->setImage("");
        // The token holds a space, '&' and '=' so a test can check that it goes into the query
        // percent-encoded.
        account->setToken("api token&x=1");
        account->setYun_token("yun-token");
        account->store();
        engine = std::make_shared<FakeChatEngine>();
        // The engine's own id is the stored account's uid, so the engine and the app agree on who
        // "self" is.
        engine->me = "10000001";
        kit = ChatViewsKit::create(engine);
        // Made shared because code such as the company page maker reaches the kit through
        // ChatViewsKit::shared().
        ChatViewsKit::setShared(kit);
    }
    void TearDown() override
    {
        // The tab controller is released before the harness and the kit are torn down.
        tabs.reset();
        uitest::ScreenTest::TearDown();
        ChatViewsKit::setShared(nullptr);
        kit.reset();
        server.stop();
        pf::Config::shared().setHost(pf::Config::kMainApi, previousHost_);
        // Removes the stored account so the next test does not start signed in as this one.
        AccountModel::removeStored();
    }
    // Five tabs, the chat tab fourth, shown on the chat tab.
    std::shared_ptr<LiaoTianViewController> showChatTab()
    {
        auto chat = std::make_shared<LiaoTianViewController>(kit);
        tabs = std::make_shared<ui::TabBarController>();
        std::vector<ui::ViewControllerPtr> children;
        // Each of the five tabs is a navigation controller; only index 3 wraps the chat
        // controller, and the other four wrap blank controllers.
        for (int i = 0; i < 5; ++i)
            children.push_back(std::make_shared<ui::NavigationController>(
                i == 3 ? ui::ViewControllerPtr(chat) : std::make_shared<ui::ViewController>()));
        tabs->setViewControllers(children);
        show(tabs);
        // The chat tab is selected only after the tabs are shown.
        tabs->setSelectedIndex(3);
        // Settling lets the chat controller load, which is when it asks the engine to connect.
        uitest::settle();
        return chat;
    }
    // Appends a text conversation to the engine's list and returns it; unread defaults to 0 and is
    // stored unsigned.
    std::shared_ptr<ZVConversation> conversation(int type, const QString& target, qint64 time, int unread = 0)
    {
        auto c = std::make_shared<ZVConversation>();
        c->conversationType = type;
        c->targetId = target;
        c->sentTime = time;
        c->unreadMessageCount = quint32(unread);
        c->objectName = ZVTextMessage::getObjectName();
        c->lastestMessage = ZVTextMessage::messageWithContent("消息");
        engine->list << c;
        return c;
    }
    // Reads the badge of the navigation controller at index 3, which holds the chat controller,
    // not the badge of the chat controller itself.
    QString badge() const { return tabs->viewControllers()[3]->tabBarItem()->badgeValue(); }

    farmlink::test::FakeApiServer server;
    std::shared_ptr<FakeChatEngine> engine;
    std::shared_ptr<ChatViewsKit> kit;
    std::shared_ptr<ui::TabBarController> tabs;

private:
    QString previousHost_;
};

}  // namespace chattest
