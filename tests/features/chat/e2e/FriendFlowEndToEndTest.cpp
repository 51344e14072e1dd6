// Two users who are not friends become friends and chat, over the sandbox: this process
// signed in as the third seed account finds the first by phone and asks through the
// request form; the first accepts (its accept call posted as its client would send it,
// the driver signed in as the first hearing the request notice); both friends lists
// name each other, and a text from the new row's chat reaches the driver.

#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/SearchViewController.h"
#include "features/chat/UserInfoModel.h"
#include "features/chat/VLConversationViewController.h"
#include "platform/ui/NavigationController.h"
#include "tests/features/chat/e2e/SandboxChatTest.h"
#include "tests/support/sandbox/ChatDriverProcess.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QJsonArray>

namespace {

const QString kFriendFlowFirst = QStringLiteral("10000001");
const QString kThird = QStringLiteral("10000003");

class FriendFlowEndToEndTest : public SandboxChatTest {
protected:
    FriendFlowEndToEndTest() : SandboxChatTest(QStringLiteral("friend-flow-e2e")) { }
    void releaseScreens() override { nav.reset(); }

    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(FriendFlowEndToEndTest, StrangersFindAskAcceptAndChat)
{
    ASSERT_TRUE(AccountModel::accountModelDict(login("13800000002"))->store());
    const QJsonObject first = login("13800000000");
    ASSERT_EQ(first.value("uid").toVariant().toString(), kFriendFlowFirst) << "the first seed account signs in";
    ChatDriverProcess driver(box->messagingPort(), first.value("yun_token").toString());
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("CONNACK 0 " + kFriendFlowFirst) == 1; }, 15000));
    ChatViewsKit::shared().connectWithToken(AccountModel::storedAccount()->yun_token(), {}, {}, {});
    ASSERT_TRUE(uitest::waitFor([&] { return box->messaging()->isOnline(kThird); }, 15000));

    // The search screen, typed as a person would.
    auto search = std::make_shared<SearchViewController>();
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    show(nav);
    nav->pushViewController(search, false);
    uitest::settle();
    uitest::type(search->searchBar()->textField(), "13800000000");
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::isShown(search->friendView()); }, 10000));
    ASSERT_TRUE(search->searchM());
    EXPECT_EQ(search->searchM()->uid, kFriendFlowFirst);
    EXPECT_EQ(search->addButton()->title(), "加好友") << "not friends yet";

    // The request form, sent with the user's own words.
    ASSERT_TRUE(uitest::tap(search->addButton()));
    uitest::settle();
    auto* form = dynamic_cast<FaSongMessageViewController*>(uitest::topController(nav.get()));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->ID(), kFriendFlowFirst);
    form->textView()->setText(QStringLiteral("我是小王，想请教种菜"));
    ASSERT_TRUE(uitest::tapButton("发送"));
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::topController(nav.get()) == search.get(); }, 10000))
        << "back on the search screen after the send";
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + kThird + " ZV:ContactNtf") == 1; }, 10000))
        << "the first account hears the request";
    EXPECT_TRUE(driver.linesStartingWith("RECV " + kThird + " ZV:ContactNtf").first().contains("我是小王，想请教种菜"));

    // The first account accepts, posting what its add-friend screen posts.
    EXPECT_EQ(post("mod=Zhuanti&act=addFriedndjk&token=" + first.value("token").toString().toStdString(),
                   {{"myid", kFriendFlowFirst}, {"touid", kThird}})
                  .value("message")
                  .toString(),
              "ok");

    // Each in the other's friends list: the first's from the service, ours on screen.
    QStringList firstsFriends;
    for (const QJsonValue& f :
         post("mod=Zhuanti&act=getfriendlistjk&token=" + first.value("token").toString().toStdString(), {})
             .value("result")
             .toArray())
        firstsFriends << f.toObject().value("username").toString();
    EXPECT_TRUE(firstsFriends.contains("果园主小王")) << firstsFriends.join(',').toStdString();

    auto friends = std::make_shared<HaoYouTableController>(kit);
    nav->pushViewController(friends, false);
    uitest::settle();
    ASSERT_TRUE(uitest::waitFor(
        [&] {
            for (const auto& f : friends->dataSoure())
                if (f->ID == kFriendFlowFirst)
                    return true;
            return false;
        },
        10000))
        << "the first account listed";
    std::optional<ui::IndexPath> row;
    for (int s = 0; s < friends->groupArray().size() && !row; ++s)
        for (int r = 0; r < friends->groupArray()[s]->friendArray.size(); ++r)
            if (friends->groupArray()[s]->friendArray[r]->ID == kFriendFlowFirst)
                row = ui::IndexPath(s + 1, r);
    ASSERT_TRUE(row);

    // A chat from the new row reaches the first account.
    ASSERT_TRUE(uitest::tapRow(friends->tableView(), *row));
    uitest::settle();
    auto* chat = uitest::visibleControllerAs<VLConversationViewController>(window());
    ASSERT_TRUE(chat);
    uitest::type(chat->inputTextView(), QStringLiteral("你好，我是小王"));
    ASSERT_TRUE(uitest::tap(chat->sendButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return driver.count("RECV " + kThird + " ZV:TxtMsg") == 1; }, 10000));
    EXPECT_TRUE(driver.linesStartingWith("RECV " + kThird + " ZV:TxtMsg").first().contains("你好，我是小王"));
}

}  // namespace
