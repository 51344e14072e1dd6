#pragma once
// Finding a user by an 11-digit phone number: the bar hidden, an orange header with the
// search bar (number pad, "取消"); the search runs at exactly 11 characters and only the
// reply for the text shown now is shown. The found user's button opens the request form.

#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"

#include <QJsonValue>
#include <QPointer>
#include <QSet>

class ChatViewsKit;

class SearchFriendModel {
public:
    // From the reply's "userinfo"; none when it is not an object.
    static std::shared_ptr<SearchFriendModel> fromJson(const QJsonValue& userinfo);
    QString uimage, uid, uname;
    bool isfriend = false;
};

class SearchViewController : public ui::ViewController, public ui::SearchBarDelegate {
public:
    static constexpr int kPhoneLength = 11;
    // `kit`: the user found is handed to it (none: to nobody).
    explicit SearchViewController(std::shared_ptr<ChatViewsKit> kit = nullptr);
    ~SearchViewController() override;

    ui::SearchBar* searchBar() const { return search_; }
    ui::View* indView() const { return ind_; }
    ui::Label* phoneLabel() const { return phone_; }
    ui::Label* warnLabel() const { return warn_; }
    ui::View* friendView() const { return friend_; }
    ui::Label* nameLabel() const { return name_; }
    ui::Button* addButton() const { return add_; }
    std::shared_ptr<SearchFriendModel> searchM() const { return found_; }

    // Typing stops at the eleventh character; an edit within the first eleven, a deletion
    // too, is taken.
    bool searchBarShouldChangeTextInRange(ui::SearchBar*, int location, int length, const QString& text) override;
    void searchBarTextDidChange(ui::SearchBar*, const QString& text) override;
    void addFriend();
    void clickCancalBtn();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    // The answer for `tel`, asked for at `askedAt` (pf::Clock::nowMs()).
    void show(const QString& tel, const QJsonValue& reply, long long askedAt);
    void showAddButton();

    std::shared_ptr<ChatViewsKit> kit_;
    QString uid_;
    std::shared_ptr<SearchFriendModel> found_;
    QSet<QString> sentTo_;  // users asked from this screen
    QPointer<ui::SearchBar> search_;
    QPointer<ui::View> ind_;
    QPointer<ui::Label> phone_;
    QPointer<ui::Label> warn_;
    QPointer<ui::View> friend_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> name_;
    QPointer<ui::Button> add_;
    pf::RequestOwner requests_;
};
