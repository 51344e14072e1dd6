#include "features/questions/FlagView.h"

#include "common/Extensions.h"
#include "features/questions/CoverView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace {
constexpr double kGap = 5;
const QString kMore = QStringLiteral("更多>");
const QString kAgain = QStringLiteral("重选");

ui::Font tagFont() { return ui::Font::systemFont(16); }

void styleLikeTag(ui::Button* b, const QString& title)
{
    b->setTitle(title, ui::ControlStateNormal);
    b->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    b->titleLabel()->setFont(tagFont());
    b->setCornerRadius(7);
    b->setBorderColor(ui::Color::redColor());
    b->setBorderWidth(1);
    b->setClipsToBounds(true);
}

ui::Size paddedSize(const QString& text)
{
    const ui::Size s = StringExtension::sizeWithFont(text, tagFont());
    return {s.width + 10, s.height + 5};
}
}  // namespace

flagButton::flagButton(const QuizFlagModel& tag, QWidget* parent)
    : ui::Button(ui::ButtonType::Custom, parent), quizFlagM_(tag)
{
    styleLikeTag(this, tag.tagname);
    setSize(paddedSize(tag.tagname));
}

FlagView::FlagView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent) { }

void FlagView::removeAllSubviews()
{
    for (ui::View* v : subviews()) {
        v->removeFromSuperview();
        v->deleteLater();  // a tapped button may be what is being removed
    }
}

flagButton* FlagView::makeTagButton(const QuizFlagModel& tag)
{
    auto* b = new flagButton(tag);
    b->addTarget([this, b] { clickFlagButton(b); });
    addSubview(b);
    return b;
}

void FlagView::setFlagArray(const std::vector<QuizFlagModel>& tags)
{
    flagArray_ = tags;
    removeAllSubviews();
    for (const QuizFlagModel& tag : tags)
        makeTagButton(tag);

    auto* choose = new ui::Button(ui::ButtonType::Custom);
    styleLikeTag(choose, isChange_ ? kAgain : kMore);
    choose->setSize(paddedSize(kMore));
    choose->addTarget([this] { clickChooseButton(); });
    addSubview(choose);
    chooseBtn_ = choose;

    // Rows wrap at the width the view takes, also on the first display.
    const double W = ui::Window::mainScreenBounds().width - 20;
    ui::View* prev = nullptr;
    for (ui::View* v : subviews()) {
        if (!prev) {
            v->setOrigin({0, 0});
        } else {
            v->setOrigin({prev->frame().maxX() + kGap, prev->y()});
            if (v->frame().maxX() > W)
                v->setOrigin({0, prev->frame().maxY() + kGap});
        }
        prev = v;
    }
    setSize({W, choose->frame().maxY()});
}

void FlagView::setQuizFlagM(const std::optional<QuizFlagModel>& tag)
{
    quizFlagM_ = tag;
    removeAllSubviews();
    chooseBtn_ = nullptr;
    if (tag)
        makeTagButton(*tag)->setOrigin({0, 0});
}

void FlagView::clickFlagButton(flagButton* button)
{
    isChange_ = true;
    const QuizFlagModel tag = button->quizFlagM();
    pf::NotificationCenter::defaultCenter().postNotificationName(ask::kChooseFlagButtonNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)),
                                                                 {{ask::kKey, QVariant::fromValue(tag)}});
}

void FlagView::clickChooseButton()
{
    if (!chooseBtn_)
        return;
    if (chooseBtn_->currentTitle() == kMore) {
        CoverView* cover = CoverView::share();
        cover->show();
        cover->setViewController(std::make_shared<CoverViewController>());
        return;
    }
    isChange_ = false;
    pf::NotificationCenter::defaultCenter().postNotificationName(ask::kChooseFlagNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
}
