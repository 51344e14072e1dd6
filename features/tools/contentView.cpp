/*
 * Builds the crop pane's tiles and turns a tap into a pushed tool screen. setRightArray drops
 * every tile and refills. fillNearSight keeps tiles only for rows within one screen height of the
 * visible bounds, and it runs again on each bounds change and each layout. Tiles are keyed by crop
 * index, so a tile's frame follows from its index alone.
 */
#include "features/tools/contentView.h"

#include "common/VLButton.h"
#include "features/tools/ChonHaiXuanZeViewController.h"
#include "features/tools/ShaiXuanViewController.h"
#include "features/tools/ToolLinks.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

contentView::contentView(const ui::Rect& frame, QWidget* parent) : ui::ScrollView(frame, parent)
{
    setShowsHorizontalScrollIndicator(false);
}

namespace {
void dropTile(VLButton* tile)
{
    // A tile already deleted leaves a null pointer in tiles_, so null is skipped.
    if (!tile)
        return;
    tile->removeFromSuperview();
    tile->deleteLater();  // a tapped tile may be what is being dropped
}
}  // namespace

void contentView::setRightArray(std::vector<ZuoWuXuanZeModelPtr> crops)
{
    rightArray_ = std::move(crops);
    for (const auto& [i, tile] : tiles_)
        dropTile(tile);
    tiles_.clear();
    setContentOffset(ui::Point(0, minimumContentOffset().y));
    fillNearSight();
    setNeedsLayout();
}

void contentView::fillNearSight()
{
    const double w = width() / 3;
    const int count = int(rightArray_.size());
    int first = 0;
    int last = -1;
    // With no width or no crops the range stays empty (0 to -1), so every tile is dropped below.
    if (w > 0 && count > 0) {
        const double margin = ui::Window::mainScreenBounds().height;
        const ui::Rect b = bounds();
        // Whole rows only: with w 100, bounds from y 0 to 600 and a margin of 800, first is 0 and
        // last is (14 + 1) * 3 - 1 = 44, capped at count - 1.
        first = std::max(0, int(std::floor((b.y - margin) / w))) * 3;
        last = std::min(count - 1, (int(std::floor((b.maxY() + margin) / w)) + 1) * 3 - 1);
    }
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        // A tile stays only if it is still alive and inside the range; a tile deleted elsewhere is
        // erased here, so the loop below builds it again.
        if (it->second && it->first >= first && it->first <= last) {
            ++it;
            continue;
        }
        dropTile(it->second);
        it = tiles_.erase(it);
    }
    for (int i = first; i <= last; ++i) {
        if (tiles_.count(i))
            continue;
        // A new tile each time: a picture still loading for a tile's former crop must
        // not land on it.
        auto* tile = new VLButton;
        tile->setZuoWuXuanZeM(rightArray_[size_t(i)]);
        tile->addTarget(ui::guard(this, [tile](contentView* self) { self->clickZuoWuButton(tile); }));
        tile->setFrame(ui::Rect(w * (i % 3), w * (i / 3), w, w));
        addSubview(tile);
        tiles_[i] = tile;
    }
}

QList<VLButton*> contentView::tiles() const
{
    QList<VLButton*> out;
    for (const auto& [i, tile] : tiles_)
        if (tile)
            out << tile.data();
    return out;
}

void contentView::layoutSubviews()
{
    ui::ScrollView::layoutSubviews();
    const double w = width() / 3;
    // Rows round up: 7 crops give (7 + 2) / 3 = 3 rows, a content height of 3w.
    const int rows = (int(rightArray_.size()) + 2) / 3;
    setContentSize(ui::Size(width(), rows * w));
    // Kept tiles were framed for the old width, so every tile is framed again after the fill.
    fillNearSight();
    for (const auto& [i, tile] : tiles_)
        if (tile)
            tile->setFrame(ui::Rect(w * (i % 3), w * (i / 3), w, w));
}

void contentView::clickZuoWuButton(VLButton* sender)
{
    std::shared_ptr<ZuoWuXuanZeModel> crop = sender->ZuoWuXuanZeM();
    // flag_ is matched against the first entry of each tool's list; a flag that matches none opens
    // nothing.
    if (flag_ == toollinks::diseaseTool().value(0)) {
        auto next = std::make_shared<ZhengZhuangViewController>();
        next->setZuoWuXuanZeM(crop);
        controlllerKip(next);
    } else if (flag_ == toollinks::varietyTool().value(0)) {
        auto next = std::make_shared<ShaiXuanViewController>();
        next->setZuoWuXuanZeM(crop);
        controlllerKip(next);
    } else if (flag_ == toollinks::pestTool().value(0)) {
        auto next = std::make_shared<ChonHaiXuanZeViewController>();
        next->setZuoWuXuanZeM(crop);
        controlllerKip(next);
    }
}

void contentView::controlllerKip(std::shared_ptr<ui::ViewController> vc)
{
    ui::Window* window = ui::Window::keyWindow();
    // Nothing is pushed unless the key window's root is a tab bar controller whose selected tab is
    // a navigation controller; otherwise vc is dropped.
    auto tabs = window ? std::dynamic_pointer_cast<ui::TabBarController>(window->rootViewController()) : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    if (nav)
        nav->pushViewController(std::move(vc), true);
}
