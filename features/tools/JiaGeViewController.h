#pragma once
// The price quotes screen, opened by the tools tab's "价格行情" tile.

#include "common/PlaceholderViewController.h"

class JiaGeViewController : public PlaceholderViewController {
public:
    JiaGeViewController() : PlaceholderViewController(QStringLiteral("JiaGeViewController")) { }
};
