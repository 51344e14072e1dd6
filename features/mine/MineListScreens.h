#pragma once
// Screens of the mine tab's menu: the user's QR code is still to come; the favourites,
// the followed questions and the user's questions are built.

#include "common/PlaceholderViewController.h"
#include "features/mine/MineFollowAndFavourites.h"
#include "features/mine/TaDeLists.h"

class ErWeiMaViewController : public PlaceholderViewController {
public:
    ErWeiMaViewController() : PlaceholderViewController(QStringLiteral("ErWeiMaViewController")) { }
};
