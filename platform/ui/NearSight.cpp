#include "platform/ui/NearSight.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The walk both near-sight helpers make; `sides` false leaves the view's width whole.
Rect nearSight(const View* view, double margin, bool sides)
{
    if (!view)
        return {};
    // Past the first scroll view, everything stands as if the screen were `margin`
    // taller above and below: what lies there comes into sight with a short scroll.
    double stretch = 0;
    Rect r = view->bounds();
    auto cut = [&](const Rect& s) {
        const Rect shown(sides ? s.x : r.x, s.y - stretch, sides ? s.width : r.width, s.height + 2 * stretch);
        r = r.intersects(shown) ? r.intersected(shown) : Rect();
        return !r.isEmpty();
    };
    const View* top = view;
    for (const View* a = view->superview(); a; a = a->superview()) {
        if (dynamic_cast<const ScrollView*>(a))
            stretch = margin;
        if (!cut(a->convertRect(a->bounds(), view)))
            return {};
        top = a;
    }
    // Nothing shows more than a screen of the top view, in a window or not.
    const Rect screen = Window::mainScreenBounds();
    const Point topLeft = top->convertPoint(top->bounds().origin(), view);
    cut(Rect(topLeft.x, topLeft.y, screen.width, screen.height));
    return r;
}

}  // namespace

Rect nearSightRect(const View* view, double margin) { return nearSight(view, margin, true); }

Rect nearSightBand(const View* view, double margin) { return nearSight(view, margin, false); }

ScrollView* enclosingScrollView(const View* view)
{
    for (View* a = view ? view->superview() : nullptr; a; a = a->superview())
        if (auto* s = dynamic_cast<ScrollView*>(a))
            return s;
    return nullptr;
}

void ScrollFollower::follow(const View* view)
{
    ScrollView* host = enclosingScrollView(view);
    if (host == hostScrollView())
        return;
    if (hostScrollView())
        hostScrollView()->removeCompanion(this);
    if (host)
        host->addCompanion(this);
}

void ScrollFollower::scrollViewDidScroll(ScrollView*)
{
    if (scrolled_)
        scrolled_();
}

}  // namespace ui
