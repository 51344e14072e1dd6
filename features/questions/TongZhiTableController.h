#pragma once
// The notice centre: a fixed menu of the five notice lists. Each tap opens a fresh
// list titled as its row.

#include "platform/ui/TableViewController.h"

#include <QStringList>

class TongZhiTableController : public ui::TableViewController {
public:
    static constexpr double kRowHeight = 80;

    const QStringList& imageArray() const { return imageArray_; }
    const QStringList& titleArray() const { return titleArray_; }

    // The list a row opens, titled as the row (rows past the fifth open the last).
    ui::ViewControllerPtr listForRow(int row) const;

    int numberOfRowsInSection(ui::TableView*, int) override { return int(imageArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    QStringList imageArray_;
    QStringList titleArray_;
};
