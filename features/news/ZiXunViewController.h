#pragma once
// The news tab's first screen. So far: its city button and the city chooser it opens.

#include "common/PlaceholderViewController.h"
#include "common/ZiXunCityLocationViewController.h"

#include <QPointer>

#include <memory>

#include "common/CityLocator.h"

#include "common/VLTitleButton.h"

class ZiXunViewController : public PlaceholderViewController, public ZiXunCityLocationViewControllerDelegate {
public:
    ZiXunViewController();

    // The located city of this run (empty until located).
    const QString& locationCity() const { return locationCity_; }
    VLTitleButton* locationButton() const { return locationButton_; }

    // The city button: opens the city chooser.
    void cityLocation();
    void ziXunCityLocationViewController(const QString& cityName) override;

protected:
    void viewDidLoad() override;

private:
    void cityLocated(const QString& city);

    QString locationCity_;
    std::shared_ptr<CityLocator> locator_;
    QPointer<VLTitleButton> locationButton_;
};
