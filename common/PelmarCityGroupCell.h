#pragma once
// The recent-cities row of the variety-finder and price choosers: a title and
// "暂无数据" while there is no city, else one button per city. The buttons stand in
// one line three to a row's width; the line scrolls sideways so that every one stays
// reachable.

#include "common/CityModels.h"
#include "platform/ui/TableView.h"

#include <QList>

#include <functional>

namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui

class PelmarCityGroupCell : public ui::TableViewCell {
public:
    explicit PelmarCityGroupCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                 const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    ui::Label* titleLabel();
    ui::Label* noDataLabel();

    // Keeps the cities and makes one button per city (tag = its index).
    void setHistoryArray(const QList<CitysModelPtr>& cities);
    const QList<CitysModelPtr>& historyArray() const { return historyArray_; }
    const QList<ui::Button*>& citys() const { return citys_; }
    // The sideways line that holds the buttons.
    ui::ScrollView* buttonStrip() const { return strip_; }

    // A city button: tells the handler (the chooser that shows the row).
    void clickButton(ui::Button* button);
    void setCityHandler(std::function<void(const PelmarCityPtr&)> handler) { cityHandler_ = std::move(handler); }

    // The row's height: 47 (the buttons scroll rather than wrap).
    static double getCellHeightOfCityArray(const QList<CitysModelPtr>& cities);

    void layoutSubviews() override;

private:
    ui::Label* titleLabel_ = nullptr;
    ui::Label* noDataLabel_ = nullptr;
    ui::ScrollView* strip_ = nullptr;
    QList<CitysModelPtr> historyArray_;
    QList<ui::Button*> citys_;
    std::function<void(const PelmarCityPtr&)> cityHandler_;
};
