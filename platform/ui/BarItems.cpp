/*
 * Provides the items that navigation and tab bars show. A BarButtonItem shows either a custom view
 * or a button it makes on first request and restyles from its own per-state attributes, falling
 * back to app-wide appearance attributes. Views held by items carry a reference count as a dynamic
 * property, so several items can share one view and it goes when the last lets go and nothing else
 * holds it. NavigationItem setters call the change handler a bar installs.
 */
#include "platform/ui/BarItems.h"

#include "platform/ui/Button.h"

namespace ui {

namespace {
// Keyed by control state; read only when an item refreshes its button, so later changes do not
// restyle buttons already made.
QHash<unsigned, TextAttributes>& appearance()
{
    static QHash<unsigned, TextAttributes> a;
    return a;
}

// Items share their views as the platform's reference counting would: a view
// given to several items (a screen re-wrapping its button) lives while any of them
// holds it, and goes when the last lets go and no bar or other view holds it.
constexpr const char* kItemRefs = "ui_bar_item_refs";

// The count lives on the view, not the item, so every item holding the same view shares it.
void retainOwned(View* v)
{
    if (v)
        v->setProperty(kItemRefs, v->property(kItemRefs).toInt() + 1);
}

void releaseOwned(View* v)
{
    if (!v)
        return;
    const int refs = v->property(kItemRefs).toInt() - 1;
    v->setProperty(kItemRefs, refs);
    // Two items holding a view give a count of 2; the first release leaves it at 1, and the second
    // deletes it only if it is not placed in a superview.
    if (refs <= 0 && (!v->parentWidget() || !v->superview()))
        v->deleteLater();
}
}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(View* view)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    // A QPointer: once the view is deleted the item sees null, and view() then makes a button
    // instead.
    item->customView_ = view;
    retainOwned(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const QString& title, Action action)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->title_ = title;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, Action action)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem());
    item->image_ = image;
    item->action_ = std::move(action);
    return item;
}

BarButtonItem::~BarButtonItem()
{
    releaseOwned(customView_);
    releaseOwned(button_);
}

void BarButtonItem::setTitle(const QString& t)
{
    title_ = t;
    refreshButton();
}

void BarButtonItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    refreshButton();
}

void BarButtonItem::setTitleTextAttributes(const TextAttributes& attrs, unsigned state)
{
    attrs_[state] = attrs;
    refreshButton();
}

// An unset state gives empty attributes, with no colour and no font.
TextAttributes BarButtonItem::titleTextAttributes(unsigned state) const { return attrs_.value(state); }

void BarButtonItem::setAppearanceTitleTextAttributes(const TextAttributes& attrs, unsigned state)
{
    appearance()[state] = attrs;
}

TextAttributes BarButtonItem::appearanceTitleTextAttributes(unsigned state) { return appearance().value(state); }

View* BarButtonItem::view()
{
    if (customView_)
        return customView_;
    // Made once and counted like a custom view, so the item keeps it alive until it is destroyed.
    if (!button_) {
        button_ = new Button(ButtonType::System);
        retainOwned(button_);
        button_->addTarget([this] { trigger(); });
        refreshButton();
    }
    return button_;
}

void BarButtonItem::trigger()
{
    if (enabled_ && action_)
        action_();
}

void BarButtonItem::refreshButton()
{
    if (!button_)
        return;
    button_->setTitle(title_);
    button_->setImage(image_);
    // Each state takes the item's own colour and font and fills whichever is missing from the
    // appearance; a colour is applied only when found, a font only for Normal, defaulting to
    // system 17.
    for (unsigned state :
         {unsigned(ControlStateNormal), unsigned(ControlStateHighlighted), unsigned(ControlStateDisabled)}) {
        TextAttributes a = attrs_.value(state);
        const TextAttributes app = appearance().value(state);
        if (!a.color)
            a.color = app.color;
        if (!a.font)
            a.font = app.font;
        if (a.color)
            button_->setTitleColor(*a.color, state);
        if (state == ControlStateNormal)
            button_->titleLabel()->setFont(a.font.value_or(Font::systemFont(17)));
    }
    button_->setEnabled(enabled_);
    // Width comes from the content, while the height is fixed at 44.
    button_->sizeToFit();
    button_->setHeight(44);
}

// ---- NavigationItem ----------------------------------------------------------------

NavigationItem::~NavigationItem() { releaseOwned(titleView_); }

void NavigationItem::setTitle(const QString& t)
{
    title_ = t;
    changed();
}

void NavigationItem::setTitleView(View* v)
{
    // Setting the same view again returns early, so its count is not raised twice.
    if (titleView_ == v)
        return;
    retainOwned(v);
    releaseOwned(titleView_);
    titleView_ = v;
    changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item)
{
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item)
{
    // A single right item replaces the whole list; null clears it.
    right_.clear();
    if (item)
        right_.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items)
{
    right_ = std::move(items);
    changed();
}

void NavigationItem::setHidesBackButton(bool h)
{
    hidesBack_ = h;
    changed();
}

}  // namespace ui
