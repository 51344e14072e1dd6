#pragma once
// The list the three city choosers share: letter sections of a city-list reply with
// their headers, heights and side index, led (variety finder, price tab) by one
// recent-cities row. The chooser owns it and gives it to its table as data source and
// delegate; what choosing a city does is the chooser's.

#include "common/CityModels.h"
#include "platform/ui/TableView.h"

#include <QJsonValue>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace pf {
class HTTPSessionManager;
}

class CityChooserList : public ui::TableViewDataSource,
                        public ui::TableViewDelegate,
                        public std::enable_shared_from_this<CityChooserList> {
public:
    static constexpr double kRowHeight = 44;
    static constexpr double kHeaderHeight = 23.5;

    explicit CityChooserList(bool recentRow);

    // Registers the cells and headers, black index letters; becomes the table's data
    // source and delegate (held weakly by the table).
    void attach(ui::TableView* table);
    ui::TableView* tableView() const { return table_; }

    // POSTs to `url` with no parameters, on a manager of its own; the reply fills the
    // list. A failed request leaves it as it is.
    void load(const QUrl& url);
    // The reply of a city-list request: "historycitylist" (with the recent-cities row)
    // and the letter groups of "citylist"; then the table reloads.
    void showReply(const QJsonValue& reply);

    bool hasRecentRow() const { return recentRow_; }
    QList<PelmarCityGroupPtr>& cityDatas() { return cityDatas_; }
    const QStringList& arraySection() const { return arraySection_; }
    const QList<CitysModelPtr>& historyArr() const { return historyArr_; }
    // The city of a letter-section row, else null.
    PelmarCityPtr cityAt(const ui::IndexPath& ip) const;

    // A row of the letter sections or a recent city was chosen.
    std::function<void(const PelmarCityPtr&)> onChooseCity;

    // ---- data source and delegate
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QStringList sectionIndexTitlesForTableView(ui::TableView* tv) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    double heightForHeaderInSection(ui::TableView*, int) override { return kHeaderHeight; }
    ui::View* viewForHeaderInSection(ui::TableView* tv, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

private:
    // The group shown in `section` (null for the recent-cities row).
    PelmarCityGroupPtr groupForSection(int section) const;

    bool recentRow_;
    QPointer<ui::TableView> table_;
    QList<PelmarCityGroupPtr> cityDatas_;
    QStringList arraySection_;
    QList<CitysModelPtr> historyArr_;
    std::shared_ptr<pf::HTTPSessionManager> manager_;
};
