#include "features/mine/ChangePasswordViewController.h"

#include "chatkit/ChatViewsKit.h"
#include "features/mine/MineLogout.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

ChangePasswordViewController::ChangePasswordViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

ChangePasswordViewController::~ChangePasswordViewController() = default;

void ChangePasswordViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    const double W = view()->width();
    auto field = [&](double y, const QString& placeholder) {
        auto* f = new ui::TextField(ui::Rect(15, y, W - 30, 44), view());
        f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        f->setBackgroundColor(ui::Color::whiteColor());
        f->setPlaceholder(placeholder);
        f->setSecureTextEntry(true);
        f->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        // Room past the 15 a password may have, so that a longer one still hears why it fails.
        f->setMaximumLength(32);
        return f;
    };
    // The view runs under the bar; the form starts below it.
    const double top = ui::NavigationBar::kHeight;
    oldPassword_ = field(top + 20, QStringLiteral("请输入旧密码"));
    currentPassword_ = field(top + 74, QStringLiteral("请输入新密码（6到15位）"));
    oneAgree_ = field(top + 128, QStringLiteral("请再次输入新密码"));
    submitBtn_ = new ui::Button(ui::Rect(15, top + 196, W - 30, 44), ui::ButtonType::Custom, view());
    submitBtn_->setTitle(QStringLiteral("提交"));
    submitBtn_->setTitleColor(ui::Color::whiteColor());
    submitBtn_->setBackgroundColor(ui::Color::orangeColor());
    submitBtn_->setCornerRadius(6);
    submitBtn_->addTarget(ui::guard(this, &ChangePasswordViewController::submitButton));
    setupTextField();
}

void ChangePasswordViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void ChangePasswordViewController::setupTextField()
{
    setTitle(QStringLiteral("修改密码"));
    oldPassword_->becomeFirstResponder();
    for (ui::TextField* f : {oldPassword_.data(), currentPassword_.data(), oneAgree_.data()})
        f->addTarget(ui::guard(this, &ChangePasswordViewController::updateSubmit), ui::ControlEvent::EditingChanged);
    account_ = AccountModel::storedAccount();
    updateSubmit();
}

// The button follows the three fields and the request, whichever changed.
void ChangePasswordViewController::updateSubmit()
{
    const bool filled =
        !oldPassword_->text().isEmpty() && !currentPassword_->text().isEmpty() && !oneAgree_->text().isEmpty();
    submitBtn_->setEnabled(filled && !sending_ && !changed_);
    submitBtn_->setAlpha(submitBtn_->isEnabled() ? 1 : 0.5);
}

void ChangePasswordViewController::submitButton()
{
    // One request at a time; once the service changed the password there is nothing more
    // to send: the old one it would carry is no longer the account's.
    if (sending_ || changed_)
        return;
    const QString oldText = oldPassword_->text();
    const QString newText = currentPassword_->text();
    const QString again = oneAgree_->text();
    // A hash that matches settles the old password here; one that does not leaves it to
    // the service, which knows a change made elsewhere.
    const bool oldMatched = account_ && account_->matchesPassword(oldText);
    if (newText.size() < 6 || newText.size() > 15) {
        ui::ProgressHUD::showError(QStringLiteral("新密码长度应在6到15位之间!"));
        return;
    }
    if (newText != again) {
        ui::ProgressHUD::showError(QStringLiteral("两次密码输入不一样！"));
        return;
    }
    sending_ = true;
    updateSubmit();
    ui::ProgressHUD::showWithMask();
    step_ = account::Step::begin();
    manager_->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("changePasswordjk")),
        QJsonObject{{"uid", account_ ? account_->uid() : QString()}, {"oldpwd", oldText}, {"newpwd", newText}},
        ui::guard(this, [oldMatched, newText](ChangePasswordViewController* self,
                                              const QJsonValue& reply) { self->replied(reply, oldMatched, newText); }),
        ui::guard(this, [](ChangePasswordViewController* self, const pf::HTTPError&) {
            self->sending_ = false;
            self->updateSubmit();
            if (self->changed_ || !self->step_.isLatest())
                return;
            ui::ProgressHUD::showError(QStringLiteral("网络连接失败，请稍后重试"));
        }));
}

void ChangePasswordViewController::replied(const QJsonValue& reply, bool oldMatched, const QString& newPassword)
{
    sending_ = false;
    // The person took another step on the account since: this answer is over. A change
    // told as made stays told: no later answer speaks over it.
    if (changed_ || !step_.isLatest()) {
        updateSubmit();
        return;
    }
    const bool ok = reply.toObject().value(QLatin1String("message")).toString() == QLatin1String("ok");
    // Made: the button stays off until the sign-in again has replaced this screen.
    changed_ = ok;
    updateSubmit();
    ui::ProgressHUD::dismiss();
    if (!ok) {
        // Refused with an old password the stored hash did not know either: that is
        // most likely what was wrong.
        ui::ProgressHUD::showError(oldMatched ? QStringLiteral("修改失败！") : QStringLiteral("旧密码输入不正确！"));
        return;
    }
    // The sign-in has ended: what follows no longer belongs to this screen.
    mine::signInAgainWithNewPassword(kit_, account_ ? account_->phone() : QString(), newPassword, step_);
}
