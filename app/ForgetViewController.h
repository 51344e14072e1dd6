/*
 * Holds the recovery screen's state: the widgets built in viewDidLoad, the two flags that decide
 * the next button's look, a preset phone number and the HTTP manager. Widgets are held through
 * QPointer, so they read as null once destroyed.
 */
#pragma once
// Password recovery, first step: the phone number proves itself with an SMS code.

#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class ForgetViewController : public ui::ViewController {
public:
    // The screen's HTTP manager, built on first use.
    std::shared_ptr<pf::HTTPSessionManager> manager();
    ~ForgetViewController() override;

    const QString& phoneString() const { return phoneString_; }
    // The preset is read into the phone field once, in viewDidLoad; setting it later does not
    // change the field.
    void setPhoneString(const QString& v) { phoneString_ = v; }

    ui::TextField* phoneField() const { return phoneField_; }
    ui::TextField* verifyField() const { return verifyField_; }
    ui::Button* verifyBtn() const { return verifyBtn_; }
    ui::Button* nextBtn() const { return nextBtn_; }
    ui::View* bgView() const { return bgView_; }
    ui::Label* timeLabel() const { return timeLabel_; }
    ui::Label* textLabel() const { return textLabel_; }
    // Each flag is true while its field is non-empty; isPwd follows the code field.
    bool isPhone() const { return isPhone_; }
    bool isPwd() const { return isPwd_; }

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
    QPointer<ui::TextField> phoneField_, verifyField_;
    QPointer<ui::Button> verifyBtn_, nextBtn_;
    QPointer<ui::View> bgView_;
    QPointer<ui::Label> timeLabel_, textLabel_;
    bool isPhone_ = false;
    bool isPwd_ = false;
    // Null until manager() first runs; the destructor cancels its operations.
    std::shared_ptr<pf::HTTPSessionManager> manager_;
};
