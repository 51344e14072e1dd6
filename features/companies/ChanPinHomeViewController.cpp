/*
 * Builds a product's home page. A ProductNavigationView header is filled from a POST to
 * Seeds/seedTopjk, four child pages are built with the product id and given to buildPages, and a
 * bottom bar holds follow and back buttons. The follow state lives in following_: it is seeded
 * from the header reply's isFocus and flipped after each accepted follow request, and
 * showFollowing keeps the button title in step. id_ must be set before viewDidLoad, because the
 * header request and every child page read it there. Callbacks are wrapped in ui::guard, which
 * passes the controller in as self.
 */
#include "features/companies/ChanPinHomeViewController.h"

#include "common/AccountModel.h"
#include "features/companies/ArticleFeeds.h"
#include "features/companies/QuestionFeeds.h"
#include "features/companies/TuJiViewController.h"
#include "features/companies/XiangQingTableController.h"
#include "features/questions/QuestionViewController.h"
#include "platform/foundation/Config.h"
#include "platform/net/APIURL.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace {

// Indices into the four pages given to buildPages: 1 is 图集 and 3 is 问答.
constexpr int kPicturePage = 1;
constexpr int kQuestionPage = 3;
constexpr double kBarHeight = 44;

// Shared look of the two bottom-bar buttons: red background and a white 13-point title. The caller
// sets the frame and the action.
ui::Button* barButton(const QString& title)
{
    auto* b = new ui::Button();
    b->setBackgroundColor(ui::Color::redColor());
    b->setTitle(title);
    b->setTitleColor(ui::Color::whiteColor());
    b->titleLabel()->setFont(ui::Font::systemFont(13));
    return b;
}

}  // namespace

ChanPinHomeViewController::ChanPinHomeViewController() = default;

ChanPinHomeViewController::~ChanPinHomeViewController() = default;

void ChanPinHomeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::whiteColor());
    const ui::Rect screen = ui::Window::mainScreenBounds();
    // With no stored account, uid_ stays empty: the header request then sends an empty uid, and
    // the follow request leaves out myid.
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();

    // The header starts at 20% of the screen height. Once the reply fills it, setHeaderHeight
    // replaces that value with the header's own height.
    auto* header = new ProductNavigationView(ui::Rect(0, 0, screen.width, screen.height * 0.2));
    header->setDelegate(std::weak_ptr<ProductNavigationViewDelegate>(weakSelf(this)));
    root->addSubview(header);
    header_ = header;
    // The request is asynchronous; the header only gets its model, and the follow title only gets
    // corrected, when the reply arrives.
    loadHeader();

    auto details = std::make_shared<XiangQingTableController>();
    details->setTitle(QStringLiteral("详情"));
    details->setID(id_);
    auto pictures = std::make_shared<TuJiViewController>();
    pictures->setTitle(QStringLiteral("图集"));
    pictures->setID(id_);
    auto articles = std::make_shared<WenZhangViewController>();
    articles->setTitle(QStringLiteral("文章"));
    articles->setID(id_);
    auto questions = std::make_shared<WenTiViewController>();
    questions->setTitle(QStringLiteral("问答"));
    questions->setID(id_);
    // Held weakly, so wenDa() returns null once nothing else keeps the questions page alive.
    wenDa_ = questions;

    Pages pages;
    pages.headerHeight = screen.height * 0.2;
    // Page 1 (图集) is listed as full-width and page 3 (问答) as an ask page; pages.ask is the action
    // its ask button triggers.
    pages.fullWidthPages = {kPicturePage};
    pages.askPages = {kQuestionPage};
    pages.ask = ui::guard(this, &ChanPinHomeViewController::clickAskQuestionButton);
    buildPages({details, pictures, articles, questions}, pages);

    setBottomButton();
    askButton()->watch(questions->tableView());
}

void ChanPinHomeViewController::setBottomButton()
{
    const ui::Rect screen = ui::Window::mainScreenBounds();
    const double W = screen.width;
    auto* bar = new ui::View(ui::Rect(0, screen.height - kBarHeight, W, kBarHeight));
    bar->setBackgroundColor(ui::Color::whiteColor());
    // This starting title is replaced by showFollowing once the header reply has set following_.
    auto* follow = barButton(QStringLiteral("关注改产品"));
    // On a 375-point-wide screen the follow button is 375/3*2-1 = 249 wide and the back button
    // starts at 250 and is 125 wide. This leaves a 1-point strip of the bar's white background
    // between them.
    follow->setFrame(ui::Rect(0, 0, W / 3 * 2 - 1, kBarHeight));
    follow->addTarget(ui::guard(this, &ChanPinHomeViewController::clickAttentionButton));
    bar->addSubview(follow);
    auto* back = barButton(QStringLiteral("返回该企业"));
    back->setFrame(ui::Rect(follow->frame().maxX() + 1, 0, W / 3, kBarHeight));
    back->addTarget(ui::guard(this, &ChanPinHomeViewController::clickBackButton));
    bar->addSubview(back);
    view()->addSubview(bar);
    bottomView_ = bar;
    attentionBtn_ = follow;
    backBtn_ = back;
}

void ChanPinHomeViewController::loadHeader()
{
    requests_->POST(pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("seedTopjk"),
                                   {{QStringLiteral("uid"), uid_}, {QStringLiteral("pid"), id_}}),
                    {},
                    ui::guard(this,
                              [](ChanPinHomeViewController* self, const QJsonValue& reply) {
                                  const QJsonValue product = reply.toObject().value(QStringLiteral("product"));
                                  // A reply without a product object counts as a failure: info_
                                  // stays unset and following_ keeps its last value.
                                  if (!product.isObject()) {
                                      ui::ProgressHUD::showError(QStringLiteral("获取失败"));
                                      return;
                                  }
                                  self->info_ = ChanPinInfoModel::fromJson(product.toObject());
                                  self->following_ = self->info_->isFocus;
                                  self->header_->setChanPinInfoM(self->info_);
                                  // The height is read after the model is set, so the pages sit
                                  // under whatever height the filled header has.
                                  self->setHeaderHeight(self->header_->height());
                                  self->showFollowing();
                              }),
                    [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); });
}

void ChanPinHomeViewController::showFollowing()
{
    if (attentionBtn_)
        attentionBtn_->setTitle(following_ ? QStringLiteral("已关注该产品") : QStringLiteral("关注该产品"));
}

void ChanPinHomeViewController::clickAttentionButton()
{
    // The product's id goes as "taid", the field the service reads for companies too.
    QJsonObject body{{QStringLiteral("taid"), id_}};
    if (!uid_.isEmpty())
        body.insert(QStringLiteral("myid"), uid_);
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("dofollowjk")), body,
                    ui::guard(this,
                              [](ChanPinHomeViewController* self, const QJsonValue& reply) {
                                  // Only a message of exactly "ok" counts as success; any other
                                  // reply leaves following_ unchanged.
                                  if (reply.toObject().value(QStringLiteral("message")).toString() !=
                                      QLatin1String("ok")) {
                                      ui::ProgressHUD::showError(QStringLiteral("关注失败！"));
                                      return;
                                  }
                                  // The service flips the relation; this page's own state says which way.
                                  self->following_ = !self->following_;
                                  self->showFollowing();
                                  ui::ProgressHUD::showSuccess(self->following_ ? QStringLiteral("关注成功！")
                                                                                : QStringLiteral("取消关注！"));
                              }),
                    [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("关注失败！")); });
}

void ChanPinHomeViewController::clickBackButton()
{
    // Without a navigation controller the tap does nothing.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void ChanPinHomeViewController::clickAskQuestionButton()
{
    // The question page gets the product id as its cid, flagged as both company and product.
    auto ask = std::make_shared<QuestionViewController>();
    ask->setCid(id_);
    ask->setIsCompany(true);
    ask->setIsProuduct(true);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(ask, true);
}

// Called by the header; opens the share menu and shares a web page for this product on whichever
// platform the user picks.
void ChanPinHomeViewController::productNavigationView(ProductNavigationView*)
{
    pf::ShareService::shared().showShareMenu(
        this, ui::guard(this, [](ChanPinHomeViewController* self, int platform) {
            pf::ShareWebPage page;
            // Before the header reply arrives, info_ is null and the shared title and description
            // are empty.
            page.title = self->info_ ? self->info_->product_titlebar_title : QString();
            page.description = page.title;
            page.thumbnail = ui::Image::named(QStringLiteral("verdalo")).qimage();
            // The link is built on the configured main API host, with the product id as the "id"
            // query value.
            page.webpageURL = pf::hostURL(pf::Config::shared().mainApiHost(), QStringLiteral("index.php"),
                                          {{QStringLiteral("app"), QStringLiteral("seeds")},
                                           {QStringLiteral("mod"), QStringLiteral("Index")},
                                           {QStringLiteral("act"), QStringLiteral("detail")},
                                           {QStringLiteral("type"), QStringLiteral("seed")},
                                           {QStringLiteral("id"), self->id_}})
                                  .toString();
            pf::ShareService::shared().shareWebPage(platform, page, self);
        }));
}
