#pragma once
// The news tab's city chooser ("切换城市"): every city of the service in letter
// sections under the location panel.

#include "common/CityLocationChooser.h"
#include "platform/ui/WeakDelegate.h"

class ZiXunCityLocationViewControllerDelegate {
public:
    virtual ~ZiXunCityLocationViewControllerDelegate() = default;
    // The chosen city's name (not the screen).
    virtual void ziXunCityLocationViewController(const QString& cityName) = 0;
};

class ZiXunCityLocationViewController : public CityLocationChooser {
public:
    ZiXunCityLocationViewController();

    void setDelegate(ui::WeakDelegate<ZiXunCityLocationViewControllerDelegate> d) { delegate_ = std::move(d); }

protected:
    QUrl cityListURL() const override;
    void reportCity(const QString& cityName) override;

private:
    ui::WeakDelegate<ZiXunCityLocationViewControllerDelegate> delegate_;
};
