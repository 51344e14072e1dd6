#pragma once
// The base of the news-tab and variety-finder city choosers ("切换城市"): the location
// panel over the letter-sectioned list. Choosing a city reports it, stores it under
// "ChangeCity" and closes the screen.

#include "common/CityChooserList.h"
#include "common/LocationView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class CityLocationChooser : public ui::ViewController {
public:
    // The located city shown in the panel; set before the push.
    const QString& locationCity() const { return locationCity_; }
    void setLocationCity(const QString& city) { locationCity_ = city; }

    ui::TableView* tableView() const { return tableView_; }
    LocationView* locationView() const { return locationView_; }
    QList<PelmarCityGroupPtr>& cityDatas() { return list_->cityDatas(); }
    const QStringList& arraySection() const { return list_->arraySection(); }
    const CityChooserList& list() const { return *list_; }

protected:
    explicit CityLocationChooser(bool recentRow);
    void viewDidLoad() override;

    // The city-list request of this chooser.
    virtual QUrl cityListURL() const = 0;
    // Tells the opener.
    virtual void reportCity(const QString& cityName) = 0;
    // Report, store, close.
    void chooseCity(const PelmarCityPtr& city);

    std::shared_ptr<CityChooserList> list_;

private:
    QString locationCity_;
    QPointer<ui::TableView> tableView_;
    QPointer<LocationView> locationView_;
};
