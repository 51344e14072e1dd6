// The subscriptions list (in the news tab's and the mine tab's shapes), the topic
// catalogue and the tag pages they open, against the fake main API.

#include "common/Paging.h"
#include "features/news/DingYueViewController.h"
#include "features/news/TianJiaViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/features/news/NewsFixture.h"

namespace newstest {
namespace {

// Drives the subscriptions list (DingYueViewController) and the catalogue screen
// (TianJiaViewController) it pushes, with the fake server's Zhuanti replies set for each test.
// SetUp gives every test a two-topic list, a three-category catalogue and an unfollowed tag page
// for topic 100. open builds the list with the given title and tab-bar heights, shows it in a
// navigation stack and waits until it is idle. Helpers count list reloads as logged myFocusjk
// requests and fetch the top screen and list cells by type. Tests tap buttons and rows, then wait
// on the screens' busy flags before checking rows, requests, HUD text and reload counts.
QJsonObject mine(const QString& ncrid, const QString& name)
{
    // Subscriptions rows carry ncrid and isFocus and always start followed with a count of 5;
    // tests vary only the id and the name.
    return QJsonObject{{"ncrid", ncrid}, {"name", name}, {"image", ""}, {"isFocus", true}, {"countFocus", "5"}};
}

QJsonObject topic(const QString& id, const QString& name, bool followed)
{
    // Catalogue entries use id and a followed flag, unlike the list rows' ncrid and isFocus.
    return QJsonObject{{"id", id}, {"name", name}, {"image", ""}, {"followed", followed}};
}

QJsonObject catalogue()
{
    // Three categories: the first holds topic 100 unfollowed and 101 followed, the second holds
    // one topic, and the third has no items key at all, which the catalogue test expects to show
    // as zero rows.
    return QJsonObject{
        {"items",
         QJsonArray{QJsonObject{{"name", "粮食"},
                                {"items", QJsonArray{topic("100", "小麦", false), topic("101", "水稻", true)}}},
                    QJsonObject{{"name", "蔬菜"}, {"items", QJsonArray{topic("103", "黄瓜", false)}}},
                    QJsonObject{{"name", "植保"}}}}};
}

class SubscriptionsTest : public NewsScreenTest {
protected:
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        // Clears the HUD's recorded kind and text, so checks of lastText see only what this test
        // caused.
        ui::ProgressHUD::reset();
        // Default replies: list topics 100 and 102, the catalogue above, and a tag page for topic
        // 100 that is not followed. Tests override only the actions they vary.
        server_.setReply(
            "Zhuanti", "myFocusjk",
            StubReply::json(QJsonObject{{"mytopic", QJsonArray{mine("100", "小麦"), mine("102", "玉米")}}}));
        server_.setReply("Zhuanti", "subscribejk", StubReply::json(catalogue()));
        server_.setReply("Zhuanti", "tagdetailjk",
                         StubReply::json(QJsonObject{{"topic", QJsonObject{{"ncrid", "100"}, {"isFocus", false}}}}));
    }
    void TearDown() override
    {
        list_.reset();
        nav_.reset();
        NewsScreenTest::TearDown();
    }
    void open(double titleHeight, double tabBarHeight)
    {
        list_ = std::make_shared<DingYueViewController>();
        // Both heights are set before the view is shown, so the first layout places the button and
        // the table by them.
        list_->setTitleHeight(titleHeight);
        list_->setTabBarHeight(tabBarHeight);
        nav_ = showInNavigation(list_);
        // Returns once the first myFocusjk reply has been handled.
        ASSERT_TRUE(idle());
    }
    bool idle()
    {
        // Idle means no first-page load and no unsubscribe request is in flight. Tests call this
        // after each action that may reload or remove rows.
        return uitest::waitFor([&] { return !list_->pager()->isLoadingFirstPage() && !list_->isUnsubscribing(); });
    }
    // Counts myFocusjk requests logged since the last clearLog, which are the list reloads caused
    // by what the test did.
    size_t loads() const { return server_.requestsFor("Zhuanti", "myFocusjk").size(); }
    // Null when the top screen is of another type; tests assert against that after each push.
    template <class T> T* top() const { return dynamic_cast<T*>(nav_->topViewController().get()); }
    MineTopicCell* row(int r) const
    {
        // Null when row r is not built or is not a MineTopicCell.
        return dynamic_cast<MineTopicCell*>(list_->tableView()->cellForRowAtIndexPath({0, r}));
    }

    std::shared_ptr<DingYueViewController> list_;
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(SubscriptionsTest, BothShapesPlaceTheButtonAndListAndLoadTheTopics)
{
    const struct {
        double titleHeight;
        double tabBarHeight;
        double buttonY;
    } shapes[] = {{35, 49, 99}, {0, 0, 64}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.titleHeight);
        // Each shape must send exactly one myFocusjk request on open, so the log is cleared before
        // each shape.
        server_.clearLog();
        open(s.titleHeight, s.tabBarHeight);
        const double H = list_->view()->height();
        EXPECT_EQ(list_->addButton()->frame(), ui::Rect(0, s.buttonY, 375, 44));
        EXPECT_EQ(list_->addButton()->title(), "+添加订阅");
        EXPECT_EQ(list_->tableView()->y(), s.buttonY + 44);
        EXPECT_EQ(list_->tableView()->y() + list_->tableView()->height(), H - s.tabBarHeight);
        ASSERT_EQ(list_->dataArray().size(), 2u);
        ASSERT_NE(row(1), nullptr);
        EXPECT_EQ(row(1)->titleLab()->text(), "玉米");
        const auto sent = server_.requestsFor("Zhuanti", "myFocusjk");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        // The list's load is a POST with the uid in the query.
        EXPECT_EQ(sent[0].queryValue("uid"), kUid);
    }
    // A reply without "mytopic" empties the list.
    server_.setReply("Zhuanti", "myFocusjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    list_->loadNewData();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(list_->dataArray().empty());
}

TEST_F(SubscriptionsTest, UnsubscribingRemovesTheFirstRowOfThatTopicOnAnyOk)
{
    const struct {
        const char* message;
        size_t rowsAfter;
    } cases[] = {{"OK", 2}, {"ok", 2}, {"fail", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        server_.setReply("Zhuanti", "myFocusjk",
                         StubReply::json(QJsonObject{
                             {"mytopic", QJsonArray{mine("100", "小麦"), mine("102", "玉米"), mine("100", "小麦")}}}));
        server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", c.message}}));
        ui::ProgressHUD::reset();
        // Each case opens a fresh list, so it starts again from the three rows.
        open(35, 49);
        // Cleared after open, so the load that open made is not counted by loads() below.
        server_.clearLog();
        ASSERT_NE(row(2), nullptr);
        ASSERT_TRUE(uitest::tap(row(2)->cancelBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !server_.requestsFor("Zhuanti", "focusjk").empty(); }));
        ASSERT_TRUE(idle());
        EXPECT_EQ(server_.requestsFor("Zhuanti", "focusjk")[0].json.toObject(),
                  (QJsonObject{{"uid", kUid}, {"cid", "100"}, {"isFocus", true}}));
        ASSERT_EQ(list_->dataArray().size(), c.rowsAfter);
        EXPECT_EQ(ui::ProgressHUD::lastText() == "操作失败！", c.rowsAfter == 3);
        if (c.rowsAfter == 2) {
            EXPECT_EQ(list_->dataArray()[0]->ncrid, "102");
            EXPECT_EQ(list_->dataArray()[1]->ncrid, "100");
        }
        // The row is removed in place, so no reload request follows the unsubscribe.
        EXPECT_EQ(loads(), 0u);
    }
}

TEST_F(SubscriptionsTest, ATagPageOpenedHereReloadsTheListOnceOthersToo)
{
    server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "OK"}}));
    open(0, 0);
    // Row 0 is topic 100, so the pushed tag page gets that id and name.
    ASSERT_TRUE(uitest::tapRow(list_->tableView(), {0, 0}));
    uitest::settle();
    auto* page = top<DingYueXiangQingViewController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ID(), "100");
    EXPECT_EQ(page->name(), "小麦");
    // The header's subscribe button only works once the topic has arrived.
    ASSERT_TRUE(uitest::waitFor([&] { return page->dingYueTopicM() != nullptr; }));
    server_.clearLog();
    ASSERT_TRUE(uitest::tap(page->productView()->guanZhuBtn()));
    // SetUp's tag-page reply has topic 100 unfollowed, so this tap subscribes and the list
    // reloads. The exact count of 1 shows it reloads once, not once per path.
    ASSERT_TRUE(uitest::waitFor([&] { return loads() >= 1; }));
    uitest::settle();
    ASSERT_TRUE(idle());
    EXPECT_EQ(loads(), 1u);

    // A tag page this list did not open (an article's) still reloads it, once.
    int other = 0;
    // The sender is the address of a local int, so the list reacts to the notification whatever
    // object posted it.
    pf::NotificationCenter::defaultCenter().postNotificationName(
        DingYueXiangQingViewController::kFocusChangedNotification,
        QVariant::fromValue(static_cast<const void*>(&other)));
    ASSERT_TRUE(uitest::waitFor([&] { return loads() >= 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(loads(), 2u);
}

TEST_F(SubscriptionsTest, TheCatalogueShowsTheFirstCategoryAndTogglesTopics)
{
    open(35, 49);
    // Holding replies keeps the catalogue request open, so the busy, masked HUD can be seen before
    // the reply lands.
    server_.holdReplies();
    ASSERT_TRUE(uitest::tap(list_->addButton()));
    uitest::settle();
    auto* add = top<TianJiaViewController>();
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->hidesBottomBarWhenPushed());
    EXPECT_EQ(add->navigationItem()->title(), "添加订阅");
    ASSERT_TRUE(uitest::waitFor([&] { return !server_.requestsFor("Zhuanti", "subscribejk").empty(); }));
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::HUDKind::Busy);
    EXPECT_TRUE(ui::ProgressHUD::isMasked());
    const LoggedRequest sent = server_.requestsFor("Zhuanti", "subscribejk")[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.queryValue("uid"), kUid);
    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return !add->isLoading(); }));
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    // Side by side: the categories narrow on the left, the topics in the rest.
    ui::TableView* left = add->LeftTableView();
    ui::TableView* right = add->RightTableVIew();
    // The left table spans the view's full height at kLeftWidth wide. The right one takes the rest
    // of the 375-wide screen and is inset 64 at the top.
    EXPECT_EQ(left->frame(), ui::Rect(0, 0, TianJiaViewController::kLeftWidth, add->view()->height()));
    EXPECT_EQ(right->x(), TianJiaViewController::kLeftWidth);
    EXPECT_EQ(right->width(), 375 - TianJiaViewController::kLeftWidth);
    EXPECT_EQ(right->contentInset().top, 64);
    EXPECT_EQ(left->numberOfRowsInSection(0), 3);
    EXPECT_EQ(uitest::visibleRowTexts(left), (QStringList{"粮食", "蔬菜", "植保"}));
    // Only the first category's two topics show before any tap.
    ASSERT_EQ(right->numberOfRowsInSection(0), 2);
    auto cell = [&](int r) { return dynamic_cast<DingYueCell*>(right->cellForRowAtIndexPath({0, r})); };
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(cell(0)->nameLab()->text(), "小麦");
    // An unfollowed topic shows a red "＋订阅" button; a followed one shows a light grey "取消订阅".
    EXPECT_EQ(cell(0)->dingYueBtn()->title(), "＋订阅");
    EXPECT_EQ(cell(0)->dingYueBtn()->titleColor(), ui::Color::redColor());
    EXPECT_EQ(cell(1)->dingYueBtn()->title(), "取消订阅");
    EXPECT_EQ(cell(1)->dingYueBtn()->titleColor(), ui::Color::lightGrayColor());

    // Subscribing: the row turns grey, and the list behind reloads.
    const struct {
        const char* message;
        bool followed;
        size_t reloads;
    } toggles[] = {{"fail", false, 0}, {"ok", true, 1}, {"OK", false, 2}};
    server_.clearLog();
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.message);
        server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", t.message}}));
        ASSERT_TRUE(uitest::tap(cell(0)->dingYueBtn()));
        ASSERT_TRUE(uitest::waitFor([&] { return !add->isToggling(); }));
        // The list behind reloads over HTTP: its request may come a little later.
        ASSERT_TRUE(uitest::waitFor([&] { return loads() >= t.reloads; }));
        uitest::settle();
        EXPECT_EQ(add->dataArray()[0]->items[0]->followed, t.followed);
        EXPECT_EQ(cell(0)->dingYueBtn()->title(), t.followed ? "取消订阅" : "＋订阅");
        // The list behind asks again over the network: its request arrives a little later.
        uitest::waitFor([&] { return loads() >= t.reloads; });
        EXPECT_EQ(loads(), t.reloads);
    }
    // Request 1 is the ok tap, sent while topic 100 was followed, so isFocus carries the state
    // from before the tap.
    EXPECT_EQ(server_.requestsFor("Zhuanti", "focusjk")[1].json.toObject(),
              (QJsonObject{{"uid", kUid}, {"cid", "100"}, {"isFocus", false}}));

    // Other categories; one without topics shows none.
    ASSERT_TRUE(uitest::tapRow(left, {0, 1}));
    EXPECT_EQ(add->selectedCategory(), 1);
    ASSERT_EQ(right->numberOfRowsInSection(0), 1);
    EXPECT_EQ(cell(0)->nameLab()->text(), "黄瓜");
    ASSERT_TRUE(uitest::tapRow(left, {0, 2}));
    EXPECT_EQ(right->numberOfRowsInSection(0), 0);
}

TEST_F(SubscriptionsTest, ACatalogueTopicsTagPageChangesItsRow)
{
    server_.setReply("Zhuanti", "focusjk", StubReply::json(QJsonObject{{"message", "OK"}}));
    open(35, 49);
    // Calls the add button's handler directly instead of tapping the button.
    list_->clickDingYueButton();
    uitest::settle();
    auto* add = top<TianJiaViewController>();
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(uitest::waitFor([&] { return !add->isLoading(); }));
    ASSERT_TRUE(uitest::tapRow(add->RightTableVIew(), {0, 0}));
    uitest::settle();
    auto* page = top<DingYueXiangQingViewController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ID(), "100");
    // The page is handed the catalogue's own record for topic 100, so a toggle on the page changes
    // that row's model. The row reads "取消订阅" after the pop.
    EXPECT_EQ(page->rightM(), add->dataArray()[0]->items[0]);
    ASSERT_TRUE(uitest::waitFor([&] { return page->dingYueTopicM() != nullptr; }));
    server_.clearLog();
    ASSERT_TRUE(uitest::tap(page->productView()->guanZhuBtn()));
    ASSERT_TRUE(uitest::waitFor([&] { return !page->isTogglingFocus(); }));
    uitest::settle();
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    auto* cell = dynamic_cast<DingYueCell*>(add->RightTableVIew()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->dingYueBtn()->title(), "取消订阅");
    // The subscriptions list heard it through the tag page's notification, once.
    ASSERT_TRUE(idle());
    EXPECT_EQ(loads(), 1u);
}

TEST_F(SubscriptionsTest, AFailedCatalogueSaysSoAndShowsNothing)
{
    // Four failure shapes: an HTTP 500, a dropped connection, an HTML body and JSON without items.
    // Each must give the same error HUD and two empty tables.
    const struct {
        const char* name;
        StubReply reply;
    } cases[] = {
        {"server error", StubReply::json(QJsonObject{}, 500)},
        {"dropped", StubReply::dropped()},
        {"not JSON", StubReply::raw("<html>", "text/html")},
        {"no list", StubReply::json(QJsonObject{})},
    };
    open(0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        server_.setReply("Zhuanti", "subscribejk", c.reply);
        // Each case pushes a new catalogue over the list and pops it at the end, so top always
        // finds the one just opened.
        list_->clickDingYueButton();
        uitest::settle();
        auto* add = top<TianJiaViewController>();
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(uitest::waitFor([&] { return !add->isLoading(); }));
        EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
        EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
        EXPECT_EQ(add->LeftTableView()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(add->RightTableVIew()->numberOfRowsInSection(0), 0);
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
}

}  // namespace
}  // namespace newstest
