#pragma once
// Adding a friend: search by phone number and the friend requests.

#include "common/PlaceholderViewController.h"

class AddFriendViewController : public PlaceholderViewController {
public:
    AddFriendViewController() : PlaceholderViewController(QStringLiteral("AddFriendViewController")) { }
};
