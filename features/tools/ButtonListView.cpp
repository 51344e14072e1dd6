/*
 * Shows one group of options as a three-column grid of buttons and builds only the buttons near
 * sight. showOptions stores the count, the wrap mode and a callback that fills a button with
 * option i, and place() applies all three whenever it builds or reuses a button. fillNearSight
 * works out the grid places near sight, moves far-away untapped buttons to spare_, and places
 * every option index in range. The scroll follower runs fillNearSight as the enclosing list moves,
 * layoutSubviews re-frames every kept button, and clickButton counts the tap, toggles selection
 * and posts the click notification.
 */
#include "features/tools/ButtonListView.h"

#include "features/tools/ZZButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {
// Row r starts at 5 + 49·r, so row 1 is at 54 and row 2 at 103.
constexpr double kOptionRowStep = 49;  // 44 high, 5 apart
constexpr double kOptionMargin = 5;

// Only untapped buttons are ever recycled, so a tapped button keeps its count and selection at its
// place.
bool isUntapped(const ZZButton* b) { return b->num() == 0 && !b->isSelected(); }
}  // namespace

// The follower runs fillNearSight whenever the enclosing list scrolls.
ButtonListView::ButtonListView(QWidget* parent) : ui::View(parent), follower_([this] { fillNearSight(); }) { }

void ButtonListView::setZhenZhuangArray(std::vector<zhengzhuagnModelPtr> options)
{
    options_ = std::move(options);
    // The callback indexes options_ unchecked; place() calls it only for i < count_, which equals
    // options_.size().
    showOptions(int(options_.size()), true, [this](ZZButton* b, int i) { b->setZhengzhuangM(options_[size_t(i)]); });
}

void ButtonListView::setShaiXuanArray(std::vector<ShaiXuanListModelPtr> options)
{
    filterOptions_ = std::move(options);
    showOptions(int(filterOptions_.size()), false,
                [this](ZZButton* b, int i) { b->setShaiXuanListM(filterOptions_[size_t(i)]); });
}

void ButtonListView::showOptions(int n, bool wraps, std::function<void(ZZButton*, int)> show)
{
    count_ = n;
    wraps_ = wraps;
    show_ = std::move(show);
    // Buttons already placed are refilled at once. Places at or past n are hidden but kept, counts
    // included.
    for (auto& [i, button] : places_) {
        if (!button)
            continue;
        if (i < n)
            show_(button, i);
        button->setHidden(i >= n);
    }
    fillNearSight();
    setNeedsLayout();
}

ui::Rect ButtonListView::frameOf(int i) const
{
    // Three columns with 5-point edges and gaps: width 320 gives w = 100 and x at 5, 110 and 215.
    const int w = int((width() - 20) / 3);
    return ui::Rect(5 + (i % 3) * (w + 5), kOptionMargin + (i / 3) * kOptionRowStep, w, 44);
}

ZZButton* ButtonListView::place(int i)
{
    if (auto it = places_.find(i); it != places_.end() && it->second)
        return it->second;
    ZZButton* button = nullptr;
    // A spare whose button was destroyed reads as null and is skipped.
    while (!button && !spare_.empty()) {
        button = spare_.back();
        spare_.pop_back();
    }
    if (!button) {
        // Styling and the tap target are set only on new buttons; a reused spare keeps them.
        button = new ZZButton;
        // The tap counts when the finger goes down.
        button->addTarget(ui::guard(this, [button](ButtonListView* self) { self->clickButton(button); }),
                          ui::ControlEvent::TouchDown);
        button->setBackgroundImage(ui::Image::named(QStringLiteral("ZBButton_back")), ui::ControlStateSelected);
        button->titleLabel()->setFont(ui::Font::systemFont(16));
        button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        button->setCornerRadius(10);
        button->setBorderWidth(1);
        button->setBorderColor(ui::Color::redColor());
        button->setClipsToBounds(true);
        addSubview(button);
    }
    // This is set on every placement because a spare may come from a group shown with the other
    // wrap mode.
    button->setWrapsTitle(wraps_);
    // show_ is empty until one of the two setters has run.
    if (i < count_ && show_)
        show_(button, i);
    button->setHidden(i >= count_);
    button->setFrame(frameOf(i));
    places_[i] = button;
    return button;
}

void ButtonListView::fillNearSight()
{
    const ui::Rect near = ui::nearSightRect(this, ui::Window::mainScreenBounds().height);
    // The places of the rows near sight, options or not.
    auto [first, last] = ui::gridItemsNear(near, kOptionMargin, 44, kOptionRowStep, 3);
    for (auto it = places_.begin(); it != places_.end();) {
        ZZButton* button = it->second;
        if (!button) {
            // Entries whose button was destroyed are dropped.
            it = places_.erase(it);
        } else if ((it->first < first || it->first > last) && isUntapped(button)) {
            button->setHidden(true);
            spare_.push_back(button);
            it = places_.erase(it);
        } else {
            ++it;
        }
    }
    // With no options, last becomes -1 and nothing is built.
    last = std::min(last, count_ - 1);
    for (int i = first; i <= last; ++i)
        place(i);
}

ZZButton* ButtonListView::buttonAt(int i)
{
    if (auto it = places_.find(i); it != places_.end() && it->second)
        return it->second;
    // This builds on demand even far from sight, so a listener can reach any option's button.
    return i >= 0 && i < count_ ? place(i) : nullptr;
}

void ButtonListView::clickButton(ZZButton* sender)
{
    // num counts every tap, and the button is selected while it is odd: the first tap selects, the
    // second clears.
    sender->setNum(sender->num() + 1);
    sender->setSelected(sender->num() % 2 != 0);
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kClickNotification), QVariant::fromValue<QObject*>(this),
        {{QStringLiteral("key"), QVariant::fromValue<QObject*>(sender)}});
}

ZZButton* ButtonListView::buttonOf(const QVariantMap& userInfo)
{
    // The result is null when "key" is missing or holds something other than a ZZButton.
    return dynamic_cast<ZZButton*>(qvariant_cast<QObject*>(userInfo.value(QStringLiteral("key"))));
}

void ButtonListView::layoutSubviews()
{
    ui::View::layoutSubviews();
    follower_.follow(this);
    fillNearSight();
    // Frames are recomputed because the width, and so the column width, may have changed.
    for (auto& [i, button] : places_)
        if (button)
            button->setFrame(frameOf(i));
}
