/*
 * Shows a set of photos full screen, one square page each, in a horizontal paging scroll view that
 * opens at index `tags_`. Only the pages within two of the current one hold image views;
 * `fillNearPages` creates them as the user scrolls and removes the rest. `loaded_` records which
 * of the existing views received its picture. The save button writes the current page's image
 * through the shared album writer, and tests can replace that writer with `setAlbumWriter`.
 */
#include "features/questions/ShowPictureViewController.h"

#include "platform/media/Photos.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The default writer saves to the photo library and calls `done` right away. It reports success
// when `saveImage` returns a value.
void writeToAppAlbum(const QImage& image, std::function<void(bool)> done)
{
    const bool ok = pf::PhotoLibrary::shared().saveImage(image).has_value();
    if (done)
        done(ok);
}

ShowPictureViewController::AlbumWriter& albumWriter()
{
    // A function-local static shared by all instances, so a writer set through `setAlbumWriter`
    // applies to every viewer.
    static ShowPictureViewController::AlbumWriter writer = writeToAppAlbum;
    return writer;
}

}  // namespace

void ShowPictureViewController::setAlbumWriter(AlbumWriter writer)
{
    // Passing an empty writer restores the default.
    albumWriter() = writer ? std::move(writer) : AlbumWriter(writeToAppAlbum);
}

void ShowPictureViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::blackColor());
    setupBackButton();
    setupScrollView();
}

void ShowPictureViewController::setupBackButton()
{
    auto* back = new ui::Button(ui::ButtonType::Custom);
    const ui::Image image = ui::Image::named(QStringLiteral("show_image_back_icon"));
    back->setBackgroundImage(image, ui::ControlStateNormal);
    // Without the icon, the button shows the text "返回" and is 44 by 44 points.
    back->setTitle(image.isNull() ? QStringLiteral("返回") : QString(), ui::ControlStateNormal);
    back->setFrame({30, 40, image.isNull() ? 44 : image.size().width, image.isNull() ? 44 : image.size().height});
    back->addTarget(ui::guard(this, &ShowPictureViewController::back));
    view()->addSubview(back);
}

void ShowPictureViewController::setupScrollView()
{
    const ui::Rect screen = ui::Window::mainScreenBounds();
    // Each page is S by S, where S is the screen width; the scroll view is centred vertically. For
    // example, with S 375 and four photos, the content is 1500 wide.
    const double S = screen.width;
    const int n = int(photos_.size());
    auto* scroll = new ui::ScrollView(ui::Rect(0, screen.height / 2 - S / 2, S, S));
    // One slot per photo in each array, indexed by page; the slots start empty and not loaded.
    imageViews_.assign(size_t(n), nullptr);
    loaded_.assign(size_t(n), false);
    scroll->setContentSize({n * S, S});
    scroll->setBounces(false);
    scroll->setPagingEnabled(true);
    scroll->setShowsHorizontalScrollIndicator(false);
    view()->addSubview(scroll);
    scrollView_ = scroll;

    label_ = new ui::Label(ui::Rect(0, scroll->frame().maxY(), view()->width(), 25));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(ui::Color::whiteColor());
    label_->setText(QStringLiteral("%1/%2").arg(tags_ + 1).arg(n));
    view()->addSubview(label_);

    // Placed 20 points from the right edge and 40 points above the bottom.
    auto* save = new ui::Button(ui::Rect(S - 60 - 20, view()->height() - 40 - 40, 60, 40), ui::ButtonType::Custom);
    save->setTitle(QStringLiteral("保存"), ui::ControlStateNormal);
    save->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    save->addTarget(ui::guard(this, &ShowPictureViewController::save));
    view()->addSubview(save);

    scroll->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(weakSelf(this)));
    // The start page is clamped into 0..n-1. For example, `tags_` 7 with three photos opens page 2
    // at x = 2S; with no photos the offset is 0.
    scroll->setContentOffset({double(std::clamp<qint64>(tags_, 0, std::max(0, n - 1))) * S, 0});
    // Called after the offset is set, so `currentPage` already returns the start page.
    fillNearPages();
}

void ShowPictureViewController::fillNearPages()
{
    if (!scrollView_)
        return;
    // The window is the current page plus two on each side. For example, on page 5 views are kept
    // for 3 to 7, and those for 0 to 2 are removed and marked not loaded. The loop stops at page
    // 8, the first index past the window.
    constexpr int kNear = 2;  // pages on each side of the one shown
    const int n = int(imageViews_.size());
    const int page = currentPage();
    const double S = scrollView_->width();
    for (int i = 0; i < n; ++i) {
        const bool near = i >= page - kNear && i <= page + kNear;
        QPointer<ui::ImageView>& picture = imageViews_[size_t(i)];
        if (!near) {
            if (picture) {
                picture->removeFromSuperview();
                picture->deleteLater();
                picture = nullptr;
                loaded_[size_t(i)] = false;
            }
            if (i > page + kNear)
                break;
            continue;
        }
        if (picture)
            continue;
        picture = new ui::ImageView(ui::Rect(i * S, 0, S, S));
        // Only a picture that arrived counts as loaded; the placeholder is never saved.
        QPointer<ui::ImageView> shown = picture;
        picture->setImageWithURL(
            QUrl(photos_[size_t(i)]), ui::Image::named(QStringLiteral("placehoderImage")),
            ui::guard(this,
                      [i, shown](ShowPictureViewController* self, const ui::Image&, const QString& error, const QUrl&) {
                          // The callback changes `loaded_` only if slot i still holds the same
                          // view, so a late reply for a page that was removed and made again
                          // cannot mark the new view. A reply with an empty error means the
                          // picture arrived.
                          if (shown && i < int(self->loaded_.size()) && self->imageViews_[size_t(i)] == shown)
                              self->loaded_[size_t(i)] = error.isEmpty();
                      }));
        scrollView_->addSubview(picture);
    }
}

int ShowPictureViewController::currentPage() const
{
    if (!scrollView_ || scrollView_->width() <= 0)
        return 0;
    // Rounds to the nearest page: an offset of 1.6S gives 2 and 1.4S gives 1. The result is
    // clamped to the photo range, and is 0 when there are no photos or no width yet.
    const int page = int(std::floor(scrollView_->contentOffset().x / scrollView_->width() + 0.5));
    return std::clamp(page, 0, std::max(0, int(photos_.size()) - 1));
}

ui::ImageView* ShowPictureViewController::imageViewAt(int i) const
{
    // Returns null outside the range and for pages whose view was removed.
    return i >= 0 && i < int(imageViews_.size()) ? imageViews_[i].data() : nullptr;
}

bool ShowPictureViewController::isLoaded(int i) const { return i >= 0 && i < int(loaded_.size()) && loaded_[i]; }

void ShowPictureViewController::scrollViewDidScroll(ui::ScrollView*)
{
    // Every scroll updates the "current/total" label and refills the pages near the one now shown.
    if (label_)
        label_->setText(QStringLiteral("%1/%2").arg(currentPage() + 1).arg(photos_.size()));
    fillNearPages();
}

void ShowPictureViewController::back() { dismissViewControllerAnimated(true); }

void ShowPictureViewController::save()
{
    const int page = currentPage();
    ui::ImageView* picture = imageViewAt(page);
    // Saving waits until the current page's picture has arrived; until then it shows "图片正在下载"
    // instead.
    if (!picture || !isLoaded(page)) {
        ui::ProgressHUD::showError(QStringLiteral("图片正在下载"));
        return;
    }
    // The writer's result chooses the success or error notice.
    albumWriter()(picture->image().qimage(), [](bool ok) {
        if (ok)
            ui::ProgressHUD::showSuccess(QStringLiteral("保存成功"));
        else
            ui::ProgressHUD::showError(QStringLiteral("保存失败"));
    });
}
