#pragma once
// The chat tab's first screen: "会话" (the conversation page) and "好友" (the friends
// list) side by side under a title strip; the bar opens the scanner and adding a friend.

#include "common/PagedTabsHome.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class ChatViewsKit;
class HuiHuaViewController;
class HaoYouTableController;

class LiaoTianViewController : public ui::ViewController {
public:
    // `kit`: handed to its conversation page and friends list.
    explicit LiaoTianViewController(std::shared_ptr<ChatViewsKit> kit);
    ~LiaoTianViewController() override;

    PagedTabsHome* tabs() const { return tabs_.get(); }
    std::shared_ptr<HuiHuaViewController> conversationPage() const { return huihua_; }
    std::shared_ptr<HaoYouTableController> friendsPage() const { return haoyou_; }
    ui::View* titleView() const { return tabs_ ? tabs_->titleView() : nullptr; }
    ui::View* indicatorView() const { return tabs_ ? tabs_->indicatorView() : nullptr; }
    ui::Button* selectedBtn() const { return tabs_ ? tabs_->selectedButton() : nullptr; }
    ui::ScrollView* scrollView() const { return tabs_ ? tabs_->scrollView() : nullptr; }

    void clickSaoButton();
    void clickAddButton();

protected:
    void viewDidLoad() override;

private:
    void setupNav();

    const std::shared_ptr<ChatViewsKit> kit_;
    std::shared_ptr<HuiHuaViewController> huihua_;
    std::shared_ptr<HaoYouTableController> haoyou_;
    std::shared_ptr<PagedTabsHome> tabs_;
};
