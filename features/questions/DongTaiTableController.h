#pragma once
// The activity feed, the question tab's fourth page; later work fills it in.

#include "common/PlaceholderViewController.h"

class DongTaiTableController : public PlaceholderViewController {
public:
    DongTaiTableController() : PlaceholderViewController(QStringLiteral("DongTaiTableController")) { }
};
