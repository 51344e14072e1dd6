#include "common/KeyboardFit.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// Calls `fit` with the keyboard's frame as it changes, while `owner` lives, and at once
// when the keyboard is already up.
template <class Fit> void followKeyboard(QObject* owner, Fit fit)
{
    pf::NotificationCenter::defaultCenter().addObserver(
        owner, ui::Keyboard::WillChangeFrameNotification,
        [fit](const pf::Notification& n) { fit(ui::Keyboard::info(n).endFrame); });
    if (ui::Keyboard::isVisible())
        fit(ui::Keyboard::frame());
}

}  // namespace

void fitAboveKeyboard(ui::View* view)
{
    if (!view)
        return;
    const double laidHeight = view->height();
    auto fit = [v = QPointer<ui::View>(view), laidHeight](const ui::Rect& keyboard) {
        if (!v || !v->superview())
            return;
        const double top = v->superview()->convertPointFrom({0, keyboard.y}, nullptr).y;
        const double height = std::clamp(top - v->y(), 0.0, laidHeight);
        if (height != v->height())
            v->setFrame({v->x(), v->y(), v->width(), height});
    };
    followKeyboard(static_cast<QObject*>(view), fit);
}

namespace {

// Scrolls `scroll` the least needed to show what is being edited in it between its top
// inset and the keyboard's top (`keyboardTop`, window coordinates): the whole of it when
// it fits, else its top, where the caret of a long text starts.
void showEditing(ui::ScrollView* scroll, double keyboardTop)
{
    ui::View* editing = ui::View::currentFirstResponder();
    if (!editing || !editing->isDescendantOf(scroll))
        return;
    const ui::Rect inWindow = scroll->superview()->convertRect(scroll->frame(), nullptr);
    const double top = inWindow.y + scroll->adjustedContentInset().top;
    const double bottom = std::min(inWindow.maxY(), keyboardTop);
    const ui::Rect shown = editing->superview()->convertRect(editing->frame(), nullptr);
    double dy = std::max(0.0, shown.maxY() - bottom);
    dy = std::min(dy, shown.y - top);
    if (dy == 0)
        return;
    const ui::Point min = scroll->minimumContentOffset(), max = scroll->maximumContentOffset();
    const double y = std::clamp(scroll->contentOffset().y + dy, min.y, std::max(min.y, max.y));
    scroll->setContentOffset({scroll->contentOffset().x, y});
}

}  // namespace

namespace {

void fitScroll(ui::ScrollView* scroll, bool bringEditing)
{
    if (!scroll)
        return;
    auto added = std::make_shared<double>(0);  // what the keyboard adds to the inset now
    auto fit = [s = QPointer<ui::ScrollView>(scroll), added, bringEditing](const ui::Rect& keyboard) {
        if (!s || !s->superview())
            return;
        const double bottom = s->superview()->convertRect(s->frame(), nullptr).maxY();
        const double covered = std::max(0.0, bottom - keyboard.y);
        ui::EdgeInsets inset = s->contentInset();
        inset.bottom += covered - *added;
        *added = covered;
        s->setContentInset(inset);
        if (bringEditing)
            showEditing(s, keyboard.y);
    };
    followKeyboard(static_cast<QObject*>(scroll), fit);
    if (!bringEditing)
        return;
    // A text further down begins editing while the keyboard stays up.
    pf::NotificationCenter::defaultCenter().addObserver(
        static_cast<QObject*>(scroll), ui::TextView::TextDidBeginEditingNotification,
        [s = QPointer<ui::ScrollView>(scroll)](const pf::Notification&) {
            if (s && s->superview() && ui::Keyboard::isVisible())
                showEditing(s, ui::Keyboard::frame().y);
        });
}

}  // namespace

void scrollAboveKeyboard(ui::ScrollView* scroll) { fitScroll(scroll, false); }

void scrollEditingAboveKeyboard(ui::ScrollView* scroll) { fitScroll(scroll, true); }
