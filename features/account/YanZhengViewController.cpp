#include "features/account/YanZhengViewController.h"

#include "features/account/AccountFormViews.h"
#include "features/account/SMSCountdown.h"
#include "common/ShellScreens.h"
#include "features/account/VLPublishViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QJsonObject>
#include <QLineEdit>

namespace {
const QString kPublic = QStringLiteral("Public");
}

YanZhengViewController::~YanZhengViewController()
{
    if (manager_)
        manager_->cancelAllOperations();
}

std::shared_ptr<pf::HTTPSessionManager> YanZhengViewController::manager()
{
    if (!manager_)
        manager_ = pf::HTTPSessionManager::manager();
    return manager_;
}

void YanZhengViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    buildViews();
    accountform::setLeftIcon(code_.phoneField, QStringLiteral("phone"));
    code_.phoneField->setText(phoneString_);
    code_.phoneField->setUserInteractionEnabled(false);
    // Not editable: keyboard focus passes it by too.
    code_.phoneField->editor()->setFocusPolicy(Qt::NoFocus);
    accountform::setLeftIcon(code_.verifyField, QStringLiteral("yaoshi"));
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    code_.verifyField->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->verifyFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
    code_.verifyField->becomeFirstResponder();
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

    code_ = accountform::addCodeBox(root, QString(), [weak] {
        if (auto self = weak.lock())
            self->getVerify();
    });
    code_.verifyBtn->setTitleColor(ui::Color::white(1, 0.7), ui::ControlStateDisabled);

    regisnBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("完成注册"));
    regisnBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->doneVerify();
    });
}

void YanZhengViewController::verifyFieldTextFieldDidChangeValue()
{
    isPwd_ = !code_.verifyField->text().isEmpty();
    accountform::setFilledLook(regisnBtn_, isPwd_);
}

void YanZhengViewController::getVerify()
{
    code_.verifyBtn->setEnabled(false);
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("sendSMSjk")),
        QJsonObject{{"phone", code_.phoneField->text()}, {"type", "register"}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            const QString message = accountform::replyMessage(reply);
            if (message == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("发送成功!"));
                std::weak_ptr<YanZhengViewController> w = self;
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
            self->code_.verifyBtn->setEnabled(true);
        },
        [weak](const pf::HTTPError&) {
            ui::ProgressHUD::dismiss();
            if (auto self = weak.lock())
                self->code_.verifyBtn->setEnabled(true);
        });
}

void YanZhengViewController::timerFireMethod(int remaining) { accountform::showCountdownStep(code_, remaining); }

void YanZhengViewController::countdownEnded() { accountform::showCodeButton(code_); }

void YanZhengViewController::doneVerify()
{
    code_.verifyBtn->setEnabled(true);
    code_.verifyBtn->setTitle(QStringLiteral("获取验证码"), ui::ControlStateNormal);
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("isValidVerifyjk")),
        QJsonObject{{"phone", code_.phoneField->text()}, {"verifyCode", code_.verifyField->text()}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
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
        },
        [](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

void YanZhengViewController::save()
{
    ui::ProgressHUD::showWithMask();
    std::weak_ptr<YanZhengViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(kPublic, QStringLiteral("savejk")),
        QJsonObject{{"phone", code_.phoneField->text()},
                    {"password", pwdString_},
                    {"name", nameString_},
                    {"role", rolString_}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (self && accountform::replyMessage(reply) == QLatin1String("OK")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("注册成功!"));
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
    const QString password = pwdString_;
    loginManager->POST(
        pf::mainApiURL(kPublic, QStringLiteral("dologinjk")),
        QJsonObject{{"phone", code_.phoneField->text()}, {"password", password}},
        [weak, password, loginManager](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            // Checked as the login screen checks it: no account from a refused login.
            if (!accountform::acceptLogin(reply, password))
                return;
            auto publish = std::make_shared<VLPublishViewController>();
            self->presentViewController(shell::makeStack(publish), true);
        },
        [loginManager](const pf::HTTPError&) { ui::ProgressHUD::dismiss(); });
}

void YanZhengViewController::back() { dismissViewControllerAnimated(true); }
