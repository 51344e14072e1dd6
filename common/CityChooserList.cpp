/*
 * Turns a city-list reply into table sections: an optional first section holding one recent-cities
 * row, then one section per letter group. The recent flag shifts every section index by one, and
 * groupForSection undoes that shift for data lookups. load starts the request, and showReply
 * rebuilds the history, titles and groups together, then reloads the attached table. A chosen
 * city, whether from a plain row or a recent-city button, goes out through onChooseCity.
 */
#include "common/CityChooserList.h"

#include "common/Paging.h"
#include "common/PelmarCityGroupCell.h"
#include "common/PelmarCityHeaderView.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"

#include <QJsonObject>

namespace {
const QString kCityChooserListCellId = QStringLiteral("CityCell");
const QString kHeaderId = QStringLiteral("PelmarCityHeaderView");
const QString kRecentTitle = QStringLiteral("最近");
}  // namespace

CityChooserList::CityChooserList(bool recentRow) : recentRow_(recentRow)
{
    // The recent section's title comes first, so titles line up with sections from the start.
    if (recentRow_)
        arraySection_ << kRecentTitle;
}

void CityChooserList::attach(ui::TableView* table)
{
    table_ = table;
    table->registerClass<ui::TableViewCell>(kCityChooserListCellId);
    table->registerHeaderFooterClass<PelmarCityHeaderView>(kHeaderId);
    table->setSectionIndexColor(ui::Color::blackColor());
    table->setSectionIndexBackgroundColor(ui::Color::clearColor());
    table->setDataSource(weak_from_this());
    table->setDelegate(weak_from_this());
}

void CityChooserList::load(const QUrl& url)
{
    // A new manager per request; dropping it (with the list) cancels the request.
    manager_ = pf::HTTPSessionManager::manager();
    // The reply reaches showReply through ui::guard bound to this list.
    manager_->POST(url, QJsonObject(), sayingWhenCut(ui::guard(this, &CityChooserList::showReply)), {});
}

void CityChooserList::showReply(const QJsonValue& reply)
{
    const QJsonObject o = reply.toObject();
    // Without the recent row the history is not replaced.
    if (recentRow_)
        historyArr_ = CitysModel::listFromJson(o.value(QLatin1String("historycitylist")));
    // Titles start over with each list, so they always match the groups.
    arraySection_.clear();
    if (recentRow_)
        arraySection_ << kRecentTitle;
    cityDatas_ = groupCitiesByLetter(o.value(QLatin1String("citylist")), arraySection_);
    if (table_)
        table_->reloadData();
}

PelmarCityGroupPtr CityChooserList::groupForSection(int section) const
{
    // Example with the recent row: section 3 maps to group 2, and section 0 maps to -1, which
    // returns null.
    const int g = recentRow_ ? section - 1 : section;
    return g >= 0 && g < cityDatas_.size() ? cityDatas_[g] : nullptr;
}

PelmarCityPtr CityChooserList::cityAt(const ui::IndexPath& ip) const
{
    PelmarCityGroupPtr group = groupForSection(ip.section);
    if (!group || ip.row < 0 || ip.row >= group->arrayCitys().size())
        return nullptr;
    return group->arrayCitys()[ip.row];
}

int CityChooserList::numberOfSectionsInTableView(ui::TableView*)
{
    // E.g. 22 letter groups plus the recent row give 23 sections.
    return int(cityDatas_.size()) + (recentRow_ ? 1 : 0);
}

int CityChooserList::numberOfRowsInSection(ui::TableView*, int section)
{
    if (recentRow_ && section == 0)
        return 1;
    PelmarCityGroupPtr group = groupForSection(section);
    return group ? int(group->arrayCitys().size()) : 0;
}

ui::TableViewCell* CityChooserList::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (recentRow_ && ip.section == 0) {
        // A new row each time, so that buttons never pile up.
        auto* cell = new PelmarCityGroupCell;
        cell->titleLabel()->setText(QStringLiteral("最近访问城市"));
        cell->setHistoryArray(historyArr_);
        // Each recent-city button reports through the same onChooseCity as a plain row.
        cell->setCityHandler(ui::guard(this, [](CityChooserList* self, const PelmarCityPtr& city) {
            if (self->onChooseCity)
                self->onChooseCity(city);
        }));
        return cell;
    }
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kCityChooserListCellId, ip);
    PelmarCityPtr city = cityAt(ip);
    // A row with no city shows an empty label rather than text left from reuse.
    cell->textLabel()->setText(city ? city->cityName() : QString());
    return cell;
}

QStringList CityChooserList::sectionIndexTitlesForTableView(ui::TableView* tv)
{
    // The letters are black however the titles were given.
    tv->setSectionIndexColor(ui::Color::blackColor());
    // The returned titles also serve as the side index, so their count matches the sections.
    return arraySection_;
}

double CityChooserList::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (recentRow_ && ip.section == 0)
        return PelmarCityGroupCell::getCellHeightOfCityArray({});
    return kRowHeight;
}

ui::View* CityChooserList::viewForHeaderInSection(ui::TableView* tv, int section)
{
    // The cast relies on attach having registered PelmarCityHeaderView under kHeaderId.
    auto* header = static_cast<PelmarCityHeaderView*>(tv->dequeueReusableHeaderFooterViewWithIdentifier(kHeaderId));
    if (!header)
        return nullptr;
    // Headers use the section number directly, since arraySection_ already starts with the recent
    // title.
    header->titleLabel()->setText(section >= 0 && section < arraySection_.size() ? arraySection_[section] : QString());
    return header;
}

void CityChooserList::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (recentRow_ && ip.section == 0)
        return;  // the row itself does nothing; its buttons choose
    PelmarCityPtr city = cityAt(ip);
    // A null city from an out-of-range index is ignored.
    if (city && onChooseCity)
        onChooseCity(city);
}
