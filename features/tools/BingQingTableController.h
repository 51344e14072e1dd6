#pragma once
// The page of one disease ("bh") or pest ("ch"): its pictures in a wrap-around pager,
// two tabs switching between the symptom and the incidence text, the latest treatment
// plans, and in the bar collect and share. Loads on opening and on every pull-down.

#include "common/AccountModel.h"
#include "common/NavTextButton.h"
#include "common/VerticalButton.h"
#include "features/tools/CycleView.h"
#include "features/tools/DetailModels.h"
#include "features/tools/PlanCell.h"
#include "features/tools/PlanModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/services/ShareService.h"
#include "platform/ui/TableViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class BingQingTableController : public ui::TableViewController, public PlanCellDelegate {
public:
    static constexpr double kPagerHeight = 280;

    BingQingTableController();
    ~BingQingTableController() override;

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    long long ID() const { return id_; }
    void setID(long long id) { id_ = id; }
    const QString& type() const { return type_; }
    void setType(const QString& type) { type_ = type; }

    CycleView* cycleView() const { return cycleView_; }
    const DetailFrameModelPtr& DetailFrameM() const { return detailFrameM_; }
    const std::vector<PlanFrameModelPtr>& planArray() const { return planArray_; }
    bool isSymptom() const { return isSymptom_; }
    VerticalButton* collectButton() const { return collectButton_; }
    NavTextButton* shareButton() const { return shareButton_; }

    // A tab chosen in this page's detail row.
    void refreshTableView(const pf::Notification& note);
    void clickCollectButton();
    void clickShareButton();
    // The web page a share sends.
    pf::ShareWebPage creatMessageObject() const;
    // The service has no vote action: a tap on a plan's thumb changes nothing.
    void planCell(PlanCell*, ui::Button*) override { }

    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

private:
    void setupNav();
    void requestDetail();
    QJsonObject idBody() const;
    void showCollected(bool collected);
    void collectFailed();

    QString name_;
    long long id_ = 0;
    QString type_;
    std::shared_ptr<AccountModel> account_;
    QPointer<CycleView> cycleView_;
    DetailFrameModelPtr detailFrameM_;
    std::vector<PlanFrameModelPtr> planArray_;
    bool isSymptom_ = true;
    QPointer<VerticalButton> collectButton_;
    QPointer<NavTextButton> shareButton_;
    bool collecting_ = false;
    pf::RequestOwner requests_;
    pf::ObserverId observer_ = 0;
};
