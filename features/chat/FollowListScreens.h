#pragma once
// The follow lists that later work fills in: the people the user follows, the user's
// fans and the new fans.

#include "common/PlaceholderViewController.h"

class GuanZhuTableController : public PlaceholderViewController {
public:
    GuanZhuTableController() : PlaceholderViewController(QStringLiteral("GuanZhuTableController")) { }
};

class FansTableController : public PlaceholderViewController {
public:
    FansTableController() : PlaceholderViewController(QStringLiteral("FansTableController")) { }
};

class XinFansTableController : public PlaceholderViewController {
public:
    XinFansTableController() : PlaceholderViewController(QStringLiteral("XinFansTableController")) { }
};
