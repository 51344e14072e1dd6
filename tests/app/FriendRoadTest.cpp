// A friend's home page as a person reaches it from a conversation, against the
// sandbox: counts, the person's questions and answers, follow, and back to chatting.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "common/AccountModel.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/mine/TaDeLists.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

namespace {

// Signed in as the first seed account (10000001), as every road is.
class FriendRoadTest : public approad::AppRoadTest { };

TEST_F(FriendRoadTest, FromAPortraitToTheHomePageItsListsAndTheChat)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto chat = std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                               QStringLiteral("10000002"));
    nav->pushViewController(chat, false);
    uitest::settle();
    chat->didTapCellPortrait(QStringLiteral("10000002"));
    uitest::settle();
    auto* home = top<GeRenZhuYeViewController>();
    ASSERT_TRUE(home);
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton() != nullptr; }));
    EXPECT_EQ(home->questionLabel()->text(), "Ta的提问：11");
    EXPECT_EQ(home->answerLabel()->text(), "Ta的回答：11");
    EXPECT_EQ(home->guanZhuButton()->title(), "已互相关注");
    EXPECT_EQ(home->zhaoHuButton()->title(), "聊天");
    snapshot("friend-road-home");

    ASSERT_TRUE(uitest::tap(home->guanZhuButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton()->title() == "关注Ta"; }));
    ASSERT_TRUE(uitest::tap(home->guanZhuButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton()->title() == "已互相关注"; }));

    ASSERT_TRUE(uitest::tap(home->questionButton()));
    uitest::settle();
    auto* asked = top<TaDeTiWenTableController>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->navigationItem()->title(), "Ta的提问");
    ASSERT_TRUE(uitest::waitFor([&] { return asked->dataArray().size() == 8; }));
    asked->loadMoreData();
    ASSERT_TRUE(uitest::waitFor([&] { return asked->dataArray().size() == 11; }));
    nav->popViewControllerAnimated(false);
    uitest::settle();

    ASSERT_TRUE(uitest::tap(home->answerButton()));
    uitest::settle();
    auto* answers = top<TaDeHuiDaTableController>();
    ASSERT_TRUE(answers);
    ASSERT_TRUE(uitest::waitFor([&] { return answers->dataArray().size() == 8; }));
    snapshot("friend-road-answers");
    nav->popViewControllerAnimated(false);
    uitest::settle();

    ASSERT_TRUE(uitest::tap(home->zhaoHuButton()));
    uitest::settle();
    auto* screen = top<ChatViewsKitConversationScreen>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "玉米种植户老李");
}

}  // namespace
