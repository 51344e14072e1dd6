/*
 * The login screen builds phone and password fields, a login button and a forgot-password link,
 * and keeps the button's look in step with both fields. login posts the credentials. A reply is
 * acted on only while the account::Step taken before the request is still the latest. An accepted
 * login passes that step to accountform::enterApp. If isChangePassword_ is set before the view
 * loads, setupTextField fills in the given phone and password and logs in at once. It marks
 * autoSignIn_, so a bad number, a refusal or no reply runs changePasswordFailed_ at most once.
 */
#include "features/account/LoginViewController.h"

#include "common/AccountSteps.h"
#include "common/ShellScreens.h"
#include "features/account/AccountFormViews.h"
#include "features/account/ForgetViewController.h"
#include "platform/net/APIURL.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QJsonObject>

void LoginViewController::loadView() { setView(new accountform::EndEditingView(ui::Window::mainScreenBounds())); }

void LoginViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    buildViews();
    setupTextField();
}

void LoginViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The screen draws its own header, so the stack's bar is hidden again each time it appears.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
}

// The screen also comes back (after a password reset): the phone field takes the keys
// again unless a field is already editing.
void LoginViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    ui::View* editing = ui::View::currentFirstResponder();
    // The descendant check keeps focus where the user already put it, for example on the password
    // field.
    if (phoneField_ && !(editing && editing->isDescendantOf(view())))
        phoneField_->becomeFirstResponder();
}

void LoginViewController::buildViews()
{
    ui::View* root = view();
    // The header's back action runs backButton, which dismisses this screen.
    accountform::addHeader(root, QStringLiteral("登录"), ui::guard(this, &LoginViewController::backButton));
    phoneField_ =
        accountform::addField(root, ui::Rect(20, 100, root->width() - 40, 44), QStringLiteral("请输入手机号码"), {});
    pwdField_ =
        accountform::addField(root, ui::Rect(20, 154, root->width() - 40, 44), QStringLiteral("请输入密码"), {});
    pwdField_->setSecureTextEntry(true);
    // Room past the 15 a password may have, so that a longer one still hears why it fails.
    pwdField_->setMaximumLength(32);
    loginBtn_ = accountform::addWideButton(root, ui::Rect(20, 228, root->width() - 40, 44), QStringLiteral("登录"));
    loginBtn_->addTarget(ui::guard(this, &LoginViewController::login));
    // The link sits 110 points from the right edge and is 90 wide, keeping the same 20-point
    // margin as the fields.
    forgetBtn_ = accountform::addLink(root, ui::Rect(root->width() - 110, 284, 90, 30), QStringLiteral("忘记密码？"));
    forgetBtn_->addTarget(ui::guard(this, &LoginViewController::forget));
}

void LoginViewController::setupTextField()
{
    // buildViews must have run: every field and button used here is created there.
    phoneField_->becomeFirstResponder();
    accountform::setPhoneInput(phoneField_);
    accountform::setLeftIcon(phoneField_, QStringLiteral("phone"));
    accountform::setLeftIcon(pwdField_, QStringLiteral("suo"));
    loginBtn_->setCornerRadius(6);
    loginBtn_->setClipsToBounds(true);
    phoneField_->addTarget(ui::guard(this, &LoginViewController::phoneFieldTextFieldDidChangeValue),
                           ui::ControlEvent::EditingChanged);
    pwdField_->addTarget(ui::guard(this, &LoginViewController::pwdFieldTextFieldDidChangeValue),
                         ui::ControlEvent::EditingChanged);
    // The flag is cleared at once so a later call of setupTextField does not log in again.
    // autoSignIn_ tells autoSignInFailed that this sign-in came from the flag.
    if (isChangePassword_) {
        isChangePassword_ = false;
        autoSignIn_ = true;
        phoneField_->setText(phone_);
        pwdField_->setText(password_);
        // The change handlers are called directly so the button shows its filled look before login
        // runs.
        phoneFieldTextFieldDidChangeValue();
        pwdFieldTextFieldDidChangeValue();
        login();
    }
}

bool LoginViewController::isPhone() const { return phoneField_ && !phoneField_->text().isEmpty(); }

bool LoginViewController::isPwd() const { return pwdField_ && !pwdField_->text().isEmpty(); }

// The button's look follows both fields, whichever changed.
void LoginViewController::updateLoginLook() { accountform::setFilledLook(loginBtn_, isPhone() && isPwd()); }

void LoginViewController::phoneFieldTextFieldDidChangeValue() { updateLoginLook(); }

void LoginViewController::pwdFieldTextFieldDidChangeValue() { updateLoginLook(); }

void LoginViewController::login()
{
    // The masked HUD comes first. Each check below answers through the HUD instead of sending a
    // request.
    ui::ProgressHUD::showWithMask();
    const QString phone = phoneField_->text();
    const QString password = pwdField_->text();
    if (phone.isEmpty() || password.isEmpty()) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入电话或密码"));
        return;
    }
    // Every account was signed up with an 11-character number: anything else is a slip.
    if (phone.length() != 11) {
        ui::ProgressHUD::showInfo(QStringLiteral("请输入有效的电话号码!"));
        // A 10-digit entry, for example, stops here. If this was the automatic sign-in, it counts
        // as failed.
        autoSignInFailed();
        return;
    }
    // The step is taken before sending. Both callbacks compare it with the latest, so an answer
    // that arrives after another step is dropped.
    const account::Step step = account::Step::begin();
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("dologinjk")),
                    QJsonObject{{"phone", phone}, {"password", password}},
                    ui::guard(this,
                              [password, step](LoginViewController* self, const QJsonValue& reply) {
                                  // The person took another step since: this answer is over.
                                  if (!step.isLatest())
                                      return;
                                  // acceptLogin decides from the reply, given the typed password,
                                  // whether the login holds.
                                  const bool accepted = accountform::acceptLogin(reply, password);
                                  // Both fields lose focus whatever the outcome, so the keyboard
                                  // closes before a notice or the app shell.
                                  self->phoneField_->resignFirstResponder();
                                  self->pwdField_->resignFirstResponder();
                                  if (!accepted) {
                                      self->autoSignInFailed();
                                      return;
                                  }
                                  // The flag is cleared before entering the app, so no later path
                                  // can still call the change-password callback.
                                  self->autoSignIn_ = false;
                                  accountform::enterApp(step);
                              }),
                    // No reply: the screen stays usable with what was typed.
                    ui::guard(this, [step](LoginViewController* self, const pf::HTTPError& e) {
                        if (!step.isLatest())
                            return;
                        accountform::showRequestFailed(e);
                        self->autoSignInFailed();
                    }));
}

void LoginViewController::autoSignInFailed()
{
    // Only a sign-in started by the change-password flag reaches the callback. A typed login that
    // fails ends here.
    if (!autoSignIn_)
        return;
    autoSignIn_ = false;
    // Moving the function out empties changePasswordFailed_, so it runs at most once even if this
    // is called again. An unset function is skipped.
    if (auto failed = std::move(changePasswordFailed_))
        failed();
}

void LoginViewController::forget()
{
    ui::NavigationController* nav = navigationController();
    if (!nav)
        return;
    // The typed phone, possibly empty or partial, is carried to the recovery screen.
    auto next = std::make_shared<ForgetViewController>();
    next->setPhoneString(phoneField_->text());
    nav->pushViewController(next, true);
}

void LoginViewController::backButton() { dismissViewControllerAnimated(true); }
