/*
 * Wraps a custom-type button that owns a red, white-text badge label made in setUp. setCorner
 * reads the badge text as an integer to choose a 20×20 circle or a "99+" pill, then centres the
 * badge on the top right corner. Layout moves the image and title to x 25.
 */
#include "common/NavTextButton.h"

#include "common/Extensions.h"

namespace {

// The integer value of a text as the platform reads it: leading blanks, an optional
// sign, then digits; anything else ends it (no number at all gives 0).
long long integerValue(const QString& text)
{
    // Traced: "  +42ab" skips two blanks, reads "+" as not negative, then 4 and 2, and stops at
    // "a", giving 42. "-7" gives −7 and "abc" gives 0.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    long long v = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Stops before v can overflow. Once v passes 10^12 the result is far over 100 either way,
        // so the badge still shows "99+".
        if (v > 1'000'000'000'000LL)
            break;  // large enough to be "99+"
        v = v * 10 + (text[i].unicode() - '0');
    }
    return negative ? -v : v;
}

}  // namespace

NavTextButton::NavTextButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent) { setUp(); }

NavTextButton::NavTextButton(const ui::Rect& frame, QWidget* parent) : ui::Button(frame, ui::ButtonType::Custom, parent)
{
    setUp();
}

void NavTextButton::setUp()
{
    auto* label = new ui::Label();
    label->setBackgroundColor(ui::Color::redColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::systemFont(13));
    addSubview(label);
    label_ = label;
}

void NavTextButton::setCorner(const QString& text)
{
    corner_ = text;
    if (!label_)
        return;
    // Every value under 100 takes this branch, including negatives and texts with no number (0):
    // "7" becomes a 20×20 badge with radius 10. "150" takes the other branch.
    if (integerValue(text) < 100) {
        label_->setBounds(ui::Rect(0, 0, 20, 20));
        label_->setCornerRadius(10);
    } else {
        // corner_ then holds "99+", not the text passed in, so corner() reports the shown text.
        corner_ = QStringLiteral("99+");
        const ui::Size s = sizeWithFont(ui::Font::systemFont(13), corner_);
        // The pill is the text's size plus 10 in width and 5 in height. Its radius is half that
        // height, so the ends are round.
        label_->setBounds(ui::Rect(0, 0, s.width + 10, s.height + 5));
        label_->setCornerRadius((s.height + 5) / 2);
    }
    label_->setClipsToBounds(true);
    // Uses the button's width at the time setCorner runs, and layoutSubviews never moves the
    // badge, so a later resize leaves it where it was.
    label_->setCenter(ui::Point(width(), 10));
    label_->setText(corner_);
}

void NavTextButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    imageView()->setX(25);
    titleLabel()->setX(25);
}

// Both overloads only reorder the arguments for StringExtension::sizeWithFont; the second has no
// width limit.
ui::Size NavTextButton::sizeWithFont(const ui::Font& font, double maxW, const QString& text)
{
    return StringExtension::sizeWithFont(text, font, maxW);
}

ui::Size NavTextButton::sizeWithFont(const ui::Font& font, const QString& text)
{
    return StringExtension::sizeWithFont(text, font);
}
