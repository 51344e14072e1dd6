#pragma once
// The signed-in user's follow relations as paged lists ("我关注的人", "我的粉丝",
// "新的粉丝"): 13 rows first, then 10 a page by the reply's "time". A row opens the
// person's home page or, for an id of 10000000 and below, the company's. The follow
// list's button ends the follow and drops the row; the fan lists' button toggles it.
// A row's button waits for its reply: the service toggles, so a second tap sent
// before it would undo the first. A reply updates the row of its person in the list as
// it is then, and holds over a page asked for before it came (that page may have been
// made before the toggle reached the service).

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>
#include <vector>

class ChatViewsKit;

// One user of a follow list; `uid` is the id the toggles send as "taid".
class GuanZhuModel {
public:
    QString uid;
    QString uname;
    QString uimage;
    QString ctime;
    bool isfocus = false;   // the signed-in user follows this user
    bool ismyfans = false;  // this user follows the signed-in user
    static std::shared_ptr<GuanZhuModel> fromJson(const QJsonObject& o);
};
using GuanZhuModelPtr = std::shared_ptr<GuanZhuModel>;

class GuanZhuCell;
class FansCell;

class GuanZhuCellDelegate {
public:
    virtual ~GuanZhuCellDelegate() = default;
    virtual void guanZhuCell(GuanZhuCell* cell, const QString& uid) = 0;
};

class FansCellDelegate {
public:
    virtual ~FansCellDelegate() = default;
    // `model`: what the row showed when its button was pressed.
    virtual void fansCell(FansCell* cell, ui::Button* button, const GuanZhuModelPtr& model) = 0;
};

// Avatar, name and a button; the two rows differ in what the button says and does.
class FollowRowCell : public ui::TableViewCell {
public:
    static constexpr double kHeight = 50;
    FollowRowCell(const QString& reuseIdentifier, QWidget* parent);
    virtual void setGuanZhuM(GuanZhuModelPtr m);
    const GuanZhuModelPtr& guanZhuM() const { return model_; }
    void layoutSubviews() override;
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    ui::Button* focusBtn() const { return focusBtn_; }

protected:
    virtual void clicked() = 0;
    GuanZhuModelPtr model_;

private:
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> nameLabel_;
    QPointer<ui::Button> focusBtn_;
};

class GuanZhuCell : public FollowRowCell {
public:
    explicit GuanZhuCell(const QString& reuseIdentifier = QStringLiteral("GuanZhuCell"), QWidget* parent = nullptr);
    void setDelegate(std::weak_ptr<GuanZhuCellDelegate> d) { delegate_ = std::move(d); }

protected:
    void clicked() override;

private:
    std::weak_ptr<GuanZhuCellDelegate> delegate_;
};

class FansCell : public FollowRowCell {
public:
    explicit FansCell(const QString& reuseIdentifier = QStringLiteral("FansCell"), QWidget* parent = nullptr);
    void setGuanZhuM(GuanZhuModelPtr m) override;
    void setDelegate(std::weak_ptr<FansCellDelegate> d) { delegate_ = std::move(d); }

protected:
    void clicked() override;

private:
    std::weak_ptr<FansCellDelegate> delegate_;
};

// The paging and row routing the three lists share.
class FollowListController : public ui::TableViewController {
public:
    static constexpr int kFirstPage = 13;
    static constexpr int kLaterPage = 10;
    ~FollowListController() override;

    const std::vector<GuanZhuModelPtr>& dataArray() const { return dataArray_; }
    QString leastTimestamp() const;
    bool hasMore() const;
    QUrl pageURL(const QString& cursor, bool firstPage) const;
    void loadNewData();
    void loadMoreData();
    // Whether the row user's toggle is waiting for its reply.
    bool isWaiting(const QString& uid) const { return waiting_.contains(uid); }

    int numberOfRowsInSection(ui::TableView*, int) override { return int(dataArray_.size()); }
    // A person by id: a press held on the row stays through a reload that leaves them there.
    QString keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override
    {
        return ip.row >= 0 && ip.row < int(dataArray_.size()) ? dataArray_[size_t(ip.row)]->uid : QString();
    }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return FollowRowCell::kHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    // A row's person page chats over `kit`.
    FollowListController(std::shared_ptr<ChatViewsKit> kit, const char* title, const char* action)
        : kit_(std::move(kit)), title_(title), action_(action)
    { }
    void viewDidLoad() override;
    virtual void registerCell(ui::TableView* table) = 0;
    // Sends the follow toggle for `taid`; `done` hears whether "ok" came back.
    void toggle(const QString& taid, std::function<void(bool ok)> done);
    QString myUid() const { return account_ ? account_->uid() : QString(); }
    // The service answered that the user now follows `uid` (or not): the row of `uid`, if
    // the list shows one, says so, and so do pages asked for before this answer.
    void followAnswered(const QString& uid, bool following);
    // Whether the list keeps a user the signed-in user no longer follows (the fan lists).
    virtual bool showsUnfollowed() const = 0;

    std::vector<GuanZhuModelPtr> dataArray_;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    const char* title_;
    const char* action_;
    std::shared_ptr<AccountModel> account_;
    std::unique_ptr<ListPager> pager_;
    QSet<QString> waiting_;
    // A page asked for before a toggle's answer may not know of it yet.
    ToggleAnswers answered_;
    quint64 pageAskedAt_[2] = {0, 0};  // [later page, first page]
    pf::RequestOwner requests_;
};

class GuanZhuTableController : public FollowListController, public GuanZhuCellDelegate {
public:
    explicit GuanZhuTableController(std::shared_ptr<ChatViewsKit> kit)
        : FollowListController(std::move(kit), "我关注的人", "myFollowingjk")
    { }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void guanZhuCell(GuanZhuCell* cell, const QString& uid) override;

protected:
    void registerCell(ui::TableView* table) override;
    bool showsUnfollowed() const override { return false; }
};

class FansTableController : public FollowListController, public FansCellDelegate {
public:
    explicit FansTableController(std::shared_ptr<ChatViewsKit> kit)
        : FansTableController(std::move(kit), "我的粉丝", "myFollowerjk")
    { }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void fansCell(FansCell* cell, ui::Button* button, const GuanZhuModelPtr& model) override;

protected:
    FansTableController(std::shared_ptr<ChatViewsKit> kit, const char* title, const char* action)
        : FollowListController(std::move(kit), title, action)
    { }
    void registerCell(ui::TableView* table) override;
    bool showsUnfollowed() const override { return true; }
};

class XinFansTableController : public FansTableController {
public:
    explicit XinFansTableController(std::shared_ptr<ChatViewsKit> kit)
        : FansTableController(std::move(kit), "新的粉丝", "myNewFollowerjk")
    { }
};
