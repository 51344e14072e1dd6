/*
 * Tests for the disease or pest detail page, BingQingTableController. The page loads a detail
 * through a POST request and shows it as a picture pager header, a text row with two tabs, and a
 * section of plan rows. It also has share and collect buttons in the navigation bar. SetUp signs
 * in and resets the shared share service, and open() pushes a page for a type and id onto one
 * navigation stack per test, then waits for its first refresh to end. The tests cover the request
 * body, layout heights, how plan heights are measured for very long lists, tab state per page, the
 * collect reply rules, the shared page and a pixel check of a snapshot.
 */
#include "common/AccountModel.h"
#include "common/NavTextButton.h"
#include "common/VerticalButton.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/CycleView.h"
#include "features/tools/DetailCell.h"
#include "features/tools/PlanCell.h"
#include "platform/services/ShareService.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/ToolsFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

namespace toolstest {
namespace {

// Builds a detail reply with `pictures` image URLs, each followed by a comma, and `plans` plans.
// Plan 0 has short text and is marked voted; every later plan has long text. Each plan's vote
// count is 10 plus its index.
QJsonObject detailReply(bool collected, int pictures = 3, int plans = 2)
{
    QString images;
    for (int i = 0; i < pictures; ++i)
        images += QStringLiteral("http://127.0.0.1:9/p%1.jpg,").arg(i);
    QJsonArray plan;
    for (int i = 0; i < plans; ++i)
        plan.append(
            QJsonObject{{"planid", QString::number(i)},
                        {"detail", i ? "发病初期喷施三环唑可湿性粉剂，每隔七天一次，连续两到三次。" : "清除病残体"},
                        {"votecount", QString::number(10 + i)},
                        {"isvote", i == 0}});
    return QJsonObject{
        {"detail", QJsonObject{{"bhid", "42"},
                               {"bhname", "稻瘟病"},
                               {"images", images},
                               {"symptom", "叶片出现梭形病斑。"},
                               {"incidence", "高温高湿易发病，病菌借风雨传播，在稻草和种子上越冬，次年侵染秧苗。"},
                               {"isfavorites", collected}}},
        {"plan", plan}};
}

class DetailPageTest : public ToolsTest {
protected:
    // The share service is shared across tests, so it is reset before signing in and reset again
    // in TearDown, keeping recorded share requests from leaking between tests.
    void SetUp() override
    {
        ToolsTest::SetUp();
        pf::ShareService::shared().reset();
        signIn();
    }
    void TearDown() override
    {
        nav_.reset();
        ToolsTest::TearDown();
        pf::ShareService::shared().reset();
    }

    // nav_ is created once per test, so later calls push onto the same stack. A test can therefore
    // keep an earlier page beneath the current one, or pop back to the root between rows.
    std::shared_ptr<BingQingTableController> open(const QString& type = "bh", long long id = 42)
    {
        auto page = std::make_shared<BingQingTableController>();
        page->setName("稻瘟病");
        page->setID(id);
        page->setType(type);
        if (!nav_) {
            nav_ = showInNavigation(std::make_shared<ui::ViewController>());
        }
        nav_->pushViewController(page, false);
        uitest::settle();
        // Waiting for the refresh header to stop means the detail reply has been applied before
        // the page is returned.
        EXPECT_TRUE(uitest::waitFor([&] { return !page->tableView()->refreshHeader()->isRefreshing(); }));
        return page;
    }
    static DetailCell* detailCell(BingQingTableController* page)
    {
        // Row 0 of section 0 holds the symptom or incidence text with its two tab buttons.
        return dynamic_cast<DetailCell*>(page->tableView()->cellForRowAtIndexPath({0, 0}));
    }

    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(DetailPageTest, ShowsPicturesTextPlansAndTheCollectedFlag)
{
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(true)));
    auto page = open("bh", 42);
    const auto req = server_.requestsFor("Photo", "detailjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    EXPECT_EQ(req[0].queryValue("type"), "bh");
    // The body carries the user id from the test's sign-in and the page id. The isDouble check on
    // the next line requires the id to be a JSON number, not a string.
    EXPECT_EQ(req[0].json.toObject(), QJsonObject({{"uid", "7"}, {"bhid", 42}}));
    EXPECT_TRUE(req[0].json.toObject().value("bhid").isDouble());

    EXPECT_EQ(page->title(), "稻瘟病");
    EXPECT_EQ(page->cycleView()->frame(), ui::Rect(0, 0, 375, 280));
    EXPECT_EQ(page->cycleView()->label()->text(), "1/3");
    ui::TableView* table = page->tableView();
    EXPECT_EQ(table->tableHeaderView(), page->cycleView());
    EXPECT_EQ(page->titleForHeaderInSection(table, 1), "最新方案");
    EXPECT_TRUE(page->titleForHeaderInSection(table, 0).isEmpty());
    // The text row starts on the symptom tab, so its height is the symptom height from the frame
    // model.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height, page->DetailFrameM()->symptomCellH);
    ASSERT_EQ(table->numberOfRowsInSection(1), 2);
    for (int i = 0; i < 2; ++i) {
        const PlanFrameModel& plan = *page->planArray()[i];
        // Each plan row is its label's height plus a fixed 82.5, with the label at x 29.
        EXPECT_DOUBLE_EQ(plan.CellHeight() - plan.contentLabelF().height, 82.5);
        EXPECT_EQ(plan.contentLabelF().x, 29);
        EXPECT_EQ(table->rectForRowAtIndexPath({1, i}).height, plan.CellHeight());
    }
    EXPECT_GT(page->planArray()[1]->contentLabelF().height, page->planArray()[0]->contentLabelF().height);
    // Scrolls to plan 0 so that its cell exists and can be read.
    table->scrollToRowAtIndexPath({1, 0}, ui::TableViewScrollPosition::Top, false);
    uitest::settle();
    auto* planCell = dynamic_cast<PlanCell*>(table->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(planCell);
    EXPECT_EQ(planCell->contentLabel()->text(), "清除病残体");
    // Plan 0 has isvote true and vote count 10, so the thumb shows as selected with title "10".
    EXPECT_TRUE(planCell->voteButton()->isSelected());
    EXPECT_EQ(planCell->voteButton()->currentTitle(), "10");
    // The thumb reports its tap and nothing is asked of the service.
    const int before = server_.requestCount();
    ASSERT_TRUE(uitest::tap(planCell->voteButton()));
    uitest::settle();
    EXPECT_EQ(server_.requestCount(), before);

    EXPECT_TRUE(page->collectButton()->isSelected());
    EXPECT_EQ(page->collectButton()->currentTitle(), "已收藏");
    const auto items = page->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->customView(), page->shareButton());
    // The right bar items are ordered share first, then collect.
    EXPECT_EQ(items[1]->customView(), page->collectButton());

    // No plans: the header stays, without rows.
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(false, 1, 0)));
    // After a refresh, the reply with no plans and no collected flag replaces the old state.
    // Section 1 keeps its header with zero rows, and the collect button turns off.
    ASSERT_TRUE(uitest::pullToRefresh(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(1) == 0; }));
    EXPECT_EQ(page->titleForHeaderInSection(table, 1), "最新方案");
    EXPECT_FALSE(page->collectButton()->isSelected());
    EXPECT_EQ(page->collectButton()->currentTitle(), "收藏");
}

// A few plans are measured as the page opens, so its end is known; of thousands, a plan
// far from sight is measured only once it is scrolled to.
TEST_F(DetailPageTest, ThousandsOfPlansAreMeasuredAsTheyComeNear)
{
    // The same check runs with 2 plans and with 2000. The plans < 200 bound is this test's line
    // between a list measured up front and one measured lazily.
    for (const int plans : {2, 2000}) {
        SCOPED_TRACE(plans);
        server_.setReply("Photo", "detailjk", StubReply::json(detailReply(false, 1, plans)));
        auto page = open();
        ASSERT_EQ(page->planArray().size(), size_t(plans));
        ui::TableView* table = page->tableView();
        const ui::IndexPath last{1, plans - 1};
        const double own = page->planArray().back()->CellHeight();
        // With 2 plans the last row already has its measured height when the page opens. With 2000
        // it does not until it comes near.
        EXPECT_EQ(table->rectForRowAtIndexPath(last).height == own, plans < 200);
        // The helper checks that the last row, once shown, has its own measured height.
        uitest::expectRowShownAtItsHeight(table, last, own);
        // Pops the page so that the next run pushes a fresh one.
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(DetailPageTest, TabsSwitchTextAndHeightOfTheirOwnPageOnly)
{
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(false)));
    struct Row {
        const char* type;
        const char* firstTab;
    };
    // The first tab's title depends on the page type, while the second tab's title is the same for
    // both types.
    for (const Row& row : {Row{"bh", "危害症状"}, Row{"ch", "分布&危害"}}) {
        SCOPED_TRACE(row.type);
        // A second page of the same type is opened beneath the tested one to show that switching
        // tabs does not leak between pages.
        auto other = open(row.type);
        auto page = open(row.type);
        DetailCell* cell = detailCell(page.get());
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->sympBtn()->currentTitle(), row.firstTab);
        EXPECT_EQ(cell->incidBtn()->currentTitle(), "发病规律");
        EXPECT_EQ(cell->sympBtn()->currentTitleColor(), ui::Color::redColor());
        EXPECT_EQ(cell->incidBtn()->currentTitleColor(), ui::Color::blackColor());
        EXPECT_EQ(cell->contentLabel()->text(), "叶片出现梭形病斑。");

        ASSERT_TRUE(uitest::tap(cell->incidBtn()));
        uitest::settle();
        EXPECT_FALSE(page->isSymptom());
        // After the incidence tab is tapped, the row takes the incidence height. The incidence
        // text is longer, so that height is greater than the symptom height.
        EXPECT_EQ(page->tableView()->rectForRowAtIndexPath({0, 0}).height, page->DetailFrameM()->incidenceCellH);
        EXPECT_GT(page->DetailFrameM()->incidenceCellH, page->DetailFrameM()->symptomCellH);
        // The cell is fetched again after the switch, because the row may now show a different
        // cell object.
        cell = detailCell(page.get());
        EXPECT_TRUE(cell->contentLabel()->text().startsWith("高温高湿"));
        EXPECT_EQ(cell->contentLabel()->frame(), page->DetailFrameM()->incidenceLabelF);
        EXPECT_EQ(cell->incidBtn()->currentTitleColor(), ui::Color::redColor());
        // The page beneath keeps its own tab.
        EXPECT_TRUE(other->isSymptom());

        ASSERT_TRUE(uitest::tap(cell->sympBtn()));
        uitest::settle();
        EXPECT_TRUE(page->isSymptom());
        EXPECT_EQ(page->tableView()->rectForRowAtIndexPath({0, 0}).height, page->DetailFrameM()->symptomCellH);
        // Pops back to the root so that the next type starts with both of its pages fresh.
        nav_->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(DetailPageTest, CollectFollowsTheService)
{
    // detailAfter is what a refetched detail would say. It often differs from collectedAfter, and
    // detailRequests is 0, so the button state must come from the collect reply and not from a
    // reload.
    struct Row {
        const char* label;
        bool collectedBefore;
        StubReply reply;
        bool detailAfter;  // what a fresh detail says
        bool collectedAfter;
        ui::HUDKind hud;
        QString hudText;
        int detailRequests;  // after the tap
    };
    const QJsonObject ok{{"message", "ok"}};
    // Success rules shown by the rows: a readable JSON object whose message is not "error" or
    // "Fail" succeeds. isfavorites true or "1" turns the button on, 0 turns it off, and a missing
    // flag flips it. A non-object body or an HTTP 500 fails and leaves the button as it was.
    const Row rows[] = {
        {"accepted, flag on", false, StubReply::json(QJsonObject{{"message", "ok"}, {"isfavorites", true}}), false,
         true, ui::HUDKind::Success, "收藏成功!", 0},
        {"accepted, flag off", true, StubReply::json(QJsonObject{{"message", "OK"}, {"isfavorites", 0}}), true, false,
         ui::HUDKind::Success, "取消收藏!", 0},
        // Without the flag the button flips, whatever a fresh detail would say.
        {"accepted, no flag", false, StubReply::json(ok), false, true, ui::HUDKind::Success, "收藏成功!", 0},
        {"accepted, no flag, was on", true, StubReply::json(ok), true, false, ui::HUDKind::Success, "取消收藏!", 0},
        // Any successful, readable reply that does not say it failed: not only "ok".
        {"no message", false, StubReply::json(QJsonObject{}), false, true, ui::HUDKind::Success, "收藏成功!", 0},
        {"another message", false, StubReply::json(QJsonObject{{"message", "收藏成功"}, {"isfavorites", "1"}}), false,
         true, ui::HUDKind::Success, "收藏成功!", 0},
        {"refused", false, StubReply::json(QJsonObject{{"message", "error"}}), true, false, ui::HUDKind::Error,
         "操作失败", 0},
        {"says failed", true, StubReply::json(QJsonObject{{"message", "Fail"}}), false, true, ui::HUDKind::Error,
         "操作失败", 0},
        {"not an object", false, StubReply::json(QJsonArray{1}), true, false, ui::HUDKind::Error, "操作失败", 0},
        {"failed", true, StubReply::json(ok, 500), false, true, ui::HUDKind::Error, "操作失败", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        server_.setReply("Photo", "detailjk", StubReply::json(detailReply(row.collectedBefore)));
        auto page = open();
        // The opening detail decides the button's starting state.
        ASSERT_EQ(page->collectButton()->isSelected(), row.collectedBefore);
        // The log and the HUD are cleared after opening, so only the tap's requests and HUD are
        // checked.
        server_.clearLog();
        ui::ProgressHUD::reset();
        server_.setReply("Photo", "detailjk", StubReply::json(detailReply(row.detailAfter)));
        server_.setReply("Photo", "bhcollectjk", row.reply);
        ASSERT_TRUE(uitest::tap(page->collectButton()));
        // Waits for any HUD kind, so both success and error results end the wait.
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() != ui::HUDKind::None; }));
        EXPECT_EQ(ui::ProgressHUD::kind(), row.hud);
        EXPECT_EQ(ui::ProgressHUD::text(), row.hudText);
        EXPECT_EQ(page->collectButton()->isSelected(), row.collectedAfter);
        const auto collect = server_.requestsFor("Photo", "bhcollectjk");
        ASSERT_EQ(collect.size(), 1u);
        EXPECT_EQ(collect[0].queryValue("type"), "bh");
        // The collect request carries the same type and body as the detail request.
        EXPECT_EQ(collect[0].json.toObject(), QJsonObject({{"uid", "7"}, {"bhid", 42}}));
        EXPECT_EQ(int(server_.requestsFor("Photo", "detailjk").size()), row.detailRequests);
        // Pops back to the root so that each row opens a new page.
        nav_->popToRootViewControllerAnimated(false);
        uitest::settle();
    }

    // Taps while a request runs send nothing more.
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(false)));
    auto page = open();
    server_.clearLog();
    server_.setReply("Photo", "bhcollectjk", StubReply::json(QJsonObject{{"message", "ok"}, {"isfavorites", true}}));
    // Holding replies keeps the first collect request in flight while the second tap arrives.
    server_.holdReplies();
    ASSERT_TRUE(uitest::tap(page->collectButton()));
    ASSERT_TRUE(uitest::tap(page->collectButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() >= 1; }));
    // This wait only gives a second request time to appear, and its result is ignored. The next
    // line checks that only one was sent.
    uitest::waitFor([&] { return server_.requestCount() >= 2; }, 200);
    EXPECT_EQ(server_.requestsFor("Photo", "bhcollectjk").size(), 1u);
    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return page->collectButton()->isSelected(); }));
    // Once the reply has been handled, a new tap sends a collect request again.
    ASSERT_TRUE(uitest::tap(page->collectButton()));
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestsFor("Photo", "bhcollectjk").size() == 2; }));
}

TEST_F(DetailPageTest, ShareSendsThePage)
{
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(false)));
    auto page = open("ch", 12);
    ASSERT_TRUE(uitest::tap(page->shareButton()));
    auto& share = pf::ShareService::shared();
    // Tapping share only shows the menu. A share request is recorded once a platform is chosen.
    ASSERT_TRUE(share.isMenuShown());
    ASSERT_TRUE(share.choose(pf::SharePlatformWechatSession));
    const auto shares = share.shareRequests();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].platform, pf::SharePlatformWechatSession);
    EXPECT_EQ(shares[0].presenter, page.get());
    EXPECT_EQ(shares[0].page.title, "稻瘟病");
    // The description is the incidence text, not the symptom text.
    EXPECT_TRUE(shares[0].page.description.startsWith("高温高湿"));
    EXPECT_FALSE(shares[0].page.thumbnail.isNull());
    // The shared URL is built from the base URL with the page's type "ch" and id 12.
    EXPECT_EQ(shares[0].page.webpageURL, server_.baseUrl() + "index.php?app=wap&mod=Photo&act=detail&type=ch&id=12");
}

TEST_F(DetailPageTest, SnapshotOfADiseasePage)
{
    server_.setReply("Photo", "detailjk", StubReply::json(detailReply(true)));
    auto page = open();
    // The window snapshot is 375 by 667 points.
    const QImage shot = snapshotOfWindow("disease-page");
    ASSERT_EQ(shot.size(), QSize(375, 667));
    // The pager's grey counter band right under the bar.
    const QColor band = shot.pixelColor(10, 64 + 280 - 10);
    EXPECT_NEAR(band.red(), band.blue(), 10);
    EXPECT_GT(band.red(), 180);
}

}  // namespace
}  // namespace toolstest
