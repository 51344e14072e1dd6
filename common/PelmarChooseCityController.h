#pragma once
// The price tab's city chooser ("选择地区择"), the first step of adding a watched
// market: recent cities and every city in letter sections; a chosen city opens the
// market chooser of that city, which the caller hands over. Stores nothing, tells no one.

#include "common/CityChooserList.h"
#include "platform/ui/TableViewController.h"

#include <functional>

class PelmarChooseCityController : public ui::TableViewController {
public:
    PelmarChooseCityController();

    QList<PelmarCityGroupPtr>& cityDatas() { return list_->cityDatas(); }
    const QStringList& arraySection() const { return list_->arraySection(); }
    const QList<CitysModelPtr>& historyArr() const { return list_->historyArr(); }
    const CityChooserList& list() const { return *list_; }

    // Makes the screen a chosen city opens (the price tab's market chooser).
    using MarketChooserFactory = std::function<ui::ViewControllerPtr(const PelmarCityPtr& city)>;
    void setMarketChooserFactory(MarketChooserFactory factory) { marketChooser_ = std::move(factory); }

protected:
    void viewDidLoad() override;

private:
    void chooseCity(const PelmarCityPtr& city);

    std::shared_ptr<CityChooserList> list_;
    MarketChooserFactory marketChooser_;
};
