#pragma once
// The companies the user follows. Made with no arguments.

#include "common/PlaceholderViewController.h"

class GuanZhuQiYeViewController : public PlaceholderViewController {
public:
    GuanZhuQiYeViewController() : PlaceholderViewController(QStringLiteral("GuanZhuQiYeViewController")) { }
};
