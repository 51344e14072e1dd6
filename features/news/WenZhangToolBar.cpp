/*
 * Builds the article toolbar from four buttons, each tagged with its Type, and three divider
 * images, laid out in equal quarters. Taps go through clickButton to the delegate, and setMetaM
 * shows a record's like and collect state.
 */
#include "features/news/WenZhangToolBar.h"

#include "platform/ui/Image.h"

WenZhangToolBar::WenZhangToolBar(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::rgb(249, 249, 249));
    // The order of these calls fixes each button's index in btnArr_ to its Type value. likeBtn()
    // and the other getters rely on that.
    setButton(QStringLiteral("0"), QStringLiteral("timeline_like"), QStringLiteral("timeline_like_select"), Like);
    setButton(QStringLiteral("收藏"), QStringLiteral("timeline_collect"), QStringLiteral("timeline_collect_select"),
              Collect);
    setButton(QStringLiteral("评论"), QStringLiteral("timeline_comment"), QString(), Comment);
    setButton(QStringLiteral("分享"), QStringLiteral("timeline_retweet"), QString(), Share);
    for (int i = 0; i < 3; ++i)
        addDividers();
}

ui::Button* WenZhangToolBar::setButton(const QString& title, const QString& image, const QString& selectedImage,
                                       int type)
{
    auto* b = new ui::Button(ui::ButtonType::Custom);
    b->setTag(type);
    b->setTitle(title);
    b->setTitleColor(ui::Color::blackColor());
    b->setImage(ui::Image::named(image));
    if (!selectedImage.isEmpty())
        b->setImage(ui::Image::named(selectedImage), ui::ControlStateSelected);
    b->titleLabel()->setFont(ui::Font::systemFont(12));
    b->setImageEdgeInsets(ui::EdgeInsets(0, 0, 0, 5));
    // The tap handler holds a QPointer, so a tap that arrives after the button is destroyed does
    // nothing.
    QPointer<ui::Button> guarded(b);
    b->addTarget([this, guarded] {
        if (guarded)
            clickButton(guarded);
    });
    addSubview(b);
    btnArr_.append(b);
    return b;
}

void WenZhangToolBar::addDividers()
{
    auto* divider = new ui::ImageView(ui::Image::named(QStringLiteral("timeline_line")));
    addSubview(divider);
    dividersArr_.append(divider);
}

void WenZhangToolBar::clickButton(ui::Button* button)
{
    if (auto d = delegate_.lock())
        d->wenZhangToolbar(this, button, button->tag(), metaM_);
}

void WenZhangToolBar::setMetaM(MetaModelPtr metaM)
{
    metaM_ = std::move(metaM);
    if (!metaM_)
        return;
    likeBtn()->setSelected(metaM_->islike);
    collectBtn()->setSelected(metaM_->iscollect);
    // The like count is shown as received, without setBtn's shortening.
    likeBtn()->setTitle(metaM_->vote_number);
}

void WenZhangToolBar::setBtn(ui::Button* button, int count, const QString& title)
{
    if (count == 0) {
        button->setTitle(title);
    } else if (count <= 9999) {
        button->setTitle(QString::number(count));
    } else {
        // 15000 gives "1.5万". 10000 gives "1.0万", which becomes "1万" once ".0" is removed.
        QString text = QString::asprintf("%.1f万", count / 10000.0);
        text.replace(QStringLiteral(".0"), QString());
        button->setTitle(text);
    }
}

void WenZhangToolBar::layoutSubviews()
{
    ui::View::layoutSubviews();
    // With a width of 320, each quarter is 80. Buttons start at x 0, 80, 160 and 240; dividers sit
    // at 80, 160 and 240, 10 points down and 20 tall.
    const double q = width() / 4;
    for (int i = 0; i < btnArr_.size(); ++i)
        btnArr_[i]->setFrame(ui::Rect(q * i, 0, q, height()));
    for (int i = 0; i < dividersArr_.size(); ++i)
        dividersArr_[i]->setFrame(ui::Rect(q * (i + 1), 10, 1, 20));
}
