#include "common/SmallViews.h"

#include <QPainter>
#include <QPainterPath>

void NavButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    imageView()->setX(30);
    titleLabel()->setX(25);
}

void LeftButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    titleLabel()->setX(-10);
    imageView()->setX(titleLabel()->frame().maxX() + 5);
}

NotReachableView::NotReachableView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    auto* image = new ui::ImageView(ui::Image::named(QStringLiteral("placehoderImage")));
    addSubview(image);
    imageView_ = image;
    auto* label = new ui::Label();
    label->setText(QStringLiteral("当前网络不可用，请检查你的网络设置!"));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGrayColor());
    label->setFont(ui::Font::systemFont(15));
    addSubview(label);
    label_ = label;
}

void NotReachableView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const double W = width();
    const double H = height();
    const double side = 0.5 * H;
    imageView_->setFrame(ui::Rect((W - side) / 2, 0, side, side));
    label_->setFrame(ui::Rect(0, imageView_->frame().maxY() + 10, W, 44));
}

VLProgressView::VLProgressView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    auto* label = new ui::Label();
    label->setTextColor(ui::Color::lightGrayColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    addSubview(label);
    label_ = label;
    setProgress(0);
}

void VLProgressView::setProgress(double progress, bool /*animated*/)
{
    progress_ = progress;
    // "-0%" for a tiny negative progress reads wrong: the minus goes.
    label_->setText(QString::asprintf("%.0f%%", progress * 100).remove(QLatin1Char('-')));
    setNeedsDisplay();
}

void VLProgressView::layoutSubviews()
{
    ui::View::layoutSubviews();
    label_->setFrame(bounds());
}

void VLProgressView::draw(QPainter& p, const ui::Rect& rect)
{
    ui::View::draw(p, rect);
    const double lineWidth = 4;
    const double side = std::min(rect.width, rect.height) - lineWidth;
    if (side <= 0)
        return;
    const QRectF ring(rect.midX() - side / 2, rect.midY() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = ui::Color::lightGrayColor().toQColor();
    QColor track = tint;
    track.setAlphaF(0.3f);
    p.setPen(QPen(track, lineWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(ring);
    const double clamped = std::clamp(progress_, 0.0, 1.0);
    p.setPen(QPen(tint, lineWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 90 * 16, -int(clamped * 360 * 16));
    p.restore();
}

ui::BarButtonItemPtr BarButtonItemExtension::setItemWithAction(std::function<void()> action, const QString& image,
                                                               const QString& highImage)
{
    auto* button = new ui::Button(ui::ButtonType::Custom);
    button->setBackgroundImage(ui::Image::named(image), ui::ControlStateNormal);
    button->setBackgroundImage(ui::Image::named(highImage), ui::ControlStateHighlighted);
    if (action)
        button->addTarget(std::move(action));
    button->setSize(button->currentBackgroundImage().size());
    return ui::BarButtonItem::withCustomView(button);
}
