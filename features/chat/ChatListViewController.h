#pragma once
// The chat tab's conversation list: the kit's list of private, group, discussion and
// system conversations, named from the user's friend list, with the chat tab's badge,
// pinning and deleting by long press, and the friends lists refreshed when a contact
// notice arrives in a private conversation.

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationList.h"
#include "features/chat/UserInfoModel.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Alert.h"
#include "platform/ui/GestureRecognizer.h"

#include <QHash>
#include <QList>

// A long press on a conversation row; it names the row the cell shows now.
class VLLongPressGestureRecognizer : public ui::LongPressGestureRecognizer {
public:
    using ui::LongPressGestureRecognizer::LongPressGestureRecognizer;
    QString targetId;
    int conversationType = 0;
};

// The pin-or-delete alert: it carries the pressed row's conversation.
class VLAlertView : public ui::AlertView {
public:
    using ui::AlertView::AlertView;
    ui::IndexPath indexPath;
    QString targetId;
    int conversationType = 0;
};

class ChatListViewController : public ChatViewsKitConversationList,
                               public ChatViewsKitUserInfoSource,
                               public ChatViewsKitReceiveDelegate {
public:
    static inline const QString kRefreshFriendsNotification = QStringLiteral("UIRefreshHaoYouTableViewNotification");
    // Private, group, discussion, system: the list's types, which the badge counts too.
    static const QList<int>& shownTypes();

    // Becomes `kit`'s user-info source, receive delegate and friends provider.
    static std::shared_ptr<ChatListViewController> create(std::shared_ptr<ChatViewsKit> kit);
    ~ChatListViewController() override;

    const QList<std::shared_ptr<UserInfoModel>>& dataSoure() const { return friends_; }
    // Asks for the friend list; `done` (when given) hears whether it came, and a failure
    // is then its caller's to tell.
    void getFriendsInfo(std::function<void(bool loaded)> done = {});
    void refreshBadgeValue();

    void getUserInfoWithUserId(const QString& userId,
                               std::function<void(std::shared_ptr<ZVUserInfo>)> completion) override;
    void getLearnedUserInfoWithUserId(const QString& userId, LearnedAnswer completion) override;
    // A friend learned anew elsewhere (the friends page's pull, a home page, a search):
    // answered so from now on, unless this list holds a newer record.
    void userInfoLearned(const std::shared_ptr<ZVUserInfo>& info, long long learnedAtMs) override;
    void onZVIMReceiveMessage(const std::shared_ptr<ZVMessage>& message, int left) override;
    void didReceiveMessageNotification(const pf::Notification& notification) override;
    void onSelectedTableRow(int conversationModelType, const Model& model, const ui::IndexPath& indexPath) override;
    void willDisplayConversationTableCell(ChatViewsKitConversationCell* cell, const ui::IndexPath& indexPath) override;

    // The alert's answer: 1 pins, 2 deletes the conversation it names, if still listed.
    void alertClicked(int conversationType, const QString& targetId, int index);

protected:
    explicit ChatListViewController(std::shared_ptr<ChatViewsKit> kit);
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void longPressed(VLLongPressGestureRecognizer* press);
    int rowOf(int conversationType, const QString& targetId) const;
    // A friend list asked for at `askedAt` becomes the one the source answers from.
    void takeFriends(QList<std::shared_ptr<UserInfoModel>> friends, long long askedAt);

    QList<std::shared_ptr<UserInfoModel>> friends_;
    QHash<QString, std::shared_ptr<UserInfoModel>> friendsById_;  // the source answers from it
    QHash<QString, long long> learnedAt_;                         // friend id -> pf::Clock of the record held
    long long listAskedAtMs_ = -1;                                // when the list shown was asked for
    bool friendsCut_ = false;                                     // the reply held more than were kept
    pf::RequestOwner requests_;
};
