/*
 * Drives the news tab against the stub server: its paged feeds and subscription page, the
 * new-items banner, the scan and search bar buttons, the store version check and update link, and
 * how location answers set the city. NewsTabTest switches location off, stubs every "newsjk" call
 * with feedPage(100, 15) and points the store host and id at the stub. Its open() shows the tab in
 * a navigation controller, then waits for the "/lookup" request and, if the paged home exists, for
 * 15 rows in the first feed. NewsTabLocationTest clears the off switch so the tab locates, and
 * reloads the location device after each test.
 */
#include "common/NavTextButton.h"
#include "common/SmallViews.h"
#include "features/chat/QRScanViewController.h"
#include "features/news/BaseViewController.h"
#include "features/news/DingYueViewController.h"
#include "features/news/ZiXunSearchViewController.h"
#include "features/news/ZiXunViewController.h"
#include "platform/foundation/Config.h"
#include "platform/media/Location.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/news/NewsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QDir>

namespace newstest {
namespace {

class NewsTabTest : public NewsScreenTest {
protected:
    void SetUp() override
    {
        NewsScreenTest::SetUp();
        // With location off, the tab builds its pages at load from the stored city, as the first
        // test checks.
        pf::UserDefaults::standardUserDefaults().setBool(true, CitySettings::kSwithCity);
        server_.setReply("News", "newsjk", StubReply::json(feedPage(100, 15)));
        pf::Config::shared().setHost(pf::Config::kAppStore, server_.baseUrl());
        // The "&" in the id tests query escaping: the version test must read the id back as the
        // single value "12&34".
        pf::Config::shared().setKey(pf::Config::kAppStoreId, "12&34");
    }
    void TearDown() override
    {
        // Drops the shown stack, and with it the tab, before the base fixture's own teardown.
        nav_.reset();
        NewsScreenTest::TearDown();
    }
    std::shared_ptr<ZiXunViewController> open()
    {
        auto tab = std::make_shared<ZiXunViewController>();
        tab->setTitle(QStringLiteral("资讯"));
        nav_ = showInNavigation(tab);
        // Requests still open when the server stops would hold its shutdown.
        EXPECT_TRUE(uitest::waitFor([&] { return !server_.requestsForPath("/lookup").empty(); }));
        // tabs() can still be null when the lookup has been seen, so the feed wait is only
        // attempted once the paged home exists.
        if (tab->tabs()) {
            EXPECT_TRUE(uitest::waitFor([&] { return feed(tab.get(), 0)->dataArray().size() == 15; }));
        }
        return tab;
    }
    BaseViewController* feed(ZiXunViewController* tab, int i)
    {
        // dynamic_cast gives null for any page that is not a BaseViewController, such as the
        // subscription page at index 2.
        return dynamic_cast<BaseViewController*>(tab->tabs()->page(i));
    }

    // Holds the shown stack; the looped tests reset it between cases so each case starts with a
    // new tab.
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(NewsTabTest, LocationOffBuildsTheThreePagesAtLoad)
{
    auto tab = open();
    ASSERT_TRUE(tab->tabs());
    EXPECT_EQ(tab->locationButton()->currentTitle(), "合肥");
    EXPECT_TRUE(tab->locationCity().isEmpty());
    const struct {
        const char* title;
        int type;
    } feeds[] = {{"热点", 23}, {"个性", 24}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(feed(tab.get(), i)) << i;
        EXPECT_EQ(feed(tab.get(), i)->title(), QString::fromUtf8(feeds[i].title));
        EXPECT_EQ(feed(tab.get(), i)->type(), feeds[i].type);
        EXPECT_EQ(feed(tab.get(), i)->locationCity(), "合肥");
    }
    auto* subscriptions = dynamic_cast<DingYueViewController*>(tab->tabs()->page(2));
    ASSERT_TRUE(subscriptions);
    EXPECT_EQ(subscriptions->title(), "+订阅");
    // The strip is 35 high under a bar ending at 64, and the tab bar is 49 high, so the hot feed's
    // inset is top 99 = 64 + 35 and bottom 49.
    EXPECT_EQ(subscriptions->titleHeight(), 35);
    EXPECT_EQ(subscriptions->tabBarHeight(), 49);

    // The hot feed is installed with its rows between the strip and the tab bar.
    auto* hot = feed(tab.get(), 0);
    ASSERT_TRUE(uitest::waitFor([&] { return hot->dataArray().size() == 15; }));
    EXPECT_EQ(hot->tableView()->contentInset(), ui::EdgeInsets(99, 0, 49, 0));
    // Only the selected page loads at first, so exactly one feed request, with type 23.
    EXPECT_EQ(feedRequests().size(), 1u);
    EXPECT_EQ(feedRequests().front().queryValue("type"), "23");

    // "+订阅" gets the full width; swiping back to "个性" installs and loads it.
    tab->tabs()->selectPage(2);
    uitest::settle();
    EXPECT_EQ(subscriptions->view()->width(), tab->tabs()->scrollView()->width());
    tab->tabs()->selectPage(1);
    ASSERT_TRUE(waitForFeedRequests(2));
    EXPECT_EQ(feedRequests().back().queryValue("type"), "24");
    EXPECT_EQ(tab->tabs()->selectedIndex(), 1);

    tab->tabs()->selectPage(0);
    uitest::settle();
    // Snapshots go to FARMLINK_TEST_SNAPSHOTS when it is set, otherwise to a snapshots folder
    // under the test home path.
    QString dir = qEnvironmentVariable("FARMLINK_TEST_SNAPSHOTS");
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(farmlink::test::testHomePath()) + "/snapshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(ui::snapshot(window(), dir + "/news-tab.png"));
}

// The new-items banner slides out under the title strip, in a shelf that clips it: at no
// point of its way does it cover the strip's titles.
TEST_F(NewsTabTest, TheNewItemsBannerNeverCoversTheStripsTitles)
{
    // Animations keep their real timing, so the banner may still be on its way when it is
    // measured.
    ui::Animation::setInstant(false);
    auto tab = open();
    ASSERT_TRUE(tab->tabs());
    auto* banner = feed(tab.get(), 0)->newInformationLabel();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), "共有15条新的资讯数据");
    ui::View* stack = nav_->view();
    // Maps a widget's frame into the navigation view's coordinates so the strip, shelf and banner
    // are compared in one space.
    auto inStack = [stack](const QWidget* w) { return QRect(w->mapTo(stack, QPoint(0, 0)), w->size()); };
    const QRect strip = inStack(tab->tabs()->titleView());
    ASSERT_EQ(strip, QRect(0, 64, 375, 35));
    auto* shelf = dynamic_cast<ui::View*>(banner->parentWidget());
    ASSERT_TRUE(shelf);
    // The shelf's top of 99 is the strip's top of 64 plus its height of 35.
    EXPECT_EQ(inStack(shelf), QRect(0, 99, 375, 35)) << "it comes out right under the strip";
    EXPECT_TRUE(shelf->clipsToBounds());
    // Wherever it is on its way, what shows of it is inside the shelf.
    EXPECT_FALSE(inStack(banner).intersected(inStack(shelf)).intersects(strip));
}

TEST_F(NewsTabTest, BarButtonsOpenTheirScreens)
{
    auto tab = open();
    const struct {
        const char* name;
        // Each button is fetched through a lambda so it is read from the tab after open(), and
        // each case checks the type of the controller the tap pushed.
        std::function<ui::Button*()> button;
        std::function<bool(ui::ViewController*)> opened;
    } cases[] = {
        {"scan", [&] { return static_cast<ui::Button*>(tab->scanButton()); },
         [](ui::ViewController* vc) { return dynamic_cast<QRScanViewController*>(vc) != nullptr; }},
        {"search", [&] { return static_cast<ui::Button*>(tab->searchButton()); },
         [](ui::ViewController* vc) { return dynamic_cast<ZiXunSearchViewController*>(vc) != nullptr; }},
    };
    for (const auto& c : cases) {
        ui::Button* b = c.button();
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->frame().size(), ui::Size(44, 44)) << c.name;
        ASSERT_TRUE(uitest::tap(b)) << c.name;
        uitest::settle();
        EXPECT_TRUE(c.opened(nav_->topViewController().get())) << c.name;
        // Pops without animation to return to the tab before the next button is tapped.
        nav_->popViewControllerAnimated(false);
        uitest::settle();
    }
    // Search is the outer one.
    auto items = tab->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->customView(), tab->searchButton());
    EXPECT_EQ(items[1]->customView(), tab->scanButton());
}

// The scan and search buttons keep their 44 points and lay out picture and title past
// them, as on the phone: the bar shows both whole and the title unshortened.
TEST_F(NewsTabTest, BarButtonsShowTheirPictureAndTitleWhole)
{
    auto tab = open();
    nav_->navigationBar()->setBarTintColor(ui::Color::orangeColor());  // as the app's bar: white on orange
    for (ui::Button* b : {static_cast<ui::Button*>(tab->scanButton()), static_cast<ui::Button*>(tab->searchButton())}) {
        ASSERT_TRUE(b);
        const std::string name = b->currentTitle().toStdString();
        EXPECT_EQ(b->frame().size(), ui::Size(44, 44)) << name;
        // The title may not be shortened: its width is at least its fitting width, and its right
        // edge lies beyond the 44-point frame.
        EXPECT_GE(b->titleLabel()->width(), b->titleLabel()->sizeThatFits({}).width) << name;
        EXPECT_GT(b->titleLabel()->frame().maxX(), 44) << name;  // the layout reaches past the frame
        EXPECT_DOUBLE_EQ(uitest::lightShownInWindow(b->imageView()), 1) << name;
        EXPECT_DOUBLE_EQ(uitest::lightShownInWindow(b->titleLabel()), 1) << name;
    }
}

// A lookup reply with one result; its release notes are the message the alert must show.
QJsonObject storeReply(const QString& version, const QString& page = "https://store.example/app/farmlink")
{
    return QJsonObject{
        {"resultCount", 1},
        {"results",
         QJsonArray{QJsonObject{{"version", version}, {"trackViewUrl", page}, {"releaseNotes", "修复了一些问题"}}}}};
}

TEST_F(NewsTabTest, VersionCheckAlertsOnlyForANewerStoreVersion)
{
    // Only a version newer than 1.0 alerts, even when it is newer by one part (1.1). Equal or
    // older versions, an empty or non-list "results", HTTP 500 and a non-JSON body all end with no
    // alert.
    const struct {
        const char* name;
        StubReply reply;
        const char* alertTitle;  // nullptr: no alert
    } cases[] = {
        {"newer", StubReply::json(storeReply("1.0.1")), "发现新版本:1.0.1"},
        {"newer by a part", StubReply::json(storeReply("1.1")), "发现新版本:1.1"},
        {"same", StubReply::json(storeReply("1.0")), nullptr},
        {"older", StubReply::json(storeReply("0.9.9")), nullptr},
        {"no results", StubReply::json(QJsonObject{{"results", QJsonArray{}}}), nullptr},
        {"results not a list", StubReply::json(QJsonObject{{"results", "1.2"}}), nullptr},
        {"HTTP 500", StubReply::json(storeReply("9.0"), 500), nullptr},
        {"not JSON", StubReply::raw("<html>", "text/html"), nullptr},
    };
    for (const auto& c : cases) {
        // Each case serves its own lookup reply and clears the log, so front() is this case's
        // request.
        server_.setPathReply("/lookup", c.reply);
        server_.clearLog();
        auto tab = open();
        ASSERT_TRUE(uitest::waitFor([&] { return !server_.requestsForPath("/lookup").empty(); })) << c.name;
        const LoggedRequest lookup = server_.requestsForPath("/lookup").front();
        // The lookup must be a POST and carry the configured id whole, "&" included.
        EXPECT_EQ(lookup.method, "POST") << c.name;
        EXPECT_EQ(lookup.queryValue("id"), "12&34") << c.name;
        if (c.alertTitle) {
            ASSERT_TRUE(uitest::waitFor([] { return ui::AlertBase::topAlert() != nullptr; })) << c.name;
            auto* alert = ui::AlertBase::topAlert();
            EXPECT_EQ(alert->title(), QString::fromUtf8(c.alertTitle)) << c.name;
            EXPECT_EQ(alert->message(), "修复了一些问题") << c.name;
            EXPECT_EQ(alert->buttonTitles(), (QStringList{"取消", "更新"})) << c.name;
            ASSERT_TRUE(uitest::pressAlertButton("取消"));
        } else {
            // With no alert expected, the test first waits until all replies are handled, so an
            // alert raised late would still be caught.
            ASSERT_TRUE(uitest::waitForRepliesHandled()) << c.name;
            EXPECT_FALSE(ui::AlertBase::topAlert()) << c.name;
        }
        nav_.reset();
        uitest::settle();
    }
}

TEST_F(NewsTabTest, UpdateOpensOnlyAWebStorePage)
{
    // Update opens the store page only for http and https addresses; other schemes and an empty
    // address open nothing.
    const struct {
        const char* page;
        bool opened;
    } cases[] = {
        {"https://store.example/app/farmlink?mt=8", true},
        {"http://store.example/app", true},
        {"tel:10086", false},
        {"app-settings:", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The opener records each address it is asked to open; clearing it lets each case see only
        // its own.
        pf::URLOpener::shared().clear();
        server_.setPathReply("/lookup", StubReply::json(storeReply("2.0", c.page)));
        auto tab = open();
        // Version 2.0 is newer, so every case gets the alert, and pressing the update button
        // decides what opens.
        ASSERT_TRUE(uitest::waitFor([] { return ui::AlertBase::topAlert() != nullptr; })) << c.page;
        ASSERT_TRUE(uitest::pressAlertButton("更新")) << c.page;
        const auto opened = pf::URLOpener::shared().opened();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u) << c.page;
            EXPECT_EQ(opened[0], QUrl(c.page)) << c.page;
        } else {
            EXPECT_TRUE(opened.empty()) << c.page;
        }
        nav_.reset();
        uitest::settle();
    }
}

// Scripts the location device: permission not yet asked, then the given answer, fixed coordinates,
// a fail flag and the placemark's locality and administrative area.
QJsonObject device(const char* answer, const char* locality, const char* area, bool fail = false)
{
    return QJsonObject{{"authorization", "notDetermined"},
                       {"answer", answer},
                       {"latitude", 31.82},
                       {"longitude", 117.23},
                       {"fail", fail},
                       {"locality", locality},
                       {"administrativeArea", area}};
}

class NewsTabLocationTest : public NewsTabTest {
protected:
    void SetUp() override
    {
        NewsTabTest::SetUp();
        // Removing the off-switch key turns locating back on for these tests.
        pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kSwithCity);
    }
    void TearDown() override
    {
        NewsTabTest::TearDown();
        // Reloads the device after the base teardown so the next test does not inherit this test's
        // scripted answer.
        pf::LocationDevice::shared().reload();
    }
    static QString storedCity()
    {
        return pf::UserDefaults::standardUserDefaults().stringForKey(CitySettings::kChangeCity);
    }
};

TEST_F(NewsTabLocationTest, PagesComeWithTheLocatedOrElseTheStoredCity)
{
    // A locality wins, an empty locality falls back to the area, and a refusal, a failure or an
    // empty placemark keep the stored city everywhere with no located city.
    const struct {
        const char* name;
        QJsonObject device;
        const char* city;         // on the button, stored and given to the pages
        const char* locatedCity;  // this run's located city
    } cases[] = {
        {"authorised", device("whenInUse", "合肥市", "安徽省"), "合肥市", "合肥市"},
        {"no locality", device("whenInUse", "", "安徽省"), "安徽省", "安徽省"},
        {"refused", device("denied", "合肥市", "安徽省"), "合肥", ""},
        {"failed", device("whenInUse", "合肥市", "安徽省", true), "合肥", ""},
        {"no placemark", device("whenInUse", "", ""), "合肥", ""},
    };
    for (const auto& c : cases) {
        pf::UserDefaults::standardUserDefaults().setObject(QStringLiteral("合肥"), CitySettings::kChangeCity);
        pf::LocationDevice::shared().configure(c.device);
        auto tab = std::make_shared<ZiXunViewController>();
        nav_ = showInNavigation(tab);
        // With locating on, pages come only after the location outcome, so the test waits for
        // tabs() instead of calling open().
        ASSERT_TRUE(uitest::waitFor([&] { return tab->tabs() != nullptr; })) << c.name;
        EXPECT_EQ(tab->locationButton()->currentTitle(), QString::fromUtf8(c.city)) << c.name;
        EXPECT_EQ(storedCity(), QString::fromUtf8(c.city)) << c.name;
        EXPECT_EQ(tab->locationCity(), QString::fromUtf8(c.locatedCity)) << c.name;
        auto* hot = feed(tab.get(), 0);
        EXPECT_EQ(hot->locationCity(), QString::fromUtf8(c.city)) << c.name;
        ASSERT_TRUE(uitest::waitFor([&] { return hot->dataArray().size() == 15; })) << c.name;
        // The feed request's JSON body must carry the same city the page was given.
        EXPECT_EQ(feedRequests().back().json.toObject().value("city").toString(), QString::fromUtf8(c.city)) << c.name;
        nav_.reset();
        uitest::settle();
    }
}

TEST_F(NewsTabLocationTest, ALaterAnswerOnlyMovesTheCity)
{
    // No stored city, so the first answer is the only source of the city.
    pf::UserDefaults::standardUserDefaults().removeObjectForKey(CitySettings::kChangeCity);
    pf::LocationDevice::shared().configure(device("whenInUse", "合肥市", "安徽省"));
    auto tab = std::make_shared<ZiXunViewController>();
    nav_ = showInNavigation(tab);
    ASSERT_TRUE(uitest::waitFor([&] { return tab->tabs() != nullptr; }));
    PagedTabsHome* home = tab->tabs();
    // Subview and child-controller counts taken before the later answer, to show that it builds
    // nothing new.
    const int viewsBefore = int(tab->view()->subviews().size());
    const int childrenBefore = int(tab->childViewControllers().size());

    pf::LocationDevice::shared().configure(device("whenInUse", "安庆市", "安徽省"));
    ASSERT_TRUE(tab->locator());
    pf::LocationManager manager;
    // Hands the locator a new location directly; the device now answers with a different city.
    tab->locator()->locationManagerDidUpdateLocations(&manager, {pf::Location{31.82, 117.23}});
    ASSERT_TRUE(uitest::waitFor([&] { return tab->locationButton()->currentTitle() == "安庆市"; }));
    EXPECT_EQ(storedCity(), "安庆市");
    // The same home object and unchanged counts show that only the city moved and the pages were
    // not rebuilt.
    EXPECT_EQ(tab->tabs(), home);
    EXPECT_EQ(int(tab->view()->subviews().size()), viewsBefore);
    EXPECT_EQ(int(tab->childViewControllers().size()), childrenBefore);
    ASSERT_TRUE(uitest::waitFor([&] { return feed(tab.get(), 0)->dataArray().size() == 15; }));
}

}  // namespace
}  // namespace newstest
