#pragma once
// The news tab's subscriptions page ("+订阅"), told the heights above and below its list.

#include "common/PlaceholderViewController.h"

class DingYueViewController : public PlaceholderViewController {
public:
    DingYueViewController() : PlaceholderViewController(QStringLiteral("DingYueViewController")) { }

    double titleHeight() const { return titleHeight_; }
    void setTitleHeight(double h) { titleHeight_ = h; }
    double tabBarHeight() const { return tabBarHeight_; }
    void setTabBarHeight(double h) { tabBarHeight_ = h; }

private:
    double titleHeight_ = 0;
    double tabBarHeight_ = 0;
};
