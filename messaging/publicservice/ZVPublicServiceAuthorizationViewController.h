#pragma once
// Asks the user whether a public service's page may have their public information:
// the service's portrait and name, the permission, confirm and cancel. The answer goes
// to the completion once the screen is dismissed (true confirm, false cancel).

#include "platform/ui/ViewController.h"

#include <QString>

#include <functional>

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class ZVPublicServiceAuthorizationViewController : public ui::ViewController {
public:
    ZVPublicServiceAuthorizationViewController(QString serviceName, QString serviceProtialUrl,
                                               std::function<void(bool)> completion);

    void viewDidLoad() override;
    void onConfirmed();
    void onCanceled();

    const QString& serviceName() const { return serviceName_; }
    const QString& serviceProtialUrl() const { return serviceProtialUrl_; }
    ui::ImageView* protialView() const { return protialView_; }
    ui::Label* tipLabel() const { return tipLabel_; }
    ui::Button* confirmButton() const { return confirm_; }
    ui::Button* cancelButton() const { return cancel_; }

private:
    void answer(bool confirmed);

    QString serviceName_, serviceProtialUrl_;
    std::function<void(bool)> completion_;
    ui::ImageView* protialView_ = nullptr;
    ui::Label* tipLabel_ = nullptr;
    ui::Button* confirm_ = nullptr;
    ui::Button* cancel_ = nullptr;
};
