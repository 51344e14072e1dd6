#include "features/account/GetBackPasswordViewController.h"

#include "features/account/AccountFormViews.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonObject>

GetBackPasswordViewController::~GetBackPasswordViewController()
{
    if (manager_)
        manager_->cancelAllOperations();
}

std::shared_ptr<pf::HTTPSessionManager> GetBackPasswordViewController::manager()
{
    if (!manager_)
        manager_ = pf::HTTPSessionManager::manager();
    return manager_;
}

void GetBackPasswordViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    buildViews();
    setTextFieldImage();
}

void GetBackPasswordViewController::buildViews()
{
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    auto* box = new ui::View(ui::Rect(0, 84, root->width(), 100));
    box->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(box);
    pwdField_ = accountform::addField(box, ui::Rect(20, 3, root->width() - 40, 44),
                                      QStringLiteral("请输入新密码(6到15位)"), {});
    pwdField_->setSecureTextEntry(true);
    agreePwdField_ = accountform::addField(box, ui::Rect(20, 53, root->width() - 40, 44),
                                           QStringLiteral("请再次输入新密码"), {});
    agreePwdField_->setSecureTextEntry(true);
    queRenBtn_ = accountform::addWideButton(root, ui::Rect(20, 214, root->width() - 40, 44), QStringLiteral("确认"));
    std::weak_ptr<GetBackPasswordViewController> weak = weakSelf(this);
    queRenBtn_->addTarget([weak] {
        if (auto self = weak.lock())
            self->queRenButton();
    });
}

void GetBackPasswordViewController::setTextFieldImage()
{
    setTitle(QStringLiteral("重置密码"));
    pwdField_->becomeFirstResponder();
    accountform::setLeftIcon(pwdField_, QStringLiteral("suo"));
    accountform::setLeftIcon(agreePwdField_, QStringLiteral("suo"));
    queRenBtn_->setCornerRadius(6);
    queRenBtn_->setClipsToBounds(true);
    std::weak_ptr<GetBackPasswordViewController> weak = weakSelf(this);
    pwdField_->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->pwdFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
    agreePwdField_->addTarget(
        [weak] {
            if (auto self = weak.lock())
                self->agreePwdFieldTextFieldDidChangeValue();
        },
        ui::ControlEvent::EditingChanged);
}

void GetBackPasswordViewController::pwdFieldTextFieldDidChangeValue()
{
    isPhone_ = !pwdField_->text().isEmpty();
    accountform::setFilledLook(queRenBtn_, isPhone_ && isPwd_);
}

void GetBackPasswordViewController::agreePwdFieldTextFieldDidChangeValue()
{
    isPwd_ = !agreePwdField_->text().isEmpty();
    accountform::setFilledLook(queRenBtn_, isPhone_ && isPwd_);
}

void GetBackPasswordViewController::queRenButton()
{
    const QString pwd = pwdField_->text();
    const QString again = agreePwdField_->text();
    if (pwd != again) {
        ui::ProgressHUD::showInfo(QStringLiteral("密码不一致！"));
        return;
    }
    if (pwd.length() < 6 || pwd.length() > 15 || again.length() < 6 || again.length() > 15) {
        ui::ProgressHUD::showInfo(QStringLiteral("密码长度应在6到15位之间!"));
        return;
    }
    std::weak_ptr<GetBackPasswordViewController> weak = weakSelf(this);
    manager()->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("resetPasswordjk")),
        QJsonObject{{"phone", phone_}, {"pwd", again}},
        [weak](const QJsonValue& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            if (accountform::replyMessage(reply) == QLatin1String("ok")) {
                ui::ProgressHUD::showSuccess(QStringLiteral("修改成功！"));
                self->backButton();
            } else {
                ui::ProgressHUD::showError(QStringLiteral("修改失败！"));
            }
        },
        [](const pf::HTTPError&) {});
}

void GetBackPasswordViewController::backButton()
{
    if (ui::NavigationController* nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}
