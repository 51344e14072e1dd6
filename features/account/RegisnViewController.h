#pragma once
// The registration form: phone, password, name and role. Checks the form and presents
// the SMS verification screen; links to the login screen for existing users.

#include "common/FarmerMerchanBtn.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

class RegisnViewController : public ui::ViewController {
public:
    ui::TextField* phoneField() const { return phoneField_; }
    ui::TextField* pwdField() const { return pwdField_; }
    ui::TextField* nameField() const { return nameField_; }
    FarmerMerchanBtn* farmerBtn() const { return farmerBtn_; }
    FarmerMerchanBtn* merchantBtn() const { return merchantBtn_; }
    FarmerMerchanBtn* selectedBtn() const { return selectedBtn_; }
    ui::Button* regisnBtn() const { return regisnBtn_; }
    ui::View* bgView() const { return bgView_; }
    const QString& role() const { return role_; }
    void setRole(const QString& role) { role_ = role; }

    void setupIndicateImage();
    // Makes the tapped role button the chosen one (shown disabled).
    void farmerAndMerchan(FarmerMerchanBtn* button);
    // The form check; a valid form presents the verification screen.
    void regisnBtnClick();
    void login();
    void service() { }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void buildForm();

    QPointer<ui::TextField> phoneField_, pwdField_, nameField_;
    QPointer<FarmerMerchanBtn> farmerBtn_, merchantBtn_, selectedBtn_;
    QPointer<ui::Button> regisnBtn_;
    QPointer<ui::View> bgView_;
    QString role_;
};
