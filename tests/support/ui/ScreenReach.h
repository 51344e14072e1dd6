#pragma once
// Reaching a screen's controls as a person would: the last control of a screen laid out
// by hand, scrolled to (the least needed, within the offsets each scroll view can rest
// at) and checked to show in the part of the window a person sees, under the bar and
// above the keyboard, where a tap at its middle reaches it.

#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace uitest {

// What a person acts on: controls (buttons, fields, switches), text views, rows and grid
// items that show.
inline void collectControls(ui::View* v, std::vector<ui::View*>& out)
{
    for (ui::View* sub : v->subviews()) {
        if (sub->isHidden() || sub->alpha() < 0.01 || !sub->isUserInteractionEnabled())
            continue;
        if (dynamic_cast<ui::Control*>(sub) || dynamic_cast<ui::TextView*>(sub) ||
            dynamic_cast<ui::CollectionViewCell*>(sub) || dynamic_cast<ui::TableViewCell*>(sub)) {
            out.push_back(sub);
            continue;  // a field's own parts are the field
        }
        collectControls(sub, out);
    }
}

// Where `v` lies in `root` with nothing scrolled: a control's place in the screen's layout.
inline QRectF laidOut(const ui::View* v, const ui::View* root)
{
    QRectF r(0, 0, v->frame().width, v->frame().height);
    for (const ui::View* a = v; a && a != root; a = a->superview())
        r.translate(a->frame().x, a->frame().y);
    return r;
}

inline QRect inWindow(const ui::View* v) { return QRect(v->mapTo(v->window(), QPoint(0, 0)), v->QWidget::size()); }

// The part of the window a person sees the screen through: under the bar, above the
// keyboard when it is up.
inline QRect seenPart(bool barShown)
{
    const int top = barShown ? int(ui::NavigationBar::kHeight) : 20;
    const int bottom = ui::Keyboard::isVisible() ? int(ui::Keyboard::frame().y) : 667;
    return QRect(0, top, 375, bottom - top);
}

// Scrolls what encloses `v` (innermost first) as a person would, the least needed to show
// it in `seen`, within the offsets each scroll view can rest at.
inline void scrollToShow(ui::View* v, const QRect& seen)
{
    for (ui::View* a = v->superview(); a; a = a->superview()) {
        auto* s = dynamic_cast<ui::ScrollView*>(a);
        if (!s || !s->isScrollEnabled())
            continue;
        const QRect r = inWindow(v);
        double dy = 0;
        if (r.bottom() > seen.bottom())
            dy = r.bottom() - seen.bottom();
        if (r.top() - dy < seen.top())
            dy = r.top() - seen.top();
        const ui::Point min = s->minimumContentOffset(), max = s->maximumContentOffset();
        const double y = std::clamp(s->contentOffset().y + dy, min.y, std::max(min.y, max.y));
        s->setContentOffset({s->contentOffset().x, y});
        settle();
    }
}

// True when `v` shows in `seen` (whole, or its first `lines` points) and a tap at the
// middle of that reaches it.
inline testing::AssertionResult reachable(ui::View* v, const QRect& seen, int lines = 0)
{
    QRect r = inWindow(v);
    if (lines > 0 && r.height() > lines)
        r.setHeight(lines);
    if (!seen.contains(r))
        return testing::AssertionFailure() << "at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                           << ", seen " << seen.top() << ".." << seen.bottom();
    QWidget* hit = v->window()->childAt(r.center());
    if (hit != v && !v->isAncestorOf(hit))
        return testing::AssertionFailure()
               << "a tap at its middle reaches " << (hit ? hit->metaObject()->className() : "nothing");
    return testing::AssertionSuccess();
}

// The control laid out lowest on `root` (the rightmost of a row).
inline ui::View* lastControl(ui::View* root)
{
    std::vector<ui::View*> controls;
    collectControls(root, controls);
    if (controls.empty())
        return nullptr;
    return *std::max_element(controls.begin(), controls.end(), [root](ui::View* a, ui::View* b) {
        const QRectF ra = laidOut(a, root), rb = laidOut(b, root);
        return ra.bottom() < rb.bottom() || (ra.bottom() == rb.bottom() && ra.right() < rb.right());
    });
}

}  // namespace uitest
