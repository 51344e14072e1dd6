#pragma once
// Matching the phone's contacts with the service's users: the contacts' names and
// numbers go to the service, which says per number whether nobody, a user or a friend
// has it; the rows are grouped by the initial of the name, "#" last. The numbers go in
// batches of kBatchNumbers, one after another: a reply has a row per number sent and
// keeps no more rows than the reply bound, so each batch comes back whole.

#include "common/AccountModel.h"
#include "features/chat/MobilePeopleCell.h"
#include "features/chat/MobilePeopleModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class ChatViewsKit;

class TianJiaShouJiViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
public:
    // `kit`: the people found here are handed to it (none: to nobody).
    explicit TianJiaShouJiViewController(std::shared_ptr<ChatViewsKit> kit = nullptr);
    ~TianJiaShouJiViewController() override;

    ui::TableView* tableView() const { return table_; }
    const QList<std::shared_ptr<MobilePeopleGroupModel>>& groupArray() const { return groups_; }
    QString uid() const { return uid_; }

    void clickSearch();

    static constexpr qsizetype kBatchNumbers = 5000;
    static_assert(kBatchNumbers < pf::HTTPSessionManager::kMaxArrayElements);

    int numberOfSectionsInTableView(ui::TableView*) override { return int(groups_.size()); }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return MobilePeopleCell::kHeight; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void setupTableView();
    void authorization();
    void refused();
    void sendRequest(const QJsonArray& list);
    void sendBatch();
    void batchAnswered(const QJsonValue& reply, const pf::ReplyInfo& info);

    QString uid_;
    QJsonArray entries_;                                 // the whole phone book while it is being matched
    qsizetype sent_ = 0;                                 // entries sent so far
    QList<std::shared_ptr<MobilePeopleModel>> matched_;  // the answers so far, in order
    bool cut_ = false;                                   // an answer came cut at the reply bound
    QList<std::shared_ptr<MobilePeopleGroupModel>> groups_;
    QPointer<ui::TableView> table_;
    std::shared_ptr<ChatViewsKit> kit_;
    pf::RequestOwner requests_;
};
