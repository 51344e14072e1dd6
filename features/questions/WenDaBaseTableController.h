#pragma once
// One question feed of the question tab (newest, hottest or solved): question rows
// paged by a cursor, pulled down for the first page, loaded on at the end. A row opens
// the question detail; a row's tag opens what the tag-tap rule says.

#include "common/AccountModel.h"
#include "features/questions/StateCell.h"
#include "features/questions/StateFrameModel.h"
#include "platform/ui/TableViewController.h"

#include <QUrl>

#include <memory>
#include <vector>

class ListPager;

class WenDaBaseTableController : public ui::TableViewController, public StateCellDelegate {
public:
    static constexpr int kPageSize = 15;

    // The feed's "type": "new", "hot" or "solved". The hot feed pages by its last row's
    // hot_id (the reply's time is not needed), the others by the reply's "leastTimestamp".
    explicit WenDaBaseTableController(QString type);
    ~WenDaBaseTableController() override;

    const QString& type() const { return type_; }
    // The address of a page: the feed's query with the account's uid and `cursor`.
    QUrl pageURL(const QString& cursor) const;

    QString leastTimestamp() const;
    bool hasMore() const;
    // The hot cursor last sent.
    const QString& hot_id() const { return hot_id_; }
    const std::vector<StateFrameModelPtr>& dataArray() const { return dataArray_; }
    const std::shared_ptr<AccountModel>& account() const { return account_; }
    ListPager* pager() const { return pager_.get(); }

    // Items to frame models, in order.
    static std::vector<StateFrameModelPtr> statusFromStatusFrame(const std::vector<StateModelPtr>& items);

    void loadNewData();
    void loadMoreData();

    // ---- table
    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    // A row's tag button.
    void stateCell(StateCell* cell, const StateFrameModelPtr& frame) override;

protected:
    void viewDidLoad() override;

private:
    void refreshData();
    int showPage(const QJsonObject& reply, bool firstPage);
    QString cursorKey() const;

    QString type_;
    QString hot_id_;
    std::vector<StateFrameModelPtr> dataArray_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
};
