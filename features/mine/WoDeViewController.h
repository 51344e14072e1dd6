#pragma once
// The mine tab's first screen.

#include "app/PlaceholderViewController.h"

class WoDeViewController : public PlaceholderViewController {
public:
    WoDeViewController();
};
