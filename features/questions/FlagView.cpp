#include "features/questions/FlagView.h"

#include "common/Extensions.h"
#include "features/questions/CoverView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>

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

// Characters that shape alone (ideographs, CJK punctuation, full-width forms, digits): a
// text of them is as wide as its characters' advances together.
bool shapesAlone(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F) ||
           (u >= 0xFF01 && u <= 0xFF5E) || (u >= '0' && u <= '9');
}

// The size of a tag's text. An offer holds thousands of tags, each placed before any is
// shown: a text of characters that shape alone adds their advances, each measured once;
// any other text is laid out whole.
ui::Size tagTextSize(const QString& text)
{
    static const QFontMetricsF metrics(tagFont().toQFont());
    static QHash<QChar, double> advances;
    double width = 0;
    for (QChar c : text) {
        if (!shapesAlone(c))
            return StringExtension::sizeWithFont(text, tagFont());
        auto it = advances.constFind(c);
        if (it == advances.constEnd())
            it = advances.insert(c, metrics.horizontalAdvance(c));
        width += *it;
    }
    return text.isEmpty() ? StringExtension::sizeWithFont(text, tagFont()) : ui::Size{width, tagFont().lineHeight()};
}

ui::Size paddedSize(const QString& text)
{
    const ui::Size s = tagTextSize(text);
    return {s.width + 10, s.height + 5};
}
}  // namespace

flagButton::flagButton(const QuizFlagModel& tag, QWidget* parent)
    : ui::Button(ui::ButtonType::Custom, parent), quizFlagM_(tag)
{
    styleLikeTag(this, tag.tagname);
    setSize(paddedSize(tag.tagname));
}

FlagView::FlagView(const ui::Rect& frame, QWidget* parent)
    : ui::View(frame, parent), follower_([this] { fillNearSight(); })
{ }

void FlagView::removeAllSubviews()
{
    shownTags_.clear();
    tagFrames_.clear();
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

    auto* choose = new ui::Button(ui::ButtonType::Custom);
    styleLikeTag(choose, isChange_ ? kAgain : kMore);
    choose->setSize(paddedSize(kMore));
    choose->addTarget([this] { clickChooseButton(); });
    addSubview(choose);
    chooseBtn_ = choose;

    // Rows wrap at the width the view takes, also on the first display. Every place is
    // worked out; buttons are built for those near sight only.
    const double W = ui::Window::mainScreenBounds().width - 20;
    tagFrames_.reserve(tags.size());
    ui::Rect prev;
    bool first = true;
    auto placeNext = [&](ui::Size size) {
        ui::Rect r(0, 0, size.width, size.height);
        if (!first) {
            r = ui::Rect(prev.maxX() + kGap, prev.y, size.width, size.height);
            if (r.maxX() > W)
                r = ui::Rect(0, prev.maxY() + kGap, size.width, size.height);
        }
        prev = r;
        first = false;
        return r;
    };
    for (const QuizFlagModel& tag : tags)
        tagFrames_.push_back(placeNext(paddedSize(tag.tagname)));
    choose->setFrame(placeNext(choose->size()));
    setSize({W, choose->frame().maxY()});
    fillNearSight();
}

ui::Rect FlagView::tagFrame(int i) const
{
    return i >= 0 && i < int(tagFrames_.size()) ? tagFrames_[size_t(i)] : ui::Rect();
}

void FlagView::fillNearSight()
{
    if (tagFrames_.empty())
        return;
    const ui::Rect near = ui::nearSightRect(this, ui::Window::mainScreenBounds().height);
    unseen_ = near.isEmpty();
    int first = 0;
    int last = -1;
    if (!near.isEmpty()) {
        // Places run down the rows: the first whose bottom is below the top of sight, the
        // last whose top is above its bottom.
        first = int(std::partition_point(tagFrames_.begin(), tagFrames_.end(),
                                         [&](const ui::Rect& r) { return r.maxY() <= near.y; }) -
                    tagFrames_.begin());
        last = int(std::partition_point(tagFrames_.begin(), tagFrames_.end(),
                                        [&](const ui::Rect& r) { return r.y < near.maxY(); }) -
                   tagFrames_.begin()) -
               1;
    }
    ui::dropOutside(shownTags_, first, last);
    for (int i = first; i <= last; ++i) {
        if (shownTags_.count(i))
            continue;
        // In offer order among the subviews, before the choose button.
        const int at = int(std::distance(shownTags_.begin(), shownTags_.lower_bound(i)));
        auto* b = new flagButton(flagArray_[size_t(i)]);
        b->addTarget([this, b] { clickFlagButton(b); });
        b->setOrigin(tagFrames_[size_t(i)].origin());
        insertSubview(b, at);
        shownTags_[i] = b;
    }
}

void FlagView::fillIfUnseen()
{
    if (unseen_)
        fillNearSight();
}

void FlagView::layoutSubviews()
{
    ui::View::layoutSubviews();
    follower_.follow(this);
    fillNearSight();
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
