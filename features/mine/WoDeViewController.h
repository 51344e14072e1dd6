#pragma once
// The mine tab's first screen.

#include "common/PlaceholderViewController.h"

class WoDeViewController : public PlaceholderViewController {
public:
    WoDeViewController();
};
