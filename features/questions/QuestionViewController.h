#pragma once
// The ask-a-question screen: a one-row table whose row is the question form. It feeds
// the form the tags on offer (the user's followed tags, or the one tag of the company,
// product or topic that opened it), the place the user is at, and the row height the
// form reports; the tag chooser's and crop chooser's notifications become the new offer.

#include "common/AccountModel.h"
#include "common/CityLocator.h"
#include "features/questions/AskModels.h"
#include "features/questions/QuestionCell.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>
#include <vector>

class QuestionViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public QuestionCellDelegate {
public:
    QuestionViewController();
    ~QuestionViewController() override;

    // Set by the company, product and topic pages before the push.
    void setCid(const QString& cid) { cid_ = cid; }
    void setIsCompany(bool on) { isCompany_ = on; }
    void setIsProuduct(bool on) { isProuduct_ = on; }
    const QString& cid() const { return cid_; }
    bool isCompany() const { return isCompany_; }
    bool isProuduct() const { return isProuduct_; }

    const std::vector<QuizFlagModel>& flagArray() const { return flagArray_; }
    const std::vector<QuizFlagModel>& flags() const { return flags_; }
    const QString& city() const { return city_; }
    double cellHeight() const { return cellHeight_; }
    ui::TableView* tableView() const { return tableView_; }
    // The form, once the table has shown it.
    QuestionCell* questionCell() const;

    void loadFlagData();

    int numberOfRowsInSection(ui::TableView*, int) override { return 1; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void scrollViewWillBeginDragging(ui::ScrollView*) override;

    void questionCellrefreshTableView(QuestionCell*) override { reloadTable(); }
    void questionCell(QuestionCell*, double cellHeight) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void getLocationCity();
    void setupTableView();
    void observeChoices();
    // Reloads the one row; whichever of its fields had the keyboard keeps it.
    void reloadTable();

    QString cid_;
    bool isCompany_ = false;
    bool isProuduct_ = false;
    std::vector<QuizFlagModel> flagArray_;
    std::vector<QuizFlagModel> flags_;
    QString city_;
    double cellHeight_ = 0;
    QPointer<ui::TableView> tableView_;
    std::shared_ptr<CityLocator> locator_;
    pf::RequestOwner requests_;
};
