#include "features/tools/ButtonListView.h"

#include "features/tools/ZZButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Guard.h"

void ButtonListView::setZhenZhuangArray(std::vector<zhengzhuagnModelPtr> options)
{
    options_ = std::move(options);
    showOptions(int(options_.size()), true, [this](ZZButton* b, int i) { b->setZhengzhuangM(options_[size_t(i)]); });
}

void ButtonListView::setShaiXuanArray(std::vector<ShaiXuanListModelPtr> options)
{
    filterOptions_ = std::move(options);
    showOptions(int(filterOptions_.size()), false,
                [this](ZZButton* b, int i) { b->setShaiXuanListM(filterOptions_[size_t(i)]); });
}

void ButtonListView::showOptions(int n, bool wraps, const std::function<void(ZZButton*, int)>& show)
{
    while (subviews().size() < n) {
        auto* button = new ZZButton;
        // The tap counts when the finger goes down.
        button->addTarget(ui::guard(this, [button](ButtonListView* self) { self->clickButton(button); }),
                          ui::ControlEvent::TouchDown);
        button->setBackgroundImage(ui::Image::named(QStringLiteral("ZBButton_back")), ui::ControlStateSelected);
        button->titleLabel()->setFont(ui::Font::systemFont(16));
        button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        button->setWrapsTitle(wraps);
        button->setCornerRadius(10);
        button->setBorderWidth(1);
        button->setBorderColor(ui::Color::redColor());
        button->setClipsToBounds(true);
        addSubview(button);
    }
    const QList<ui::View*> views = subviews();
    for (int i = 0; i < views.size(); ++i) {
        auto* button = dynamic_cast<ZZButton*>(views[i]);
        if (!button)
            continue;
        if (i < n)
            show(button, i);
        button->setHidden(i >= n);
    }
    setNeedsLayout();
}

ZZButton* ButtonListView::buttonAt(int i) const
{
    const QList<ui::View*> views = subviews();
    return i >= 0 && i < views.size() ? dynamic_cast<ZZButton*>(views[i]) : nullptr;
}

void ButtonListView::clickButton(ZZButton* sender)
{
    sender->setNum(sender->num() + 1);
    sender->setSelected(sender->num() % 2 != 0);
    pf::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kClickNotification), QVariant::fromValue<QObject*>(this),
        {{QStringLiteral("key"), QVariant::fromValue<QObject*>(sender)}});
}

ZZButton* ButtonListView::buttonOf(const QVariantMap& userInfo)
{
    return dynamic_cast<ZZButton*>(qvariant_cast<QObject*>(userInfo.value(QStringLiteral("key"))));
}

void ButtonListView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const int w = int((width() - 20) / 3);
    const QList<ui::View*> views = subviews();
    for (int i = 0; i < views.size(); ++i)
        views[i]->setFrame(ui::Rect(5 + (i % 3) * (w + 5), 5 + (i / 3) * 49, w, 44));
}
