/*
 * Builds the tag bar's fixed parts once in the constructor and sizes them only when a name is set,
 * so the frames follow the view's width at that moment. A tap anywhere on the clear button
 * covering the bar goes to the delegate, if the delegate is still alive.
 */
#include "features/questions/QuestionFlagView.h"

#include "common/Extensions.h"
#include "platform/ui/Guard.h"

QuestionFlagView::QuestionFlagView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    topLab_ = new ui::Label;
    topLab_->setText(QStringLiteral("相关标签"));
    topLab_->setFont(ui::Font::systemFont(13));
    addSubview(topLab_);

    bgView_ = new ui::View;
    bgView_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    addSubview(bgView_);

    tagLabel_ = new ui::Label;
    tagLabel_->setTextAlignment(ui::TextAlignment::Center);
    tagLabel_->setFont(ui::Font::systemFont(15));
    tagLabel_->setBackgroundColor(ui::Color::whiteColor());
    tagLabel_->setCornerRadius(7);
    tagLabel_->setBorderWidth(1);
    tagLabel_->setBorderColor(ui::Color::redColor());
    tagLabel_->setClipsToBounds(true);
    bgView_->addSubview(tagLabel_);

    moreLabel_ = new ui::Label;
    moreLabel_->setText(QStringLiteral("查看更多>"));
    moreLabel_->setTextAlignment(ui::TextAlignment::Right);
    moreLabel_->setFont(ui::Font::systemFont(15));
    bgView_->addSubview(moreLabel_);

    button_ = new ui::Button(ui::ButtonType::Custom);
    button_->setBackgroundColor(ui::Color::clearColor());
    button_->addTarget(ui::guard(this, &QuestionFlagView::clickMore));
    addSubview(button_);
}

void QuestionFlagView::setName(const QString& name)
{
    name_ = name;
    if (name.isNull())
        return;
    // The width is read only here, so the view needs its frame before setName; a later resize does
    // not lay the bar out again.
    const double w = width();
    topLab_->setFrame({5, 0, w - 5, 25});
    bgView_->setFrame({0, 25, w, 35});
    tagLabel_->setText(name);
    // An empty tag names nothing: no empty pill.
    tagLabel_->setHidden(name.isEmpty());
    const ui::Size s = StringExtension::sizeWithFont(name, ui::Font::systemFont(15));
    // The pill is 20 points wider and 10 taller than its text and centred in the 35-point bar:
    // text 60×18 gives an 80×28 pill at y 3.5.
    tagLabel_->setFrame({0, (35 - (s.height + 10)) / 2, s.width + 20, s.height + 10});
    moreLabel_->setFrame({w - w / 2, 0, w / 2, 35});
    // The button spans the whole bar below the caption, so a tap on the tag, on "查看更多>" or on the
    // empty space between them all count the same.
    button_->setFrame({0, 25, w, 35});
}

void QuestionFlagView::clickMore()
{
    if (auto d = delegate_.lock())
        d->questionFlagView(this, button_);
}
