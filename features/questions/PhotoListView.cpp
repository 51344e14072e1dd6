/*
 * Builds a vertical column of picture views only for the indexes near the visible area, keeping
 * them in shown_ by index and dropping those that move out of range. Layout runs fillNearSight,
 * and so does the scroll follower's callback, so pictures are built as they come near. Each
 * picture's touch action calls back into the column, which presents the browser with every address
 * and the touched index.
 */
#include "features/questions/PhotoListView.h"

#include "features/questions/ShowPictureViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

#include <QUrl>

#include <algorithm>
#include <iterator>
#include <tuple>

ClikedImageView::ClikedImageView(QWidget* parent) : ui::ImageView(parent) { }

void ClikedImageView::addTarget(Action action)
{
    action_ = std::move(action);
    setUserInteractionEnabled(true);
}

void ClikedImageView::touchesBegan(const ui::Touch& t)
{
    ui::ImageView::touchesBegan(t);
    // The action fires as soon as a touch begins, not when the finger lifts.
    if (action_)
        action_(this);
}

PhotoListView::PhotoListView(QWidget* parent) : ui::View(parent) { }

void PhotoListView::setPhotoArr(const QStringList& photos)
{
    photoArr_ = photos;
    // The empty range 0 to -1 keeps nothing, so every picture of the old addresses goes before the
    // new ones are built.
    ui::dropOutside(shown_, 0, -1);
    fillNearSight();
    setNeedsLayout();
}

ui::Rect PhotoListView::pictureFrame(int i) const
{
    // Each square is as wide as the view, and row i starts at i times (side + 5). For example,
    // width 300 puts picture 2 at y 610.
    const double side = width();
    return {0, i * (side + 5), side, side};
}

void PhotoListView::fillNearSight()
{
    // The range starts empty: with zero width or no addresses, every shown picture is dropped and
    // none is built.
    int first = 0, last = -1;
    if (width() > 0 && !photoArr_.isEmpty()) {
        const double side = width();
        const ui::Rect near = ui::nearSightRect(this, ui::Window::mainScreenBounds().height);
        std::tie(first, last) = ui::gridItemsNear(near, 0, side, side + 5, 1);
        // The near range may run past the last address, so it is clamped. For example, 3 addresses
        // and a range of 0..7 become 0..2.
        last = std::min(last, int(photoArr_.size()) - 1);
    }
    ui::dropOutside(shown_, first, last);
    for (int i = first; i <= last; ++i) {
        // Pictures already built are kept as they are; only missing indexes get a new view.
        if (shown_.count(i))
            continue;
        auto* picture = new ClikedImageView;
        picture->addTarget(ui::guard(this, &PhotoListView::clicKImageView));
        // The tag holds the address index, which the touch handler later passes to the browser.
        picture->setTag(i);
        picture->setImageWithURL(QUrl(photoArr_[i]), ui::Image::named(QStringLiteral("placehoderImage")));
        picture->setFrame(pictureFrame(i));
        // In the column's order among the subviews.
        insertSubview(picture, int(std::distance(shown_.begin(), shown_.lower_bound(i))));
        shown_[i] = picture;
    }
}

void PhotoListView::layoutSubviews()
{
    ui::View::layoutSubviews();
    follower_.follow(this);
    fillNearSight();
    // Frames are set again on every layout because each square's side follows the view's width;
    // entries whose picture has gone (null QPointer) are skipped.
    for (const auto& [i, picture] : shown_)
        if (picture)
            picture->setFrame(pictureFrame(i));
}

void PhotoListView::clicKImageView(ClikedImageView* view)
{
    ui::Window* window = ui::Window::keyWindow();
    ui::ViewController* root = window ? window->rootViewController().get() : nullptr;
    // Without a key window, a root controller or a view, the touch does nothing.
    if (!root || !view)
        return;
    auto browser = std::make_shared<ShowPictureViewController>();
    browser->setPhotos(photoArr_);
    // The tag is the index set when the picture was built, so the browser opens on that picture.
    browser->setTags(view->tag());
    root->presentViewController(browser, true);
}
