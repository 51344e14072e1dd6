#include "platform/ui/NearSight.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

Rect nearSightRect(const View* view, double margin)
{
    if (!view)
        return {};
    // Past the first scroll view, everything stands as if the screen were `margin`
    // taller above and below: what lies there comes into sight with a short scroll.
    double stretch = 0;
    auto stretched = [&stretch](const Rect& s) { return Rect(s.x, s.y - stretch, s.width, s.height + 2 * stretch); };
    Rect r = view->bounds();
    const View* top = view;
    for (const View* a = view->superview(); a; a = a->superview()) {
        if (dynamic_cast<const ScrollView*>(a))
            stretch = margin;
        const Rect shown = stretched(a->convertRect(a->bounds(), view));
        if (!r.intersects(shown))
            return {};
        r = r.intersected(shown);
        top = a;
    }
    // Nothing shows more than a screen of the top view, in a window or not.
    const Rect screen = Window::mainScreenBounds();
    const Point topLeft = top->convertPoint(top->bounds().origin(), view);
    const Rect shown = stretched(Rect(topLeft.x, topLeft.y, screen.width, screen.height));
    return r.intersects(shown) ? r.intersected(shown) : Rect();
}

Rect nearSightBand(const View* view, double margin)
{
    if (!view)
        return {};
    double stretch = 0;
    const Rect b = view->bounds();
    double top = b.y, bottom = b.maxY();
    const View* outer = view;
    for (const View* a = view->superview(); a; a = a->superview()) {
        if (dynamic_cast<const ScrollView*>(a))
            stretch = margin;
        const Rect shown = a->convertRect(a->bounds(), view);
        top = std::max(top, shown.y - stretch);
        bottom = std::min(bottom, shown.maxY() + stretch);
        if (bottom <= top)
            return {};
        outer = a;
    }
    const double screenTop = outer->convertPoint(outer->bounds().origin(), view).y;
    top = std::max(top, screenTop - stretch);
    bottom = std::min(bottom, screenTop + Window::mainScreenBounds().height + stretch);
    return bottom > top ? Rect(b.x, top, b.width, bottom - top) : Rect();
}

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
