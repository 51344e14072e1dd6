#pragma once
// The activity feed, the question tab's fourth page: what the people the user follows
// lately asked and answered, eight items a page by the reply's cursor, pulled down to
// load again. A row opens its question.

#include "common/AccountModel.h"
#include "features/questions/DongTaiModel.h"
#include "features/questions/PagedTableController.h"

#include <QUrl>

#include <memory>
#include <vector>

class DongTaiTableController : public PagedTableController {
public:
    static constexpr int kPageSize = 8;

    DongTaiTableController();
    ~DongTaiTableController() override;

    // The address of a page: uid, cursor and page size in the query.
    QUrl pageURL(const QString& cursor) const;
    const std::vector<DongTaiModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<AccountModel> account_;
    std::vector<DongTaiModelPtr> dataArray_;
};
