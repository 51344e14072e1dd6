#include "features/tools/WatchCells.h"

#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "features/tools/SelectedStack.h"
#include "features/tools/marketButton.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

WatchTilesCell::WatchTilesCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void WatchTilesCell::showGroups(const std::vector<MarketGroupModelPtr>& entries)
{
    const int n = int(entries.size());
    while (contentView()->subviews().size() < n) {
        auto* tile = new marketButton;
        tile->addTarget(ui::guard(this, [tile](WatchTilesCell* self) { self->clickButton(tile); }));
        contentView()->addSubview(tile);
    }
    const QList<ui::View*> tiles = contentView()->subviews();
    for (int i = 0; i < tiles.size(); ++i) {
        auto* tile = dynamic_cast<marketButton*>(tiles[i]);
        if (tile && i < n)
            tile->setMarketGM(entries[size_t(i)]);
        tiles[i]->setHidden(i >= n);
    }
    setNeedsLayout();
}

marketButton* WatchTilesCell::tileAt(int i) const
{
    return dynamic_cast<marketButton*>(contentView()->subviews().value(i));
}

void WatchTilesCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QList<ui::View*> tiles = contentView()->subviews();
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setFrame(ui::Rect(5 + (i % 4) * 75, 5 + (i / 4) * 75, 70, 70));
}

void WatchTilesCell::clickButton(marketButton* sender)
{
    auto nav = selectedTabStack();
    if (!nav || !sender->marketGM())
        return;
    auto detail = std::make_shared<JiaGeXiangQingViewController>();
    detail->setMarketGroupM(sender->marketGM());
    nav->pushViewController(detail, true);
}

void CropperCell::setCropperM(CropperModelPtr m)
{
    cropperM_ = std::move(m);
    showGroups(cropperM_ ? cropperM_->grouplist : std::vector<MarketGroupModelPtr>());
}

void MarketCell::setMarketM(MarketModelPtr m)
{
    marketM_ = std::move(m);
    showGroups(marketM_ ? marketM_->grouplist : std::vector<MarketGroupModelPtr>());
}

OptionalCell::OptionalCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto* b = new VLButton;
    b->setImage(ui::Image::named(QStringLiteral("tianjiazixuan")), ui::ControlStateNormal);
    b->setTitle(QStringLiteral("添加自选"), ui::ControlStateNormal);
    b->setBackgroundColor(marketButton::kRoseColor);
    b->titleLabel()->setFont(ui::Font::systemFont(13));
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    b->addTarget(ui::guard(this, &OptionalCell::clickButton));
    contentView()->addSubview(b);
    button_ = b;
}

void OptionalCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    if (button_)
        button_->setFrame(ui::Rect(10, 10, 70, 70));
}

void OptionalCell::clickButton()
{
    if (auto nav = selectedTabStack())
        nav->pushViewController(ChooseMarketTableController::makeCityChooser(), true);
}
