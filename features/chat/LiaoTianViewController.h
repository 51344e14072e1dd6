#pragma once
// The chat tab's first screen.

#include "app/PlaceholderViewController.h"

class LiaoTianViewController : public PlaceholderViewController {
public:
    LiaoTianViewController();
};
