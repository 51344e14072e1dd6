#pragma once
// The question pages of the company and product home pages: ten a page by the reply's
// "leastTimestamp", the first page by GET and later ones by POST to the same address.
// A row opens its question, a row's tag what the tag-tap rule says. One design in
// three configurations; their tables stay observable for the hosts' ask buttons.

#include "common/AccountModel.h"
#include "features/questions/PagedTableController.h"
#include "features/questions/StateRows.h"

#include <QUrl>

#include <memory>

class QuestionFeed : public PagedTableController, public StateCellDelegate {
public:
    static constexpr int kPageSize = 10;

    struct Config {
        const char* module;
        const char* action;
        const char* idKey;  // the id's query key: "fid" or "cpid"
        bool promptOnFlag;  // the prompt follows "kong" rather than an empty page
    };

    ~QuestionFeed() override;

    // The address of a page: the id, the page size and `cursor`, in that order.
    QUrl pageURL(const QString& cursor) const;
    const std::vector<StateFrameModelPtr>& dataArray() const { return rows_.frames(); }

    int numberOfRowsInSection(ui::TableView*, int) override { return rows_.count(); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { return rows_.height(ip); }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { rows_.openQuestion(this, ip); }
    void stateCell(StateCell* cell, const StateFrameModelPtr& frame) override;

protected:
    explicit QuestionFeed(Config config) : config_(config) { }
    void viewDidLoad() override;
    // The company's or the product's id.
    QString id_;

private:
    Config config_;
    std::shared_ptr<AccountModel> account_;
    StateRows rows_{StateRows::QuestionKey::QuestionId};
};

// "论坛": questions asked to the company.
class LunTanViewController : public QuestionFeed {
public:
    LunTanViewController() : QuestionFeed({"Question", "companyQaListjk", "fid", false}) { }
    const QString& cid() const { return id_; }
    void setCid(const QString& v) { id_ = v; }
};

// "回答": the company's answers.
class HuiDaViewController : public QuestionFeed {
public:
    HuiDaViewController() : QuestionFeed({"Question", "myReplyjk", "fid", false}) { }
    const QString& cid() const { return id_; }
    void setCid(const QString& v) { id_ = v; }
};

// "问答": questions about a product.
class WenTiViewController : public QuestionFeed {
public:
    WenTiViewController() : QuestionFeed({"Seeds", "seedQuestionjk", "cpid", true}) { }
    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
};
