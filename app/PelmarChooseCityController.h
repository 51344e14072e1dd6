#pragma once
// The price tab's city chooser ("选择地区择"), the first step of adding a watched
// market: recent cities and every city in letter sections; a chosen city opens the
// market chooser of that city. Stores nothing, tells no one.

#include "app/CityChooserList.h"
#include "platform/ui/TableViewController.h"

class PelmarChooseCityController : public ui::TableViewController {
public:
    PelmarChooseCityController();

    QList<PelmarCityGroupPtr>& cityDatas() { return list_->cityDatas(); }
    const QStringList& arraySection() const { return list_->arraySection(); }
    const QList<CitysModelPtr>& historyArr() const { return list_->historyArr(); }
    const CityChooserList& list() const { return *list_; }

protected:
    void viewDidLoad() override;

private:
    void chooseCity(const PelmarCityPtr& city);

    std::shared_ptr<CityChooserList> list_;
};
