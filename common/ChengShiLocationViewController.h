#pragma once
// The variety finder's city chooser ("切换城市"): the location panel, the user's recent
// cities (from the service) and every city in letter sections. A recent city is chosen
// like any other: reported, stored, and the screen closes.

#include "common/CityLocationChooser.h"
#include "platform/ui/WeakDelegate.h"

class ChengShiLocationViewControllerDelegate {
public:
    virtual ~ChengShiLocationViewControllerDelegate() = default;
    // The chosen city's name (not the screen).
    virtual void chengShiLocationViewController(const QString& cityName) = 0;
};

class ChengShiLocationViewController : public CityLocationChooser {
public:
    ChengShiLocationViewController();

    void setDelegate(ui::WeakDelegate<ChengShiLocationViewControllerDelegate> d) { delegate_ = std::move(d); }
    const QList<CitysModelPtr>& historyArr() const { return list_->historyArr(); }

protected:
    QUrl cityListURL() const override;
    void reportCity(const QString& cityName) override;

private:
    ui::WeakDelegate<ChengShiLocationViewControllerDelegate> delegate_;
};
