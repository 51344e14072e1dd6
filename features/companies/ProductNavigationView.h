#pragma once
// The orange header of the product page: back and share buttons from the start, the
// product's picture, name, role and fans once its record is given. `NavigationView`
// is a plain "产品主页" bar beside it that no screen uses.

#include "common/GrowingHeight.h"
#include "common/NavTextButton.h"
#include "features/companies/ChanPinInfoModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QPointer>

class ProductNavigationView;

class ProductNavigationViewDelegate {
public:
    virtual ~ProductNavigationViewDelegate() = default;
    // The share button was tapped.
    virtual void productNavigationView(ProductNavigationView* view) = 0;
};

class ProductNavigationView : public ui::View {
public:
    explicit ProductNavigationView(const ui::Rect& frame, QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<ProductNavigationViewDelegate> d) { delegate_ = std::move(d); }
    const ChanPinInfoModelPtr& chanPinInfoM() const { return model_; }
    void setChanPinInfoM(ChanPinInfoModelPtr model);

    ui::Button* backBtn() const { return backBtn_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    ui::ImageView* iconImage() const { return iconImage_; }
    ui::Label* roleLabel() const { return roleLabel_; }
    ui::Label* fansLabel() const { return fansLabel_; }
    NavTextButton* shareBtn() const { return shareBtn_; }

private:
    void clickShareButton();

    ui::WeakDelegate<ProductNavigationViewDelegate> delegate_;
    ChanPinInfoModelPtr model_;
    GrowingHeight headerHeight_;
    QPointer<ui::Button> backBtn_;
    QPointer<ui::Label> titleLabel_;
    QPointer<ui::ImageView> iconImage_;
    QPointer<ui::Label> roleLabel_;
    QPointer<ui::Label> fansLabel_;
    QPointer<NavTextButton> shareBtn_;
};

class NavigationView : public ui::View {
public:
    explicit NavigationView(const ui::Rect& frame, QWidget* parent = nullptr);
    ui::Button* backBtn() const { return backBtn_; }
    ui::Label* titleLabel() const { return titleLabel_; }
    ui::ImageView* iconImage() const { return iconImage_; }

private:
    QPointer<ui::Button> backBtn_;
    QPointer<ui::Label> titleLabel_;
    QPointer<ui::ImageView> iconImage_;
};
