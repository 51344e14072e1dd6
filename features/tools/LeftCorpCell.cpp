/*
 * Draws a crop-kind row: a centred 15-point name beside an orange marker strip that shows only
 * while the row is selected.
 */
#include "features/tools/LeftCorpCell.h"

#include "platform/ui/Label.h"

LeftCorpCell::LeftCorpCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier), indicatorView_(new ui::View)
{
    indicatorView_->setBackgroundColor(ui::Color::orangeColor());
    // The marker starts hidden, and only setSelected shows it.
    indicatorView_->setHidden(true);
    contentView()->addSubview(indicatorView_);
    textLabel()->setFont(ui::Font::systemFont(15));
    textLabel()->setTextAlignment(ui::TextAlignment::Center);
}

void LeftCorpCell::setLeftCorpM(GongJuModelPtr kind)
{
    leftCorpM_ = std::move(kind);
    // A null kind clears the name instead of keeping the old text.
    textLabel()->setText(leftCorpM_ ? leftCorpM_->cropkindsname : QString());
}

void LeftCorpCell::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    indicatorView_->setHidden(!selected);
    textLabel()->setTextColor(selected ? ui::Color::orangeColor() : ui::Color::blackColor());
}

void LeftCorpCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    // A 3-point strip inset 8 points at the top and bottom, so a 44-point row gets a 28-point
    // marker.
    indicatorView_->setFrame(ui::Rect(0, 8, 3, b.height - 16));
    textLabel()->setFrame(ui::Rect(5, 0, b.width - 10, b.height));
}
