#pragma once
// The friends page of the chat tab: two fixed rows (new friends, phone contacts), then
// the friends grouped by the initial letter of their names, A to Z and "#" last, with a
// side index. A tap opens the chat with the friend; a long press offers to delete the
// friendship. The list reloads on "UIRefreshHaoYouTableViewNotification".

#include "common/AccountModel.h"
#include "features/chat/UserInfoModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QHash>
#include <QPointer>

#include <memory>

class ChatViewsKit;

class UserInfoGroupModel {
public:
    QString groupName;
    QList<std::shared_ptr<UserInfoModel>> friendArray;
};

// Friends grouped by letter: A to Z as present, then "#"; in reply order within a letter.
// Sets each friend's fristLetter.
QList<std::shared_ptr<UserInfoGroupModel>> groupFriends(const QList<std::shared_ptr<UserInfoModel>>& friends);

class FriendCell : public ui::TableViewCell {
public:
    static constexpr double kHeight = 50;
    FriendCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    ui::ImageView* icon() const { return icon_; }
    ui::Label* nameLabel() const { return name_; }
    std::shared_ptr<UserInfoModel> userInfoM() const { return user_; }
    void setUserInfoM(std::shared_ptr<UserInfoModel> user);
    void layoutSubviews() override;

private:
    ui::ImageView* icon_;
    ui::Label* name_;
    std::shared_ptr<UserInfoModel> user_;
};

class HaoYouTableController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static inline const QString kRefreshNotification = QStringLiteral("UIRefreshHaoYouTableViewNotification");
    // `kit`: its chats show the friends' names; a friend's row opens a chat over it.
    explicit HaoYouTableController(std::shared_ptr<ChatViewsKit> kit);
    ~HaoYouTableController() override;

    ui::TableView* tableView() const { return table_; }
    const QList<std::shared_ptr<UserInfoModel>>& dataSoure() const { return friends_; }
    const QList<std::shared_ptr<UserInfoGroupModel>>& groupArray() const { return groups_; }

    void loadFriendList();
    // The delete question for the friend at `ip` (nothing for the fixed rows or no row).
    void askToDelete(const ui::IndexPath& ip);
    // The answer: deletes the friend `friendId` if still listed.
    void deleteFriend(const QString& friendId);

    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    QString titleForHeaderInSection(ui::TableView*, int section) override;
    QStringList sectionIndexTitlesForTableView(ui::TableView*) override;
    QString keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    int sectionForSectionIndexTitle(ui::TableView*, const QString&, int index) override { return index + 1; }
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return FriendCell::kHeight; }
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<UserInfoModel> friendAt(const ui::IndexPath& ip) const;
    void show(const QList<std::shared_ptr<UserInfoModel>>& friends,
              const QList<std::shared_ptr<UserInfoGroupModel>>& groups, long long askedAt);
    // The kit shows new names or portraits for some users: their friend rows take what
    // the app learned of them later than the row's, and stay in their letter group until
    // the list is next loaded.
    void portraitsChanged(const QStringList& userIds);

    const std::shared_ptr<ChatViewsKit> kit_;
    std::shared_ptr<AccountModel> account_;
    QList<std::shared_ptr<UserInfoModel>> friends_;
    QHash<QString, std::shared_ptr<UserInfoModel>> friendsById_;
    QHash<QString, long long> learnedAt_;  // friend id -> pf::Clock of the record shown
    long long listAskedAtMs_ = -1;         // when the list shown was asked for
    quint64 loads_ = 0;                    // lists received
    QList<std::shared_ptr<UserInfoGroupModel>> groups_;
    QPointer<ui::TableView> table_;
    pf::RequestOwner requests_;
};
