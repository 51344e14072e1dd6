/*
 * Section header for the city lists: a light-grey background and one lazily made title label laid
 * across the full height from 10 points in.
 */
#include "common/PelmarCityHeaderView.h"

#include "platform/ui/Label.h"

PelmarCityHeaderView::PelmarCityHeaderView(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewHeaderFooterView(reuseIdentifier, parent)
{
    // The grey of a plain table's section headers.
    setBackgroundColor(ui::Color::rgb(247, 247, 247));
    addSubview(titleLabel());
}

// Made on first call; the constructor's call creates it, so it is already a subview before any
// layout.
ui::Label* PelmarCityHeaderView::titleLabel()
{
    if (!titleLabel_) {
        titleLabel_ = new ui::Label;
        titleLabel_->setFont(ui::Font::systemFont(16));
        titleLabel_->setTextColor(ui::Color::blackColor());
    }
    return titleLabel_;
}

void PelmarCityHeaderView::layoutSubviews()
{
    ui::TableViewHeaderFooterView::layoutSubviews();
    titleLabel()->setFrame({10, 0, width() - 10, height()});
}
