#pragma once
// The news tab's first screen.

#include "app/PlaceholderViewController.h"

class ZiXunViewController : public PlaceholderViewController {
public:
    ZiXunViewController();
};
