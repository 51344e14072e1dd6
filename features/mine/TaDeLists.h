#pragma once
// A user's questions ("我的提问" / "Ta的提问") and answers ("我的回答" / "Ta的回答"), eight
// a page: the first page a POST with no body, later pages a GET carrying back the last
// reply's "time". A row opens its question. The opener sets `ID` (the listed user,
// sent as "uid") and `uid` (the signed-in user; it only chooses the texts).

#include "features/mine/QuestionCardCell.h"
#include "features/questions/PagedTableController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

// One question the user asked; `qtime` is Unix seconds as text.
class TaDeTiWenModel {
public:
    QString qid;
    QString qimage;
    QString qtitle;
    QString focused_count;
    QString answer_count;
    QString qtimeSeconds;
    // "MM-dd HH:mm" in the device's time zone; empty when the value is no time.
    QString qtime() const;
    static std::shared_ptr<TaDeTiWenModel> fromJson(const QJsonObject& o);
};
using TaDeTiWenModelPtr = std::shared_ptr<TaDeTiWenModel>;

// One answer the user gave; the row's content height is measured once.
class TaDeHuiDaModel {
public:
    QString qid;
    QString qimage;
    QString qtitle;
    QString answer;
    QString answerTimeSeconds;
    QString answer_time() const;
    // The answer's height at 14 points within the screen width less 20, plus 125.
    double cellHeight();
    static std::shared_ptr<TaDeHuiDaModel> fromJson(const QJsonObject& o);

private:
    double cellHeight_ = 0;
};
using TaDeHuiDaModelPtr = std::shared_ptr<TaDeHuiDaModel>;

// Rows sit 10 points below each other's ends on the table's grey; the time at the
// card's right.
class TaDeTiWenCell : public QuestionCardCell {
public:
    static constexpr double kHeight = 145;
    explicit TaDeTiWenCell(const QString& reuseIdentifier = QStringLiteral("TaDeTiWenCell"), QWidget* parent = nullptr);
    void setTaDeTiWenM(TaDeTiWenModelPtr m);
    const TaDeTiWenModelPtr& taDeTiWenM() const { return model_; }
    void layoutSubviews() override;

    ui::ImageView* iconImage() const { return icon_; }
    ui::Label* qtitleLabel() const { return title_; }
    ui::Label* answerCountLabel() const { return counts_; }
    ui::Label* qtimeLabel() const { return time_; }
    ui::View* bottomView() const { return card_; }

private:
    TaDeTiWenModelPtr model_;
};

class TaDeHuiDaCell : public ui::TableViewCell {
public:
    // A row of a one-line answer: rows are measured only as they come near the screen.
    static constexpr double kEstimatedHeight = 165;
    explicit TaDeHuiDaCell(const QString& reuseIdentifier = QStringLiteral("TaDeHuiDaCell"), QWidget* parent = nullptr);
    // Set the two ids first: filling the row reads them.
    void setID(const QString& v) { ID_ = v; }
    void setUid(const QString& v) { uid_ = v; }
    void setTaDeHuiDaM(TaDeHuiDaModelPtr m);
    const TaDeHuiDaModelPtr& taDeHuiDaM() const { return model_; }
    void layoutSubviews() override;

    ui::View* topView() const { return topView_; }
    ui::Label* indicateLabel() const { return indicateLabel_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* qtitleLabel() const { return qtitleLabel_; }
    ui::Label* answerLabel() const { return answerLabel_; }

private:
    QString ID_, uid_;
    TaDeHuiDaModelPtr model_;
    QPointer<ui::View> topView_;
    QPointer<ui::Label> indicateLabel_, timeLabel_, qtitleLabel_, answerLabel_;
    QPointer<ui::ImageView> iconImage_;
};

// The paging both lists share; the subclass names its request and maps its rows.
class TaDeListController : public PagedTableController {
public:
    static constexpr int kPageSize = 8;
    ~TaDeListController() override;
    const QString& ID() const { return ID_; }
    void setID(const QString& v) { ID_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }
    bool isOwn() const { return uid_ == ID_; }
    // The address of a page for `cursor`.
    QUrl pageURL(const QString& cursor) const;

protected:
    struct Config {
        const char* module;
        const char* action;
        const char* cursorKey;     // the query key the cursor goes back under
        const char* arrayKey;      // the reply's rows
        const char* rowCursorKey;  // a row's field that is the cursor after it
        const char* ownTitle;
        const char* otherTitle;
        bool showBar;
    };
    explicit TaDeListController(Config c) : config_(c) { }
    void viewDidLoad() override;
    void openQuestion(const QString& qid);
    // Replaces or extends the rows from the reply's array; returns the rows shown.
    virtual int apply(const QJsonArray& rows, bool firstPage) = 0;
    virtual void registerCell(ui::TableView* table) = 0;

    QString ID_, uid_;

private:
    Config config_;
};

class TaDeTiWenTableController : public TaDeListController {
public:
    TaDeTiWenTableController();
    const std::vector<TaDeTiWenModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return TaDeTiWenCell::kHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    int apply(const QJsonArray& rows, bool firstPage) override;
    void registerCell(ui::TableView* table) override;

private:
    std::vector<TaDeTiWenModelPtr> dataArray_;
};

class TaDeHuiDaTableController : public TaDeListController {
public:
    TaDeHuiDaTableController();
    const std::vector<TaDeHuiDaModelPtr>& dataArray() const { return dataArray_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    int apply(const QJsonArray& rows, bool firstPage) override;
    void registerCell(ui::TableView* table) override;

private:
    std::vector<TaDeHuiDaModelPtr> dataArray_;
};
