/*
 * Runs the forgotten-password screen: the phone and code fields, the next button, an SMS request
 * that starts the recovery countdown, and a code check. When the code check succeeds, the password
 * reset screen is pushed with the checked number. viewDidLoad must build the code box before
 * setTextFieldImage touches its fields. Both field handlers only refresh the next button's look;
 * nothing here disables the button.
 */
#include "features/account/ForgetViewController.h"

#include "features/account/AccountFormViews.h"
#include "features/account/GetBackPasswordViewController.h"
#include "features/account/SMSCountdown.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonObject>

void ForgetViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    buildViews();
    setupNav();
    setTextFieldImage();
}

void ForgetViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The bar is shown on every appearance, whatever state the previous screen left it in.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void ForgetViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));

    code_ = accountform::addCodeBox(root, QStringLiteral("请输入手机号码"),
                                    ui::guard(this, &ForgetViewController::getVerify));

    nextBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("下一步"));
    nextBtn_->addTarget(ui::guard(this, &ForgetViewController::next));
}

void ForgetViewController::setupNav()
{
    setTitle(QStringLiteral("忘记密码"));
    auto* back = new ui::Button(ui::Rect(0, 0, 44, 44), ui::ButtonType::Custom);
    back->setImage(ui::Image::named(QStringLiteral("nav_back")));
    back->addTarget(ui::guard(this, &ForgetViewController::backClick));
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
}

void ForgetViewController::setTextFieldImage()
{
    code_.phoneField->becomeFirstResponder();
    accountform::setLeftIcon(code_.phoneField, QStringLiteral("phone"));
    accountform::setLeftIcon(code_.verifyField, QStringLiteral("yaoshi"));
    // Whatever phoneString_ holds goes in first; an empty value leaves the field blank.
    code_.phoneField->setText(phoneString_);
    // Called by hand so the button's look already matches a prefilled number before any typing.
    phoneFieldTextFieldDidChangeValue();
    code_.phoneField->addTarget(ui::guard(this, &ForgetViewController::phoneFieldTextFieldDidChangeValue),
                                ui::ControlEvent::EditingChanged);
    code_.verifyField->addTarget(ui::guard(this, &ForgetViewController::verifyFieldTextFieldDidChangeValue),
                                 ui::ControlEvent::EditingChanged);
}

// A deleted field counts as empty, since its QPointer is then null.
bool ForgetViewController::isPhone() const { return code_.phoneField && !code_.phoneField->text().isEmpty(); }

// Follows the code field (the flag's name is kept from the password step).
bool ForgetViewController::isPwd() const { return code_.verifyField && !code_.verifyField->text().isEmpty(); }

// The button's look follows both fields, whichever changed.
void ForgetViewController::refreshNextLook() { accountform::setFilledLook(nextBtn_, isPhone() && isPwd()); }

void ForgetViewController::phoneFieldTextFieldDidChangeValue() { refreshNextLook(); }

void ForgetViewController::verifyFieldTextFieldDidChangeValue() { refreshNextLook(); }

void ForgetViewController::getVerify()
{
    const QString phone = code_.phoneField->text();
    // Only exactly 11 characters pass. A number pasted with a country prefix, say 14 characters
    // long, is refused here before any request.
    if (phone.isEmpty() || phone.length() != 11) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入有效的电话号码！"));
        return;
    }
    // The mask stays until the reply replaces it with a notice or dismisses it, or until a failure
    // shows the error.
    ui::ProgressHUD::showWithMask();
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("sendSMSjk")),
                    QJsonObject{{"phone", phone}, {"type", "find"}},
                    ui::guard(this,
                              [](ForgetViewController* self, const QJsonValue& reply) {
                                  const QString message = accountform::replyMessage(reply);
                                  if (message == QLatin1String("OK")) {
                                      ui::ProgressHUD::showSuccess(QStringLiteral("发送成功!"));
                                      // Each tick shows the seconds left in the code box, and the
                                      // end brings the code button back.
                                      SMSCountdown::recovery().start(
                                          ui::guard(self, &ForgetViewController::timerFireMethod),
                                          ui::guard(self, &ForgetViewController::countdownEnded));
                                  } else if (message == QLatin1String("noregister")) {
                                      ui::ProgressHUD::showInfo(QStringLiteral("该号码未注册!"));
                                  } else {
                                      // Any other message only removes the mask, with no notice.
                                      ui::ProgressHUD::dismiss();
                                  }
                              }),
                    &accountform::showRequestFailed);
}

// With 59 seconds left, the label reads "59s" beside the "后重发" text.
void ForgetViewController::timerFireMethod(int remaining) { accountform::showCountdownStep(code_, remaining); }

void ForgetViewController::countdownEnded() { accountform::showCodeButton(code_); }

void ForgetViewController::next()
{
    // The number that was checked goes on, also if the field changes meanwhile.
    const QString phone = code_.phoneField->text();
    // No mask is shown and the fields are not checked here; the service judges the code, even an
    // empty one.
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("isValidVerifyjk")),
                    QJsonObject{{"phone", phone}, {"verifyCode", code_.verifyField->text()}},
                    ui::guard(this,
                              [phone](ForgetViewController* self, const QJsonValue& reply) {
                                  const QString message = accountform::replyMessage(reply);
                                  if (message == QLatin1String("OK")) {
                                      auto reset = std::make_shared<GetBackPasswordViewController>();
                                      reset->setPhone(phone);
                                      // Without a navigation controller, an accepted code leads
                                      // nowhere.
                                      if (ui::NavigationController* nav = self->navigationController())
                                          nav->pushViewController(reset, true);
                                  } else if (message == QLatin1String("errorcode")) {
                                      ui::ProgressHUD::showInfo(QStringLiteral("验证码错误!"));
                                  }
                              }),
                    &accountform::showRequestFailed);
}

void ForgetViewController::backClick()
{
    // With no navigation controller, the back button does nothing.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewControllerAnimated(true);
}
