/*
 * Bottom bar of the company page, plus its picture-over-title button. The constructor builds the
 * two service buttons, the follow button and a divider image. Each tap goes through ui::guard to a
 * handler, which forwards to the weak delegate, if it is still alive, with the button and the
 * current model. setQiYeZhuYeM stores the model and sets the follow button's title. layoutSubviews
 * splits the width into quarters and a half.
 */
#include "features/companies/BottomView.h"

#include "platform/ui/Guard.h"

bottomButton::bottomButton(QWidget* parent) : ui::Button(ui::ButtonType::Custom, parent)
{
    titleLabel()->setFont(ui::Font::systemFont(11));
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
}

void bottomButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    const double W = width();
    const double H = height();
    // Centred horizontally: with W 80 and H 44 the picture is at x 28, 24 wide and 22 high, and
    // the title fills y 22 to 44.
    imageView()->setFrame(ui::Rect(W / 2 - 0.3 * W / 2, 0, 0.3 * W, 0.5 * H));
    const double titleY = imageView()->frame().maxY();
    titleLabel()->setFrame(ui::Rect(0, titleY, W, H - titleY));
}

namespace {

bottomButton* serviceButton(const char* image, const char* title)
{
    auto* b = new bottomButton();
    b->setImage(ui::Image::named(QString::fromUtf8(image)));
    b->setTitle(QString::fromUtf8(title));
    b->setTitleColor(ui::Color::redColor());
    b->setBackgroundColor(ui::Color::whiteColor());
    return b;
}

}  // namespace

BottomView::BottomView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    messageBtn_ = serviceButton("online_server", "在线客户");
    messageBtn_->addTarget(ui::guard(this, &BottomView::clickMessageButton));
    addSubview(messageBtn_);

    phoneBtn_ = serviceButton("phone_server", "拨打电话");
    phoneBtn_->addTarget(ui::guard(this, &BottomView::clickPhoneButton));
    addSubview(phoneBtn_);

    auto* follow = new ui::Button();
    follow->titleLabel()->setFont(ui::Font::systemFont(13));
    follow->setTitleColor(ui::Color::whiteColor());
    follow->addTarget(ui::guard(this, &BottomView::clickAttentionButton));
    addSubview(follow);
    // The follow button has no title until setQiYeZhuYeM is called.
    attentionBtn_ = follow;

    auto* line = new ui::ImageView(ui::Image::named(QStringLiteral("bottom_line")));
    addSubview(line);
    line_ = line;
    setNeedsLayout();
}

void BottomView::setQiYeZhuYeM(QiYeZhuYeModelPtr model)
{
    model_ = std::move(model);
    // A null model shows the not-followed title.
    attentionBtn_->setTitle(model_ && model_->isfocus ? QStringLiteral("已关注该企业") : QStringLiteral("关注该企业"));
}

void BottomView::layoutSubviews()
{
    const double W = width();
    // With W 320: message spans 0 to 80, phone 80 to 160, and follow 160 to 320.
    messageBtn_->setFrame(ui::Rect(0, 0, W / 4, kHeight));
    phoneBtn_->setFrame(ui::Rect(W / 4, 0, W / 4, kHeight));
    attentionBtn_->setFrame(ui::Rect(W / 2, 0, W / 2, kHeight));
    // Over the phone button's left edge (added last, so on top).
    line_->setFrame(ui::Rect(messageBtn_->frame().maxX(), 5, 1, 35));
}

void BottomView::clickMessageButton()
{
    // The delegate is held weakly; once it is gone, a tap does nothing.
    if (auto d = delegate_.lock())
        d->bottomViewClickMessageButton(this, messageBtn_, model_);
}

void BottomView::clickPhoneButton()
{
    // The phone tap goes to the delegate method named botomView.
    if (auto d = delegate_.lock())
        d->botomView(this, phoneBtn_, model_);
}

void BottomView::clickAttentionButton()
{
    if (auto d = delegate_.lock())
        d->bottomViewClickAttentionButton(this, attentionBtn_, model_);
}
