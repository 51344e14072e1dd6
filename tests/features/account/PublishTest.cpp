// The tag subscription after sign-up.

#include "app/VLNavigationController.h"
#include "app/VLTabBarController.h"
#include "features/account/PublishFlagCell.h"
#include "features/account/VLPublishViewController.h"
#include "tests/features/account/AccountScreenFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QJsonArray>

namespace {

using namespace accounttest;

// Builds one topiclist entry with a string tid and an empty timage.
QJsonObject tag(const QString& tid, const QString& name)
{
    return QJsonObject{{"tid", tid}, {"tname", name}, {"timage", ""}};
}

// Fixture for the tag screen: stores an account with uid "31" before each test, and opens the
// screen with a chosen reply to its load request.
class PublishTest : public AccountScreenTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the fake server and window come from it. The stored
        // account is what the screen reads as account(), with uid "31".
        AccountScreenTest::SetUp();
        auto account = AccountModel::accountModelDict(QJsonObject{{"uid", "31"}, {"phone", "13912345678"}});
        ASSERT_TRUE(account->store());
    }
    // The screen in its stack, with the tags of the reply loaded.
    std::shared_ptr<VLPublishViewController> open(const StubReply& topics)
    {
        // Set before the screen is made, because the screen requests its tags as soon as it opens.
        server.setReply("Public", "loginTopicjk", topics);
        auto publish = std::make_shared<VLPublishViewController>();
        show(std::make_shared<VLNavigationController>(publish));
        // Waits for exactly the one load reply on the screen's own request manager. The settle
        // then lets the grid lay out before cells are read.
        EXPECT_TRUE(waitForReplies(1, publish->requests().manager()));
        uitest::settle();
        return publish;
    }
    // Makes n tags with tids counting up from 100. For example, topics(3) gives tids "100", "101"
    // and "102", named 标签0 to 标签2.
    static StubReply topics(int n)
    {
        QJsonArray list;
        for (int i = 0; i < n; ++i)
            list.append(tag(QString::number(100 + i), QStringLiteral("标签%1").arg(i)));
        return StubReply::json(QJsonObject{{"message", "OK"}, {"topiclist", list}});
    }
    // Looks up the cell for an item in section 0. Returns null when no cell is made for it or it
    // is not a PublishFlagCell.
    static PublishFlagCell* cell(VLPublishViewController* p, int item)
    {
        return dynamic_cast<PublishFlagCell*>(p->collectionView()->cellForItemAtIndexPath({0, item}));
    }
};

TEST_F(PublishTest, LoadsTheTagGrid)
{
    // The list mixes two normal tags, one with a numeric tid and no timage, and a bare string. The
    // screen keeps 3: the string is skipped, and the numeric tid 2 is read as the text "2".
    QJsonArray list{tag("1", "玉米"), QJsonObject{{"tid", 2}, {"tname", "小麦"}}, QJsonValue("junk"), tag("3", "水稻")};
    auto publish = open(StubReply::json(QJsonObject{{"topiclist", list}}));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.module(), "Public");
    EXPECT_EQ(r.action(), "loginTopicjk");
    EXPECT_EQ(publish->title(), "订阅感兴趣的标签");
    ASSERT_TRUE(publish->account());
    EXPECT_EQ(publish->account()->uid(), "31");

    ASSERT_EQ(publish->dataArray().size(), 3u);
    EXPECT_EQ(publish->dataArray()[1]->tid, "2");
    // checkedArray runs alongside dataArray, one entry per tag, each starting with "checked" set
    // to "NO".
    ASSERT_EQ(publish->checkedArray().size(), 3u);
    for (const auto& state : publish->checkedArray())
        EXPECT_EQ(state.value("checked").toString(), "NO");
    EXPECT_EQ(publish->collectionView()->numberOfItemsInSection(0), 3);
    PublishFlagCell* second = cell(publish.get(), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->nameLabel()->text(), "小麦");
    EXPECT_FALSE(second->isChecked());
    EXPECT_EQ(second->flagImage()->image().name(), "new_feature_share_false");
    // Four a row: (375 - 25) / 4 wide, 20 more high.
    EXPECT_EQ(publish->collectionView()->frameForItemAtIndexPath({0, 0}), ui::Rect(5, 10, 87.5, 107.5));
    // The icon is round: its radius is half the item width. Worked through: (375 − 25) / 4 = 87.5
    // wide, 87.5 + 20 = 107.5 high, radius 43.75.
    EXPECT_DOUBLE_EQ(second->iconImage()->cornerRadius(), 87.5 / 2);

    // A dropped reply and a topiclist that is not an array both leave the grid with no items
    // rather than stale or partial data.
    for (const StubReply& bad : {StubReply::dropped(), StubReply::json(QJsonObject{{"topiclist", "x"}})}) {
        server.clearLog();
        auto empty = open(bad);
        EXPECT_TRUE(empty->dataArray().empty());
        EXPECT_EQ(empty->collectionView()->numberOfItemsInSection(0), 0);
    }
    // A reply without its list is a failed load, told as a dropped one is.
    for (const StubReply& failed : {StubReply::dropped(), StubReply::json(QJsonObject{})}) {
        server.clearLog();
        ui::ProgressHUD::reset();
        // A dropped reply appears in both loops. Here the check is that it also raises an error
        // HUD with some text.
        auto empty = open(failed);
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_FALSE(ui::ProgressHUD::lastText().isEmpty());
        EXPECT_TRUE(empty->dataArray().empty());
    }
}

// The order sent follows the order of taps, not item order. Taps on 0, 2, 1, then 2 off and on
// again, put item 2 last, so the sent list is 100, 101, 102.
TEST_F(PublishTest, ChosenTagsAreSentInTheOrderChosen)
{
    auto publish = open(topics(3));
    ui::CollectionView* grid = publish->collectionView();
    ASSERT_TRUE(uitest::tapItem(grid, {0, 0}));
    ASSERT_TRUE(uitest::tapItem(grid, {0, 2}));
    ASSERT_TRUE(uitest::tapItem(grid, {0, 1}));
    ASSERT_TRUE(uitest::tapItem(grid, {0, 2}));  // off again
    ASSERT_TRUE(uitest::tapItem(grid, {0, 2}));  // and on: now last
    EXPECT_TRUE(cell(publish.get(), 2)->isChecked());
    EXPECT_EQ(cell(publish.get(), 2)->flagImage()->image().name(), "new_feature_share_true");
    // The check state lives in checkedArray as "YES" or "NO" text, and the cell only mirrors it.
    EXPECT_EQ(publish->checkedArray()[2].value("checked").toString(), "YES");
    // A cell made again shows the kept state.
    grid->reloadData();
    uitest::settle();
    // After reloadData the cells are made again, so item 0 being checked proves the state comes
    // from checkedArray, not from the old cell.
    EXPECT_TRUE(cell(publish.get(), 0)->isChecked());

    // Set before the tap, since 完成 sends the subscription at once.
    server.setReply("Public", "loginFocusjk", reply("OK"));
    ASSERT_TRUE(uitest::tapButton("完成"));
    // Finishing replaces the window's root with the tab bar controller. Waiting on that also waits
    // for the reply to be handled.
    ASSERT_TRUE(uitest::waitFor(
        [&] { return bool(std::dynamic_pointer_cast<VLTabBarController>(window()->rootViewController())); }));
    const auto sent = server.requestsFor("Public", "loginFocusjk");
    ASSERT_EQ(sent.size(), 1u);
    const QJsonArray expected{QJsonObject{{"tid", "100"}, {"tname", "标签0"}},
                              QJsonObject{{"tid", "101"}, {"tname", "标签1"}},
                              QJsonObject{{"tid", "102"}, {"tname", "标签2"}}};
    // Each sent entry carries only tid and tname, without timage, next to the uid of the stored
    // account.
    expectApiPost(sent[0], "loginFocusjk", {{"uid", "31"}, {"list", expected}});
}

// Whatever the reply, the screen ends on the tab bar. Only a refusal, an empty reply or a dropped
// one adds the error HUD; lower-case "ok" counts as success here.
TEST_F(PublishTest, SubscriptionReplies)
{
    struct Case {
        const char* label;
        StubReply reply;
        QString hud;
    } cases[] = {
        // Every answer goes on into the app (this screen has no way back); a failure is told.
        {"OK", reply("OK"), {}},
        {"ok", reply("ok"), {}},
        {"refused", reply("error"), "error:订阅失败!"},
        {"no message", StubReply::json(QJsonObject{}), "error:订阅失败!"},
        {"transport failure", StubReply::dropped(), "error:订阅失败!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.clearLog();
        auto publish = open(topics(2));
        ui::ProgressHUD::reset();
        server.setReply("Public", "loginFocusjk", c.reply);
        ASSERT_TRUE(uitest::tapButton("完成"));  // nothing chosen: an empty list
        // Waits for the request to be logged and for the screen's task to finish, so the reply's
        // HUD, if any, is shown before it is checked.
        ASSERT_TRUE(uitest::waitFor([&] {
            return server.requestsFor("Public", "loginFocusjk").size() == 1 &&
                   publish->requests().manager()->runningTaskCount() == 0;
        }));
        uitest::settle();
        expectApiPost(server.requestsFor("Public", "loginFocusjk")[0], "loginFocusjk",
                      {{"uid", "31"}, {"list", QJsonArray()}});
        EXPECT_TRUE(std::dynamic_pointer_cast<VLTabBarController>(window()->rootViewController()));
        // hudTexts gives "kind:text" entries. A success must add none at all, not even an info
        // HUD.
        EXPECT_EQ(hudTexts(), c.hud.isEmpty() ? QStringList() : QStringList{c.hud});
    }
}

}  // namespace
