#pragma once
// Password recovery, second step: the new password twice, then back to the login screen.

#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class GetBackPasswordViewController : public ui::ViewController {
public:
    // The screen's HTTP manager, built on first use.
    std::shared_ptr<pf::HTTPSessionManager> manager();
    ~GetBackPasswordViewController() override;

    const QString& phone() const { return phone_; }
    void setPhone(const QString& v) { phone_ = v; }

    ui::TextField* pwdField() const { return pwdField_; }
    ui::TextField* agreePwdField() const { return agreePwdField_; }
    ui::Button* queRenBtn() const { return queRenBtn_; }
    bool isPhone() const { return isPhone_; }
    bool isPwd() const { return isPwd_; }

    void setTextFieldImage();
    void pwdFieldTextFieldDidChangeValue();
    void agreePwdFieldTextFieldDidChangeValue();
    void queRenButton();
    void backButton();

protected:
    void viewDidLoad() override;

private:
    void buildViews();

    QString phone_;
    QPointer<ui::TextField> pwdField_, agreePwdField_;
    QPointer<ui::Button> queRenBtn_;
    bool isPhone_ = false;
    bool isPwd_ = false;
    std::shared_ptr<pf::HTTPSessionManager> manager_;
};
