#pragma once
// Password recovery, second step: the new password twice, then back to the login screen.

#include "features/account/AccountFormViews.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class GetBackPasswordViewController : public ui::ViewController {
public:
    // The screen's requests, cancelled when it goes.
    pf::RequestOwner& requests() { return requests_; }
    const QString& phone() const { return phone_; }
    void setPhone(const QString& v) { phone_ = v; }

    ui::TextField* pwdField() const { return pwdField_; }
    ui::TextField* agreePwdField() const { return agreePwdField_; }
    ui::Button* queRenBtn() const { return queRenBtn_; }
    // Whether the new password and its repetition hold text.
    bool isPhone() const;
    bool isPwd() const;

    void setTextFieldImage();
    void pwdFieldTextFieldDidChangeValue();
    void agreePwdFieldTextFieldDidChangeValue();
    void queRenButton();
    void backButton();

protected:
    void viewDidLoad() override;

private:
    void buildViews();
    void updateConfirmLook();

    QString phone_;
    QPointer<ui::TextField> pwdField_, agreePwdField_;
    QPointer<ui::Button> queRenBtn_;
    pf::RequestOwner requests_{accountform::kRequestDeadlineMs};
};
