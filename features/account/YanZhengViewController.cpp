/*
 * Runs the SMS step of a sign-up: it sends a code to the phone passed in, checks the typed code,
 * and saves the new user. The save uses the password, name and role set before the view loads; it
 * then logs in and presents the tag subscription screen. doneVerify begins an account::Step, its
 * reply calls save, and save's reply calls login. Each of these answers is acted on only while
 * that step is still the latest. The code button is disabled while a send is pending, and
 * SMSCountdown drives timerFireMethod and countdownEnded after a successful send.
 */
#include "features/account/YanZhengViewController.h"

#include "common/ShellScreens.h"
#include "features/account/AccountFormViews.h"
#include "features/account/SMSCountdown.h"
#include "features/account/VLPublishViewController.h"
#include "platform/net/APIURL.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QJsonObject>
#include <QLineEdit>

namespace {
const QString kPublic = QStringLiteral("Public");
}

void YanZhengViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    buildViews();
    accountform::setLeftIcon(code_.phoneField, QStringLiteral("phone"));
    // phoneString_ must be set before the view loads. The field only shows the number, but every
    // request reads the phone back from this field.
    code_.phoneField->setText(phoneString_);
    code_.phoneField->setUserInteractionEnabled(false);
    // Not editable: keyboard focus passes it by too.
    code_.phoneField->editor()->setFocusPolicy(Qt::NoFocus);
    accountform::setLeftIcon(code_.verifyField, QStringLiteral("yaoshi"));
    code_.verifyField->addTarget(ui::guard(this, &YanZhengViewController::verifyFieldTextFieldDidChangeValue),
                                 ui::ControlEvent::EditingChanged);
    // Focus starts in the code field, the only field typed into on this screen.
    code_.verifyField->becomeFirstResponder();
}

void YanZhengViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    accountform::addHeader(root, QStringLiteral("验证手机"), ui::guard(this, &YanZhengViewController::back));

    // The code box is built with empty text; viewDidLoad fills in the phone after buildViews
    // returns.
    code_ = accountform::addCodeBox(root, QString(), ui::guard(this, &YanZhengViewController::getVerify));
    code_.verifyBtn->setTitleColor(ui::Color::white(1, 0.7), ui::ControlStateDisabled);

    regisnBtn_ =
        accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("完成注册"));
    regisnBtn_->addTarget(ui::guard(this, &YanZhengViewController::doneVerify));
}

void YanZhengViewController::verifyFieldTextFieldDidChangeValue()
{
    // isPwd_ follows whether any code has been typed, and it sets only the button's filled look.
    isPwd_ = !code_.verifyField->text().isEmpty();
    accountform::setFilledLook(regisnBtn_, isPwd_);
}

void YanZhengViewController::getVerify()
{
    // Disabled before the request, so no second SMS can be asked for while one is pending.
    code_.verifyBtn->setEnabled(false);
    ui::ProgressHUD::showWithMask();
    requests_->POST(pf::mainApiURL(kPublic, QStringLiteral("sendSMSjk")),
                    QJsonObject{{"phone", code_.phoneField->text()}, {"type", "register"}},
                    ui::guard(this,
                              [](YanZhengViewController* self, const QJsonValue& reply) {
                                  const QString message = accountform::replyMessage(reply);
                                  if (message == QLatin1String("OK")) {
                                      ui::ProgressHUD::showSuccess(QStringLiteral("发送成功!"));
                                      // On OK the button stays disabled. The countdown updates the
                                      // code box each second, and countdownEnded brings the button
                                      // back.
                                      SMSCountdown::registration().start(
                                          ui::guard(self, &YanZhengViewController::timerFireMethod),
                                          ui::guard(self, &YanZhengViewController::countdownEnded));
                                      return;
                                  }
                                  // A refused number may be corrected and tried again.
                                  if (message == QLatin1String("registered"))
                                      ui::ProgressHUD::showInfo(QStringLiteral("该号码已注册!"));
                                  else
                                      ui::ProgressHUD::dismiss();
                                  // Every other reply, a registered number or an unknown message,
                                  // hands the button back.
                                  self->code_.verifyBtn->setEnabled(true);
                              }),
                    ui::guard(this, [](YanZhengViewController* self, const pf::HTTPError& error) {
                        accountform::showRequestFailed(error);
                        // A transport failure also hands the button back, so the user can ask
                        // again.
                        self->code_.verifyBtn->setEnabled(true);
                    }));
}

void YanZhengViewController::timerFireMethod(int remaining) { accountform::showCountdownStep(code_, remaining); }

void YanZhengViewController::countdownEnded() { accountform::showCodeButton(code_); }

void YanZhengViewController::doneVerify()
{
    // Resets the code button to its normal title and enables it before the check is sent.
    code_.verifyBtn->setEnabled(true);
    code_.verifyBtn->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    ui::ProgressHUD::showWithMask();
    // The sign-up is the person's step from here to its sign-in's answer.
    step_ = account::Step::begin();
    requests_->POST(pf::mainApiURL(kPublic, QStringLiteral("isValidVerifyjk")),
                    QJsonObject{{"phone", code_.phoneField->text()}, {"verifyCode", code_.verifyField->text()}},
                    ui::guard(this,
                              [](YanZhengViewController* self, const QJsonValue& reply) {
                                  if (!self->step_.isLatest())
                                      return;
                                  const QString message = accountform::replyMessage(reply);
                                  if (message == QLatin1String("OK")) {
                                      ui::ProgressHUD::showSuccess(QStringLiteral("验证成功!"));
                                      self->save();
                                  } else if (message == QLatin1String("errorcode")) {
                                      ui::ProgressHUD::showError(QStringLiteral("验证码错误!"));
                                  } else {
                                      ui::ProgressHUD::dismiss();
                                  }
                              }),
                    ui::guard(this, &YanZhengViewController::requestFailed));
}

void YanZhengViewController::save()
{
    ui::ProgressHUD::showWithMask();
    // Sends the password, name and role handed in by the screen that opened this one; the phone
    // again comes from the field.
    requests_->POST(
        pf::mainApiURL(kPublic, QStringLiteral("savejk")),
        QJsonObject{
            {"phone", code_.phoneField->text()}, {"password", pwdString_}, {"name", nameString_}, {"role", rolString_}},
        ui::guard(this,
                  [](YanZhengViewController* self, const QJsonValue& reply) {
                      // The same step_ that doneVerify began; a step begun since then drops this
                      // answer.
                      if (!self->step_.isLatest())
                          return;
                      // Only OK goes on to login; the HUD is dismissed once the reply is handled,
                      // whichever message came.
                      if (accountform::replyMessage(reply) == QLatin1String("OK")) {
                          ui::ProgressHUD::showSuccess(QStringLiteral("注册成功!"));
                          self->login();
                      }
                      ui::ProgressHUD::dismiss();
                  }),
        ui::guard(this, &YanZhengViewController::requestFailed));
}

void YanZhengViewController::requestFailed(const pf::HTTPError& error)
{
    if (step_.isLatest())
        accountform::showRequestFailed(error);
}

void YanZhengViewController::login()
{
    // The account now exists on the server: its login is kept by the request, not by
    // this screen, so the account is stored even when the user has left the screen, and
    // the tags that lead into the app show from whatever screen is in front then, unless the
    // person has taken another step on the account meanwhile (signed in elsewhere, say).
    auto loginManager = pf::HTTPSessionManager::manager();
    // Uses a manager from HTTPSessionManager::manager() rather than requests_, given the same
    // deadline as the screen's own requests.
    loginManager->setDeadline(accountform::kRequestDeadlineMs);
    // password and step are copied out of the screen. Both callbacks capture them and
    // loginManager, and neither captures this.
    const QString password = pwdString_;
    const account::Step step = step_;
    loginManager->POST(
        pf::mainApiURL(kPublic, QStringLiteral("dologinjk")),
        QJsonObject{{"phone", code_.phoneField->text()}, {"password", password}},
        [password, loginManager, step](const QJsonValue& reply) {
            if (!step.isLatest())
                return;
            // Checked as the login screen checks it: no account from a refused login.
            if (!accountform::acceptLogin(reply, password))
                return;
            // The tag screen is presented inside a stack from the topmost presented controller of
            // the key window. With no key window, or no such controller, nothing is presented.
            ui::Window* window = ui::Window::keyWindow();
            if (ui::ViewController* front = window ? window->topPresentedController() : nullptr)
                front->presentViewController(shell::makeStack(std::make_shared<VLPublishViewController>()), true);
        },
        [loginManager, step](const pf::HTTPError& error) {
            if (step.isLatest())
                accountform::showRequestFailed(error);
        });
}

void YanZhengViewController::back() { dismissViewControllerAnimated(true); }
