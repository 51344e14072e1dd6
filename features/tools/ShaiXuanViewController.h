#pragma once
// The variety finder. So far: its city button and the city of its queries.

#include "common/ChengShiLocationViewController.h"
#include "common/CityLocator.h"
#include "common/PlaceholderViewController.h"
#include "common/VLTitleButton.h"
#include "common/ZuoWuXuanZeModel.h"

#include <QPointer>

#include <memory>

class ShaiXuanViewController : public PlaceholderViewController, public ChengShiLocationViewControllerDelegate {
public:
    ShaiXuanViewController();

    // The crop whose varieties are sought; set before the push.
    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }

    // The city of its queries (empty until one is chosen).
    const QString& locationCity() const { return locationCity_; }
    VLTitleButton* locationButton() const { return locationButton_; }

    // The city button: opens the city chooser.
    void cityLocation();
    void chengShiLocationViewController(const QString& cityName) override;

protected:
    void viewDidLoad() override;

private:
    void cityLocated(const QString& city);

    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    QString locationCity_;
    std::shared_ptr<CityLocator> locator_;
    QPointer<VLTitleButton> locationButton_;
};
