#pragma once
// The questions of one tag, the "问答" page of the tag's topic page: ten a page by the
// reply's cursor, pulled down to load again. A row opens its question, a row's tag
// what the tag-tap rule says.

#include "common/AccountModel.h"
#include "features/questions/PagedTableController.h"
#include "features/questions/StateRows.h"

#include <QUrl>

#include <memory>

class WenDaFlagTableViewController : public PagedTableController, public StateCellDelegate {
public:
    static constexpr int kPageSize = 10;

    WenDaFlagTableViewController();
    ~WenDaFlagTableViewController() override;

    // The tag id; set before the view loads.
    const QString& ncrid() const { return ncrid_; }
    void setNcrid(const QString& id) { ncrid_ = id; }

    // The address of a page: tag id, page size and cursor in the query.
    QUrl pageURL(const QString& cursor) const;
    const std::vector<StateFrameModelPtr>& dataArray() const { return rows_.frames(); }

    int numberOfRowsInSection(ui::TableView*, int) override { return rows_.count(); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { return rows_.height(ip); }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { rows_.openQuestion(this, ip); }
    void stateCell(StateCell* cell, const StateFrameModelPtr& frame) override;

protected:
    void viewDidLoad() override;

private:
    QString ncrid_;
    std::shared_ptr<AccountModel> account_;
    StateRows rows_{StateRows::QuestionKey::QuestionId};
};
