/*
 * Shows a consent screen for a public service page. A green header holds the service portrait and
 * an explanatory line built from the service name. Below it come one permission line and confirm
 * and cancel buttons. Both buttons go through answer. answer dismisses the screen and only then
 * calls the completion with the choice. Layout is computed once in viewDidLoad from the root
 * view's width.
 */
#include "messaging/publicservice/ZVPublicServiceAuthorizationViewController.h"

#include "messaging/client/base/ZVUtilities.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
// The same green as the web screen's progress bar; it is used for the header and the confirm
// button.
const ui::Color kGreen = ui::Color::rgb(0x1a, 0xad, 0x19);
const ui::Color kGrey = ui::Color::rgb(0xb2, 0xb2, 0xb2);
}  // namespace

ZVPublicServiceAuthorizationViewController::ZVPublicServiceAuthorizationViewController(
    QString serviceName, QString serviceProtialUrl, std::function<void(bool)> completion)
    : serviceName_(std::move(serviceName)),
      serviceProtialUrl_(std::move(serviceProtialUrl)),
      completion_(std::move(completion))
{ }

void ZVPublicServiceAuthorizationViewController::viewDidLoad()
{
    ui::View* root = view();
    const double w = root->frame().width;
    root->setBackgroundColor(ui::Color::whiteColor());

    // The 50×50 portrait is centred horizontally at y 82. For example, width 375 puts it at x
    // 162.5.
    protialView_ = new ui::ImageView(ui::Rect{(w - 50) / 2, 82, 50, 50});
    // The platform's loader: http and https only, with its time-out; a failure leaves it empty.
    const QUrl portrait(serviceProtialUrl_);
    // Other schemes are never loaded, so the image view stays empty.
    if (portrait.scheme() == QLatin1String("http") || portrait.scheme() == QLatin1String("https"))
        protialView_->setImageWithURL(portrait);

    const QString tip = QStringLiteral("该网页由%1开发，向其提供以下权限即可继续操作").arg(serviceName_);
    const ui::Font font = ui::Font::systemFont(16);
    // Measured text is limited to the width less 60 points. For example, width 375 allows lines up
    // to 315 points, and the height is effectively unbounded.
    const QSizeF size = ZVUtilities::getTextDrawingSize(tip, font.toQFont(), QSizeF(w - 60, 8000));
    tipLabel_ = new ui::Label();
    tipLabel_->setFont(font);
    tipLabel_->setTextColor(ui::Color::whiteColor());
    tipLabel_->setNumberOfLines(0);
    tipLabel_->setTextAlignment(ui::TextAlignment::Center);
    tipLabel_->setText(tip);
    tipLabel_->setFrame(ui::Rect{(w - size.width()) / 2, 152, size.width(), size.height()});

    auto* header = new ui::View();
    // The header covers the portrait and the text plus a 20-point margin. For example, a
    // 40-point-high text gives a 212-point header.
    header->setFrame(ui::Rect{0, 0, w, size.height() + 152 + 20});
    header->setBackgroundColor(kGreen);
    header->addSubview(protialView_);
    header->addSubview(tipLabel_);
    root->addSubview(header);

    auto* permission = new ui::Label();
    permission->setFrame(ui::Rect{20, header->frame().maxY() + 20, w - 40, 30});
    permission->setFont(font);
    permission->setText(QStringLiteral("获取你的公开信息（昵称，头像等)"));
    root->addSubview(permission);

    // spare is the width left after two 120-point buttons. A quarter of it goes between them and
    // the rest is split equally at the sides. For example, width 375 gives spare 135 and gap
    // 33.75, with buttons at x 50.625 and 204.375, leaving 50.625 points on each side.
    const double spare = w - 240;
    const double gap = spare / 4;
    const double y = permission->frame().maxY() + 40;
    auto button = [&](double x, const ui::Color& color, const QString& title) {
        auto* b = new ui::Button(ui::Rect{x, y, 120, 36});
        b->setBackgroundColor(color);
        b->setCornerRadius(5);
        b->setClipsToBounds(true);
        b->setTitle(title);
        b->setTitleColor(ui::Color::whiteColor());
        root->addSubview(b);
        return b;
    };
    confirm_ = button((spare - gap) / 2, kGreen, QStringLiteral("确认登陆"));
    cancel_ = button((spare - gap) / 2 + 120 + gap, kGrey, QStringLiteral("取消登陆"));
    confirm_->addTarget(ui::guard(this, &ZVPublicServiceAuthorizationViewController::onConfirmed));
    cancel_->addTarget(ui::guard(this, &ZVPublicServiceAuthorizationViewController::onCanceled));
}

void ZVPublicServiceAuthorizationViewController::onConfirmed() { answer(true); }

void ZVPublicServiceAuthorizationViewController::onCanceled() { answer(false); }

void ZVPublicServiceAuthorizationViewController::answer(bool confirmed)
{
    // The completion is copied, so the closure does not reach back into this controller after
    // dismissal.
    auto completion = completion_;
    dismissViewControllerAnimated(true, [completion, confirmed] {
        if (completion)
            completion(confirmed);
    });
}
