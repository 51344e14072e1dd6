/*
 * Drives a topic page in two stages. viewDidLoad places the header band and calls loadData, whose
 * POST answer either fills the header and builds the news and question tabs with the floating ask
 * button, or shows an error. Header button taps go through productDetailViewClickButton to
 * topics::sendFocus. focusAnswered then flips the stored topic, redraws the header, flips the
 * given catalogue record, tells the delegate and posts the change notification. The loadingTopic_
 * and toggling_ flags keep a second request of either kind from starting while one is out.
 */
#include "features/news/DingYueXiangQingViewController.h"

#include "common/TopicFocus.h"
#include "features/news/FocusToggle.h"
#include "features/news/ZiXunFlagTableViewController.h"
#include "features/questions/QuestionViewController.h"
#include "features/questions/WenDaFlagTableViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TabBarController.h"

// DingYueViewController listens under this exact text, and the object posted with it is this
// page's address, so listeners can tell pages apart.
const QString DingYueXiangQingViewController::kFocusChangedNotification =
    QStringLiteral("UIFocusDetailBackFocusRefeshRightTableViewNotification");

DingYueXiangQingViewController::DingYueXiangQingViewController() = default;

DingYueXiangQingViewController::~DingYueXiangQingViewController() = default;

void DingYueXiangQingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // name_ and id_ are read at load time, here and in loadData, so setting them after the view
    // loads changes neither the title nor the request.
    navigationItem()->setTitle(name_);
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The header sits right under the navigation bar and takes 12% of the view's height, about 80
    // on a 667-high view; build() hangs the tab strip from its bottom edge.
    productView_ =
        new ProductDetailView(ui::Rect(0, ui::NavigationBar::kHeight, view()->width(), view()->height() * 0.12));
    productView_->setDelegate(std::weak_ptr<ProductDetailViewDelegate>(weakSelf(this)));
    view()->addSubview(productView_);
    loadData();
}

void DingYueXiangQingViewController::loadData()
{
    // Returns while a request is out or once the tabs exist, so a built page is never rebuilt;
    // after a failure both are clear and a later call tries again.
    if (loadingTopic_ || tabs_)
        return;
    // The account is read afresh on each load; with none stored the uid goes out empty.
    account_ = AccountModel::storedAccount();
    loadingTopic_ = true;
    requests_->POST(
        pf::mainApiURL(
            QStringLiteral("Zhuanti"), QStringLiteral("tagdetailjk"),
            {{QStringLiteral("tagid"), id_}, {QStringLiteral("uid"), account_ ? account_->uid() : QString()}}),
        {}, ui::guard(this, &DingYueXiangQingViewController::topicArrived),
        ui::guard(this, [](DingYueXiangQingViewController* self, const pf::HTTPError&) { self->topicFailed(); }));
}

void DingYueXiangQingViewController::topicArrived(const QJsonValue& reply)
{
    // The flag clears before the reply is checked, so a reply without a topic still leaves
    // loadData free to retry.
    loadingTopic_ = false;
    const QJsonValue topic = reply.toObject().value(QStringLiteral("topic"));
    // A missing or non-object "topic" is handled exactly like an HTTP error.
    if (!topic.isObject()) {
        topicFailed();
        return;
    }
    topic_ = DingYueTopicModel::fromJson(topic.toObject());
    productView_->setDingYueTopicM(topic_);
    // build() reads topic_->ncrid, so it may only run once topic_ is set.
    build();
}

void DingYueXiangQingViewController::topicFailed()
{
    loadingTopic_ = false;
    // The band stays empty; the user is told why rather than left guessing.
    ui::ProgressHUD::showError(QStringLiteral("获取失败"));
}

void DingYueXiangQingViewController::build()
{
    auto news = std::make_shared<ZiXunFlagTableViewController>();
    news->setTitle(QStringLiteral("资讯"));
    news->setNcrid(topic_->ncrid);
    // The news page is held only weakly here, so its lifetime rests on what the tabs home keeps;
    // the question page is also held strongly in wenDaVc_.
    news_ = news;
    wenDaVc_ = std::make_shared<WenDaFlagTableViewController>();
    wenDaVc_->setTitle(QStringLiteral("问答"));
    wenDaVc_->setNcrid(topic_->ncrid);

    PagedTabsHome::Options o;
    o.stripY = productView_->y() + productView_->height();
    // Each page's table is inset at the top by the strip's bottom and at the bottom by the tab bar
    // height when inside a tab bar controller, else 0. The lambda reads tabs_, so a call made
    // before make() returns gets a top inset of 0.
    o.placement = [this](int) {
        PagePlacement p;
        const double bottom = tabBarController() ? ui::TabBar::kHeight : 0;
        p.tableInsets = ui::EdgeInsets(tabs_ ? tabs_->stripBottom() : 0, 0, bottom, 0);
        return p;
    };
    tabs_ = PagedTabsHome::make(this, {news, wenDaVc_}, o);

    const double h = view()->height();
    FloatingAskButton::Options a;
    a.firstY = h - FloatingAskButton::kSize - 20;
    // On a 667-high view raisedY is 667 - 56 - 20 = 591, and outY puts the button just below the
    // view.
    a.raisedY = h - 56 - 20;
    a.outY = h;
    a.pinPastTableHeight = true;
    // Watching the question table loads that page, so both lists start at once.
    tabs_->build();
    ask_ = std::make_unique<FloatingAskButton>(view(), a);
    ask_->setAction(ui::guard(this, &DingYueXiangQingViewController::clickAskQuestionButton));
    // Only page index 1, the question page, shows the ask button.
    ask_->showOnPages(tabs_.get(), {1});
    ask_->watch(wenDaVc_->tableView());
}

void DingYueXiangQingViewController::clickAskQuestionButton()
{
    auto ask = std::make_shared<QuestionViewController>();
    ask->setCid(id_);
    ask->setIsCompany(true);
    // Without a navigation controller the tap builds the question screen and drops it.
    if (auto* nav = navigationController())
        nav->pushViewController(ask, true);
}

void DingYueXiangQingViewController::productDetailViewClickButton(ui::Button*)
{
    // Ignored until the topic has come and while a toggle is still unanswered, so a double tap
    // sends one request.
    if (!topic_ || toggling_)
        return;
    toggling_ = true;
    // The current isFocus goes with the request; local state flips only in focusAnswered once the
    // service reports a change.
    topics::sendFocus(requests_, account_ ? account_->uid() : QString(), topic_->ncrid, topic_->isFocus,
                      ui::guard(this, &DingYueXiangQingViewController::focusAnswered));
}

void DingYueXiangQingViewController::focusAnswered(bool changed)
{
    toggling_ = false;
    if (!topic_)
        return;
    if (!changed) {
        ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        return;
    }
    const bool was = topic_->isFocus;
    topic_->isFocus = !was;
    // A followed topic with countFocus "12" becomes unfollowed with "11"; stepCount leaves
    // non-numeric text as it is and never goes below 0.
    topic_->countFocus = news::stepCount(topic_->countFocus, was ? -1 : 1);
    productView_->setDingYueTopicM(topic_);
    // The opener's record is flipped, not set from topic_->isFocus, so it stays right only if it
    // matched when handed over.
    if (rightM_)
        rightM_->followed = !rightM_->followed;
    // The delegate hears first, then every listener; a list that opened this page uses the posted
    // object to skip a second reload.
    if (auto d = delegate_.lock())
        d->dingYueXiangQingViewController();
    pf::NotificationCenter::defaultCenter().postNotificationName(kFocusChangedNotification,
                                                                 QVariant::fromValue(static_cast<const void*>(this)));
}
