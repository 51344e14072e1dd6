#pragma once
// The diagnosis ("诊断结果"): sends the crop and the ticked symptoms, one list per plant
// part, and lists the matching diseases with their similarity. Loads on opening and on
// every pull-down; a row opens the disease's page.

#include "common/ZuoWuXuanZeModel.h"
#include "features/tools/ZhenDuanModel.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableViewController.h"

#include <QJsonObject>

#include <memory>
#include <vector>

class ZhenDuanTableController : public ui::TableViewController {
public:
    ZhenDuanTableController();

    const std::shared_ptr<ZuoWuXuanZeModel>& ZuoWuXuanZeM() const { return crop_; }
    void setZuoWuXuanZeM(std::shared_ptr<ZuoWuXuanZeModel> crop) { crop_ = std::move(crop); }
    // The picker's own list (not a copy), read at every request.
    const SymptomListPtr& symptomArray() const { return symptomArray_; }
    void setSymptomArray(SymptomListPtr list) { symptomArray_ = std::move(list); }
    const std::vector<ZhenDuanModelPtr>& dataArray() const { return dataArray_; }

    // The request body: "cropname" and the ticked symptoms' names by plant part.
    QJsonObject diagnosisParameters() const;

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void requestDiagnosis();

    std::shared_ptr<ZuoWuXuanZeModel> crop_;
    SymptomListPtr symptomArray_;
    std::vector<ZhenDuanModelPtr> dataArray_;
    pf::RequestOwner requests_;
};
