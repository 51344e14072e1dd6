#pragma once
// For views that build only the part of their content a person can see (or will see
// after a short scroll), so that their work stays bounded however long their content is.
//
//   const ui::Rect near = ui::nearSightRect(this, ui::Window::mainScreenBounds().height);
//   // build what falls in `near`, let the rest go
//   follower_.follow(this);  // from layoutSubviews: calls back when the content scrolls

#include "platform/ui/Geometry.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace ui {

class View;

// The part of `view`'s bounds (its own coordinates) that its ancestors leave in sight,
// each scroll view's visible part stretched by `margin` above and below. A view with no
// ancestor shows at most a screen of itself. Empty when nothing of it is near sight.
Rect nearSightRect(const View* view, double margin);

// The same, cut above and below only: what lies beside the screen (a page of a pager
// next to the one shown) counts as near. Spans `view`'s whole width, or is empty.
Rect nearSightBand(const View* view, double margin);

// The nearest scroll view around `view`, or null.
ScrollView* enclosingScrollView(const View* view);

// Items in lines of `perLine`, line k at `top` + k * `step` and `height` high: the first
// and last item of the lines that `near` reaches (the last may lie past the items).
// {0, -1} when `near` is empty.
inline std::pair<int, int> gridItemsNear(const Rect& near, double top, double height, double step, int perLine)
{
    if (near.isEmpty())
        return {0, -1};
    const int first = std::max(0, int(std::floor((near.y - top - height) / step)) + 1) * perLine;
    const int last = (int(std::floor((near.maxY() - top) / step)) + 1) * perLine - 1;
    return {first, last};
}

// Lets the views of `shown` (by item index) outside items first..last go; a view is
// deleted later, since a tapped one may be what goes.
template <class V> void dropOutside(std::map<int, QPointer<V>>& shown, int first, int last)
{
    for (auto it = shown.begin(); it != shown.end();) {
        if (it->second && it->first >= first && it->first <= last) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->removeFromSuperview();
            it->second->deleteLater();
        }
        it = shown.erase(it);
    }
}

// Calls back whenever the nearest scroll view around a view scrolls.
class ScrollFollower : public ScrollCompanion {
public:
    explicit ScrollFollower(std::function<void()> scrolled) : scrolled_(std::move(scrolled)) { }
    // Follows the nearest scroll view around `view` (from then on; none: nothing).
    void follow(const View* view);
    void scrollViewDidScroll(ScrollView*) override;

private:
    std::function<void()> scrolled_;
};

}  // namespace ui
