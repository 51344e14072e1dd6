/*
 * Declares the company header and its share delegate. The view keeps QPointers to its buttons and
 * labels, lays them out from a record given through setQiYeZhuYeM, and reports share taps to a
 * delegate it does not keep alive.
 */
#pragma once
// The orange header of the company page in place of the navigation bar: back and
// share buttons from the start, the company's icon, role, level, fans, points and
// address once a record is given.

#include "common/GrowingHeight.h"
#include "common/NavTextButton.h"
#include "features/companies/QiYeZhuYeModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class QiYeZhuYeNavigationView;

class QiYeZhuYeNavigationViewDelegate {
public:
    virtual ~QiYeZhuYeNavigationViewDelegate() = default;
    // Called on each share tap with the share button. The company page answers it with the share
    // menu.
    virtual void qiYeZhuYeNavigationView(QiYeZhuYeNavigationView* view, ui::Button* shareButton) = 0;
};

class QiYeZhuYeNavigationView : public ui::View {
public:
    explicit QiYeZhuYeNavigationView(const ui::Rect& frame, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<QiYeZhuYeNavigationViewDelegate> d) { delegate_ = std::move(d); }
    // Null until setQiYeZhuYeM has been given a record.
    const QiYeZhuYeModelPtr& QiYeZhuYeM() const { return model_; }
    // Fills and lays out every text and the icon.
    void setQiYeZhuYeM(QiYeZhuYeModelPtr model);

    ui::Button* backBtn() const { return backBtn_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* roleLabel() const { return roleLabel_; }
    ui::Label* VLabel() const { return VLabel_; }
    ui::Label* levelLabel() const { return levelLabel_; }
    ui::Label* fansLabel() const { return fansLabel_; }
    ui::Label* pointsLabel() const { return pointsLabel_; }
    ui::ImageView* locationImage() const { return locationImage_; }
    ui::Label* locationLabel() const { return locationLabel_; }
    NavTextButton* shareBtn() const { return shareBtn_; }

private:
    // Sets the back and share frames. The share button's height depends on model_, so this runs at
    // construction and again after each record.
    void placeButtons();
    void clickBackButton();
    void clickShareButton();

    ui::WeakDelegate<QiYeZhuYeNavigationViewDelegate> delegate_;
    QiYeZhuYeModelPtr model_;
    // Gives setQiYeZhuYeM the base height that sizes the icon, and grows the header to hold every
    // laid-out text.
    GrowingHeight headerHeight_;
    // QPointer becomes null if its subview is destroyed, and each getter returns that raw pointer
    // as it stands.
    QPointer<ui::Button> backBtn_;
    QPointer<ui::Label> titleLabel_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> roleLabel_;
    QPointer<ui::Label> VLabel_;
    QPointer<ui::Label> levelLabel_;
    QPointer<ui::Label> fansLabel_;
    QPointer<ui::Label> pointsLabel_;
    QPointer<ui::ImageView> locationImage_;
    QPointer<ui::Label> locationLabel_;
    QPointer<NavTextButton> shareBtn_;
};
