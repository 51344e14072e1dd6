#pragma once
// A product's home page, opened with the product's id: the orange header in place of
// the navigation bar, four pages (详情, 图集, 文章, 问答) on a strip under it, the
// round "提问" on the questions, and a bar to follow the product or go back.

#include "common/HeaderTabsHome.h"
#include "features/companies/ChanPinInfoModel.h"
#include "features/companies/ProductNavigationView.h"
#include "platform/net/RequestOwner.h"
#include "platform/ui/Button.h"

#include <QPointer>

#include <memory>

class WenTiViewController;

class ChanPinHomeViewController : public HeaderTabsHome, public ProductNavigationViewDelegate {
public:
    ChanPinHomeViewController();
    ~ChanPinHomeViewController() override;

    const QString& ID() const { return id_; }
    void setID(const QString& v) { id_ = v; }
    const QString& uid() const { return uid_; }

    const ChanPinInfoModelPtr& ChanPinInfoM() const { return info_; }
    ProductNavigationView* navigationView() const { return header_; }
    ui::View* bottomView() const { return bottomView_; }
    ui::Button* attentionBtn() const { return attentionBtn_; }
    ui::Button* backToCompanyBtn() const { return backBtn_; }
    std::shared_ptr<WenTiViewController> wenDa() const { return wenDa_.lock(); }
    // Whether the signed-in user follows the product, as far as this page knows.
    bool isFollowing() const { return following_; }

    void productNavigationView(ProductNavigationView* view) override;

protected:
    void viewDidLoad() override;

private:
    void loadHeader();
    void setBottomButton();
    void clickAttentionButton();
    void clickBackButton();
    void clickAskQuestionButton();
    void showFollowing();

    QString id_;
    QString uid_;
    ChanPinInfoModelPtr info_;
    bool following_ = false;
    QPointer<ProductNavigationView> header_;
    QPointer<ui::View> bottomView_;
    QPointer<ui::Button> attentionBtn_;
    QPointer<ui::Button> backBtn_;
    std::weak_ptr<WenTiViewController> wenDa_;
    pf::RequestOwner requests_;
};
