#pragma once
// The chat tab's first screen.

#include "common/PlaceholderViewController.h"

class LiaoTianViewController : public PlaceholderViewController {
public:
    LiaoTianViewController();
};
