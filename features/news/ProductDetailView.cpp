/*
 * Builds the header's empty subviews in the constructor and places and fills them only in
 * setDingYueTopicM, chaining each label's frame off the one before it. The subscribe button
 * forwards taps to the delegate along with the button.
 */
#include "features/news/ProductDetailView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"

namespace {

ui::Label* whiteLabel(ui::View* parent)
{
    auto* l = new ui::Label(parent);
    l->setFont(ui::Font::systemFont(13));
    l->setTextColor(ui::Color::whiteColor());
    return l;
}

// A one-line label sized to its text at (x, y).
void place(ui::Label* label, const QString& text, double x, double y)
{
    label->setText(text);
    // The frame is measured in the label's own font, so the font must be set before place is
    // called.
    const ui::Size s = StringExtension::sizeWithFont(text, label->font());
    label->setFrame({x, y, s.width, s.height});
}

}  // namespace

ProductDetailView::ProductDetailView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(AppColors::barOrange());
    icon_ = new ui::ImageView(this);
    icon_->setClipsToBounds(true);
    guanZhu_ = whiteLabel(this);
    line_ = new ui::ImageView(this);
    line_->setImage(ui::Image::named(QStringLiteral("bottom_line")));
    ziXun_ = whiteLabel(this);
    wenTi_ = whiteLabel(this);
    button_ = new ui::Button(ui::ButtonType::Custom, this);
    button_->addTarget([this] { clickDingYueButton(); });
}

void ProductDetailView::setDingYueTopicM(const DingYueTopicModelPtr& topic)
{
    topic_ = topic;
    // A null topic is stored, but the previous layout and texts stay on screen.
    if (!topic)
        return;
    // The icon side is 70% of the header height: an 80-high header gives a 56-point circle at (10,
    // 10).
    const double side = height() * 0.7;
    icon_->setFrame({10, 10, side, side});
    icon_->setCornerRadius(side / 2);
    icon_->setImageWithURL(PictureAddress::url(topic->image), ui::Image::named(QStringLiteral("placehoderImage")));

    // The labels chain: followers start 10 right of the icon, news 8 after the separator on the
    // same line, and questions 10 below the followers.
    place(guanZhu_, QStringLiteral("%1人关注").arg(topic->countFocus), icon_->x() + side + 10, icon_->y() + 10);
    // The 10-high separator sits 8 after the follower text, centred on that line's height.
    line_->setFrame({guanZhu_->x() + guanZhu_->width() + 8, guanZhu_->y() + (guanZhu_->height() - 10) / 2, 1, 10});
    place(ziXun_, QStringLiteral("%1条资讯").arg(topic->countNews), line_->x() + line_->width() + 8, guanZhu_->y());
    place(wenTi_, QStringLiteral("%1个问题").arg(topic->countQuestion), guanZhu_->x(),
          guanZhu_->y() + guanZhu_->height() + 10);

    const ui::Font font = ui::Font::systemFont(14);
    button_->titleLabel()->setFont(font);
    button_->setTitle(topic->isFocus ? QStringLiteral("取消订阅") : QStringLiteral("＋订阅"));
    button_->setTitleColor(AppColors::roleRed());
    button_->setBackgroundColor(AppColors::rolePill());
    button_->setCornerRadius(3);
    // Both titles get the room of the longer one, so the button never jumps.
    const ui::Size s = StringExtension::sizeWithFont(QStringLiteral("取消订阅"), font);
    // Right-aligned 20 from the edge on the follower row, sized exactly to the longer title's
    // text.
    button_->setFrame({width() - s.width - 20, guanZhu_->y(), s.width, s.height});
}

void ProductDetailView::clickDingYueButton()
{
    // Taps before a delegate is set or after it is gone do nothing.
    if (auto d = delegate_.lock())
        d->productDetailViewClickButton(button_);
}
