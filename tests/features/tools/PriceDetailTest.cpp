/*
 * Tests JiaGeXiangQingViewController, the price history of one watched crop at one market. It
 * posts the pair's "mid" and "id" with a day count to "priceListjk" and lists each reply entry as
 * a date and a price. Its three period buttons choose 3, 7 or 30 days and set the title line to
 * match. Its delete button asks for confirmation, posts to "deleteCollectionjk" and, on an "ok"
 * message, broadcasts a refresh notification and leaves the screen. The fixture pushes the screen
 * over a plain root inside a tab, and TearDown clears the time zone the date tests set.
 */
#include "common/Extensions.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "tests/features/tools/PriceFixture.h"

#include <QTimeZone>

namespace toolstest {
namespace {

// Each entry's "data" is a Unix-seconds string one day (86400 s) after the previous one, so
// consecutive rows show consecutive calendar days.
QJsonObject prices(const QStringList& values, qint64 firstDay = 1700000000)
{
    QJsonArray a;
    for (int i = 0; i < values.size(); ++i)
        a.append(QJsonObject{{"data", QString::number(firstDay + 86400 * i)}, {"price", values[i]}});
    return QJsonObject{{"list", a}};
}

class PriceDetailTest : public PriceTest {
protected:
    void TearDown() override
    {
        nav_.reset();
        // Date text depends on DateExtension's zone, so the zone set by a test is cleared here and
        // cannot leak into later tests.
        DateExtension::setTimeZone(QTimeZone());
        PriceTest::TearDown();
    }
    std::shared_ptr<JiaGeXiangQingViewController> open()
    {
        auto pair = std::make_shared<MarketGroupModel>();
        // watch() gives the pair the id "z-西红柿", which the screen sends as "zid". The mid is then
        // replaced by a value containing "&" to check that it is encoded as a single query value.
        pair->setKeyValues(watch("西红柿", "寿光蔬菜批发市场"));
        pair->mid = "4&type=9";
        auto detail = std::make_shared<JiaGeXiangQingViewController>();
        detail->setMarketGroupM(pair);
        detail->setHidesBottomBarWhenPushed(true);
        // The root sits in a tab so that hiding the bottom bar on push has an effect on the
        // table's frame.
        nav_ = showInTab(std::make_shared<ui::ViewController>());
        nav_->pushViewController(detail, false);
        uitest::settle();
        return detail;
    }
    // Reads each row as "time|price". A row whose cell is not a PriceDetailCell yields an empty
    // string, so the comparison fails instead of crashing.
    QStringList rowTexts(JiaGeXiangQingViewController* d)
    {
        QStringList out;
        for (int r = 0; r < d->tableView()->numberOfRowsInSection(0); ++r) {
            auto* cell = dynamic_cast<PriceDetailCell*>(d->tableView()->cellForRowAtIndexPath({0, r}));
            out << (cell ? cell->timeLabel()->text() + "|" + cell->priceLabel()->text() : QString());
        }
        return out;
    }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(PriceDetailTest, PeriodsAskForTheirDaysAndTitleTheLine)
{
    // UTC pins the rendered days, so the expected row texts do not depend on the machine's zone.
    DateExtension::setTimeZone(QTimeZone::utc());
    server_.setPathReply(path("priceListjk"), StubReply::json(prices({"3.5", "3.6"})));
    auto detail = open();
    EXPECT_EQ(detail->title(), "价格详情");
    ASSERT_TRUE(uitest::waitFor([&] { return detail->priceArray().size() == 2; }));
    EXPECT_EQ(rowTexts(detail.get()), QStringList({"2023-11-14|3.5元/公斤", "2023-11-15|3.6元/公斤"}));
    // On the 375x667 screen the table starts at y 144 and stops 40 points short of the bottom,
    // giving a height of 483.
    EXPECT_EQ(detail->tableView()->frame(), ui::Rect(0, 144, 375, 667 - 144 - 40));
    EXPECT_EQ(detail->deleteButton()->frame(), ui::Rect(10, 5, 355, 30));

    struct Row {
        int button;
        const char* day;
        const char* title;
    };
    // The last row taps the already-selected 30-day button again and still expects one more
    // request.
    const Row rows[] = {{0, "3", "寿光蔬菜批发市场西红柿近三天的价格"},
                        {1, "7", "寿光蔬菜批发市场西红柿近一周的价格"},
                        {2, "30", "寿光蔬菜批发市场西红柿近一个月的价格"},
                        {2, "30", "寿光蔬菜批发市场西红柿近一个月的价格"}};  // again: asks again
    // Row 0 is the load made when the screen opens, which uses the first period button.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        // Every later row installs a reply whose single price equals i before tapping. The wait
        // can then tell that this row's reply, and not an earlier one, is on screen.
        if (i > 0) {
            // Each reply in before the next tap; the price names the request.
            server_.setPathReply(path("priceListjk"), StubReply::json(prices({QString::number(i)})));
            ASSERT_TRUE(uitest::tap(detail->periodButton(row.button)));
            ASSERT_TRUE(uitest::waitFor([&] {
                return detail->priceArray().size() == 1 && detail->priceArray()[0]->price == QString::number(i);
            }));
        }
        // Requests accumulate over the loop, so after row i there are i + 1 of them; the newest
        // one is checked.
        ASSERT_TRUE(waitForCount("priceListjk", i + 1));
        const LoggedRequest req = server_.requestsForPath(path("priceListjk")).back();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.queryItems,
                  (QList<QPair<QString, QString>>{{"mid", "4&type=9"}, {"zid", "z-西红柿"}, {"type", row.day}}));
        EXPECT_TRUE(req.body.isEmpty());
        EXPECT_EQ(detail->titleLab()->text(), row.title);
        // Exactly one period button is selected, selectedBtn points at it, and its title shows in
        // white.
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(detail->periodButton(b)->isSelected(), b == row.button) << b;
        EXPECT_EQ(detail->selectedBtn(), detail->periodButton(row.button));
        EXPECT_EQ(detail->periodButton(row.button)->currentTitleColor(), ui::Color::whiteColor());
    }
}

// At 320 points each button is (320 − 4 × 10) / 3 ≈ 93.333 wide, with 10-point gaps. That puts the
// buttons at x 10, 10 + 103.333 and 10 + 2 × 103.333.
TEST_F(PriceDetailTest, PeriodButtonsOnANarrowScreen)
{
    class Narrow : public JiaGeXiangQingViewController {
        void loadView() override { setView(new ui::View(ui::Rect(0, 0, 320, 568))); }
    };
    auto detail = std::make_shared<Narrow>();
    detail->setMarketGroupM(std::make_shared<MarketGroupModel>());
    // Calling view() loads and lays out the screen without showing it, which is enough to read the
    // button frames.
    detail->view();
    const double xs[] = {10, 113.333, 216.667};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(detail->periodButton(i)->x(), xs[i], 0.001) << i;
        EXPECT_NEAR(detail->periodButton(i)->width(), 93.333, 0.001) << i;
    }
}

TEST_F(PriceDetailTest, DaysShowInTheDevicesZone)
{
    struct Row {
        const char* seconds;
        int offsetHours;
        const char* day;
    };
    // Second 0 falls on the previous day at UTC−5. Text that is not a number, or is empty, gives
    // an empty day, while rawData() keeps the string as received.
    const Row rows[] = {{"0", 8, "1970-01-01"},
                        {"0", -5, "1969-12-31"},
                        {"0", 0, "1970-01-01"},
                        {"1700000000", 8, "2023-11-15"},
                        {"1700000000", -5, "2023-11-14"},
                        {"abc", 8, ""},
                        {"", 8, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.seconds) + " at " + std::to_string(r.offsetHours));
        // Builds a fixed-offset zone from the row's hours in seconds.
        DateExtension::setTimeZone(QTimeZone(r.offsetHours * 3600));
        PriceDetailModel m;
        m.setKeyValues(QJsonObject{{"data", r.seconds}, {"price", "1"}});
        EXPECT_EQ(m.data(), r.day);
        EXPECT_EQ(m.rawData(), r.seconds);
    }
}

TEST_F(PriceDetailTest, ALateReplyOfAnotherPeriodIsNotShown)
{
    // The 3-day reply comes late, after the 7-day one.
    server_.queuePathReply(path("priceListjk"), StubReply::json(prices({"9.9"})).withDelay(400));
    server_.queuePathReply(path("priceListjk"), StubReply::json(prices({"1.1", "1.2"})));
    auto detail = open();
    ASSERT_TRUE(waitForCount("priceListjk", 1));
    ASSERT_TRUE(uitest::tap(detail->periodButton(1)));
    ASSERT_TRUE(uitest::waitFor([&] { return detail->priceArray().size() == 2; }));
    ASSERT_TRUE(uitest::waitForRepliesHandled());  // the late reply too, unless dropped
    // Still two rows after every reply was handled, so the late 3-day reply did not replace the
    // 7-day rows.
    ASSERT_EQ(detail->priceArray().size(), 2u);
    EXPECT_EQ(detail->priceArray()[0]->price, "1.1");
}

TEST_F(PriceDetailTest, DeleteAsksFirst)
{
    auto detail = open();
    int heard = 0;
    // The observer is keyed by &heard and removed at the end of the test, so it cannot outlive the
    // local counter.
    const pf::ObserverId id = pf::NotificationCenter::defaultCenter().addObserver(
        &heard, "UIChooseCropsRefreshTableViewNotification", [&](const pf::Notification&) { ++heard; });

    // Cancelled: nothing sent.
    ASSERT_TRUE(uitest::tap(detail->deleteButton()));
    ASSERT_TRUE(ui::AlertBase::topAlert());
    EXPECT_EQ(ui::AlertBase::topAlert()->buttonTitles(), QStringList({"取消", "删除"}));
    // Cancelling the alert must not send a delete request.
    ASSERT_TRUE(uitest::pressAlertButton("取消"));
    uitest::settle();
    EXPECT_EQ(count("deleteCollectionjk"), 0u);

    struct Case {
        const char* label;
        StubReply reply;
    };
    // A message other than "ok", or an "ok" body with status 500, each counts as a failure. In
    // both cases the screen stays on top and no notification is posted.
    for (const Case& c : {Case{"other message", StubReply::json(QJsonObject{{"message", "fail"}})},
                          Case{"HTTP 500", StubReply::json(QJsonObject{{"message", "ok"}}, 500)}}) {
        SCOPED_TRACE(c.label);
        ui::ProgressHUD::reset();
        server_.setPathReply(path("deleteCollectionjk"), c.reply);
        ASSERT_TRUE(uitest::tap(detail->deleteButton()));
        ASSERT_TRUE(uitest::pressAlertButton("删除"));
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "删除失败!");
        EXPECT_EQ(nav_->topViewController(), detail);
        EXPECT_EQ(heard, 0);
    }

    // Only an "ok" reply with a success status posts the notification and pops the stack back to
    // its root alone.
    server_.setPathReply(path("deleteCollectionjk"), StubReply::json(QJsonObject{{"message", "ok"}}));
    ASSERT_TRUE(uitest::tap(detail->deleteButton()));
    ASSERT_TRUE(uitest::pressAlertButton("删除"));
    ASSERT_TRUE(uitest::waitFor([&] { return heard == 1; }));
    uitest::settle();
    // lastText() is used because the success HUD may already have closed by the time the test
    // checks it.
    EXPECT_EQ(ui::ProgressHUD::lastText(), "删除成功!");
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    const auto req = server_.requestsForPath(path("deleteCollectionjk"));
    // Three requests in total: the two failures plus the success. The query carries the fixture
    // account's uid, the pair's mid, and its id as "cid".
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req.back().queryItems,
              (QList<QPair<QString, QString>>{{"uid", "7&x=1"}, {"mid", "4&type=9"}, {"cid", "z-西红柿"}}));
    EXPECT_TRUE(req.back().body.isEmpty());
    pf::NotificationCenter::defaultCenter().removeObserver(id);
}

// A failed period change reports the error but keeps the rows of the previous load.
TEST_F(PriceDetailTest, AFailedHistoryTellsTheUserAndKeepsTheRows)
{
    server_.setPathReply(path("priceListjk"), StubReply::json(prices({"2"})));
    auto detail = open();
    ASSERT_TRUE(uitest::waitFor([&] { return detail->priceArray().size() == 1; }));
    server_.setPathReply(path("priceListjk"), StubReply::dropped());
    ASSERT_TRUE(uitest::tap(detail->periodButton(2)));
    ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
    EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
    EXPECT_EQ(detail->tableView()->numberOfRowsInSection(0), 1);
}

}  // namespace
}  // namespace toolstest
