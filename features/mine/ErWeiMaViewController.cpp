/*
 * Shows a QR code of the stored account's profile address, centred in the view, with the
 * "QRCodeImage" mark drawn over it. viewDidLoad builds both image views, reads the account once
 * and draws the code. The account is not read again, so the code reflects the account as it was at
 * load time.
 */
#include "features/mine/ErWeiMaViewController.h"

#include "platform/foundation/Config.h"
#include "platform/media/QRCode.h"
#include "platform/ui/NavigationController.h"

QString ErWeiMaViewController::profileAddress(const QString& uid)
{
    return pf::Config::shared().host(QLatin1String(pf::Config::kCompanyPage)) +
           QStringLiteral("index.php?app=wap&mod=Profile&act=index&uid=") + uid;
}

void ErWeiMaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(QStringLiteral("二维码"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupImageView();
    account_ = AccountModel::storedAccount();
    generateQRCode();
}

void ErWeiMaViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void ErWeiMaViewController::setupImageView()
{
    code_ = new ui::ImageView();
    mark_ = new ui::ImageView();
    mark_->setImage(ui::Image::named(QStringLiteral("QRCodeImage")));
    view()->addSubview(code_);
    // Added after the code so the mark sits over the code's middle.
    view()->addSubview(mark_);
    // Called directly so the views have frames before the first layout pass; later passes centre
    // them again. In bounds 375 wide, the code's x is (375 - 200) / 2 = 87.5.
    viewDidLayoutSubviews();
}

void ErWeiMaViewController::viewDidLayoutSubviews()
{
    const ui::Rect b = view()->bounds();
    if (code_)
        code_->setFrame(ui::Rect((b.width - kSide) / 2, (b.height - kSide) / 2, kSide, kSide));
    if (mark_)
        mark_->setFrame(ui::Rect((b.width - kMarkSide) / 2, (b.height - kMarkSide) / 2, kMarkSide, kMarkSide));
}

void ErWeiMaViewController::generateQRCode()
{
    // With no signed-in account, no code is drawn and the view stays blank.
    if (!account_ || !code_)
        return;
    // Whole pixels per point are not guaranteed: the picture is drawn at the view's
    // pixel size so no scaling blurs the modules.
    const QImage code = pf::qr::make(profileAddress(account_->uid()).toUtf8(), int(kSide));
    code_->setImage(ui::Image(code));
}
