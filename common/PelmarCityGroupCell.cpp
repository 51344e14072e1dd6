/*
 * Builds the recent-cities row: setHistoryArray replaces the kept cities and rebuilds one button
 * per city, tagging each with its index, and layoutSubviews lays the buttons side by side in a
 * scrolling strip. A tap goes through clickButton, which looks the tag up in the kept list and
 * hands the handler a PelmarCity made from that entry.
 */
#include "common/PelmarCityGroupCell.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <memory>

PelmarCityGroupCell::PelmarCityGroupCell(ui::TableViewCellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    strip_ = new ui::ScrollView;
    strip_->setShowsHorizontalScrollIndicator(false);
    strip_->setShowsVerticalScrollIndicator(false);
    strip_->setScrollsToTop(false);
    contentView()->addSubview(strip_);
    contentView()->addSubview(titleLabel());
    contentView()->addSubview(noDataLabel());
}

ui::Label* PelmarCityGroupCell::titleLabel()
{
    if (!titleLabel_) {
        titleLabel_ = new ui::Label;
        titleLabel_->setFont(ui::Font::systemFont(14));
    }
    return titleLabel_;
}

ui::Label* PelmarCityGroupCell::noDataLabel()
{
    if (!noDataLabel_) {
        noDataLabel_ = new ui::Label;
        noDataLabel_->setText(QStringLiteral("暂无数据"));
        noDataLabel_->setTextColor(ui::Color::grayColor());
        noDataLabel_->setFont(ui::Font::systemFont(14));
    }
    return noDataLabel_;
}

void PelmarCityGroupCell::setHistoryArray(const QList<CitysModelPtr>& cities)
{
    historyArray_ = cities;
    const bool empty = cities.isEmpty();
    // Title and "暂无数据" both show only when there is no city; with cities both are hidden and the
    // buttons alone fill the row.
    titleLabel()->setHidden(!empty);
    noDataLabel()->setHidden(!empty);
    // deleteLater defers the deletion to the event loop, so a button whose own click led here
    // still exists until its handler returns.
    for (ui::Button* b : citys_) {
        b->removeFromSuperview();
        b->deleteLater();
    }
    citys_.clear();
    for (int i = 0; i < cities.size(); ++i) {
        auto* b = new ui::Button(ui::ButtonType::Custom);
        b->setTitle(cities[i] ? cities[i]->cityname() : QString());
        b->setTitleColor(ui::Color::blackColor());
        b->titleLabel()->setFont(ui::Font::systemFont(14));
        b->titleLabel()->setNumberOfLines(0);
        b->setTag(i);
        b->addTarget([this, b] { clickButton(b); });
        strip_->addSubview(b);
        citys_ << b;
    }
    setNeedsLayout();
}

void PelmarCityGroupCell::clickButton(ui::Button* button)
{
    const int i = button ? button->tag() : -1;
    // A missing button, a tag outside the kept list (say tag 3 with three cities) or a null entry
    // does nothing.
    if (i < 0 || i >= historyArray_.size() || !historyArray_[i])
        return;
    PelmarCityPtr city = PelmarCity::fromCitysModel(*historyArray_[i]);
    if (cityHandler_)
        cityHandler_(city);
}

double PelmarCityGroupCell::getCellHeightOfCityArray(const QList<CitysModelPtr>&) { return 47; }

void PelmarCityGroupCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double W = width(), H = height();
    strip_->setFrame({0, 0, W, H});
    // Example: W = 375 gives C = 85 and buttons at x = 20, 125, 230 and on; five buttons need 105
    // × 5 + 20 = 545 points, so the strip scrolls, while three need 335 and the content stays 375
    // wide.
    const double C = (W - 120) / 3;
    for (int i = 0; i < citys_.size(); ++i)
        citys_[i]->setFrame({(C + 20) * i + 20, 0, C, H});
    // Room for every button and the same margin after the last one.
    strip_->setContentSize({std::max(W, (C + 20) * citys_.size() + 20), H});
    // The title sits at y = 5 with height T; the no-data label starts at T + 8, three points under
    // the title's bottom edge, with the same height.
    const double T = titleLabel()->sizeThatFits({0, 0}).height;
    titleLabel()->setFrame({13.5, 5, W - 13.5, T});
    noDataLabel()->setFrame({18.5, T + 3 + 5, W - 13.5 - 5, T});
}
