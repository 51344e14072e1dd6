#pragma once
// The tools tab's first screen.

#include "app/PlaceholderViewController.h"

class GongJuViewController : public PlaceholderViewController {
public:
    GongJuViewController();
};
