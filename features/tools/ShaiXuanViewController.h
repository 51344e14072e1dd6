#pragma once
// The variety finder ("<crop>(筛选)"): the filter groups the service offers for a crop
// in a city, one section of option buttons each; chosen options are counted on the
// variety host and "共N个品种" opens the matching varieties. The city comes from
// location (asked while in use) or from the city chooser.

#include "common/ChengShiLocationViewController.h"
#include "common/CityLocator.h"
#include "common/VLTitleButton.h"
#include "common/ZuoWuXuanZeModel.h"
#include "features/tools/ShaiXuanModels.h"
#include "features/tools/ZZButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class ShaiXuanViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ChengShiLocationViewControllerDelegate {
public:
    ShaiXuanViewController();
    ~ShaiXuanViewController() override;

    // The crop whose varieties are sought; set before the push.
    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }

    // The city of its queries (empty until one is located or chosen).
    const QString& locationCity() const { return locationCity_; }
    VLTitleButton* locationButton() const { return locationButton_; }
    ui::Button* kindBtn() const { return kindBtn_; }
    ui::View* bottomView() const { return bottomView_; }
    ui::TableView* tableView() const { return tableView_; }
    const QString& count() const { return count_; }
    const QString& conCount() const { return conCount_; }
    const std::vector<ShaiXuanModelPtr>& dataArray() const { return dataArray_; }
    const std::vector<QPointer<ZZButton>>& filtrateArray() const { return filtrateArray_; }
    // The body of the last count; none while nothing is chosen.
    const std::optional<QJsonObject>& paramDict() const { return paramDict_; }

    // The city button: opens the city chooser.
    void cityLocation();
    void chengShiLocationViewController(const QString& cityName) override;
    // A tap on an option button (the click notification).
    void clickShaiXuanButton(const pf::Notification& note);
    void clickReplaceButton();  // "重置"
    void clickkindBtnButton();  // the count button: the varieties

    int numberOfSectionsInTableView(ui::TableView*) override { return int(dataArray_.size()); }
    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void getLocationCity();
    void setupNav();
    void shaiXuanView();
    void setupTableView();
    void loadData();
    void sendCount();
    void cityLocated(const QString& city);
    void clearChoice();
    // The count button's title follows the choice: its count, else the crop's.
    void updateKindButton();
    QJsonObject baseBody() const;

    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    QPointer<ui::View> bottomView_;
    QPointer<ui::TableView> tableView_;
    std::vector<QPointer<ZZButton>> filtrateArray_;
    QPointer<ui::Button> kindBtn_;
    QString count_;
    QString conCount_;
    std::vector<ShaiXuanModelPtr> dataArray_;
    std::optional<QJsonObject> paramDict_;
    QPointer<VLTitleButton> locationButton_;
    std::shared_ptr<CityLocator> locator_;
    QString locationCity_;
    int countRequest_ = 0;  // the latest count asked; older replies are stale
    pf::RequestOwner requests_;
    pf::ObserverId observer_ = 0;
};
