#pragma once
// The signed-in user's QR code: the address of the user's profile page on the company
// page host, drawn 200 x 200 with sharp modules, the app's mark in its middle.

#include "common/AccountModel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

class ErWeiMaViewController : public ui::ViewController {
public:
    static constexpr double kSide = 200;
    static constexpr double kMarkSide = 50;
    // The profile page address of `uid`.
    static QString profileAddress(const QString& uid);

    ui::ImageView* QRimageView() const { return code_; }
    ui::ImageView* CenterImageView() const { return mark_; }
    std::shared_ptr<AccountModel> account() const { return account_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void setupImageView();
    void generateQRCode();

    QPointer<ui::ImageView> code_;
    QPointer<ui::ImageView> mark_;
    std::shared_ptr<AccountModel> account_;
};
