#pragma once
// A company's home page, opened with the company's id and the signed-in user's id: the
// orange header in place of the navigation bar, four pages (产品, 文章, 论坛, 回答) on
// a strip under it, the round "提问" on the question pages, and once the company's
// record has come, the bar to chat, call and follow.

#include "common/HeaderTabsHome.h"
#include "features/companies/BottomView.h"
#include "features/companies/QiYeZhuYeModel.h"
#include "features/companies/QiYeZhuYeNavigationView.h"
#include "platform/net/RequestOwner.h"

#include <QPointer>

#include <memory>

class ChatViewsKit;
class HuiDaViewController;
class LunTanViewController;

class QiYeZhuYeViewController : public HeaderTabsHome,
                                public QiYeZhuYeNavigationViewDelegate,
                                public BottomViewDelegate {
public:
    // The message button chats over `kit`.
    explicit QiYeZhuYeViewController(std::shared_ptr<ChatViewsKit> kit);
    ~QiYeZhuYeViewController() override;

    const QString& cid() const { return cid_; }
    void setCid(const QString& v) { cid_ = v; }
    const QString& uid() const { return uid_; }
    void setUid(const QString& v) { uid_ = v; }

    const QiYeZhuYeModelPtr& qiYeM() const { return qiYeM_; }
    QiYeZhuYeNavigationView* navigationView() const { return header_; }
    BottomView* bottomView() const { return bottomView_; }
    std::shared_ptr<LunTanViewController> lunVc() const { return lunVc_.lock(); }
    std::shared_ptr<HuiDaViewController> huiVc() const { return huiVc_.lock(); }

    void qiYeZhuYeNavigationView(QiYeZhuYeNavigationView* view, ui::Button* shareButton) override;
    void botomView(BottomView* bar, ui::Button* telButton, const QiYeZhuYeModelPtr& model) override;
    void bottomViewClickAttentionButton(BottomView* bar, ui::Button* button, const QiYeZhuYeModelPtr& model) override;
    void bottomViewClickMessageButton(BottomView* bar, ui::Button* button, const QiYeZhuYeModelPtr& model) override;

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void loadCompany();
    void companyArrived(const QJsonValue& reply);
    void clickAskQuestionButton();
    // The signed-in merchant's own company: no chat or follow with itself.
    bool isOwnCompany() const;

    QString cid_;
    QString uid_;
    QiYeZhuYeModelPtr qiYeM_;
    QPointer<QiYeZhuYeNavigationView> header_;
    QPointer<BottomView> bottomView_;
    std::weak_ptr<LunTanViewController> lunVc_;
    std::weak_ptr<HuiDaViewController> huiVc_;
    pf::RequestOwner requests_;
};
