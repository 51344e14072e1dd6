#pragma once
// The tools tab's first screen.

#include "common/PlaceholderViewController.h"

class GongJuViewController : public PlaceholderViewController {
public:
    GongJuViewController();
};
