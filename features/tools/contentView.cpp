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

contentView::contentView(const ui::Rect& frame, QWidget* parent) : ui::ScrollView(frame, parent)
{
    setShowsHorizontalScrollIndicator(false);
}

void contentView::setRightArray(std::vector<ZuoWuXuanZeModelPtr> crops)
{
    rightArray_ = std::move(crops);
    for (const QPointer<VLButton>& tile : tiles_)
        if (tile) {
            tile->removeFromSuperview();
            tile->deleteLater();
        }
    tiles_.clear();
    for (const ZuoWuXuanZeModelPtr& crop : rightArray_) {
        auto* tile = new VLButton;
        tile->setZuoWuXuanZeM(crop);
        tile->addTarget(ui::guard(this, [tile](contentView* self) { self->clickZuoWuButton(tile); }));
        addSubview(tile);
        tiles_ << tile;
    }
    setContentOffset(ui::Point(0, minimumContentOffset().y));
    setNeedsLayout();
}

QList<VLButton*> contentView::tiles() const
{
    QList<VLButton*> out;
    for (const QPointer<VLButton>& tile : tiles_)
        if (tile)
            out << tile.data();
    return out;
}

void contentView::layoutSubviews()
{
    ui::ScrollView::layoutSubviews();
    const double w = width() / 3;
    for (int i = 0; i < tiles_.size(); ++i)
        if (tiles_[i])
            tiles_[i]->setFrame(ui::Rect(w * (i % 3), w * (i / 3), w, w));
    const int rows = (int(tiles_.size()) + 2) / 3;
    setContentSize(ui::Size(width(), rows * w));
}

void contentView::clickZuoWuButton(VLButton* sender)
{
    std::shared_ptr<ZuoWuXuanZeModel> crop = sender->ZuoWuXuanZeM();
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
    auto tabs = window ? std::dynamic_pointer_cast<ui::TabBarController>(window->rootViewController()) : nullptr;
    auto nav = tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController()) : nullptr;
    if (nav)
        nav->pushViewController(std::move(vc), true);
}
