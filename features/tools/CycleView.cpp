/*
 * Turns a comma-separated address list into a wrapping picture pager. setImageString parses the
 * list and keeps the page index if it is still in range. loadData picks the addresses for the
 * three pages (previous, current, next). reloadData rebuilds the image views, centres the strip
 * and updates the counter. scrollViewDidScroll moves the index once a swipe reaches an edge page,
 * and that starts the cycle again.
 */
#include "features/tools/CycleView.h"

#include "common/Extensions.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
ui::Image placeholder() { return ui::Image::named(QStringLiteral("placehoderImage")); }
}  // namespace

CycleView::CycleView(const ui::Rect& frame, QWidget* parent)
    : ui::View(frame, parent), scrollView_(new ui::ScrollView(bounds())), label_(new ui::Label)
{
    scrollView_->setDelegate(ui::WeakDelegate<ui::ScrollViewDelegate>(this));
    // This first content size is only a start; reloadData sets the real one for the number of
    // pages.
    scrollView_->setContentSize(ui::Size(3 * bounds().width, bounds().height));
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    addSubview(scrollView_);
    label_->setFrame(ui::Rect(0, frame.height - kCounterHeight, frame.width, kCounterHeight));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setBackgroundColor(ui::Color::rgb(200, 200, 200, 0.7));
    addSubview(label_);
}

void CycleView::setImageString(const QString& text)
{
    imageString_ = text;
    // Every address counts, the last one too when no comma follows it.
    imageArray_.clear();
    // Empty and blank pieces are dropped, so "a, b," gives ["a","b"] and "" gives an empty list.
    for (const QString& piece : text.split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty())
            imageArray_ << piece.trimmed();
    // The index is kept only while it is in range; after that loadData sees a valid page.
    if (currentPage_ < 0 || currentPage_ >= imageArray_.size())
        currentPage_ = 0;
    loadData();
}

void CycleView::loadData()
{
    const int n = int(imageArray_.size());
    // Wraps the index moved by a swipe. With n=3, a swipe forward from page 2 gives 3, which
    // becomes 0; a swipe back from 0 gives -1, which becomes 2.
    if (n > 0) {
        if (currentPage_ >= n)
            currentPage_ = 0;
        else if (currentPage_ < 0)
            currentPage_ = n - 1;
    }
    displayViewArr_.clear();
    if (n == 1) {
        displayViewArr_ << imageArray_[0];
    } else if (n >= 2) {
        // With n=2 and current 0, previous=(0+1)%2=1 and next=1, so the other picture sits on both
        // sides. With n=3 and current 0, previous is 2 and next is 1.
        const int previous = (currentPage_ + n - 1) % n;
        const int next = (currentPage_ + 1) % n;
        displayViewArr_ << imageArray_[previous] << imageArray_[currentPage_] << imageArray_[next];
    }
    reloadData();
}

QList<ui::ImageView*> CycleView::pageViews() const
{
    QList<ui::ImageView*> out;
    for (ui::View* v : scrollView_->subviews())
        if (auto* image = dynamic_cast<ui::ImageView*>(v); image && !image->isHidden())
            out << image;
    return out;
}

void CycleView::reloadData()
{
    // Changing the content size and offset below fires scrollViewDidScroll. The flag makes those
    // calls return, so rebuilding the strip cannot move the page again.
    reloading_ = true;
    for (ui::View* v : scrollView_->subviews())
        if (dynamic_cast<ui::ImageView*>(v)) {
            v->removeFromSuperview();
            v->deleteLater();
        }
    const double W = scrollView_->width();
    const double H = scrollView_->height();
    // With no addresses, one placeholder view fills the strip, nothing scrolls and the counter is
    // hidden.
    if (displayViewArr_.isEmpty()) {
        auto* none = new ui::ImageView(placeholder());
        none->setFrame(ui::Rect(0, 0, W, H));
        scrollView_->addSubview(none);
        scrollView_->setContentSize(ui::Size(W, H));
        scrollView_->setContentOffset(ui::Point(0, 0));
        label_->setHidden(true);
        reloading_ = false;
        return;
    }
    for (int i = 0; i < displayViewArr_.size(); ++i) {
        auto* page = new ui::ImageView(ui::Rect(i * W, 0, W, H));
        page->setImageWithURL(PictureAddress::url(displayViewArr_[i]), placeholder());
        scrollView_->addSubview(page);
    }
    // Only three pages scroll. One picture gives a strip exactly one page wide, so swiping does
    // nothing.
    const bool wraps = displayViewArr_.size() == 3;
    scrollView_->setContentSize(ui::Size(wraps ? 3 * W : W, H));
    // The current picture in view: the middle page when the strip wraps.
    scrollView_->setContentOffset(ui::Point(wraps ? W : 0, 0));
    label_->setHidden(false);
    // The counter is 1-based over all addresses, for example "2/5" when currentPage_ is 1 of five.
    label_->setText(QStringLiteral("%1/%2").arg(currentPage_ + 1).arg(imageArray_.size()));
    reloading_ = false;
}

void CycleView::scrollViewDidScroll(ui::ScrollView* sv)
{
    if (reloading_ || displayViewArr_.size() < 3)
        return;
    // A paged swipe ends at 0 or 2W. With W=320, x=640 means the next page and x=0 the previous
    // one; loadData then re-centres at x=320.
    const int x = int(sv->contentOffset().x);
    const double W = sv->width();
    if (x >= 2 * W) {
        ++currentPage_;
        loadData();
    } else if (x <= 0) {
        --currentPage_;
        loadData();
    }
}
