#pragma once
// Navigation-bar and tab-bar items: what a screen shows in its bars.
//
//   auto back = new ui::Button; ...
//   vc->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
//   vc->navigationItem()->setRightBarButtonItem(
//       ui::BarButtonItem::withTitle("确定", [this] { confirm(); }));

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Button;

// Text attributes of bar titles: colour and font, each optional.
struct TextAttributes {
    std::optional<Color> color;
    std::optional<Font> font;
};

class BarButtonItem {
public:
    using Action = std::function<void()>;

    // A bar item showing `view` (the item owns it while no bar shows it).
    static std::shared_ptr<BarButtonItem> withCustomView(View* view);
    // A text item; taps run `action`.
    static std::shared_ptr<BarButtonItem> withTitle(const QString& title, Action action = {});
    // A picture item; taps run `action`.
    static std::shared_ptr<BarButtonItem> withImage(const Image& image, Action action = {});
    ~BarButtonItem();

    View* customView() const { return customView_; }
    QString title() const { return title_; }
    void setTitle(const QString& t);
    Image image() const { return image_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Title colour of this item when set (otherwise the appearance, then the bar's tint).
    void setTitleTextAttributes(const TextAttributes& attrs, unsigned state = ControlStateNormal);
    TextAttributes titleTextAttributes(unsigned state = ControlStateNormal) const;

    // The app-wide look of every bar item's title, per state (Normal, Disabled...).
    static void setAppearanceTitleTextAttributes(const TextAttributes& attrs, unsigned state = ControlStateNormal);
    static TextAttributes appearanceTitleTextAttributes(unsigned state = ControlStateNormal);

    // The view a bar shows for this item: the custom view, or a button made once
    // for a title or picture item (tap it in tests).
    View* view();
    // Runs the action (title and picture items).
    void trigger();

private:
    BarButtonItem() = default;
    void refreshButton();

    QPointer<View> customView_;
    QPointer<Button> button_;
    QString title_;
    Image image_;
    Action action_;
    bool enabled_ = true;
    QHash<unsigned, TextAttributes> attrs_;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// What a screen puts into the navigation bar while it is on top of a stack.
class NavigationItem {
public:
    QString title() const { return title_; }
    void setTitle(const QString& t);
    // A view in place of the title (the item owns it while no bar shows it).
    View* titleView() const { return titleView_; }
    void setTitleView(View* v);
    ~NavigationItem();

    BarButtonItemPtr leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(BarButtonItemPtr item);
    // The first right item stands at the right edge, the next ones to its left.
    std::vector<BarButtonItemPtr> rightBarButtonItems() const { return right_; }
    BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(BarButtonItemPtr item);
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items);
    // Hides the default back item (a "返回" item that pops the stack) when the screen
    // has no left item of its own.
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h);

    // Called by the navigation bar that shows the item.
    void setChangeHandler(std::function<void()> fn) { changed_ = std::move(fn); }

private:
    void changed()
    {
        if (changed_)
            changed_();
    }
    QString title_;
    QPointer<View> titleView_;
    BarButtonItemPtr left_;
    std::vector<BarButtonItemPtr> right_;
    bool hidesBack_ = false;
    std::function<void()> changed_;
};

// What a tab shows in the tab bar for one child controller.
class TabBarItem {
public:
    QString title() const { return title_; }
    void setTitle(const QString& t)
    {
        title_ = t;
        changed();
    }
    // Image: drawn as a template in the bar's tint (grey when not selected) unless
    // its rendering mode is AlwaysOriginal.
    Image image() const { return image_; }
    void setImage(const Image& i)
    {
        image_ = i;
        changed();
    }
    // Selected image: when null, the image is used.
    Image selectedImage() const { return selectedImage_; }
    void setSelectedImage(const Image& i)
    {
        selectedImage_ = i;
        changed();
    }
    // A red badge at the icon's top right; empty text hides it.
    QString badgeValue() const { return badge_; }
    void setBadgeValue(const QString& b)
    {
        badge_ = b;
        changed();
    }
    // Per state: ControlStateNormal and ControlStateSelected. A state without a
    // colour or font uses the Normal one, then the bar's default.
    void setTitleTextAttributes(const TextAttributes& a, unsigned state = ControlStateNormal)
    {
        attrs_[state] = a;
        changed();
    }
    TextAttributes titleTextAttributes(unsigned state = ControlStateNormal) const { return attrs_.value(state); }

    void setChangeHandler(std::function<void()> fn) { changed_ = std::move(fn); }

private:
    void changed()
    {
        if (changed_)
            changed_();
    }
    QString title_;
    Image image_;
    Image selectedImage_;
    QString badge_;
    QHash<unsigned, TextAttributes> attrs_;
    std::function<void()> changed_;
};

}  // namespace ui
