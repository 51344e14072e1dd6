#pragma once
// Password change: old password, new password twice. The old one is compared with the
// stored account's salted hash; when it does not match (it may have been changed on
// another phone) the service decides. A change signs in again with the new password
// through the login screen; the stored account stays until that sign-in succeeds, and
// when it fails the user is signed out on the login screen.

#include "common/AccountModel.h"
#include "common/AccountSteps.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class ChatViewsKit;

class ChangePasswordViewController : public ui::ViewController {
public:
    // A sign-in that fails after the change signs out over `kit`.
    explicit ChangePasswordViewController(std::shared_ptr<ChatViewsKit> kit);
    ~ChangePasswordViewController() override;

    ui::TextField* oldPassword() const { return oldPassword_; }
    ui::TextField* currentPassword() const { return currentPassword_; }
    ui::TextField* oneAgree() const { return oneAgree_; }
    ui::Button* submitBtn() const { return submitBtn_; }
    bool isSending() const { return sending_; }

    void submitButton();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void setupTextField();
    void updateSubmit();
    void replied(const QJsonValue& reply, bool oldMatched, const QString& newPassword);

    QPointer<ui::TextField> oldPassword_, currentPassword_, oneAgree_;
    QPointer<ui::Button> submitBtn_;
    std::shared_ptr<AccountModel> account_;
    bool sending_ = false;
    bool changed_ = false;  // the service made the change: nothing more is sent from here
    account::Step step_;
    pf::RequestOwner manager_;
};
