#pragma once
// The question tab's first screen.

#include "app/PlaceholderViewController.h"

class WenDaViewController : public PlaceholderViewController {
public:
    WenDaViewController();
};
