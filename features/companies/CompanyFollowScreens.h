/*
 * Declares two table screens with the rows and models they show. The followed-companies controller
 * keeps its rows in dataArray_, shown one CompanyFriendCell per row at a fixed height, and also
 * holds a prompt label. The search controller is a plain view controller: it is the delegate of
 * its own search bar and the data source and delegate of its own table, whose rows are qiYeArray_
 * drawn by QiYeCell. Both controllers hold a ChatViewsKit shared pointer and a RequestOwner for
 * their network calls, and both models are built from JSON objects by fromJson.
 */
#pragma once
// The companies the user follows ("关注的企业") and the company search behind its add
// button; rows of both open the company's home page.

#include "common/AccountModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <vector>

// It is only held through shared_ptr here, so a forward declaration is enough.
class ChatViewsKit;

// One followed company ("id" is `ID`).
class CompanyFriendModel {
public:
    QString ID;
    QString image;
    QString title;
    bool is_friend = false;
    static std::shared_ptr<CompanyFriendModel> fromJson(const QJsonObject& o);
};
using CompanyFriendModelPtr = std::shared_ptr<CompanyFriendModel>;

// Shows one CompanyFriendModel; the reuse identifier defaults to the class name.
class CompanyFriendCell : public ui::TableViewCell {
public:
    explicit CompanyFriendCell(const QString& reuseIdentifier = QStringLiteral("CompanyFriendCell"),
                               QWidget* parent = nullptr);
    void setCompanyM(CompanyFriendModelPtr m);
    const CompanyFriendModelPtr& companyM() const { return model_; }
    ui::ImageView* icon() const { return icon_; }
    ui::Label* title() const { return title_; }
    void layoutSubviews() override;

private:
    CompanyFriendModelPtr model_;
    // A QPointer member turns null if its view is destroyed, so the accessors then return nullptr
    // rather than a dangling pointer.
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> title_;
};

class GuanZhuQiYeViewController : public ui::TableViewController {
public:
    // heightForRowAtIndexPath returns this for every row.
    static constexpr double kRowHeight = 44;
    // The company pages it opens chat over `kit`.
    explicit GuanZhuQiYeViewController(std::shared_ptr<ChatViewsKit> kit);
    ~GuanZhuQiYeViewController() override;

    const std::vector<CompanyFriendModelPtr>& dataArray() const { return dataArray_; }
    const QString& uid() const { return uid_; }
    ui::Label* promptLabel() const { return promptLabel_; }
    void loadNewData();

    // The section index is ignored: any section reports the whole of dataArray_.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    std::vector<CompanyFriendModelPtr> dataArray_;
    QString uid_;
    QPointer<ui::Label> promptLabel_;
    pf::RequestOwner requests_;
};

// One company found: its id (`uid`), name and picture.
class QiYeModel {
public:
    QString uid;
    QString uname;
    QString uimage;
    bool isfriend = false;
    static std::shared_ptr<QiYeModel> fromJson(const QJsonObject& o);
};
using QiYeModelPtr = std::shared_ptr<QiYeModel>;

// Shows one QiYeModel with a picture, a name and a guanZhu button; the reuse identifier defaults
// to the class name.
class QiYeCell : public ui::TableViewCell {
public:
    explicit QiYeCell(const QString& reuseIdentifier = QStringLiteral("QiYeCell"), QWidget* parent = nullptr);
    void setQiYeModel(QiYeModelPtr m);
    const QiYeModelPtr& qiYeModel() const { return model_; }
    ui::ImageView* icon() const { return icon_; }
    ui::Label* name() const { return name_; }
    ui::Button* guanZhu() const { return guanZhu_; }
    void layoutSubviews() override;

private:
    QiYeModelPtr model_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> name_;
    // Like the cell's other subviews, it is held through QPointer, and the guanZhu accessor
    // returns it.
    QPointer<ui::Button> guanZhu_;
};

// "添加企业服务窗口" with its picture. No screen shows it.
class addCompanyView : public ui::View {
public:
    explicit addCompanyView(QWidget* parent = nullptr);
    ui::ImageView* comIcon() const { return comIcon_; }
    ui::Label* comlab() const { return comlab_; }
    void layoutSubviews() override;

private:
    QPointer<ui::ImageView> comIcon_;
    QPointer<ui::Label> comlab_;
};

// This is not a TableViewController, so its table is a separate view held in tableView_, and this
// object serves that table and the search bar through the three delegate bases.
class TianJiaQiYeViewController : public ui::ViewController,
                                  public ui::SearchBarDelegate,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    explicit TianJiaQiYeViewController(std::shared_ptr<ChatViewsKit> kit);
    ~TianJiaQiYeViewController() override;

    const std::vector<QiYeModelPtr>& qiYeArray() const { return qiYeArray_; }
    ui::SearchBar* searchBar() const { return searchBar_; }
    ui::View* indView() const { return indView_; }
    ui::Label* phoneLabel() const { return phoneLabel_; }
    ui::Label* warnLabel() const { return warnLabel_; }
    ui::TableView* tableView() const { return tableView_; }
    // Searches still waiting for their answer.
    bool isSearching() { return requests_->runningTaskCount() > 0; }

    void searchBarTextDidChange(ui::SearchBar*, const QString& text) override;
    // Rows come straight from qiYeArray_, and the section index is ignored.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(qiYeArray_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView*) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void clickCancalBtn();
    void found(const QString& text, const QJsonValue& reply);

    std::vector<QiYeModelPtr> qiYeArray_;
    QPointer<ui::SearchBar> searchBar_;
    QPointer<ui::View> indView_;
    QPointer<ui::Label> phoneLabel_;
    QPointer<ui::Label> warnLabel_;
    QPointer<ui::TableView> tableView_;
    QString uid_;
    // isSearching counts every running task of this owner, so any request made through it reads as
    // a search in progress.
    pf::RequestOwner requests_;
};
