#pragma once
// Password recovery, first step: the phone number proves itself with an SMS code.

#include "features/account/AccountFormViews.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class ForgetViewController : public ui::ViewController {
public:
    // The screen's requests, cancelled when it goes.
    pf::RequestOwner& requests() { return requests_; }
    const QString& phoneString() const { return phoneString_; }
    void setPhoneString(const QString& v) { phoneString_ = v; }

    ui::TextField* phoneField() const { return code_.phoneField; }
    ui::TextField* verifyField() const { return code_.verifyField; }
    ui::Button* verifyBtn() const { return code_.verifyBtn; }
    ui::Button* nextBtn() const { return nextBtn_; }
    ui::View* bgView() const { return code_.bgView; }
    ui::Label* timeLabel() const { return code_.timeLabel; }
    ui::Label* textLabel() const { return code_.textLabel; }
    // Whether the phone field and the code field hold text.
    bool isPhone() const;
    bool isPwd() const;

    void setupNav();
    void setTextFieldImage();
    void phoneFieldTextFieldDidChangeValue();
    void verifyFieldTextFieldDidChangeValue();
    void getVerify();
    // One second of the countdown as this screen shows it.
    void timerFireMethod(int remaining);
    void next();
    void backClick();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void buildViews();
    void countdownEnded();
    void refreshNextLook();

    QString phoneString_;
    accountform::CodeBox code_;
    QPointer<ui::Button> nextBtn_;
    pf::RequestOwner requests_{accountform::kRequestDeadlineMs};
};
