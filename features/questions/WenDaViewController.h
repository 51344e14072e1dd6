#pragma once
// The question tab's first screen: the newest, hottest and solved feeds and the
// activity feed as four pages under a title strip, search and notices in the bar, and
// the floating ask button that slides away while a feed scrolls down quickly and comes
// back when it scrolls up.

#include "common/NavTextButton.h"
#include "common/PagedTabsHome.h"
#include "features/questions/WenDaBaseTableController.h"
#include "platform/ui/ViewController.h"

#include <memory>

class WenDaViewController : public ui::ViewController {
public:
    WenDaViewController();
    ~WenDaViewController() override;

    PagedTabsHome* home() const { return tabs_.get(); }
    ui::View* titleView() const { return tabs_ ? tabs_->titleView() : nullptr; }
    ui::View* indicatorView() const { return tabs_ ? tabs_->indicatorView() : nullptr; }
    ui::Button* selectedBtn() const { return tabs_ ? tabs_->selectedButton() : nullptr; }
    ui::ScrollView* scrollView() const { return tabs_ ? tabs_->scrollView() : nullptr; }
    ui::Button* questionBtn() const { return ask_ ? ask_->button() : nullptr; }
    double currentContentOffsetY() const { return ask_ ? ask_->rememberedOffset() : 0; }
    NavTextButton* searchButton() const { return searchButton_; }
    NavTextButton* notificationButton() const { return notificationButton_; }

    std::shared_ptr<WenDaBaseTableController> ZuiXinVc() const { return zuiXin_.lock(); }
    std::shared_ptr<WenDaBaseTableController> ZuiReVc() const { return zuiRe_.lock(); }
    std::shared_ptr<WenDaBaseTableController> YiJieJueVc() const { return yiJieJue_.lock(); }

    void clickSearchButton();
    void clickNotificationButton();
    void clickAskQuestionButton();

    // Where the ask button rests, and where it goes while a feed scrolls down (view loaded).
    double askButtonRestY() const;
    double askButtonOutY() const;

protected:
    void viewDidLoad() override;

private:
    void setupNav();
    std::vector<ui::ViewControllerPtr> setupChildController();
    void setupAskQuestion();
    void watchFeed(int index);
    void push(const ui::ViewControllerPtr& screen);

    std::shared_ptr<PagedTabsHome> tabs_;
    std::unique_ptr<FloatingAskButton> ask_;
    std::weak_ptr<WenDaBaseTableController> zuiXin_;
    std::weak_ptr<WenDaBaseTableController> zuiRe_;
    std::weak_ptr<WenDaBaseTableController> yiJieJue_;
    std::vector<bool> watched_;
    QPointer<NavTextButton> searchButton_;
    QPointer<NavTextButton> notificationButton_;
};
