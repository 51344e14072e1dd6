#pragma once
// "添加订阅": every topic that can be subscribed to, by category. Categories in a narrow
// table on the left (kLeftWidth points), the topics of the chosen one on the right (the
// rest of the width), each with its subscribe toggle; a topic opens its tag page with
// the very record, so a change made there shows here. Every change made here is
// reported to the delegate.

#include "common/AccountModel.h"
#include "features/news/DingYueCell.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/TopicRecords.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

#include <memory>
#include <set>
#include <vector>

class TianJiaViewController;

class TianJiaViewControllerDelegate {
public:
    virtual ~TianJiaViewControllerDelegate() = default;
    virtual void tianJiaViewController(TianJiaViewController* screen) = 0;
};

class TianJiaViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public DingYueDelegate,
                              public DingYueXiangQingViewControllerDelegate {
public:
    static constexpr double kLeftWidth = 100;

    TianJiaViewController();
    ~TianJiaViewController() override;

    void setDelegate(ui::WeakDelegate<TianJiaViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::vector<LeftModelPtr>& dataArray() const { return dataArray_; }
    ui::TableView* LeftTableView() const { return left_; }
    ui::TableView* RightTableVIew() const { return right_; }
    // The category whose topics show (the first until one is tapped).
    int selectedCategory() const { return selected_; }
    bool isLoading() const { return loading_; }
    bool isToggling() const { return !toggling_.empty(); }

    void loadData();
    void dingYueCell(DingYueCell* cell, ui::Button* button, const RightModelPtr& model) override;
    void dingYueXiangQingViewController() override;

    int numberOfRowsInSection(ui::TableView* tv, int) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void setupTableView();
    void catalogueArrived(const QJsonValue& reply);
    void focusAnswered(const RightModelPtr& model, bool changed);
    const std::vector<RightModelPtr>* topics() const;

    ui::WeakDelegate<TianJiaViewControllerDelegate> delegate_;
    std::vector<LeftModelPtr> dataArray_;
    QPointer<ui::TableView> left_;
    QPointer<ui::TableView> right_;
    std::shared_ptr<AccountModel> account_;
    int selected_ = 0;
    bool loading_ = false;
    std::set<RightModel*> toggling_;
    pf::RequestOwner requests_;
};
