#include "platform/ui/RefreshControls.h"

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace ui {

// ---- RefreshComponent

RefreshComponent::RefreshComponent(double height) : View(Rect(0, 0, 0, height))
{
    label_ = new Label(this);
    label_->setFont(Font::systemFont(14));
    label_->setTextColor(Color::rgb(90, 90, 90));
    label_->setTextAlignment(TextAlignment::Center);
}

QString RefreshComponent::stateText() const { return label_->text(); }

void RefreshComponent::setState(RefreshState s)
{
    state_ = s;
    label_->setText(textFor(s));
}

void RefreshComponent::runAction()
{
    ++refreshCount_;
    if (action_) {
        Action a = action_;  // the action may replace it
        a();
    }
}

void RefreshComponent::layoutSubviews()
{
    View::layoutSubviews();
    label_->setFrame(bounds());
}

// ---- RefreshHeader

RefreshHeader::RefreshHeader() : RefreshComponent(kHeight)
{
    setState(RefreshState::Idle);
    showAsPulled();
}

RefreshHeader* RefreshHeader::headerWithAction(Action action)
{
    auto* h = new RefreshHeader;
    h->setRefreshingAction(std::move(action));
    return h;
}

QString RefreshHeader::textFor(RefreshState s) const
{
    switch (s) {
    case RefreshState::Pulling:
        return QStringLiteral("松开即可刷新");
    case RefreshState::Refreshing:
        return QStringLiteral("正在刷新…");
    default:
        return QStringLiteral("下拉可以刷新");
    }
}

void RefreshHeader::attached() { place(); }

void RefreshHeader::place()
{
    if (auto* sv = scrollView())
        setFrame({0, -kHeight, sv->width(), kHeight});
}

void RefreshHeader::setAutomaticallyChangeAlpha(bool on)
{
    autoAlpha_ = on;
    showAsPulled();
}

void RefreshHeader::showAsPulled()
{
    // At rest the header lies under whatever covers the list's top inset (a translucent
    // bar or strip): it shows only as far as it is pulled out, and while it refreshes.
    const double out = std::clamp(percent_, 0.0, 1.0);
    setAlpha(isRefreshing() ? 1 : autoAlpha_ ? out : out > 0 ? 1 : 0);
}

double RefreshHeader::restingTop() const
{
    // The top inset without the header's own room.
    auto* sv = scrollView();
    return sv ? sv->adjustedContentInset().top - (isRefreshing() ? kHeight : 0) : 0;
}

void RefreshHeader::scrollViewDidScroll(ScrollView* sv)
{
    if (isRefreshing())
        return;
    const double pulled = -sv->contentOffset().y - restingTop();
    percent_ = pulled / kHeight;
    showAsPulled();
    if (!sv->isDragging())
        return;
    if (state() == RefreshState::Idle && pulled > kHeight)
        setState(RefreshState::Pulling);
    else if (state() == RefreshState::Pulling && pulled <= kHeight)
        setState(RefreshState::Idle);
}

void RefreshHeader::scrollViewDidEndDragging(ScrollView*)
{
    if (state() == RefreshState::Pulling) {
        setState(RefreshState::Refreshing);
        setAlpha(1);
        if (auto* sv = scrollView())
            sv->setExtraInsets(kHeight, sv->extraBottom_);
        runAction();
    }
}

void RefreshHeader::scrollViewContentSizeDidChange(ScrollView*) { place(); }

void RefreshHeader::beginRefreshing()
{
    if (isRefreshing())
        return;
    setState(RefreshState::Refreshing);
    setAlpha(1);
    if (auto* sv = scrollView()) {
        sv->setExtraInsets(kHeight, sv->extraBottom_);
        Point p = sv->contentOffset();
        p.y = -sv->adjustedContentInset().top;
        sv->setContentOffset(p, false);
    }
    runAction();
}

void RefreshHeader::endRefreshing()
{
    if (!isRefreshing())
        return;
    setState(RefreshState::Idle);
    percent_ = 0;
    showAsPulled();
    if (auto* sv = scrollView())
        sv->setExtraInsets(0, sv->extraBottom_);
}

// ---- LoadMoreFooter

LoadMoreFooter::LoadMoreFooter() : RefreshComponent(kHeight) { setState(RefreshState::Idle); }

LoadMoreFooter* LoadMoreFooter::footerWithAction(Action action)
{
    auto* f = new LoadMoreFooter;
    f->setRefreshingAction(std::move(action));
    return f;
}

QString LoadMoreFooter::textFor(RefreshState s) const
{
    switch (s) {
    case RefreshState::Refreshing:
        return QStringLiteral("正在加载更多…");
    case RefreshState::NoMoreData:
        return QStringLiteral("没有更多数据了");
    default:
        return QStringLiteral("上拉加载更多");
    }
}

void LoadMoreFooter::attached()
{
    place();
    setHidden(isHidden());
}

void LoadMoreFooter::place()
{
    if (auto* sv = scrollView())
        setFrame({0, sv->contentSize().height, sv->width(), kHeight});
}

void LoadMoreFooter::setHidden(bool hidden)
{
    View::setHidden(hidden);
    if (auto* sv = scrollView())
        sv->setExtraInsets(sv->extraTop_, hidden ? 0 : kHeight);
}

void LoadMoreFooter::listDidReload(int itemCount)
{
    if (autoHidden_)
        setHidden(itemCount == 0);
}

void LoadMoreFooter::beginRefreshing()
{
    if (isRefreshing())
        return;
    setState(RefreshState::Refreshing);
    runAction();
}

void LoadMoreFooter::endRefreshing()
{
    if (state() != RefreshState::Idle)
        setState(RefreshState::Idle);
}

void LoadMoreFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void LoadMoreFooter::resetNoMoreData()
{
    if (state() == RefreshState::NoMoreData)
        setState(RefreshState::Idle);
}

void LoadMoreFooter::scrollViewContentSizeDidChange(ScrollView*) { place(); }

void LoadMoreFooter::scrollViewDidScroll(ScrollView* sv)
{
    if (state() != RefreshState::Idle || isHidden())
        return;
    // Only when the content fills the view; a short list loads on an upward pull.
    if (sv->adjustedContentInset().top + sv->contentSize().height <= sv->height())
        return;
    if (sv->contentOffset().y <= sv->minimumContentOffset().y)
        return;
    // A held scroll bar stays at the end as pages come: it asks for one, and the next once
    // it is let go and taken to the end again.
    const quint64 hold = sv->barHeld_ ? sv->barHolds_ : 0;
    if (hold && hold == askedInHold_)
        return;
    // The footer shows in full above whatever covers the bottom (a tab bar's inset).
    if (sv->contentOffset().y >= sv->maximumContentOffset().y - 0.5) {
        askedInHold_ = hold;
        beginRefreshing();
    }
}

// The end reached once more by a person (after a held bar's page came and it was let go,
// the list rests at its new end): the next page, as a scroll there would ask.
void LoadMoreFooter::scrollViewAskedPastEnd(ScrollView* sv) { scrollViewDidScroll(sv); }

void LoadMoreFooter::scrollViewDidEndDragging(ScrollView* sv)
{
    if (state() != RefreshState::Idle || isHidden())
        return;
    if (sv->adjustedContentInset().top + sv->contentSize().height > sv->height())
        return;
    if (sv->contentOffset().y > sv->minimumContentOffset().y)
        beginRefreshing();
}

}  // namespace ui
