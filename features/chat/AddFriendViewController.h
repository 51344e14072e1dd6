#pragma once
// Making friends: a search bar leading to the search by phone number, a menu to the
// phone contacts and the scanner, and the friend requests received ("新朋友"), each
// accepted in place.

#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QJsonValue>
#include <QPointer>

class ChatViewsKit;

class friendNewModel {
public:
    // None when `value` is not an object.
    static std::shared_ptr<friendNewModel> fromJson(const QJsonValue& value);
    QString uimage, uid, vmeg, uname;
    bool isaccept = false;
};

class friendNewCell : public ui::TableViewCell {
public:
    friendNewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    ui::ImageView* icon() const { return icon_; }
    ui::Label* nameLabel() const { return name_; }
    ui::Label* verifyLabel() const { return verify_; }
    ui::Button* addButton() const { return add_; }
    std::shared_ptr<friendNewModel> friendM() const { return friend_; }
    void setFriendM(std::shared_ptr<friendNewModel> m);
    QString myuid;
    // The accept button: posts the acceptance; only "ok" turns it into "已添加".
    void addButtonTapped();
    void layoutSubviews() override;

private:
    ui::ImageView* icon_;
    ui::Label* name_;
    ui::Label* verify_;
    ui::Button* add_;
    std::shared_ptr<friendNewModel> friend_;
    pf::RequestOwner requests_;
};

class AddFriendView : public ui::View {
public:
    explicit AddFriendView(const ui::Rect& frame, QWidget* parent = nullptr);
    ui::ImageView *mobileIcon, *saoIcon;
    ui::Label *mobilelab, *saolab;
};

class AddFriendViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::SearchBarDelegate {
public:
    // `kit`: the people found here are handed to it (none: to nobody).
    explicit AddFriendViewController(std::shared_ptr<ChatViewsKit> kit = nullptr);
    ~AddFriendViewController() override;
    const QList<std::shared_ptr<friendNewModel>>& friendArr() const { return friends_; }
    ui::TableView* tableView() const { return table_; }
    ui::SearchBar* searchBar() const { return search_; }
    void loadMessageList();
    void clickAddMobile();
    void clickSaoYiSao();

    void searchBarTextDidBeginEditing(ui::SearchBar*) override;
    int numberOfRowsInSection(ui::TableView*, int) override { return int(friends_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int) override { return QStringLiteral("新朋友"); }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 60; }

protected:
    void viewDidLoad() override;

private:
    QString uid_;
    QList<std::shared_ptr<friendNewModel>> friends_;
    QPointer<ui::SearchBar> search_;
    QPointer<AddFriendView> addView_;
    QPointer<ui::TableView> table_;
    std::shared_ptr<ChatViewsKit> kit_;
    pf::RequestOwner requests_;
};
