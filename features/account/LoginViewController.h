#pragma once
// Login with phone number and password. Opened from the registration form (in its own
// navigation stack) or by the password change (no stack, phone and new password given,
// logs in at once). A successful login stores the account and makes a new tab shell
// the window's root.

#include "features/account/AccountFormViews.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <functional>

class LoginViewController : public ui::ViewController {
public:
    const QString& phone() const { return phone_; }
    void setPhone(const QString& v) { phone_ = v; }
    const QString& password() const { return password_; }
    void setPassword(const QString& v) { password_ = v; }
    bool isChangePassword() const { return isChangePassword_; }
    void setIsChangePassword(bool v) { isChangePassword_ = v; }
    // Runs when the sign-in that the change-password flag started is refused or gets no
    // reply (the password change signs the user out then).
    void setChangePasswordSignInFailed(std::function<void()> f) { changePasswordFailed_ = std::move(f); }

    ui::TextField* phoneField() const { return phoneField_; }
    ui::TextField* pwdField() const { return pwdField_; }
    ui::Button* loginBtn() const { return loginBtn_; }
    ui::Button* forgetBtn() const { return forgetBtn_; }
    pf::RequestOwner& requests() { return requests_; }
    // Whether each field holds text.
    bool isPhone() const;
    bool isPwd() const;

    void setupTextField();
    void phoneFieldTextFieldDidChangeValue();
    void pwdFieldTextFieldDidChangeValue();
    void login();
    void forget();
    void backButton();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void buildViews();
    void autoSignInFailed();
    void updateLoginLook();

    QString phone_, password_;
    bool isChangePassword_ = false;
    std::function<void()> changePasswordFailed_;
    bool autoSignIn_ = false;  // this sign-in was started by the change-password flag
    QPointer<ui::TextField> phoneField_, pwdField_;
    QPointer<ui::Button> loginBtn_, forgetBtn_;
    pf::RequestOwner requests_{accountform::kRequestDeadlineMs};
};
