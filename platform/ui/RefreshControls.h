#pragma once
// Pull-to-refresh header and load-more footer of scroll views, tables and
// collections. Each runs its action when it starts refreshing; the list calls
// endRefreshing() when its reply has been handled.
//
//   table->setRefreshHeader(ui::RefreshHeader::headerWithAction([this] { loadNewData(); }));
//   table->refreshHeader()->beginRefreshing();          // runs loadNewData() now
//   table->setLoadMoreFooter(ui::LoadMoreFooter::footerWithAction([this] { loadMoreData(); }));
//   table->loadMoreFooter()->endRefreshingWithNoMoreData();
#include "platform/ui/ScrollView.h"

#include <functional>

namespace ui {

class Label;

enum class RefreshState { Idle, Pulling, Refreshing, NoMoreData };

class RefreshComponent : public View, public ScrollCompanion {
public:
    using Action = std::function<void()>;

    void setRefreshingAction(Action action) { action_ = std::move(action); }
    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
    // Runs the action (also from code); nothing when already refreshing.
    virtual void beginRefreshing() = 0;
    virtual void endRefreshing() = 0;
    ScrollView* scrollView() const { return hostScrollView(); }
    // The state text shown (for tests and snapshots).
    QString stateText() const;
    // Times the action ran.
    int refreshCount() const { return refreshCount_; }

protected:
    explicit RefreshComponent(double height);
    friend class ScrollView;
    virtual void attached() = 0;
    void setState(RefreshState s);
    virtual QString textFor(RefreshState s) const = 0;
    void runAction();
    void layoutSubviews() override;

private:
    Action action_;
    RefreshState state_ = RefreshState::Idle;
    Label* label_ = nullptr;
    int refreshCount_ = 0;
};

class RefreshHeader : public RefreshComponent {
public:
    static constexpr double kHeight = 54;
    RefreshHeader();
    static RefreshHeader* headerWithAction(Action action);

    void beginRefreshing() override;
    void endRefreshing() override;
    // Fades in with the pull while not refreshing (else shows whole once pulled at all;
    // at rest, not pulled, it never shows).
    bool automaticallyChangeAlpha() const { return autoAlpha_; }
    void setAutomaticallyChangeAlpha(bool on);
    // How far the header has been pulled out, 0..1 and beyond.
    double pullingPercent() const { return percent_; }

    void scrollViewDidScroll(ScrollView* sv) override;
    void scrollViewDidEndDragging(ScrollView* sv) override;
    void scrollViewContentSizeDidChange(ScrollView* sv) override;

protected:
    void attached() override;
    QString textFor(RefreshState s) const override;

private:
    double restingTop() const;
    void place();
    void showAsPulled();
    bool autoAlpha_ = false;
    double percent_ = 0;
};

class LoadMoreFooter : public RefreshComponent {
public:
    static constexpr double kHeight = 44;
    LoadMoreFooter();
    static LoadMoreFooter* footerWithAction(Action action);

    void beginRefreshing() override;
    void endRefreshing() override;
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    // A hidden footer takes no room and starts no load. Hides View::setHidden.
    void setHidden(bool hidden);
    // On: lists hide the footer after a reload that leaves them without rows.
    bool automaticallyHidden() const { return autoHidden_; }
    void setAutomaticallyHidden(bool on) { autoHidden_ = on; }
    // Called by tables and collections after every reload.
    void listDidReload(int itemCount);

    void scrollViewDidScroll(ScrollView* sv) override;
    void scrollViewDidEndDragging(ScrollView* sv) override;
    void scrollViewContentSizeDidChange(ScrollView* sv) override;
    void scrollViewAskedPastEnd(ScrollView* sv) override;

protected:
    void attached() override;
    QString textFor(RefreshState s) const override;

private:
    void place();
    bool autoHidden_ = true;
    quint64 askedInHold_ = 0;  // the hold of the scroll bar that asked for a page last
};

}  // namespace ui
