/*
 * Builds the news tab's first screen and runs its start-up work. At load it starts the store
 * version lookup and sets up the navigation bar. It then either builds the pages at once, when
 * location is off, or leaves that to the city locator's answer. The locator's found and fallback
 * callbacks both lead to setupPages, and setupPages returns early once tabs_ exists, so the pages
 * are built a single time. The bar buttons push the city chooser, the scanner or the search
 * screen; the chooser reports back through the delegate method, which only changes the button's
 * title.
 */
#include "features/news/ZiXunViewController.h"

#include "common/CityModels.h"
#include "common/NavTextButton.h"
#include "common/SmallViews.h"
#include "features/chat/QRScanViewController.h"
#include "features/news/AppVersion.h"
#include "features/news/BaseViewController.h"
#include "features/news/DingYueViewController.h"
#include "features/news/NewsSettings.h"
#include "features/news/ZiXunSearchViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/APIURL.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

#include <QDebug>
#include <QJsonArray>
#include <QUrl>

namespace {

// Bottom edge of the navigation area. The title strip starts here, and the two feed tables are
// inset by this value plus the strip height.
constexpr double kZiXunBarBottom = 64;
// Tab-bar height used for the subscriptions page, and for the feed insets when the screen has no
// tab bar controller.
constexpr double kTabBarHeight = 49;

// Makes a new 44×44 bar button with a 10-point title. The title insets (27 top, -30 left) move the
// title down and to the left of its default place. The caller puts it into a bar item.
template <class B> B* barButton(const QString& image, const QString& title)
{
    auto* b = new B;
    b->setImage(ui::Image::named(image));
    b->setTitle(title);
    b->titleLabel()->setFont(ui::Font::systemFont(10));
    b->setFrame(ui::Rect(0, 0, 44, 44));
    b->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
    return b;
}

// The store page of a newer version: web addresses only, whatever else the opener takes.
void openStorePage(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Any scheme other than http or https, including an empty one, is logged and not opened.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        qWarning() << "store page refused:" << url.scheme();
        return;
    }
    pf::URLOpener::shared().openURL(url);
}

}  // namespace

ZiXunViewController::ZiXunViewController() = default;

ZiXunViewController::~ZiXunViewController() = default;

void ZiXunViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    // The store lookup is started on every load of this view.
    checkVersion();
    setupNav();
    // With location off no locator runs, so the pages are built here with the stored city.
    // Otherwise the locator's callbacks started in setupNav build them.
    if (NewsSettings::locationSwitchedOff())
        setupPages();
}

void ZiXunViewController::setupNav()
{
    if (auto* nav = navigationController())
        nav->navigationBar()->setTintColor(ui::Color::orangeColor());
    if (!NewsSettings::locationSwitchedOff()) {
        // Nothing found (refused, failed, no place): the stored city has to do.
        locator_ = CityLocator::make(CityLocator::Permission::WhenInUse);
        locator_->start(ui::guard(this, &ZiXunViewController::cityFound),
                        ui::guard(this, &ZiXunViewController::setupPages));
    }

    locationButton_ = new VLTitleButton;
    const QString stored = NewsSettings::storedCity();
    // With no stored city the button starts untitled; cityFound or the chooser sets a title later.
    if (!stored.isEmpty())
        locationButton_->setTitle(stored);
    locationButton_->setImage(ui::Image::named(QStringLiteral("nav_arrow")));
    locationButton_->addTarget(ui::guard(this, &ZiXunViewController::cityLocation));
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));

    // The same string serves as the image name and as the title.
    scanButton_ = barButton<NavButton>(QStringLiteral("扫一扫"), QStringLiteral("扫一扫"));
    scanButton_->addTarget(ui::guard(this, &ZiXunViewController::clickRegionButton));
    searchButton_ = barButton<NavTextButton>(QStringLiteral("searchImage"), QStringLiteral("搜索"));
    searchButton_->addTarget(ui::guard(this, &ZiXunViewController::clickSerachButton));
    // From the outer edge inwards: search, then scan.
    navigationItem()->setRightBarButtonItems(
        {ui::BarButtonItem::withCustomView(searchButton_), ui::BarButtonItem::withCustomView(scanButton_)});
}

void ZiXunViewController::setupPages()
{
    if (tabs_)
        return;
    // The located city wins. When setupPages runs from the locator's fallback, or with location
    // off, locationCity_ is still empty and the stored city is used.
    const QString city = locationCity_.isEmpty() ? NewsSettings::storedCity() : locationCity_;
    // Each feed page gets its title, its feed type and the city chosen above. The lambda is only
    // called inside this function, while `city` exists.
    auto feed = [&city](const char* title, int type) {
        auto page = std::make_shared<BaseViewController>();
        page->setTitle(QString::fromUtf8(title));
        page->setType(type);
        page->setLocationCity(city);
        return page;
    };
    // The subscriptions page lays itself out from the strip height and the tab-bar height rather
    // than from the placement below.
    auto subscriptions = std::make_shared<DingYueViewController>();
    subscriptions->setTitle(QStringLiteral("+订阅"));
    subscriptions->setTitleHeight(PagedTabsHome::kStripHeight);
    subscriptions->setTabBarHeight(kTabBarHeight);

    PagedTabsHome::Options o;
    o.stripY = kZiXunBarBottom;
    // Pages 0 and 1, the two feeds, get a narrower width and table insets: top is 64 plus the
    // strip height, bottom is the current tab bar's height or 49. Page 2 keeps the default
    // placement.
    o.placement = [this](int index) {
        PagePlacement p;
        if (index <= 1) {
            const double bottom = tabBarController() ? tabBarController()->tabBar()->height() : kTabBarHeight;
            p.fullWidth = false;
            p.tableInsets = ui::EdgeInsets(kZiXunBarBottom + PagedTabsHome::kStripHeight, 0, bottom, 0);
        }
        return p;
    };
    // Once tabs_ is set, every later call to setupPages returns at the check above.
    tabs_ = PagedTabsHome::make(
        this, {feed("热点", BaseViewController::kHot), feed("个性", BaseViewController::kPersonal), subscriptions}, o);
    tabs_->build();
}

void ZiXunViewController::cityFound(const QString& city)
{
    // The locator has stored it as the current city.
    locationButton_->setTitle(city);
    // Only the first found city reaches the pages. Later answers update the button and this field,
    // and then stop at setupPages' early return.
    locationCity_ = city;
    setupPages();
}

void ZiXunViewController::cityLocation()
{
    // The chooser starts from the located city, which is empty when location is off. It reports
    // back weakly to this screen.
    auto chooser = std::make_shared<ZiXunCityLocationViewController>();
    chooser->setLocationCity(locationCity_);
    chooser->setDelegate(weakSelf(this));
    if (auto* nav = navigationController())
        nav->pushViewController(chooser, true);
}

// Leaves locationCity_ and the built pages untouched.
void ZiXunViewController::ziXunCityLocationViewController(const QString& cityName)
{
    // locationButton_ is a QPointer, so it is null once the button is destroyed, and the chooser's
    // answer is then dropped.
    if (!locationButton_)
        return;
    // The feeds take the new city at their next pull-down.
    locationButton_->setTitle(cityName);
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));
}

// Pushes the scanner screen.
void ZiXunViewController::clickRegionButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<QRScanViewController>(), true);
}

// Pushes a new search screen each time.
void ZiXunViewController::clickSerachButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<ZiXunSearchViewController>(), true);
}

// ---- version check ------------------------------------------------------------------

void ZiXunViewController::checkVersion()
{
    const pf::Config& config = pf::Config::shared();
    // The lookup address is the configured store host with the path "lookup" and the configured
    // store id as "id".
    const QUrl url = pf::hostURL(config.host(QLatin1String(pf::Config::kAppStore)), QStringLiteral("lookup"),
                                 {{QStringLiteral("id"), config.key(QLatin1String(pf::Config::kAppStoreId))}});
    // An answer goes to versionAnswered. A failure is only logged, with no alert.
    requests_->POST(url, {}, ui::guard(this, &ZiXunViewController::versionAnswered),
                    [](const pf::HTTPError& e) { qDebug() << "store lookup failed:" << e.message; });
}

void ZiXunViewController::versionAnswered(const QJsonValue& value)
{
    // An answer with no results array, or an empty one, ends here with no alert.
    const QJsonArray results = pf::json::array(value.toObject(), QStringLiteral("results"));
    if (results.isEmpty())
        return;
    // Only the first result is read.
    const QJsonObject latest = results.first().toObject();
    const QString storeVersion = pf::json::string(latest, QStringLiteral("version"));
    // The alert appears only when compareVersionsFormAppStore returns true for the store's version
    // against this build's short version.
    if (!AppVersion::compareVersionsFormAppStore(storeVersion, AppVersion::shortVersionString()))
        return;
    const QString trackViewUrl = pf::json::string(latest, QStringLiteral("trackViewUrl"));
    auto* alert = new ui::AlertView(QStringLiteral("发现新版本:%1").arg(storeVersion),
                                    pf::json::string(latest, QStringLiteral("releaseNotes")), QStringLiteral("取消"),
                                    {QStringLiteral("更新")}, [trackViewUrl](int index) {
                                        // Only button index 1 opens the store page, and it passes
                                        // through the scheme check in openStorePage.
                                        if (index == 1)
                                            openStorePage(trackViewUrl);
                                    });
    alert->show();
}
