#pragma once
// The news tab's first screen: the hot and personal feeds and the subscriptions page
// under a sliding title strip; the city button on the left of the bar, search and scan
// on the right. It locates the user's city unless location is switched off, and asks
// the store once whether a newer version exists.
//
// The pages are built once: when location is off, at load; else at the first city
// answer, or with the stored city when location is refused, fails or finds no place.
// Later city answers only update the button and the stored city.

#include "common/CityLocator.h"
#include "common/NavTextButton.h"
#include "common/PagedTabsHome.h"
#include "common/SmallViews.h"
#include "common/VLTitleButton.h"
#include "common/ZiXunCityLocationViewController.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ViewController.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <memory>

class ZiXunViewController : public ui::ViewController, public ZiXunCityLocationViewControllerDelegate {
public:
    ZiXunViewController();
    ~ZiXunViewController() override;

    // The located city of this run (empty until located; empty for good when location is off).
    const QString& locationCity() const { return locationCity_; }
    VLTitleButton* locationButton() const { return locationButton_; }
    NavButton* scanButton() const { return scanButton_; }
    NavTextButton* searchButton() const { return searchButton_; }
    // Null until the pages are built.
    PagedTabsHome* tabs() const { return tabs_.get(); }
    // Null while location is off.
    const std::shared_ptr<CityLocator>& locator() const { return locator_; }

    void cityLocation();
    void clickRegionButton();
    void clickSerachButton();
    void ziXunCityLocationViewController(const QString& cityName) override;

    // The store lookup and, for a newer version, its alert.
    void checkVersion();

protected:
    void viewDidLoad() override;

private:
    void setupNav();
    // Builds the three pages once, with the located city or else the stored one.
    void setupPages();
    void versionAnswered(const QJsonValue& reply);
    // A found city: onto the button and into the stored setting; builds the pages.
    void cityFound(const QString& city);

    QString locationCity_;
    QPointer<VLTitleButton> locationButton_;
    QPointer<NavButton> scanButton_;
    QPointer<NavTextButton> searchButton_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::shared_ptr<CityLocator> locator_;
    pf::RequestOwner requests_;
};
