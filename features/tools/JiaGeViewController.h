#pragma once
// The price quotes screen ("价格行情"): the user's watches on two pages, by crop and by
// market; "+自选" starts adding a watch through the price city chooser.

#include "common/PagedTabsHome.h"
#include "platform/ui/ViewController.h"

#include <memory>

class JiaGeViewController : public ui::ViewController {
public:
    static constexpr double kStripY = 64;

    const std::shared_ptr<PagedTabsHome>& tabs() const { return tabs_; }
    // "+自选": the price city chooser on this screen's stack.
    void clickSelectedButton();

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<PagedTabsHome> tabs_;
};
