/*
 * The second recovery step's screen. It builds two secure password fields and a confirm button,
 * and the button's filled look follows whether both fields hold text. On confirm it checks the
 * pair locally, then posts phone_ with the new password to the reset endpoint. An "ok" reply
 * message pops back to the navigation root; any other reply shows an error and the screen stays.
 * phone_ comes only from setPhone and is sent as stored.
 */
#include "features/account/GetBackPasswordViewController.h"

#include "features/account/AccountFormViews.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonObject>

void GetBackPasswordViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // buildViews must run first: setTextFieldImage dereferences the fields and the button it
    // creates.
    buildViews();
    setTextFieldImage();
}

void GetBackPasswordViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    // A white box, 100 high, at y 84. Its two 44-high fields sit at y 3 and y 53 inside it.
    auto* box = new ui::View(ui::Rect(0, 84, root->width(), 100));
    box->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(box);
    pwdField_ = accountform::addField(box, ui::Rect(20, 3, root->width() - 40, 44),
                                      QStringLiteral("请输入新密码(6到15位)"), {});
    pwdField_->setSecureTextEntry(true);
    agreePwdField_ =
        accountform::addField(box, ui::Rect(20, 53, root->width() - 40, 44), QStringLiteral("请再次输入新密码"), {});
    agreePwdField_->setSecureTextEntry(true);
    // Room past the 15 a password may have, so that a longer one still hears why it fails.
    pwdField_->setMaximumLength(32);
    agreePwdField_->setMaximumLength(32);
    queRenBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("确认"));
    queRenBtn_->addTarget(ui::guard(this, &GetBackPasswordViewController::queRenButton));
}

void GetBackPasswordViewController::setTextFieldImage()
{
    setTitle(QStringLiteral("重置密码"));
    // Focus goes to the first password field so the keyboard opens with the screen.
    pwdField_->becomeFirstResponder();
    accountform::setLeftIcon(pwdField_, QStringLiteral("suo"));
    accountform::setLeftIcon(agreePwdField_, QStringLiteral("suo"));
    queRenBtn_->setCornerRadius(6);
    queRenBtn_->setClipsToBounds(true);
    // Every keystroke in either field reruns updateConfirmLook through these EditingChanged
    // targets.
    pwdField_->addTarget(ui::guard(this, &GetBackPasswordViewController::pwdFieldTextFieldDidChangeValue),
                         ui::ControlEvent::EditingChanged);
    agreePwdField_->addTarget(ui::guard(this, &GetBackPasswordViewController::agreePwdFieldTextFieldDidChangeValue),
                              ui::ControlEvent::EditingChanged);
}

// isPhone reads the new-password field and isPwd the repetition. A null QPointer counts as empty.
bool GetBackPasswordViewController::isPhone() const { return pwdField_ && !pwdField_->text().isEmpty(); }

bool GetBackPasswordViewController::isPwd() const { return agreePwdField_ && !agreePwdField_->text().isEmpty(); }

// The button's look follows both fields, whichever changed.
void GetBackPasswordViewController::updateConfirmLook()
{
    // queRenButton runs its own checks on each tap, whatever look the button has.
    accountform::setFilledLook(queRenBtn_, isPhone() && isPwd());
}

void GetBackPasswordViewController::pwdFieldTextFieldDidChangeValue() { updateConfirmLook(); }

void GetBackPasswordViewController::agreePwdFieldTextFieldDidChangeValue() { updateConfirmLook(); }

void GetBackPasswordViewController::queRenButton()
{
    const QString pwd = pwdField_->text();
    const QString again = agreePwdField_->text();
    // Equality is tested first. A pair such as "abcdef" and "abcdefg" gets this notice rather than
    // the length notice.
    if (pwd != again) {
        ui::ProgressHUD::showInfo(QStringLiteral("密码不一致！"));
        return;
    }
    // Lengths 6 through 15 pass. A 16-character pair, which the 32-character fields still accept,
    // stops here.
    if (pwd.length() < 6 || pwd.length() > 15 || again.length() < 6 || again.length() > 15) {
        ui::ProgressHUD::showInfo(QStringLiteral("密码长度应在6到15位之间!"));
        return;
    }
    // Only the repeated password is sent, which equals the first one at this point. A failed
    // request shows the network error and leaves the fields as typed.
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("resetPasswordjk")),
                    QJsonObject{{"phone", phone_}, {"pwd", again}},
                    ui::guard(this,
                              [](GetBackPasswordViewController* self, const QJsonValue& reply) {
                                  // Success is only the exact reply message "ok". Any other
                                  // message shows the failure notice.
                                  if (accountform::replyMessage(reply) == QLatin1String("ok")) {
                                      ui::ProgressHUD::showSuccess(QStringLiteral("修改成功！"));
                                      // backButton pops to the stack's root rather than one screen
                                      // back, so both recovery screens go at once.
                                      self->backButton();
                                  } else {
                                      ui::ProgressHUD::showError(QStringLiteral("修改失败！"));
                                  }
                              }),
                    &accountform::showRequestFailed);
}

void GetBackPasswordViewController::backButton()
{
    // Without a navigation controller nothing happens and the screen stays.
    if (ui::NavigationController* nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}
