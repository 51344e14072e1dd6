#pragma once
// Reaching a screen's controls as a person would: the last control of a screen laid out
// by hand, scrolled to (the least needed, within the offsets each scroll view can rest
// at) and checked to show in the part of the window a person sees, under the bar and
// above the keyboard, where a tap at its middle reaches it. Its texts the same way: each
// holds its whole text and its last line shows there, nothing drawn over it.

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/ScreenTest.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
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
    const ui::Rect screen = ui::Window::mainScreenBounds();
    const int top = int(barShown ? ui::NavigationBar::kHeight : ui::NavigationBar::kStatusBarHeight);
    const int bottom = int(ui::Keyboard::isVisible() ? ui::Keyboard::frame().y : screen.height);
    return QRect(0, top, int(screen.width), bottom - top);
}

// Scrolls what encloses `v` (innermost first) as a person would, the least needed to show
// it (or its last `lastPoints` points) in `seen`, within the offsets each scroll view can
// rest at.
inline void scrollToShow(ui::View* v, const QRect& seen, int lastPoints = 0)
{
    for (ui::View* a = v->superview(); a; a = a->superview()) {
        auto* s = dynamic_cast<ui::ScrollView*>(a);
        if (!s || !s->isScrollEnabled())
            continue;
        QRect r = inWindow(v);
        if (lastPoints > 0 && r.height() > lastPoints)
            r.setTop(r.bottom() - lastPoints + 1);
        const QRect shows = seen & inWindow(s);  // a small scroll view shows only its own part
        double dy = 0;
        if (r.bottom() > shows.bottom())
            dy = r.bottom() - shows.bottom();
        if (r.top() - dy < shows.top())
            dy = r.top() - shows.top();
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

// What a person reads on a screen laid out by hand: labels with a text that show, but
// not a control's own (a button's title is the button), a row's (a list measures its
// rows from their texts) nor a list's pull-to-refresh or load-more state.
inline void collectTexts(ui::View* v, std::vector<ui::Label*>& out)
{
    for (ui::View* sub : v->subviews()) {
        if (sub->isHidden() || sub->alpha() < 0.01 || dynamic_cast<ui::Control*>(sub) ||
            dynamic_cast<ui::TableViewCell*>(sub) || dynamic_cast<ui::CollectionViewCell*>(sub) ||
            dynamic_cast<ui::RefreshComponent*>(sub))
            continue;
        if (auto* l = dynamic_cast<ui::Label*>(sub);
            l && !l->text().trimmed().isEmpty() && l->width() > 0 && l->height() > 0)
            out.push_back(l);
        collectTexts(sub, out);
    }
}

// A button that draws nothing: laid over a text to make it a tap target, it hides none of it.
inline bool drawsNothing(QWidget* w)
{
    auto* b = dynamic_cast<ui::Button*>(w);
    return b && b->currentTitle().isEmpty() && b->currentImage().isNull() && b->currentBackgroundImage().isNull() &&
           b->backgroundColor().isClear() && b->borderWidth() <= 0;
}

// True when `label` holds its whole text and, scrolled to as a person would, its last line
// shows in `seen` with nothing drawn over it, inside every view that encloses it.
inline testing::AssertionResult readsToTheEnd(ui::Label* label, const QRect& seen)
{
    const ui::Size need = label->sizeThatFits(ui::Size(label->width(), ui::kUnbounded));
    if (need.width > label->width() + 1 || need.height > label->height() + 1)
        return testing::AssertionFailure() << "its text needs " << need.width << "x" << need.height << ", it has "
                                           << label->width() << "x" << label->height();
    // What its line limit leaves out ends in "…": measured within the limit, it seems to fit.
    if (label->numberOfLines() > 1 &&
        ui::detail::layoutText(label->text(), label->font(), label->width(), label->numberOfLines()).truncated)
        return testing::AssertionFailure() << "its text is cut after " << label->numberOfLines() << " lines";
    const int line = int(std::ceil(label->font().lineHeight()));
    scrollToShow(label, seen, line);
    // Its last line, as wide as the text (a label may reach further than its text does).
    QRect end = inWindow(label);
    if (end.height() > line)
        end.setTop(end.bottom() - line + 1);
    const int spare = std::max(0, end.width() - int(need.width));
    if (label->textAlignment() == ui::TextAlignment::Left)
        end.setRight(end.right() - spare);
    else if (label->textAlignment() == ui::TextAlignment::Right)
        end.setLeft(end.left() + spare);
    else
        end.adjust(spare / 2, 0, -(spare - spare / 2), 0);
    if (!seen.contains(end))
        return testing::AssertionFailure() << "its last line at " << end.x() << "," << end.y() << " " << end.width()
                                           << "x" << end.height() << ", seen " << seen.top() << ".." << seen.bottom();
    // Hit as if it took touches (and what draws nothing did not): what is found at a
    // point is what shows there.
    std::vector<std::pair<QWidget*, bool>> changed;
    auto passThrough = [&changed](QWidget* w, bool on) {
        changed.emplace_back(w, w->testAttribute(Qt::WA_TransparentForMouseEvents));
        w->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    };
    for (QWidget* w = label; w; w = w->parentWidget())  // a text in a text is found through it
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents))
            passThrough(w, false);
    testing::AssertionResult shown = testing::AssertionSuccess();
    const QRect inside = end.adjusted(1, 1, -1, -1);
    for (const QPoint& p : {inside.center(), inside.bottomLeft(), inside.bottomRight()}) {
        QWidget* hit = label->window()->childAt(p);
        while (hit && drawsNothing(hit)) {
            passThrough(hit, true);
            hit = label->window()->childAt(p);
        }
        if (hit != label && !label->isAncestorOf(hit)) {
            shown = testing::AssertionFailure() << "its last line at " << p.x() << "," << p.y() << " is under a "
                                                << (hit ? hit->metaObject()->className() : "nothing")
                                                << (dynamic_cast<ui::Label*>(hit) ? " (a text)" : "");
            break;
        }
    }
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        it->first->setAttribute(Qt::WA_TransparentForMouseEvents, it->second);
    return shown;
}

}  // namespace uitest
