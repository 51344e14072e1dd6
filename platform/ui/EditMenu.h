#pragma once
// The shared edit menu (a small bar of commands over a rectangle) and the general
// pasteboard.
//
//   auto& menu = ui::EditMenu::shared();
//   menu.setMenuItems({{"复制", [this] { customCopy(); }}});
//   menu.setTargetRect(label->frame(), label->superview());
//   menu.setMenuVisible(true, true);
#include "platform/ui/View.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace ui {

struct MenuItem {
    QString title;
    std::function<void()> action;
};

class EditMenu {
public:
    static EditMenu& shared();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    // The rectangle (in `view`'s coordinates) the menu points at.
    void setTargetRect(const Rect& rect, View* view);
    Rect targetRect() const { return rect_; }
    View* targetView() const { return view_; }
    bool isMenuVisible() const { return bar_ != nullptr; }
    void setMenuVisible(bool visible, bool animated = false);
    // The shown titles, in order (empty while hidden).
    QStringList visibleTitles() const;
    // Chooses the shown item with this title: hides the menu, then runs its action.
    // False when no such item is shown.
    bool chooseItem(const QString& title);
    // The bar itself while shown (for taps in screen tests).
    View* menuView() const { return bar_; }

private:
    EditMenu() = default;
    std::vector<MenuItem> items_;
    Rect rect_;
    QPointer<View> view_;
    QPointer<View> bar_;
    std::vector<MenuItem> shown_;
};

// The general pasteboard: the system clipboard's text.
class Pasteboard {
public:
    static Pasteboard& generalPasteboard();
    QString string() const;
    void setString(const QString& s);
    bool hasStrings() const { return !string().isEmpty(); }

private:
    Pasteboard() = default;
};

}  // namespace ui
