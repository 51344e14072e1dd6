#pragma once
// The SMS verification of a sign-up: sends the code, checks it, saves the new user,
// logs in and opens the tag subscription.

#include "common/AccountSteps.h"
#include "features/account/AccountFormViews.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class YanZhengViewController : public ui::ViewController {
public:
    // The screen's requests, cancelled when it goes.
    pf::RequestOwner& requests() { return requests_; }
    const QString& phoneString() const { return phoneString_; }
    void setPhoneString(const QString& v) { phoneString_ = v; }
    const QString& pwdString() const { return pwdString_; }
    void setPwdString(const QString& v) { pwdString_ = v; }
    const QString& nameString() const { return nameString_; }
    void setNameString(const QString& v) { nameString_ = v; }
    const QString& rolString() const { return rolString_; }
    void setRolString(const QString& v) { rolString_ = v; }

    ui::TextField* phoneField() const { return code_.phoneField; }
    ui::TextField* verifyField() const { return code_.verifyField; }
    ui::Button* verifyBtn() const { return code_.verifyBtn; }
    ui::Button* RegisnBtn() const { return regisnBtn_; }
    ui::View* bgView() const { return code_.bgView; }
    ui::Label* timeLabel() const { return code_.timeLabel; }
    ui::Label* textLabel() const { return code_.textLabel; }
    bool isPwd() const { return isPwd_; }

    void verifyFieldTextFieldDidChangeValue();
    void getVerify();
    // One second of the countdown as this screen shows it.
    void timerFireMethod(int remaining);
    void doneVerify();
    void login();
    void back();

protected:
    void viewDidLoad() override;

private:
    void buildViews();
    void countdownEnded();
    void save();
    // A request of the sign-up failed: said while the sign-up is still the person's latest step.
    void requestFailed(const pf::HTTPError& error);

    QString phoneString_, pwdString_, nameString_, rolString_;
    accountform::CodeBox code_;
    QPointer<ui::Button> regisnBtn_;
    bool isPwd_ = false;
    account::Step step_;
    pf::RequestOwner requests_{accountform::kRequestDeadlineMs};
};
