#pragma once
// The friends page of the chat tab.

#include "common/PlaceholderViewController.h"

class HaoYouTableController : public PlaceholderViewController {
public:
    HaoYouTableController() : PlaceholderViewController(QStringLiteral("HaoYouTableController")) { }
};
