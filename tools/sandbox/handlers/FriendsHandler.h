#pragma once
// People: friends, follows and home pages. The friend list ("Zhuanti"/"getfriendlistjk")
// is the token's user's; the phone's contacts ("getDirectoryjk") are matched by digits
// against the accounts and the asker's friends; a friend search by phone
// ("searchFriedndjk"), requests ("sendRequestjk", kept and announced to the asked user
// by a contact notice through the messaging server), the requests a user received
// ("myVerifyListjk"), acceptance ("addFriedndjk": both friends, the asker told the same
// way) and "deleteFriendjk" (no longer friends, both ways), the friendships kept in the
// state file. A person's home page ("Profile"/"homepagejk") comes from the account,
// follow and friend tables; the follow toggle between persons ("Public"/"dofollowjk"
// naming a person) and the follow lists ("myFollowingjk", "myFollowerjk",
// "myNewFollowerjk") live in memory. "Profile"/"index" is the profile page the users'
// codes name.

#include "tools/sandbox/State.h"

#include <set>
#include <utility>
#include <vector>

namespace sandbox {

class MessagingHandler;
class QuestionsHandler;

class FriendsHandler : public Handler {
public:
    FriendsHandler(State& state, MessagingHandler& messaging, const QuestionsHandler& questions);

    std::optional<StubReply> handle(const LoggedRequest& r) override;

    // The rows of a user's follow lists, every page of them: what the counts of the
    // mine tab, the home page and a company's page show. Not under the state's lock.
    struct FollowCounts {
        int following = 0;
        int fans = 0;
    };
    FollowCounts followCounts(const QString& uid);

private:
    StubReply friendList(const LoggedRequest& r) const;
    StubReply directory(const LoggedRequest& r) const;
    StubReply search(const LoggedRequest& r) const;
    StubReply sendRequest(const LoggedRequest& r);
    StubReply receivedRequests(const LoggedRequest& r) const;
    StubReply accept(const LoggedRequest& r);
    StubReply deleteFriend(const LoggedRequest& r);
    StubReply profilePage(const LoggedRequest& r) const;
    StubReply homePage(const LoggedRequest& r);
    StubReply toggleFollow(const LoggedRequest& r);
    // The follow table's persons on the first page, the fixture's sample farmers after them.
    StubReply followList(const LoggedRequest& r);
    void seedFollows();  // under the lock
    int listedRows(const QString& uid, const char* action);

    struct FriendRequest {
        QString from, to, verify;
        bool accepted = false;
    };

    State& state_;
    MessagingHandler& messaging_;
    const QuestionsHandler& questions_;
    // Under the state's lock.
    std::vector<FriendRequest> requests_;
    std::set<std::pair<QString, QString>> follows_;  // (follower, followed), in memory only
    bool followsSeeded_ = false;
};

}  // namespace sandbox
