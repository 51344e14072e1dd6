/*
 * Lays out rows of watch tiles, four per line, and the "添加自选" row. WatchTilesCell keeps its
 * entries in entries_, the tiles in use in places_ keyed by entry index, and hidden spare tiles in
 * spare_. fillNearSight works out which tile indices lie near the visible area, moves tiles
 * outside that range to spare_, and calls place for missing indices; place reuses a spare tile or
 * builds a new one. showGroups and layoutSubviews call fillNearSight, and follower_ calls it again
 * as the enclosing scroll view moves. CropperCell and MarketCell only supply the entries.
 */
#include "features/tools/WatchCells.h"

#include "features/tools/ChooseMarketTableController.h"
#include "features/tools/JiaGeXiangQingViewController.h"
#include "features/tools/SelectedStack.h"
#include "features/tools/marketButton.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTileStep = 75;  // a 70-point tile and the 5 after it
constexpr double kTileMargin = 5;

// Index i sits in column i % 4 and line i / 4; for example, i = 5 gives the frame (80, 80, 70,
// 70).
ui::Rect tileFrame(int i) { return ui::Rect(5 + (i % 4) * kTileStep, 5 + (i / 4) * kTileStep, 70, 70); }
}  // namespace

WatchTilesCell::WatchTilesCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier), follower_([this] { fillNearSight(); })
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void WatchTilesCell::showGroups(const std::vector<MarketGroupModelPtr>& entries)
{
    entries_ = entries;
    const int n = int(entries_.size());
    // Places past the entries keep their tiles, hidden.
    for (auto& [i, tile] : places_)
        if (tile) {
            if (i < n)
                tile->setMarketGM(entries_[size_t(i)]);
            tile->setHidden(i >= n);
        }
    fillNearSight();
    setNeedsLayout();
}

marketButton* WatchTilesCell::place(int i)
{
    QPointer<marketButton> tile;
    // Spare tiles may already be destroyed (null QPointer); the loop skips them.
    while (!tile && !spare_.empty()) {
        tile = spare_.back();
        spare_.pop_back();
    }
    if (!tile) {
        auto* made = new marketButton;
        // The target captures the tile itself, so a reused tile reports its current entry through
        // marketGM.
        made->addTarget(ui::guard(this, [made](WatchTilesCell* self) { self->clickButton(made); }));
        contentView()->addSubview(made);
        tile = made;
    }
    tile->setMarketGM(entries_[size_t(i)]);
    tile->setHidden(false);
    tile->setFrame(tileFrame(i));
    places_[i] = tile;
    return tile;
}

void WatchTilesCell::fillNearSight()
{
    // Out of a list, a row shows its first screen.
    const double screen = ui::Window::mainScreenBounds().height;
    // Outside a scroll view, the near rect is one screen tall from the top.
    const ui::Rect near = ui::enclosingScrollView(this) ? ui::nearSightRect(this, screen) : ui::Rect(0, 0, 1, screen);
    // first and last are used as an inclusive range of entry indices.
    auto [first, last] = ui::gridItemsNear(near, kTileMargin, 70, kTileStep, 4);
    for (auto it = places_.begin(); it != places_.end();) {
        marketButton* tile = it->second;
        if (!tile) {
            // Drops places whose tile was destroyed.
            it = places_.erase(it);
        } else if (it->first < first || it->first > last) {
            tile->setHidden(true);
            spare_.push_back(tile);
            it = places_.erase(it);
        } else {
            ++it;
        }
    }
    // Clamped to the entries: with no entries, last is -1 and nothing is placed.
    last = std::min(last, int(entries_.size()) - 1);
    for (int i = first; i <= last; ++i)
        if (!places_.count(i))
            place(i);
}

marketButton* WatchTilesCell::tileAt(int i)
{
    if (auto it = places_.find(i); it != places_.end() && it->second)
        return it->second;
    // Builds a tile on demand even outside near sight; the next fill may move it to spare.
    return i >= 0 && i < int(entries_.size()) ? place(i) : nullptr;
}

void WatchTilesCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Re-attaches the follower on every layout, since the enclosing scroll view may differ after
    // reuse.
    follower_.follow(this);
    fillNearSight();
    for (const auto& [i, tile] : places_)
        if (tile)
            tile->setFrame(tileFrame(i));
}

void WatchTilesCell::clickButton(marketButton* sender)
{
    auto nav = selectedTabStack();
    // Does nothing without a shown tab stack or without a model on the tile.
    if (!nav || !sender->marketGM())
        return;
    auto detail = std::make_shared<JiaGeXiangQingViewController>();
    detail->setMarketGroupM(sender->marketGM());
    nav->pushViewController(detail, true);
}

void CropperCell::setCropperM(CropperModelPtr m)
{
    cropperM_ = std::move(m);
    // A null model passes no entries, so every tile is hidden.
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
    // A fixed 70-point square at (10, 10), the same size as a watch tile.
    if (button_)
        button_->setFrame(ui::Rect(10, 10, 70, 70));
}

void OptionalCell::clickButton()
{
    if (auto nav = selectedTabStack())
        nav->pushViewController(ChooseMarketTableController::makeCityChooser(), true);
}
