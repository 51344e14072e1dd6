#pragma once
// A topic's (tag's) page, opened with its id and name: the orange header with the
// counts and the subscribe toggle, then, once the topic has come, the "资讯" and "问答"
// pages under a title strip and the ask button over the question page.
//
// After every subscribe change the page tells its delegate (the screen that opened it),
// flips the catalogue record it was given, and posts
// "UIFocusDetailBackFocusRefeshRightTableViewNotification" with itself as the object.

#include "common/AccountModel.h"
#include "common/PagedTabsHome.h"
#include "features/news/ProductDetailView.h"
#include "features/news/TopicRecords.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

#include <memory>

class WenDaFlagTableViewController;
class ZiXunFlagTableViewController;

class DingYueXiangQingViewControllerDelegate {
public:
    virtual ~DingYueXiangQingViewControllerDelegate() = default;
    virtual void dingYueXiangQingViewController() = 0;
};

class DingYueXiangQingViewController : public ui::ViewController, public ProductDetailViewDelegate {
public:
    static const QString kFocusChangedNotification;

    DingYueXiangQingViewController();
    ~DingYueXiangQingViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const QString& name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    void setDelegate(ui::WeakDelegate<DingYueXiangQingViewControllerDelegate> d) { delegate_ = std::move(d); }
    const RightModelPtr& rightM() const { return rightM_; }
    void setRightM(RightModelPtr m) { rightM_ = std::move(m); }

    ProductDetailView* productView() const { return productView_; }
    const DingYueTopicModelPtr& dingYueTopicM() const { return topic_; }
    // Null until the topic has come.
    PagedTabsHome* home() const { return tabs_.get(); }
    ui::Button* questionBtn() const { return ask_ ? ask_->button() : nullptr; }
    FloatingAskButton* askButton() const { return ask_.get(); }
    std::shared_ptr<ZiXunFlagTableViewController> newsPage() const { return news_.lock(); }
    std::shared_ptr<WenDaFlagTableViewController> questionPage() const { return wenDaVc_; }
    bool isLoadingTopic() const { return loadingTopic_; }
    bool isTogglingFocus() const { return toggling_; }

    void loadData();
    void clickAskQuestionButton();
    void productDetailViewClickButton(ui::Button* button) override;

protected:
    void viewDidLoad() override;

private:
    void topicArrived(const QJsonValue& reply);
    void topicFailed();
    void build();
    void focusAnswered(bool changed);

    QString id_;
    QString name_;
    ui::WeakDelegate<DingYueXiangQingViewControllerDelegate> delegate_;
    RightModelPtr rightM_;
    std::shared_ptr<AccountModel> account_;
    DingYueTopicModelPtr topic_;
    QPointer<ProductDetailView> productView_;
    std::shared_ptr<PagedTabsHome> tabs_;
    std::unique_ptr<FloatingAskButton> ask_;
    std::weak_ptr<ZiXunFlagTableViewController> news_;
    std::shared_ptr<WenDaFlagTableViewController> wenDaVc_;
    pf::RequestOwner requests_;
    bool loadingTopic_ = false;
    bool toggling_ = false;
};
