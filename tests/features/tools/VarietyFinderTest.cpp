/*
 * Tests the variety finder (ShaiXuanViewController) and its results list
 * (ShaiXuanResultTableController) against the fake server. The finder first posts the crop name to
 * findSeedsjk and shows one table section per option group. Each tick or untick then posts the
 * chosen options to the kSeeds path and shows the returned count in kindBtn. The results list
 * pages through the same path using limit and id query values, taking the next id from each reply.
 * The helpers build filter and page replies whose ids follow from their arguments, so each test
 * can name the exact bodies it expects.
 */
#include "common/CityModels.h"
#include "common/VLTitleButton.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/tools/ButtonListView.h"
#include "features/tools/ProductPage.h"
#include "features/tools/ShaiXuanCell.h"
#include "features/tools/ShaiXuanResultTableController.h"
#include "features/tools/ShaiXuanViewController.h"
#include "features/tools/ZZButton.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Location.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/PriceFixture.h"

namespace toolstest {
namespace {

// Counts and result pages go to this path rather than to an app/mod/act route, so they are stubbed
// and logged by path.
const QString kSeeds = "/think1/index.php";

// {"count": .., "screen": [groups of the given sizes]}; option ids run on across groups.
QJsonObject filterReply(const QString& count, const QList<int>& sizes, const QString& prefix = "选项")
{
    QJsonArray screen;
    // Ids start at 100 and keep counting across groups: sizes {3, 4} give group 0 the ids 100 to
    // 102 and group 1 the ids 103 to 106.
    int id = 100;
    for (int g = 0; g < sizes.size(); ++g) {
        QJsonArray list;
        for (int i = 0; i < sizes[g]; ++i, ++id)
            list.append(QJsonObject{{"sid", QString::number(g + 1)},
                                    {"sname", QStringLiteral("组%1").arg(g)},
                                    {"ssname", ""},
                                    {"scid", QString::number(id)},
                                    {"scname", QStringLiteral("%1%2").arg(prefix).arg(id)}});
        screen.append(
            QJsonObject{{"sid", QString::number(g + 1)}, {"sname", QStringLiteral("组%1").arg(g)}, {"list", list}});
    }
    return QJsonObject{{"count", count}, {"screen", screen}};
}

// This is the entry the finder is expected to send for a ticked option: the filter entry without
// ssname.
QJsonObject option(int id, int group, const QString& prefix = "选项")
{
    return QJsonObject{{"sid", QString::number(group + 1)},
                       {"sname", QStringLiteral("组%1").arg(group)},
                       {"scid", QString::number(id)},
                       {"scname", QStringLiteral("%1%2").arg(prefix).arg(id)}};
}

class VarietyFinderTest : public PriceTest {
protected:
    void SetUp() override
    {
        PriceTest::SetUp();
        // The seeds host also points at the fake server, so findSeedsjk reaches it.
        pf::Config::shared().setHost(pf::Config::kSeeds, server_.baseUrl());
        // Each test starts with an empty location device, no stored city and kSwithCity true.
        pf::LocationDevice::shared().configure(QJsonObject());
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.setBool(true, CitySettings::kSwithCity);
    }
    void TearDown() override
    {
        // The held stack is released before the base teardown runs.
        nav_.reset();
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(CitySettings::kChangeCity);
        d.removeObjectForKey(CitySettings::kSwithCity);
        pf::LocationDevice::shared().configure(QJsonObject());
        PriceTest::TearDown();
    }
    // The finder of 番茄 with groups of `sizes` options; `loaded`: once they show.
    std::shared_ptr<ShaiXuanViewController> open(const QList<int>& sizes = {3, 4}, bool loaded = true)
    {
        // The filter groups carry an overall count of 18, and every count request is answered with
        // 5 unless a test sets another reply.
        server_.setReply("Seeds", "findSeedsjk", StubReply::json(filterReply("18", sizes)));
        server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"count", "5"}}));
        auto crop = std::make_shared<ZuoWuXuanZeModel>();
        crop->cropname = "番茄";
        auto finder = std::make_shared<ShaiXuanViewController>();
        finder->setZuoWuXuanZeM(crop);
        finder->setHidesBottomBarWhenPushed(true);
        // The finder goes on top of a tab stack whose root is a plain screen, as when it is pushed
        // from the tools tab.
        nav_ = showInTab(std::make_shared<ui::ViewController>());
        nav_->pushViewController(finder, false);
        uitest::settle();
        if (loaded) {
            // With loaded false, the caller checks the screen before the groups arrive.
            EXPECT_TRUE(uitest::waitFor([&] { return finder->tableView()->numberOfSections() == sizes.size(); }));
            uitest::settle();
        }
        return finder;
    }
    ZZButton* optionButton(ShaiXuanViewController* f, int section, int i)
    {
        // Each group is one row whose ShaiXuanCell holds the option buttons; scrolling that row to
        // the top first lets cellForRowAtIndexPath return the cell.
        f->tableView()->scrollToRowAtIndexPath({section, 0}, ui::TableViewScrollPosition::Top, false);
        auto* cell = dynamic_cast<ShaiXuanCell*>(f->tableView()->cellForRowAtIndexPath({section, 0}));
        // Returns null when the cell is not there, which callers catch with ASSERT_TRUE.
        return cell ? cell->btnView()->buttonAt(i) : nullptr;
    }
    std::vector<LoggedRequest> counts() const { return server_.requestsForPath(kSeeds); }
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(VarietyFinderTest, FilterGroupsOfTheCropAndItsOverallCount)
{
    pf::UserDefaults::standardUserDefaults().setObject("合肥", CitySettings::kChangeCity);
    // Replies are held so the titles can be read before the filter groups arrive.
    server_.holdReplies();
    auto finder = open({3, 4, 6, 7}, false);
    EXPECT_EQ(finder->title(), "番茄(筛选)");
    EXPECT_EQ(finder->locationButton()->currentTitle(), "合肥");  // shown, not sent
    // With no count yet, the number in the title is empty.
    EXPECT_EQ(finder->kindBtn()->currentTitle(), "共个品种");
    // The count button is 375 - 90 = 285 wide at x 80, and the bottom bar fills the last 49 points
    // of the 667-point window.
    EXPECT_EQ(finder->kindBtn()->frame(), ui::Rect(80, 5, 375 - 90, 39));
    EXPECT_EQ(finder->bottomView()->frame(), ui::Rect(0, 667 - 49, 375, 49));
    server_.releaseReplies();
    ui::TableView* table = finder->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfSections() == 4; }));
    EXPECT_EQ(finder->kindBtn()->currentTitle(), "共18个品种");

    const auto req = server_.requestsFor("Seeds", "findSeedsjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "POST");
    // The body holds the crop name alone.
    EXPECT_EQ(req[0].json.toObject(), (QJsonObject{{"name", "番茄"}}));

    // These are the heights for groups of 3, 4, 6 and 7 options; they fit 5 plus 49 per line of
    // three buttons, so 7 options take three lines and 5 + 147 = 152.
    const double heights[] = {54, 103, 103, 152};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(table->rectForRowAtIndexPath({s, 0}).height, heights[s]) << s;
    // Group 1 holds ids 103 to 106, so its fourth button is option 106.
    ZZButton* b = optionButton(finder.get(), 1, 3);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title(), "选项106");
    EXPECT_EQ(b->titleLabel()->numberOfLines(), 1);
    // Scrolling back to the very top, inset included, lets the snapshot show the first group.
    table->setContentOffset({0, -table->adjustedContentInset().top}, false);
    uitest::settle();
    snapshotOfWindow("variety_finder");
}

TEST_F(VarietyFinderTest, TicksCountTheChosenOptionsAndUntickingMatchesById)
{
    auto finder = open();
    // Group 0's second button is option 101.
    ZZButton* a = optionButton(finder.get(), 0, 1);
    ASSERT_TRUE(uitest::tap(a));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共5个品种"; }));
    ASSERT_EQ(counts().size(), 1u);
    // The count request goes to seedListjk with limit 0 and id 0 in its query.
    EXPECT_EQ(counts()[0].queryItems,
              (QList<QPair<QString, QString>>{
                  {"app", "wap"}, {"mod", "Seeds"}, {"act", "seedListjk"}, {"limit", "0"}, {"id", "0"}}));
    EXPECT_EQ(counts()[0].json.toObject(), (QJsonObject{{"name", "番茄"}, {"list", QJsonArray{option(101, 0)}}}));
    EXPECT_TRUE(a->isSelected());

    server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"count", "2"}}));
    ZZButton* b = optionButton(finder.get(), 1, 0);
    ASSERT_TRUE(uitest::tap(b));
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 2; }));
    // Options are sent in the order they were ticked, across groups.
    EXPECT_EQ(counts()[1].json.toObject()["list"].toArray(), (QJsonArray{option(101, 0), option(103, 1)}));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共2个品种"; }));

    // An untick with no entry of its option removes nothing.
    ZZButton* stray = optionButton(finder.get(), 1, 2);
    // setNum(1) makes the untouched button look ticked, so the tap unticks option 105, which has
    // no entry; a request still goes out with the list unchanged.
    stray->setNum(1);
    server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"count", "3"}}));
    ASSERT_TRUE(uitest::tap(stray));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共3个品种"; }));
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 3; }));
    EXPECT_EQ(counts()[2].json.toObject()["list"].toArray(), (QJsonArray{option(101, 0), option(103, 1)}));

    // Unticking the first leaves the second.
    server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"count", "1"}}));
    ASSERT_TRUE(uitest::tap(optionButton(finder.get(), 0, 1)));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共1个品种"; }));
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 4; }));
    EXPECT_EQ(counts()[3].json.toObject()["list"].toArray(), (QJsonArray{option(103, 1)}));
    ASSERT_TRUE(finder->paramDict());
    // paramDict holds the body of the last count request.
    EXPECT_EQ(*finder->paramDict(), counts()[3].json.toObject());

    // Nothing left: no request, the overall count, no body.
    ASSERT_TRUE(uitest::tap(optionButton(finder.get(), 1, 0)));
    uitest::settle();
    EXPECT_EQ(counts().size(), 4u);
    // With nothing chosen, the title falls back to the filter reply's overall count of 18 without
    // sending a request.
    EXPECT_EQ(finder->kindBtn()->currentTitle(), "共18个品种");
    EXPECT_FALSE(finder->paramDict());
    EXPECT_TRUE(finder->filtrateArray().empty());
}

TEST_F(VarietyFinderTest, ResetUnticksEverythingWithoutAsking)
{
    auto finder = open();
    ZZButton* a = optionButton(finder.get(), 0, 0);
    ZZButton* b = optionButton(finder.get(), 1, 1);
    // Each count answered before the next tap.
    int n = 0;
    for (ZZButton* x : {a, b, b, b}) {  // three taps of b: chosen
        server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"count", QString::number(++n)}}));
        ASSERT_TRUE(uitest::tap(x));
        ASSERT_TRUE(
            uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == QStringLiteral("共%1个品种").arg(n); }));
    }
    // Every tap, including each repeated tap on b, sent one count request.
    ASSERT_EQ(counts().size(), 4u);
    ASSERT_TRUE(uitest::tapButton("重置"));
    uitest::settle();
    for (ZZButton* x : {a, b}) {
        EXPECT_FALSE(x->isSelected());
        EXPECT_EQ(x->num(), 0);
    }
    EXPECT_TRUE(finder->filtrateArray().empty());
    EXPECT_FALSE(finder->paramDict());
    EXPECT_EQ(finder->kindBtn()->currentTitle(), "共18个品种");
    // Reset sent no request.
    EXPECT_EQ(counts().size(), 4u);

    // The count button then lists the crop's varieties.
    server_.setPathReply(kSeeds, StubReply::json(QJsonObject{{"id", "1"}, {"result", QJsonArray()}, {"hasmore", 0}}));
    ASSERT_TRUE(uitest::tap(finder->kindBtn()));
    uitest::settle();
    auto* results = topAs<ShaiXuanResultTableController>(nav_);
    ASSERT_TRUE(results);
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 5; }));
    // After the reset, the results list is asked for the crop name alone.
    EXPECT_EQ(counts()[4].json.toObject(), (QJsonObject{{"name", "番茄"}}));
    // Waiting for the first page to finish leaves no request running when the test ends.
    ASSERT_TRUE(uitest::waitFor([&] { return !results->pager()->isLoadingFirstPage(); }));
}

TEST_F(VarietyFinderTest, ACityChangeClearsTheChoice)
{
    auto finder = open();
    ZZButton* a = optionButton(finder.get(), 0, 0);
    ASSERT_TRUE(uitest::tap(a));
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 1; }));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共5个品种"; }));

    // The new city's reply has two groups of two options, a count of 7 and titles prefixed with
    // the city.
    server_.setReply("Seeds", "findSeedsjk", StubReply::json(filterReply("7", {2, 2}, "潍坊")));
    finder->chengShiLocationViewController("潍坊");
    EXPECT_EQ(finder->locationButton()->currentTitle(), "潍坊");
    EXPECT_EQ(finder->navigationItem()->rightBarButtonItem()->customView(), finder->locationButton());
    // The old tick is cleared at once, before the new groups arrive.
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(a->num(), 0);
    EXPECT_FALSE(finder->paramDict());
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共7个品种"; }));
    const auto req = server_.requestsFor("Seeds", "findSeedsjk");
    ASSERT_EQ(req.size(), 2u);
    // The second filter request adds the city to the crop name.
    EXPECT_EQ(req[1].json.toObject(), (QJsonObject{{"name", "番茄"}, {"city", "潍坊"}}));
    uitest::settle();

    // The same button now shows the new city's option; the next tap sends only it.
    ZZButton* again = optionButton(finder.get(), 1, 1);
    // With groups of two, group 1 holds ids 102 and 103, so its second button is option 103.
    EXPECT_EQ(again->title(), "潍坊103");
    ASSERT_TRUE(uitest::tap(again));
    // Only two count requests were sent in all, so the city change itself asked for none.
    ASSERT_TRUE(uitest::waitFor([&] { return counts().size() == 2; }));
    EXPECT_EQ(counts()[1].json.toObject(),
              (QJsonObject{{"name", "番茄"}, {"city", "潍坊"}, {"list", QJsonArray{option(103, 1, "潍坊")}}}));
    ASSERT_TRUE(uitest::waitFor([&] { return finder->kindBtn()->currentTitle() == "共5个品种"; }));
}

TEST_F(VarietyFinderTest, LocationAskedWhileInUseNamesTheCity)
{
    struct Case {
        const char* label;
        bool byHand;  // "swithCity"
        QJsonObject device;
        pf::AuthorizationStatus status;  // after the finder asked
        const char* city;
    };
    const QJsonObject here{{"authorization", "notDetermined"},
                           {"answer", "always"},
                           {"latitude", 36.7},
                           {"longitude", 119.1},
                           {"locality", "潍坊市"},
                           {"administrativeArea", "山东省"}};
    // These are variants of the same device: one without locality, one answering denied, and one
    // without any place name.
    QJsonObject provinceOnly = here;
    provinceOnly.remove("locality");
    QJsonObject refusing = here;
    refusing["answer"] = "denied";
    QJsonObject nowhere = here;
    nowhere.remove("locality");
    nowhere.remove("administrativeArea");
    // The locality is used when present and the province when it is missing; a refusal, no place
    // name or a city chosen by hand leaves the city empty.
    const Case cases[] = {
        // A yes to the finder gives no more than while in use.
        {"locality", false, here, pf::AuthorizationStatus::AuthorizedWhenInUse, "潍坊市"},
        {"province only", false, provinceOnly, pf::AuthorizationStatus::AuthorizedWhenInUse, "山东省"},
        {"refused", false, refusing, pf::AuthorizationStatus::Denied, ""},
        {"no city", false, nowhere, pf::AuthorizationStatus::AuthorizedWhenInUse, ""},
        {"chosen by hand", true, here, pf::AuthorizationStatus::NotDetermined, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pf::LocationDevice::shared().configure(c.device);
        auto& d = pf::UserDefaults::standardUserDefaults();
        d.setBool(c.byHand, CitySettings::kSwithCity);
        d.removeObjectForKey(CitySettings::kChangeCity);
        // Clearing the log each round lets the last check count only this finder's filter
        // requests.
        server_.clearLog();
        auto finder = open();
        pf::drainMainQueue();
        uitest::settle();
        EXPECT_EQ(pf::LocationManager::authorizationStatus(), c.status);
        EXPECT_EQ(finder->locationCity(), c.city);
        // The city found is also stored as the chosen city.
        EXPECT_EQ(d.stringForKey(CitySettings::kChangeCity), c.city);
        // With no city known the button reads so.
        const QString shown = *c.city ? QString::fromUtf8(c.city) : VLTitleButton::defaultTitle();
        EXPECT_EQ(finder->locationButton()->currentTitle(), shown);
        EXPECT_EQ(server_.requestsFor("Seeds", "findSeedsjk").size(), 1u);  // not asked again
    }
}

// ---- results

QJsonObject varietyPage(const QJsonValue& id, int first, int n, const QJsonValue& hasmore)
{
    // Rows run from first to first + n - 1, each with bid 300 + i; id and hasmore go into the
    // reply as given, so tests can send them as strings, numbers or null.
    QJsonArray rows;
    for (int i = first; i < first + n; ++i)
        rows.append(
            QJsonObject{{"bid", QString::number(300 + i)}, {"bname", QStringLiteral("品种%1").arg(i)}, {"bimage", ""}});
    return QJsonObject{{"id", id}, {"result", rows}, {"hasmore", hasmore}};
}

class VarietyResultsTest : public VarietyFinderTest {
protected:
    std::shared_ptr<ShaiXuanResultTableController> openResults(std::optional<QJsonObject> body,
                                                               const QString& city = {})
    {
        auto results = std::make_shared<ShaiXuanResultTableController>();
        // With no body, the list builds its own from the name and the city.
        results->setParamDict(std::move(body));
        results->setName("番茄");
        results->setCity(city);
        nav_ = showInTab(std::make_shared<ui::ViewController>());
        nav_->pushViewController(results, false);
        uitest::settle();
        return results;
    }
};

TEST_F(VarietyResultsTest, DefaultBodyIsTheCropInTheFindersCity)
{
    struct Case {
        const char* label;
        std::optional<QJsonObject> body;
        QString city;
        QJsonObject sent;
    };
    const QJsonObject chosen{{"name", "番茄"}, {"city", "潍坊"}, {"list", QJsonArray{option(101, 0)}}};
    const Case cases[] = {
        {"no options, a city", std::nullopt, "潍坊", QJsonObject{{"name", "番茄"}, {"city", "潍坊"}}},
        {"no options, no city", std::nullopt, "", QJsonObject{{"name", "番茄"}}},
        {"options", chosen, "合肥", chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.clearLog();
        // Two pages are queued: 15 rows with cursor "215" and more to come, then 3 rows with a
        // numeric cursor and none left.
        server_.queuePathReply(kSeeds, StubReply::json(varietyPage("215", 0, 15, 1)));
        server_.queuePathReply(kSeeds, StubReply::json(varietyPage(123, 15, 3, 0)));
        auto results = openResults(c.body, c.city);
        EXPECT_EQ(results->title(), "筛选结果");
        ui::TableView* table = results->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 15; }));
        ASSERT_TRUE(uitest::scrollToEnd(table));
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 18; }));
        const auto req = counts();
        ASSERT_EQ(req.size(), 2u);
        // The first page asks for 15 rows from cursor 0; the second passes the reply's cursor
        // back.
        EXPECT_EQ(req[0].queryValue("limit"), "15");
        EXPECT_EQ(req[0].queryValue("id"), "0");
        EXPECT_EQ(req[1].queryValue("id"), "215");  // as the reply gave it
        // Every page posts the same body, and a given body wins over the city: in the third case
        // it keeps 潍坊 while the city is 合肥.
        for (const LoggedRequest& r : req)
            EXPECT_EQ(r.json.toObject(), c.sent);
        // No more: the footer says so and stays.
        ASSERT_TRUE(uitest::waitFor([&] { return table->loadMoreFooter()->state() == ui::RefreshState::NoMoreData; }));
        EXPECT_FALSE(table->loadMoreFooter()->isHidden());
    }
}

// A page past the reply bound keeps its first 10,000 rows; the next page starts after
// the last of them, not after the row the reply's cursor names.
TEST_F(VarietyResultsTest, APageCutAtTheReplyBoundGoesOnAfterItsLastKeptRow)
{
    // The bound HTTPSessionManager sets on the number of array elements in a reply.
    const int bound = int(pf::HTTPSessionManager::kMaxArrayElements);
    // A reply of 12,000 rows with cursor "12299" and no more pages flagged.
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage("12299", 0, 12000, 0)));
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage("12299", bound, 2000, 0)));
    auto results = openResults(std::nullopt);
    ui::TableView* table = results->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == bound; }));
    ASSERT_TRUE(uitest::scrollToEnd(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 12000; }));
    const auto req = counts();
    ASSERT_EQ(req.size(), 2u);
    // The 10,000 kept rows have bids 300 to 10299, so the next cursor is 10299, not the reply's
    // 12299.
    EXPECT_EQ(req[1].queryValue("id"), QString::number(300 + bound - 1));
}

TEST_F(VarietyResultsTest, NumericCursorGoesBackAsItCame)
{
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage(123, 0, 15, "1")));
    // A number cursor is sent back in its own text form: 123 as "123" and 123.5 as "123.5"; the
    // first page's hasmore is the string "1".
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage(123.5, 15, 15, 1)));
    // The third page has a null id.
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage(QJsonValue(), 30, 1, 1)));
    auto results = openResults(std::nullopt);
    ui::TableView* table = results->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 15; }));
    ASSERT_TRUE(uitest::scrollToEnd(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 30; }));
    ASSERT_TRUE(uitest::scrollToEnd(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 31; }));
    const auto req = counts();
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[1].queryValue("id"), "123");
    EXPECT_EQ(req[2].queryValue("id"), "123.5");
    // A reply without "id" leaves nothing to page on.
    EXPECT_FALSE(results->pager()->hasCursor());
}

TEST_F(VarietyResultsTest, APullDownBringsBackAFooterALastFirstPageHid)
{
    // A first page with hasmore 0 hides the footer.
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage("9", 0, 3, 0)));
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage("215", 0, 15, 1)));
    auto results = openResults(std::nullopt);
    ui::TableView* table = results->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 3; }));
    EXPECT_TRUE(table->loadMoreFooter()->isHidden());
    // The refresh reply has more to load, so the footer must come back.
    ASSERT_TRUE(uitest::pullToRefresh(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 15; }));
    EXPECT_FALSE(table->loadMoreFooter()->isHidden());
    // The next page starts at row 15 and brings the list to 17.
    server_.queuePathReply(kSeeds, StubReply::json(varietyPage("200", 15, 2, 0)));
    ASSERT_TRUE(uitest::scrollToEnd(table));
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 17; }));
}

TEST_F(VarietyResultsTest, RowsOpenTheirProductPage)
{
    server_.setPathReply(kSeeds, StubReply::json(varietyPage("1", 0, 2, 0)));
    auto results = openResults(std::nullopt);
    ui::TableView* table = results->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 2; }));
    // A row height of 60 fits the 50-point image with 5 points above and below it.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height, 60);
    auto* cell = dynamic_cast<ShaiXuanResultCell*>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label()->text(), "品种1");
    EXPECT_EQ(cell->imageV()->frame(), ui::Rect(10, 5, 50, 50));
    EXPECT_EQ(cell->label()->frame(), ui::Rect(80, 5, 100, 50));
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The product page comes through the maker the app installs.
    tools::installProductPage([](const QString& id) {
        auto page = std::make_shared<ChanPinHomeViewController>();
        page->setID(id);
        return page;
    });
    ASSERT_TRUE(uitest::tapRow(table, {0, 1}));
    uitest::settle();
    // The maker is removed right after the push, so it does not outlive this test.
    tools::installProductPage({});
    auto* product = topAs<ChanPinHomeViewController>(nav_);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->ID(), "301");
    // The product page's hidden bar must be shown again once the list is back on top.
    nav_->setNavigationBarHidden(true, false);
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    EXPECT_FALSE(nav_->isNavigationBarHidden());
}

// ---- failures

TEST_F(VarietyFinderTest, FailuresTellTheUserAndKeepWhatWasShown)
{
    // An error status, a cut-off count body and a dropped connection.
    const StubReply failures[] = {StubReply::json(QJsonObject{{"message", "error"}}, 500),
                                  StubReply::raw("{\"count\": ", "text/html"), StubReply::dropped()};
    auto finder = open();
    for (const StubReply& f : failures) {
        ui::ProgressHUD::reset();
        server_.setPathReply(kSeeds, f);
        ASSERT_TRUE(uitest::tap(optionButton(finder.get(), 0, 0)));
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(ui::ProgressHUD::text(), "获取失败");
        // A failing count request keeps both groups on screen.
        EXPECT_EQ(finder->tableView()->numberOfSections(), 2);

        // The list of varieties: a failed first page, with or without a body, ends the header.
        ui::ProgressHUD::reset();
        // Pushed without a body, so the first page uses the default body and fails with this
        // round's reply.
        auto results = std::make_shared<ShaiXuanResultTableController>();
        results->setName("番茄");
        nav_->pushViewController(results, false);
        uitest::settle();
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        // A failed first page must end the pull-down header.
        EXPECT_FALSE(results->tableView()->refreshHeader()->isRefreshing());
        nav_->popViewControllerAnimated(false);
        uitest::settle();

        ui::ProgressHUD::reset();
        server_.setReply("Seeds", "findSeedsjk", f);
        // The city change asks findSeedsjk again, which now fails, and the old groups stay.
        finder->chengShiLocationViewController("合肥");
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::kind() == ui::HUDKind::Error; }));
        EXPECT_EQ(finder->tableView()->numberOfSections(), 2);
    }
}

}  // namespace
}  // namespace toolstest
