#pragma once
// The "产品" page of the company home page: the company's product groups, five a page
// by the reply's "time"; each row a strip over a grid of the group's first products.

#include "features/companies/ChanPinModels.h"
#include "features/questions/PagedTableController.h"

#include <QUrl>

#include <vector>

class ChanPinViewController : public PagedTableController {
public:
    static constexpr int kPageSize = 5;

    ~ChanPinViewController() override;

    const QString& cid() const { return cid_; }
    void setCid(const QString& v) { cid_ = v; }

    QUrl pageURL(const QString& cursor) const;
    const std::vector<QiYeChanPinModelPtr>& groupArr() const { return groupArr_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(groupArr_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QString cid_;
    std::vector<QiYeChanPinModelPtr> groupArr_;
};
