/*
 * Verifies the phone number of a sign-up in progress and finishes the registration, using
 * phoneString_, pwdString_, nameString_ and rolString_. Each step runs only after the previous
 * request's reply is OK: send an SMS code (sendSMSjk), check the typed code (isValidVerifyjk),
 * save the account (savejk), then log in (dologinjk). Replies are judged by the string from
 * accountform::replyMessage. Every callback holds only a weak reference, so a closed screen
 * ignores late replies. The resend countdown is kept by the shared SMSCountdown, which calls
 * timerFireMethod and countdownEnded.
 */
#include "app/YanZhengViewController.h"

#include "app/AccountFormViews.h"
#include "app/AccountModel.h"
#include "app/SMSCountdown.h"
#include "app/VLNavigationController.h"
#include "app/VLPublishViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QJsonObject>
#include <QLineEdit>

namespace {
// The path segment passed to mainApiURL for every request on this screen.
const QString kPublic = QStringLiteral("Public");
}

YanZhengViewController::~YanZhengViewController()
{
    // Cancels requests still running on the shared manager. The login request uses a manager of
    // its own and is not cancelled here.
    if (manager_)
        manager_->cancelAllOperations();
}

std::shared_ptr<pf::HTTPSessionManager> YanZhengViewController::manager()
{
    // The manager is created on the first request, so a screen that never sends anything makes no
    // manager.
    if (!manager_)
        manager_ = pf::HTTPSessionManager::manager();
    return manager_;
}

void YanZhengViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Must come first: the setup below uses the field and view pointers that buildViews fills in.
    buildViews();
    accountform::setLeftIcon(phoneField_, QStringLiteral("phone"));
    phoneField_->setText(phoneString_);
    phoneField_->setUserInteractionEnabled(false);
    // Not editable: keyboard focus passes it by too.
    phoneField_->editor()->setFocusPolicy(Qt::NoFocus);
    accountform::setLeftIcon(verifyField_, QStringLiteral("yaoshi"));
    verifyBtn_->setCornerRadius(6);
    verifyBtn_->setClipsToBounds(true);
    // The countdown overlay stays hidden until the first countdown tick.
    bgView_->setHidden(true);
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    verifyField_->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->verifyFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
    // The phone is fixed, so the code field takes focus right away.
    verifyField_->becomeFirstResponder();
}

void YanZhengViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    accountform::addHeader(root, QStringLiteral("验证手机"), [weak] {
        if (auto self = weak.lock())
            self->back();
    });

    // A white box 100 points tall starting at y 84. It holds two 44-point rows: the phone field at
    // y 3 and the code row at y 53.
    auto* box = new ui::View(ui::Rect(0, 84, root->width(), 100));
    box->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(box);
    phoneField_ = accountform::addField(box, ui::Rect(20, 3, root->width() - 40, 44), QString(), {});
    // Width minus 155 leaves room for the 105-wide button placed at width minus 125. For example,
    // at width 375 the field spans x 20 to 240 and the button spans x 250 to 355.
    verifyField_ = accountform::addField(box, ui::Rect(20, 53, root->width() - 155, 44),
                                         QStringLiteral("请输入验证码"), {});
    verifyField_->setKeyboardType(ui::KeyboardType::NumberPad);

    // The button and the overlay share this frame, so the overlay exactly covers the hidden
    // button.
    const ui::Rect codeFrame(root->width() - 125, 58, 105, 34);
    verifyBtn_ = new ui::Button(codeFrame, ui::ButtonType::Custom);
    verifyBtn_->setTitle(QStringLiteral("获取验证码"));
    verifyBtn_->setTitleColor(ui::Color::whiteColor());
    verifyBtn_->setTitleColor(ui::Color::white(1, 0.7), ui::ControlStateDisabled);
    verifyBtn_->titleLabel()->setFont(ui::Font::systemFont(14));
    verifyBtn_->setBackgroundColor(ui::Color::orangeColor());
    verifyBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->getVerify();
    });
    box->addSubview(verifyBtn_);

    bgView_ = new ui::View(codeFrame);
    bgView_->setBackgroundColor(ui::Color::rgb(200, 200, 200));
    bgView_->setCornerRadius(6);
    // In the overlay, the seconds sit right-aligned in x 0 to 40 and the "后重发" text sits in x 42
    // to 105.
    timeLabel_ = new ui::Label(ui::Rect(0, 0, 40, 34));
    timeLabel_->setTextAlignment(ui::TextAlignment::Right);
    timeLabel_->setFont(ui::Font::systemFont(14));
    timeLabel_->setTextColor(ui::Color::whiteColor());
    bgView_->addSubview(timeLabel_);
    textLabel_ = new ui::Label(ui::Rect(42, 0, 63, 34));
    textLabel_->setText(QStringLiteral("后重发"));
    textLabel_->setFont(ui::Font::systemFont(14));
    textLabel_->setTextColor(ui::Color::whiteColor());
    bgView_->addSubview(textLabel_);
    box->addSubview(bgView_);

    regisnBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("完成注册"));
    regisnBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->doneVerify();
    });
}

void YanZhengViewController::verifyFieldTextFieldDidChangeValue()
{
    // isPwd_ is true whenever the code field has any text. It switches the finish button's filled
    // look on or off.
    isPwd_ = !verifyField_->text().isEmpty();
    accountform::setFilledLook(regisnBtn_, isPwd_);
}

void YanZhengViewController::getVerify()
{
    // Disabled at once so a second tap cannot send another SMS while this request runs. It is
    // re-enabled on refusal or failure. On OK it stays disabled and the countdown takes over.
    verifyBtn_->setEnabled(false);
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("sendSMSjk")),
        QJsonObject{{"phone", phoneField_->text()}, {"type", "register"}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            const QString message = accountform::replyMessage(reply);
            if (message == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("发送成功!"));
                std::weak_ptr<YanZhengViewController> w = self;
                // The countdown's callbacks hold a weak reference again, so the countdown never
                // keeps the screen alive.
                SMSCountdown::registration().start(
                    [w](int remaining) {
                        if (auto s = w.lock())
                            s->timerFireMethod(remaining);
                    },
                    [w] {
                        if (auto s = w.lock())
                            s->countdownEnded();
                    });
                return;
            }
            // A refused number may be corrected and tried again.
            if (message == QLatin1String("registered"))
                ui::ProgressHUD::showInfo(QStringLiteral("该号码已注册!"));
            else
                ui::ProgressHUD::dismiss();
            self->verifyBtn_->setEnabled(true);
        },
        [weak](const pf::HTTPError&) {
            // The HUD is dismissed even when the screen is gone, since the HUD is shown on its
            // own.
            ui::ProgressHUD::dismiss();
            if (auto self = weak.lock())
                self->verifyBtn_->setEnabled(true);
        });
}

void YanZhengViewController::timerFireMethod(int remaining)
{
    // Each tick swaps the button for the gray overlay. For example, remaining 42 shows "42s".
    bgView_->setHidden(false);
    verifyBtn_->setHidden(true);
    timeLabel_->setText(QStringLiteral("%1s").arg(remaining));
}

// Restores the button as it was before any code was sent, and hides the overlay.
void YanZhengViewController::countdownEnded()
{
    verifyBtn_->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    verifyBtn_->setEnabled(true);
    bgView_->setHidden(true);
    verifyBtn_->setHidden(false);
}

void YanZhengViewController::doneVerify()
{
    // Resets the code button before the check, whatever state the countdown left it in.
    verifyBtn_->setEnabled(true);
    verifyBtn_->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("isValidVerifyjk")),
        QJsonObject{{"phone", phoneField_->text()}, {"verifyCode", verifyField_->text()}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            const QString message = accountform::replyMessage(reply);
            // OK moves on to saving the account. "errorcode" shows an error. Any other message
            // only dismisses the HUD.
            if (message == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("验证成功!"));
                self->save();
            } else if (message == QLatin1String("errorcode")) {
                ui::ProgressHUD::showError(QStringLiteral("验证码错误!"));
            } else {
                ui::ProgressHUD::dismiss();
            }
        },
        [](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

void YanZhengViewController::save()
{
    // Sends the phone with the password, name and role gathered before this screen.
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("savejk")),
        QJsonObject{{"phone", phoneField_->text()},
                    {"password", pwdString_},
                    {"name", nameString_},
                    {"role", rolString_}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (self && accountform::replyMessage(reply) == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("注册成功!"));
                // Login is started only for an OK reply to a screen that still exists.
                self->login();
            }
            ui::ProgressHUD::dismiss();
        },
        [](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

void YanZhengViewController::login()
{
    // A manager of its own, kept by the request until it ends.
    auto loginManager = pf::HTTPSessionManager::manager();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    // Copied into the closure, so the login and the stored account use the password as it was when
    // the request was sent.
    const QString password = pwdString_;
    loginManager->POST(
        pf::mainApiURL(kPublic, QStringLiteral("dologinjk")),
        QJsonObject{{"phone", phoneField_->text()}, {"password", password}},
        [weak, password, loginManager](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            // Checked as the login screen checks it: no account from a refused login.
            const QString message = accountform::replyMessage(reply);
            if (message != QLatin1String("OK")) {
                if (message == QLatin1String("unregistered"))
                    ui::ProgressHUD::showInfo(QStringLiteral("该号码未注册"));
                else
                    ui::ProgressHUD::showError(QStringLiteral("密码错误"));
                return;
            }
            ui::ProgressHUD::showSuccess(QStringLiteral("登入成功"));
            // The account is built from the whole reply object, then stored before the next screen
            // is shown.
            auto account = AccountModel::accountModelDict(reply.toObject());
            // The typed password, so that the password change can compare with it.
            account->setPassword(password);
            account->store();
            auto publish = std::make_shared<VLPublishViewController>();
            // The publish screen is presented in its own navigation stack over this one.
            self->presentViewController(std::make_shared<VLNavigationController>(publish), true);
        },
        [loginManager](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

// Called from the header's back control. Dismisses this screen as a presented one.
void YanZhengViewController::back() { dismissViewControllerAnimated(true); }
