// A friend's new portrait while the app runs, over the sandbox: this process signed in
// as the first seed account with the chat tab open and connected; the second account
// sets a new picture on its own phone. A pull on the friend list brings it to the
// friend's row there, to the conversation row and to the bubble of the friend's next
// message, without signing in again.

#include "chatkit/ChatViewsKitConversationList.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "features/chat/ChatListViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/chat/VLConversationViewController.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/chat/e2e/SandboxChatTest.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QDir>
#include <QImage>

namespace {

// Uid of the second seed account, the friend whose portrait changes; it is also the sender id
// given to notify further down, where "10000001" is the first account this process signs in as.
const QString kPortraitFriend = QStringLiteral("10000002");

class FriendPortraitEndToEndTest : public SandboxChatTest {
protected:
    FriendPortraitEndToEndTest() : SandboxChatTest(QStringLiteral("friend-portrait-e2e")) { }
    // SandboxChatTest's TearDown calls this first, so dropping the test's only reference to the
    // stack lets the chat pages go before the kit's own teardown.
    void releaseScreens() override { nav.reset(); }

    // Whether `view` asked for `address` and shows the picture stored there.
    static bool shows(ui::ImageView* view, const QString& address)
    {
        // The asked address is checked first, so a view still showing the old picture fails at
        // once. A null view (row not made yet) counts as not shown, and waitFor keeps polling.
        if (!view || view->imageURL() != QUrl(address))
            return false;
        // If the sandbox gives no bytes for the address, the view is counted as not showing it.
        const auto stored = sandboxtest::fetch(QUrl(address));
        // Both images are converted to ARGB32, so a pixel-format difference between the decoded
        // file and the view's image cannot make equal pictures compare unequal.
        return stored && view->image().qimage().convertToFormat(QImage::Format_ARGB32) ==
                             QImage::fromData(*stored).convertToFormat(QImage::Format_ARGB32);
    }

    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(FriendPortraitEndToEndTest, AFriendsNewPortraitReachesTheListsAndBubblesAfterAPull)
{
    ASSERT_TRUE(AccountModel::accountModelDict(login("13800000000"))->store());
    auto chat = std::make_shared<LiaoTianViewController>(kit);
    nav = std::make_shared<ui::NavigationController>(chat);
    show(nav);
    HuiHuaViewController* page = chat->conversationPage().get();
    // chatList stays null until the kit has connected with the stored token, so the wait covers
    // the connection.
    ASSERT_TRUE(uitest::waitFor([&] { return bool(page->chatList()); }, 15000)) << "connected with the stored token";
    auto list = page->chatList();
    // Looks the row up again on each call, refreshing the table first so a changed portrait
    // reaches the cell. It returns null when the friend's private conversation is absent or its
    // cell is not currently made.
    auto conversationPortrait = [&]() -> ui::ImageView* {
        list->refreshConversationTableViewIfNeeded();
        const auto& rows = list->conversationListDataSource();
        for (int row = 0; row < int(rows.size()); ++row)
            if (rows[row]->conversationType == ZVConversationType::Private && rows[row]->targetId == kPortraitFriend)
                if (auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(
                        list->conversationListTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                    return cell->portraitView();
        return nullptr;
    };
    // Both addresses are built on the sandbox upload host, so they can be compared exactly with
    // the view's imageURL.
    const QString upload = box->baseUrl(sandbox::Host::Upload);
    const QString before = upload + "pictures/crop_corn.png";
    ASSERT_TRUE(uitest::waitFor([&] { return shows(conversationPortrait(), before); }, 15000))
        << "the seeded picture on the waiting messages' row";

    auto friends = chat->friendsPage();
    // The tab button brings the friends page on screen so that its cells are made; until then
    // cellForRowAtIndexPath has nothing to return.
    ASSERT_TRUE(uitest::tapButton("好友"));
    uitest::settle();
    // Table sections are one past the group index (s + 1), the same mapping the friend-flow test
    // uses to find a row.
    auto friendPortrait = [&]() -> ui::ImageView* {
        const auto& groups = friends->groupArray();
        for (int s = 0; s < int(groups.size()); ++s)
            for (int r = 0; r < int(groups[s]->friendArray.size()); ++r)
                if (groups[s]->friendArray[r]->ID == kPortraitFriend)
                    if (auto* cell = dynamic_cast<FriendCell*>(
                            friends->tableView()->cellForRowAtIndexPath(ui::IndexPath(s + 1, r))))
                        return cell->icon();
        return nullptr;
    };
    ASSERT_TRUE(uitest::waitFor([&] { return shows(friendPortrait(), before); }, 15000));

    // The friend sets a new picture on his own phone.
    const QJsonObject second = login("13800000001");
    const QString after = upload + "pictures/crop_rice.png";
    ASSERT_EQ(post("mod=Public&act=changeAvatarjk&token=" + second.value("token").toString().toStdString(),
                   {{"uid", kPortraitFriend}, {"image", after}})
                  .value("message")
                  .toString(),
              "ok");

    // The pull on the friend list is the only refresh the test triggers. Both the friend row and
    // the conversation row are expected to change after it, with no new sign-in.
    ASSERT_TRUE(uitest::pullToRefresh(friends->tableView()));
    EXPECT_TRUE(uitest::waitFor([&] { return shows(friendPortrait(), after); }, 15000)) << "the friend's row";
    EXPECT_TRUE(uitest::waitFor([&] { return shows(conversationPortrait(), after); }, 15000)) << "the conversation row";

    // A message he sends now carries the new picture beside its bubble.
    box->messaging()->notify(kPortraitFriend, "10000001", "ZV:TxtMsg", R"({"content":"换了新头像"})");
    auto talk = std::make_shared<VLConversationViewController>(kit, 1, kPortraitFriend);
    nav->pushViewController(talk, false);
    uitest::settle();
    auto bubblePortrait = [&]() -> ui::ImageView* {
        const auto& messages = talk->messages();
        // Walks from the newest message backward, so the bubble of the text just sent is found
        // first.
        for (int row = int(messages.size()) - 1; row >= 0; --row) {
            const auto* text = dynamic_cast<const ZVTextMessage*>(messages[row]->content.get());
            if (text && text->content == QStringLiteral("换了新头像"))
                if (auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                        talk->conversationMessageTableView()->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                    return cell->portraitView();
        }
        return nullptr;
    };
    EXPECT_TRUE(uitest::waitFor([&] { return shows(bubblePortrait(), after); }, 15000)) << "the new bubble";
    // The directory is created if it is missing, so the snapshot has somewhere to write its file.
    QDir().mkpath(QStringLiteral(FARMLINK_SNAPSHOT_DIR));
    ui::snapshot(window(), QStringLiteral(FARMLINK_SNAPSHOT_DIR "/friend-portrait-bubble.png"));
}

}  // namespace
