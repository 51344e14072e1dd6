#pragma once
// The crop chooser ("作物选择"): crop kinds in a column on the left, the selected kind's
// crops as tiles on the right. The first kind is selected when the kinds arrive; a
// crop tap opens the tool named by the tile's address pair.

#include "features/tools/GongJuModel.h"
#include "features/tools/contentView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace pf {
class HTTPTask;
}

class XuanZeViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kLeftWidth = 100;

    XuanZeViewController();
    ~XuanZeViewController() override;

    // The kind list address, then the crop list address with "%@" for the kind id.
    const QStringList& linkArr() const { return linkArr_; }
    void setLinkArr(const QStringList& links) { linkArr_ = links; }

    ui::TableView* LeftTableView() const { return leftTableView_; }
    contentView* RightView() const { return rightView_; }
    const std::vector<GongJuModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { requestCrops(); }

protected:
    void viewDidLoad() override;

private:
    void requestKinds();
    void requestCrops();

    QStringList linkArr_;
    QPointer<ui::TableView> leftTableView_;
    QPointer<contentView> rightView_;
    std::vector<GongJuModelPtr> dataArray_;
    pf::RequestOwner requests_;
    std::shared_ptr<pf::HTTPTask> kindsTask_;
    std::shared_ptr<pf::HTTPTask> cropsTask_;
};
