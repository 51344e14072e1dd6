#pragma once
// The news and topic search screen.

#include "common/PlaceholderViewController.h"

class ZiXunSearchViewController : public PlaceholderViewController {
public:
    ZiXunSearchViewController() : PlaceholderViewController(QStringLiteral("ZiXunSearchViewController")) { }
};
