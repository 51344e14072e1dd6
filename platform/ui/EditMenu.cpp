/*
 * Shows the shared edit menu as a dark bar of buttons, one per item, added to the top-level view
 * above the target and placed over the target rectangle, or under it when there is no room above.
 * While the bar shows, an application-wide event filter hides it on any mouse press outside it
 * without swallowing that press. Each show builds the bar from a copy of the items, and choosing
 * an item finds it by title in that copy, hides the bar, then runs the action. The pasteboard
 * reads and writes the Qt clipboard's text.
 */
#include "platform/ui/EditMenu.h"

#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>

namespace ui {

namespace {
constexpr double kBarHeight = 36;
constexpr double kItemPadding = 12;

// While the menu shows, a press anywhere else puts it away (and still goes on).
class OutsidePressWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        View* bar = EditMenu::shared().menuView();
        auto* w = static_cast<QWidget*>(watched);
        // Presses on the bar or its buttons keep it up, so a button's own tap still reaches its
        // action.
        if (bar && w != bar && !bar->isAncestorOf(w))
            EditMenu::shared().setMenuVisible(false);
        return false;
    }
};

OutsidePressWatcher& watcher()
{
    // Allocated once and never deleted, so the same filter object is installed and removed on
    // every show.
    static OutsidePressWatcher* w = new OutsidePressWatcher;  // lives as long as the process
    return *w;
}
}  // namespace

EditMenu& EditMenu::shared()
{
    static EditMenu menu;
    return menu;
}

void EditMenu::setTargetRect(const Rect& rect, View* view)
{
    rect_ = rect;
    view_ = view;
}

QStringList EditMenu::visibleTitles() const
{
    QStringList out;
    if (bar_)
        for (const auto& i : shown_)
            out << i.title;
    return out;
}

void EditMenu::setMenuVisible(bool visible, bool)
{
    if (bar_) {
        // Hidden at once, since deleteLater only frees it once control returns to the event loop.
        bar_->deleteLater();
        bar_->setHidden(true);
        bar_ = nullptr;
        shown_.clear();
    }
    if (qApp)
        qApp->removeEventFilter(&watcher());
    if (!visible || !view_ || items_.empty())
        return;
    // Over the target in the top-level view, so nothing clips it.
    View* top = view_;
    while (top->superview())
        top = top->superview();
    const Rect target = view_->convertRect(rect_, nullptr);
    const Point topOrigin = top->convertPoint({0, 0}, nullptr);
    auto* bar = new View;
    bar->setBackgroundColor(Color::rgb(30, 30, 30, 0.95));
    bar->setCornerRadius(6);
    double x = 0;
    // Changing the items while the bar shows leaves both the buttons and what chooseItem finds as
    // they were.
    shown_ = items_;
    for (const auto& item : shown_) {
        auto* b = new Button;
        b->setTitle(item.title, ControlStateNormal);
        b->setTitleColor(Color::whiteColor(), ControlStateNormal);
        b->titleLabel()->setFont(Font::systemFont(14));
        const double w = b->titleLabel()->sizeThatFits({1000, kBarHeight}).width + 2 * kItemPadding;
        b->setFrame({x, 0, w, kBarHeight});
        const QString title = item.title;
        b->addTarget([title] { EditMenu::shared().chooseItem(title); });
        bar->addSubview(b);
        x += w;
    }
    double bx = target.midX() - x / 2 - topOrigin.x;
    // Centres the bar on the target and keeps 4 from each edge: a 200-wide bar in a 320-wide view
    // lands between 4 and 116; a bar too wide is pinned at 4.
    bx = std::clamp(bx, 4.0, std::max(4.0, top->width() - x - 4));
    double by = target.y - kBarHeight - 6 - topOrigin.y;
    // With the target at y 10, above gives 10 - 36 - 6 = -32, under 20, so the bar goes 6 below
    // the target instead.
    if (by < 20)
        by = target.maxY() + 6 - topOrigin.y;
    bar->setFrame({bx, by, x, kBarHeight});
    top->addSubview(bar);
    bar_ = bar;
    if (qApp)
        qApp->installEventFilter(&watcher());
}

bool EditMenu::chooseItem(const QString& title)
{
    if (!bar_)
        return false;
    for (const auto& item : shown_) {
        if (item.title != title)
            continue;
        // Copied first, because hiding the menu clears shown_, which holds this item.
        auto action = item.action;
        setMenuVisible(false);
        if (action)
            action();
        return true;
    }
    return false;
}

Pasteboard& Pasteboard::generalPasteboard()
{
    static Pasteboard board;
    return board;
}

QString Pasteboard::string() const
{
    auto* cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}

void Pasteboard::setString(const QString& s)
{
    if (auto* cb = QGuiApplication::clipboard())
        cb->setText(s);
}

}  // namespace ui
