#pragma once
// The symptom picker ("症状描述"): the crop's symptoms in five sections by plant part
// (leaf, stem, root, fruit, flower), one group of option buttons each. The ticked
// buttons are kept in the order they were ticked; "重置" unticks them all and "提交"
// hands the same list to the diagnosis.

#include "common/ZuoWuXuanZeModel.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhengZhuangModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

// The chosen option buttons, shared by the picker and its diagnosis.
using SymptomList = std::vector<QPointer<ZZButton>>;
using SymptomListPtr = std::shared_ptr<SymptomList>;

class ZhengZhuangViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    ZhengZhuangViewController();
    ~ZhengZhuangViewController() override;

    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }

    ui::TableView* tableView() const { return tableView_; }
    const std::vector<zhengzhuangFrameModelPtr>& dataArray() const { return dataArray_; }
    const SymptomListPtr& symptomArray() const { return symptomArray_; }

    // A tap on an option button (the click notification).
    void clickSymptomButton(const pf::Notification& note);
    void clickReplaceButton();  // "重置"
    void clickSubmitButton();   // "提交"

    int numberOfSectionsInTableView(ui::TableView*) override { return int(dataArray_.size()); }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void requestSymptoms();

    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    QPointer<ui::TableView> tableView_;
    std::vector<zhengzhuangFrameModelPtr> dataArray_;
    SymptomListPtr symptomArray_ = std::make_shared<SymptomList>();
    pf::RequestOwner requests_;
    pf::ObserverId observer_ = 0;
};
