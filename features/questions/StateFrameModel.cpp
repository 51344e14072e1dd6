#include "features/questions/StateFrameModel.h"

#include "common/Extensions.h"
#include "features/questions/StatePotoListView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Window.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

// Tags repeat from row to row (a feed shows a few dozen topics): measured once each.
ui::Size tagSize(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, ui::Size> sizes;
    {
        std::lock_guard lock(mutex);
        auto it = sizes.constFind(name);
        if (it != sizes.constEnd())
            return *it;
    }
    const ui::Size size = StringExtension::sizeWithFont(name, ui::Font::systemFont(13));
    std::lock_guard lock(mutex);
    if (sizes.size() >= 2048)
        sizes.clear();  // a bound, not a policy: names beyond it are measured again
    sizes.insert(name, size);
    return size;
}

}  // namespace

void StateFrameModel::setStateM(const StateModelPtr& item)
{
    stateM_ = item;
    laidOut_ = !item;
    if (!item) {
        originalViewF_ = fromLabelF_ = flagButtonF_ = timeLabelF_ = indicateLabelF_ = questionLabelF_ =
            photosViewF_ = {};
        cellHeight_ = 0;
    }
}

void StateFrameModel::layOut() const
{
    laidOut_ = true;
    const StateModelPtr& item = stateM_;
    const double W = ui::Window::mainScreenBounds().width;

    fromLabelF_ = {5, 5, 40, 25};
    const ui::Size tag = tagSize(item->topic_name);
    flagButtonF_ = {fromLabelF_.maxX() + 5, 5, tag.width + 20, tag.height + 10};
    timeLabelF_ = {W - 50, 5, 50, 25};
    indicateLabelF_ = {5, fromLabelF_.maxY() + 5, 40, 50};

    const double questionX = indicateLabelF_.maxX() + 5;
    questionMaxWidth_ = W - questionX;
    const ui::Size q = questionLayout()->size();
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

ui::TextLayoutPtr StateFrameModel::questionLayout() const
{
    if (!stateM_)
        return nullptr;
    laidOut();
    // Kept by the shared cache, not here: thousands of rows hold no lines, and a row
    // whose lines were dropped gets the same ones laid out again.
    return ui::TextLayout::make(stateM_->question_title, ui::Font::systemFont(16), questionMaxWidth_);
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
