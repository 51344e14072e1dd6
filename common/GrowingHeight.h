#pragma once
// The height of a header laid out for its texts: the height it was given (or set anew
// since) is its base, and it grows past that when a long text needs the room; a shorter
// text gives the room back.

#include "platform/ui/View.h"

#include <algorithm>

class GrowingHeight {
public:
    // The height `view` was given: its height now, unless that is what grow() last set.
    double base(const ui::View* view)
    {
        if (view->height() != grown_)
            base_ = view->height();
        return base_;
    }
    // Sets `view` to its base height, or to `needed` when that is more; returns the height.
    double grow(ui::View* view, double needed)
    {
        grown_ = std::max(base_, needed);
        view->setHeight(grown_);
        return grown_;
    }

private:
    double base_ = 0;
    double grown_ = -1;
};
