#pragma once
// The question tab's first screen.

#include "common/PlaceholderViewController.h"

class WenDaViewController : public PlaceholderViewController {
public:
    WenDaViewController();
};
