#pragma once
// The tools tab: eight tiles, three to a row below the bar. A tile's tag is its index;
// the crop tools hand their address pair to the crop chooser, the pages open in a web
// screen, the prices tile opens the price quotes.

#include "platform/ui/ViewController.h"

class VLButton;

class GongJuViewController : public ui::ViewController {
public:
    static constexpr int kTileCount = 8;

    // Opens the screen of a tile.
    void clickButton(VLButton* sender);

protected:
    void viewDidLoad() override;
};
