#pragma once
// Screens of the mine tab's menu that later work fills in: the user's QR code, the
// favourites menu and the followed questions; the user's questions are built.

#include "common/PlaceholderViewController.h"
#include "features/mine/TaDeLists.h"

class ErWeiMaViewController : public PlaceholderViewController {
public:
    ErWeiMaViewController() : PlaceholderViewController(QStringLiteral("ErWeiMaViewController")) { }
};

class WoDeCollectionTableController : public PlaceholderViewController {
public:
    WoDeCollectionTableController() : PlaceholderViewController(QStringLiteral("WoDeCollectionTableController")) { }
};

class WoGuanZhuQuestionTableController : public PlaceholderViewController {
public:
    WoGuanZhuQuestionTableController()
        : PlaceholderViewController(QStringLiteral("WoGuanZhuQuestionTableController"))
    {
    }
};
