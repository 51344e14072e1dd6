// A friend's home page as a person reaches it from a conversation, against the
// sandbox: counts, the person's questions and answers, follow, and back to chatting.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "common/AccountModel.h"
#include "features/chat/GeRenZhuYeViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/VLConversationViewController.h"
#include "features/mine/TaDeLists.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/support/ui/ScreenTest.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Signed in as the first seed account (10000001), as every road is.
class FriendRoadTest : public approad::AppRoadTest { };

// Opens a one-to-one conversation with 10000002, using the same arguments as the chat input field
// in EditableFields.
TEST_F(FriendRoadTest, FromAPortraitToTheHomePageItsListsAndTheChat)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto chat = std::make_shared<VLConversationViewController>(ChatViewsKit::shared().shared_from_this(), 1,
                                                               QStringLiteral("10000002"));
    nav->pushViewController(chat, false);
    uitest::settle();
    // Tapping the portrait is expected to push the friend's home page; settle lets the push finish
    // before top reads it.
    chat->didTapCellPortrait(QStringLiteral("10000002"));
    uitest::settle();
    auto* home = top<GeRenZhuYeViewController>();
    ASSERT_TRUE(home);
    // The follow button is null until the page has filled in, so the labels are read only after
    // waiting for it.
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton() != nullptr; }));
    EXPECT_EQ(home->questionLabel()->text(), "Ta的提问：11");
    EXPECT_EQ(home->answerLabel()->text(), "Ta的回答：11");
    EXPECT_EQ(home->guanZhuButton()->title(), "已互相关注");
    EXPECT_EQ(home->zhaoHuButton()->title(), "聊天");
    snapshot("friend-road-home");

    // Unfollowing and then following again leaves the account as it started, so the remaining
    // steps see the mutual-follow state.
    ASSERT_TRUE(uitest::tap(home->guanZhuButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton()->title() == "关注Ta"; }));
    ASSERT_TRUE(uitest::tap(home->guanZhuButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return home->guanZhuButton()->title() == "已互相关注"; }));

    ASSERT_TRUE(uitest::tap(home->questionButton()));
    uitest::settle();
    auto* asked = top<TaDeTiWenTableController>();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->navigationItem()->title(), "Ta的提问");
    // The first page holds 8 questions, and loadMoreData brings the total to 11, matching the
    // count of 11 shown on the home page.
    ASSERT_TRUE(uitest::waitFor([&] { return asked->dataArray().size() == 8; }));
    asked->loadMoreData();
    ASSERT_TRUE(uitest::waitFor([&] { return asked->dataArray().size() == 11; }));
    // Popping returns to the same home page object, so its buttons stay usable without looking the
    // page up again.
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
    // The chat button leads to the kit's conversation screen, whose title is the friend's display
    // name.
    auto* screen = top<ChatViewsKitConversationScreen>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "玉米种植户老李");
}

// A picture the friend sets on another phone shows in the friend list at its next load,
// and the chats take it from there.
TEST_F(FriendRoadTest, AFriendsNewPortraitShowsAtTheNextFriendListLoad)
{
    ui::NavigationController* nav = shownStack();
    ASSERT_TRUE(nav);
    auto friends = std::make_shared<HaoYouTableController>(ChatViewsKit::shared().shared_from_this());
    nav->pushViewController(friends, false);
    // Looks only at the row whose ID is 10000002. It compares that row's icon with a picture file
    // from the sandbox upload folder under FARMLINK_SOURCE_DIR, after converting both to ARGB32.
    auto shown = [&](const char* picture) {
        const QImage expected =
            QImage(QDir(qEnvironmentVariable("FARMLINK_SOURCE_DIR")).filePath("tools/sandbox/data/upload/pictures/") +
                   picture)
                .convertToFormat(QImage::Format_ARGB32);
        for (int s = 0; s < friends->groupArray().size(); ++s)
            for (int r = 0; r < friends->groupArray()[s]->friendArray.size(); ++r) {
                if (friends->groupArray()[s]->friendArray[r]->ID != "10000002")
                    continue;
                auto* cell =
                    dynamic_cast<FriendCell*>(friends->tableView()->cellForRowAtIndexPath(ui::IndexPath(s + 1, r)));
                // A row that has no cell yet, or a cell that is not a FriendCell, counts as not
                // shown, so waitFor keeps trying.
                return cell && cell->icon()->image().qimage().convertToFormat(QImage::Format_ARGB32) == expected;
            }
        return false;
    };
    ASSERT_TRUE(uitest::waitFor([&] { return shown("crop_corn.png"); })) << "the seeded picture first";

    // 老李 signs in on his own phone and sets a new picture.
    auto call = [&](const char* module, const char* action, const QJsonObject& body, const QString& token = {}) {
        farmlink::test::LoggedRequest r;
        r.method = QStringLiteral("POST");
        r.path = QStringLiteral("/index.php");
        r.queryItems = {{"app", "wap"}, {"mod", module}, {"act", action}};
        if (!token.isEmpty())
            r.queryItems.append({"token", token});
        r.json = body;
        return QJsonDocument::fromJson(box_->handle(sandbox::Host::MainApi, r).body).object();
    };
    // Signs in as the friend's account to get the token that the avatar change needs.
    const QString token =
        call("Public", "dologinjk", {{"phone", "13800000001"}, {"password", "farm1234"}}).value("token").toString();
    const QString picture = box_->baseUrl(sandbox::Host::Upload) + "pictures/crop_rice.png";
    ASSERT_EQ(
        call("Public", "changeAvatarjk", {{"uid", "10000002"}, {"image", picture}}, token).value("message").toString(),
        "ok");

    // Posting this notification is what triggers the list's next load. The test then expects the
    // friend list's icon to change and the kit's stored portrait URI to equal the URL that was
    // set.
    pf::NotificationCenter::defaultCenter().postNotificationName(HaoYouTableController::kRefreshNotification);
    EXPECT_TRUE(uitest::waitFor([&] { return shown("crop_rice.png"); }));
    // value_or turns a missing URI into an empty string, so the comparison fails instead of
    // reading an empty optional.
    EXPECT_EQ(ChatViewsKit::shared().userInfo("10000002")->portraitUri().value_or(QString()), picture);
}

}  // namespace
