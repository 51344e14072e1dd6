#pragma once
// The five notice lists: one screen that differs only in its kind's constants. Each
// loads its whole list with one request (pulled down to load again), shows its empty
// text over an empty list, clears its notices on the service after the user confirms
// "清空", and opens the question (the replies list: the answer's replies) of a row.

#include "common/AccountModel.h"
#include "features/questions/NoticeRecords.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableViewController.h"

#include <QJsonArray>

#include <functional>
#include <memory>
#include <vector>

class ListPager;

struct NoticeKind {
    QString title;      // the centre's row title, also the "type" sent when clearing
    QString action;     // the "Question" action that loads the list
    QString replyKey;   // the reply's array
    QString emptyText;  // shown over an empty list
    QString cellName;   // the row's class, its reuse identifier
    double rowHeight;   // 0: the record's own height
    bool opensReplies;  // rows open the answer's replies rather than the question
    std::function<std::vector<NoticeRecordPtr>(const QJsonArray&)> records;
    std::function<ui::TableViewCell*(const QString& reuseIdentifier)> makeCell;
    std::function<void(ui::TableViewCell* cell, const NoticeRecordPtr& record)> fill;

    static const NoticeKind& guanZhu();
    static const NoticeKind& yaoQing();
    static const NoticeKind& huiFu();
    static const NoticeKind& tongYi();
    static const NoticeKind& caiNa();
};

class NoticeTableController : public ui::TableViewController {
public:
    explicit NoticeTableController(const NoticeKind& kind);
    ~NoticeTableController() override;

    const NoticeKind& kind() const { return kind_; }
    const std::vector<NoticeRecordPtr>& dataArray() const { return dataArray_; }
    ui::Label* promptLabel() const;
    ListPager* pager() const { return pager_.get(); }

    void loadNewData();
    // Asks the user first; clears on the service when confirmed.
    void clickDeleteButton();

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    void setupNav();
    void setupTableView();
    void refreshData();
    void clearNotices();
    void cleared(const QJsonValue& reply);

    const NoticeKind& kind_;
    std::shared_ptr<AccountModel> account_;
    std::vector<NoticeRecordPtr> dataArray_;
    std::unique_ptr<ListPager> pager_;
    pf::RequestOwner requests_;
};

class GuanZhuQuestionTableController : public NoticeTableController {
public:
    GuanZhuQuestionTableController() : NoticeTableController(NoticeKind::guanZhu()) { }
};
class YaoQingMeTableController : public NoticeTableController {
public:
    YaoQingMeTableController() : NoticeTableController(NoticeKind::yaoQing()) { }
};
class HuiFuTableController : public NoticeTableController {
public:
    HuiFuTableController() : NoticeTableController(NoticeKind::huiFu()) { }
};
class TongYiTableController : public NoticeTableController {
public:
    TongYiTableController() : NoticeTableController(NoticeKind::tongYi()) { }
};
class CaiNaTableController : public NoticeTableController {
public:
    CaiNaTableController() : NoticeTableController(NoticeKind::caiNa()) { }
};
