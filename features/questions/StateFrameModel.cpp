#include "features/questions/StateFrameModel.h"

#include "common/Extensions.h"
#include "features/questions/StatePotoListView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"

#include <algorithm>

void StateFrameModel::setStateM(const StateModelPtr& item)
{
    stateM_ = item;
    if (!item)
        return;
    const double W = ui::Window::mainScreenBounds().width;

    fromLabelF_ = {5, 5, 40, 25};
    const ui::Size tag = StringExtension::sizeWithFont(item->topic_name, ui::Font::systemFont(13));
    flagButtonF_ = {fromLabelF_.maxX() + 5, 5, tag.width + 20, tag.height + 10};
    timeLabelF_ = {W - 50, 5, 50, 25};
    indicateLabelF_ = {5, fromLabelF_.maxY() + 5, 40, 50};

    const double questionX = indicateLabelF_.maxX() + 5;
    const ui::Size q = StringExtension::sizeWithFont(item->question_title, ui::Font::systemFont(16), W - questionX);
    questionLabelF_ = {questionX, indicateLabelF_.midY(), q.width, q.height};

    double H = 0;
    const QStringList photos = item->photoList();
    if (photos.isEmpty()) {
        photosViewF_ = {};
        H = std::max(indicateLabelF_.maxY() + 5, questionLabelF_.maxY() + 5);
    } else {
        const ui::Size grid = StatePotoListView::setPhotosListViewSize(photos.size());
        photosViewF_ = {50, questionLabelF_.maxY() + 5, grid.width, grid.height};
        H = photosViewF_.maxY() + 5;
    }
    originalViewF_ = {0, 0, W, H};
    cellHeight_ = H + 10;
}

std::vector<StateFrameModelPtr> StateFrameModel::framesFor(const std::vector<StateModelPtr>& items)
{
    std::vector<StateFrameModelPtr> out;
    out.reserve(items.size());
    for (const StateModelPtr& item : items) {
        auto f = std::make_shared<StateFrameModel>();
        f->setStateM(item);
        out.push_back(std::move(f));
    }
    return out;
}
