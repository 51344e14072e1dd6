/*
 * Builds the company page in viewDidLoad: the header, then four page controllers handed the
 * company id, then a request for the company record. When the record arrives, companyArrived fills
 * the header, passes its new height to the pages, and creates the bottom bar once. The bar's
 * follow, call and message taps, the header's share tap and the ask button all come back here.
 * cid_ and uid_ must be set before the view loads, because the pages and the request copy them
 * there.
 */
#include "features/companies/QiYeZhuYeViewController.h"

#include "common/AccountModel.h"
#include "features/chat/VLConversationViewController.h"
#include "features/companies/ArticleFeeds.h"
#include "features/companies/ChanPinViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/questions/QuestionViewController.h"
#include "platform/foundation/Config.h"
#include "platform/net/APIURL.h"
#include "platform/services/ShareService.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

namespace {

// Conversation kind passed to VLConversationViewController along with the company id.
constexpr int kPrivateConversation = 1;

// A body without the values that are absent.
QJsonObject present(std::initializer_list<std::pair<const char*, QString>> values)
{
    // Empty values are left out of the body. For example, {cid "12", uid ""} sends only {"cid":
    // "12"}, so an unset uid never reaches the service.
    QJsonObject body;
    for (const auto& [key, value] : values)
        if (!value.isEmpty())
            body.insert(QString::fromLatin1(key), value);
    return body;
}

// The number as the phone takes it: digits with "+" and "-", blanks dropped; empty
// when anything else is in it.
QString dialable(const QString& tel)
{
    // Example: " +86 10-1234 " becomes "+8610-1234", and "ext 5" gives "". Only ASCII digits pass;
    // full-width digits fail the `< 128` test and empty the result.
    QString out;
    for (const QChar c : tel) {
        if (c.isSpace())
            continue;
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-'))
            return {};
        out.append(c);
    }
    return out;
}

}  // namespace

QiYeZhuYeViewController::QiYeZhuYeViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

QiYeZhuYeViewController::~QiYeZhuYeViewController() = default;

void QiYeZhuYeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::whiteColor());
    const ui::Rect screen = ui::Window::mainScreenBounds();

    // Starts at a quarter of the screen's height; companyArrived later uses the header's grown
    // height.
    auto* header = new QiYeZhuYeNavigationView(ui::Rect(0, 0, screen.width, screen.height / 4));
    // The header holds only a weak pointer back to this controller.
    header->setDelegate(std::weak_ptr<QiYeZhuYeNavigationViewDelegate>(weakSelf(this)));
    root->addSubview(header);
    header_ = header;
    // The request goes out before the pages exist. Its reply only touches the header and the bar,
    // so this order is harmless.
    loadCompany();

    auto products = std::make_shared<ChanPinViewController>();
    products->setTitle(QStringLiteral("产品"));
    products->setCid(cid_);
    auto articles = std::make_shared<WenZhangQiYeViewController>();
    articles->setTitle(QStringLiteral("文章"));
    articles->setCid(cid_);
    auto forum = std::make_shared<LunTanViewController>();
    forum->setTitle(QStringLiteral("论坛"));
    forum->setCid(cid_);
    lunVc_ = forum;
    auto answers = std::make_shared<HuiDaViewController>();
    answers->setTitle(QStringLiteral("回答"));
    answers->setCid(cid_);
    huiVc_ = answers;

    Pages pages;
    // Matches the header's starting height until companyArrived calls setHeaderHeight.
    pages.headerHeight = screen.height / 4;
    // Indexes into the list passed at buildPages: 2 is 论坛 and 3 is 回答, the two pages that show the
    // ask button.
    pages.askPages = {2, 3};
    pages.ask = ui::guard(this, &QiYeZhuYeViewController::clickAskQuestionButton);
    buildPages({products, articles, forum, answers}, pages);
    // Both question lists share one remembered offset; watching loads them now.
    askButton()->watch(forum->tableView());
    askButton()->watch(answers->tableView());
}

// ---- the company's record -----------------------------------------------------------

void QiYeZhuYeViewController::loadCompany()
{
    // A network failure shows 获取失败, and the header keeps only its buttons.
    requests_->POST(pf::mainApiURL(QStringLiteral("Profile"), QStringLiteral("companyjk")),
                    present({{"cid", cid_}, {"uid", uid_}}), ui::guard(this, &QiYeZhuYeViewController::companyArrived),
                    [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); });
}

void QiYeZhuYeViewController::companyArrived(const QJsonValue& reply)
{
    const QJsonValue aa = reply.toObject().value(QStringLiteral("aa"));
    // A reply without the record is a failure: a bar without one would mistake the
    // follow state.
    if (!aa.isObject()) {
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        return;
    }
    qiYeM_ = QiYeZhuYeModel::fromJson(aa.toObject());
    header_->setQiYeZhuYeM(qiYeM_);
    // The header may have grown for long texts, so the pages move down to match.
    setHeaderHeight(header_->height());
    // The bar is made on the first record only; later replies just refresh its record. It sits at
    // y = screen.height - BottomView::kHeight.
    if (!bottomView_) {
        const ui::Rect screen = ui::Window::mainScreenBounds();
        auto* bar = new BottomView(ui::Rect(0, screen.height - BottomView::kHeight, screen.width, BottomView::kHeight));
        bar->setBackgroundColor(ui::Color::redColor());
        bar->setDelegate(std::weak_ptr<BottomViewDelegate>(weakSelf(this)));
        view()->addSubview(bar);
        bottomView_ = bar;
    }
    bottomView_->setQiYeZhuYeM(qiYeM_);
}

// ---- bar ----------------------------------------------------------------------------

bool QiYeZhuYeViewController::isOwnCompany() const
{
    // A merchant's company is the merchant's own account, as the one signed in now.
    const auto account = AccountModel::storedAccount();
    // An empty cid is never the user's own. Otherwise it is their own if it equals the given uid
    // or the stored account's uid.
    return !cid_.isEmpty() && (cid_ == uid_ || (account && cid_ == account->uid()));
}

void QiYeZhuYeViewController::bottomViewClickAttentionButton(BottomView*, ui::Button*, const QiYeZhuYeModelPtr& model)
{
    // Ignored until a record has arrived.
    if (!model)
        return;
    if (isOwnCompany()) {
        ui::ProgressHUD::showError(QStringLiteral("不能关注自己！"));
        return;
    }
    // Read before the request. On success the state becomes its opposite: false turns to true and
    // shows 关注成功！.
    const bool wasFollowing = model->isfocus;
    auto failed = [] { ui::ProgressHUD::showError(QStringLiteral("关注失败！")); };
    requests_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("dofollowjk")),
                    present({{"myid", uid_}, {"taid", cid_}}),
                    ui::guard(this,
                              [wasFollowing, failed](QiYeZhuYeViewController* self, const QJsonValue& reply) {
                                  // Success needs "message" to be "ok" and the record to still be
                                  // present. Anything else shows 关注失败！.
                                  if (reply.toObject().value(QStringLiteral("message")).toString() !=
                                          QLatin1String("ok") ||
                                      !self->qiYeM_) {
                                      failed();
                                      return;
                                  }
                                  // The service flips the relation; the record's own state says which way.
                                  self->qiYeM_->isfocus = !wasFollowing;
                                  // The bar exists once a record has arrived, so it is checked
                                  // before the refresh.
                                  if (self->bottomView_)
                                      self->bottomView_->setQiYeZhuYeM(self->qiYeM_);
                                  ui::ProgressHUD::showSuccess(self->qiYeM_->isfocus ? QStringLiteral("关注成功！")
                                                                                     : QStringLiteral("取消关注！"));
                              }),
                    [failed](const pf::HTTPError&) { failed(); });
}

void QiYeZhuYeViewController::botomView(BottomView*, ui::Button*, const QiYeZhuYeModelPtr& model)
{
    // A null record, or a number that dialable rejects, gives an empty string and the 该企业号码暂时为空！
    // notice.
    const QString number = model ? dialable(model->tel) : QString();
    // "tel:" with the number as its path: a host could not hold a leading "+".
    QUrl call;
    call.setScheme(QStringLiteral("tel"));
    call.setPath(number);
    // The same notice shows when the system cannot open the tel: URL.
    if (number.isEmpty() || !pf::URLOpener::shared().openURL(call))
        ui::ProgressHUD::showInfo(QStringLiteral("该企业号码暂时为空！"));
}

void QiYeZhuYeViewController::bottomViewClickMessageButton(BottomView*, ui::Button*, const QiYeZhuYeModelPtr& model)
{
    if (isOwnCompany()) {
        ui::ProgressHUD::showError(QStringLiteral("不能和自己聊天！"));
        return;
    }
    // A chat with the company id, titled with the company name or left untitled before the record
    // arrives.
    auto chat = std::make_shared<VLConversationViewController>(kit_, kPrivateConversation, cid_);
    chat->setTitle(model ? model->name : QString());
    // Uses this controller's own navigation stack, unlike the header's back button, which uses
    // companies::currentStack.
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(chat, true);
}

// ---- ask and share ------------------------------------------------------------------

void QiYeZhuYeViewController::clickAskQuestionButton()
{
    // Asks a question addressed to this company, with the company flag set.
    auto ask = std::make_shared<QuestionViewController>();
    ask->setCid(cid_);
    ask->setIsCompany(true);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(ask, true);
}

void QiYeZhuYeViewController::qiYeZhuYeNavigationView(QiYeZhuYeNavigationView*, ui::Button*)
{
    // The menu calls back with the chosen platform; the guard ties that callback to this
    // controller.
    pf::ShareService::shared().showShareMenu(
        this, ui::guard(this, [](QiYeZhuYeViewController* self, int platform) {
            pf::ShareWebPage page;
            // Title and description are both the company name, or empty before the record arrives.
            page.title = self->qiYeM_ ? self->qiYeM_->name : QString();
            page.description = page.title;
            page.thumbnail = ui::Image::named(QStringLiteral("verdalo")).qimage();
            // Links to the company's profile page on the main API host, with uid set to the
            // company id.
            page.webpageURL = pf::hostURL(pf::Config::shared().mainApiHost(), QStringLiteral("index.php"),
                                          {{QStringLiteral("app"), QStringLiteral("public")},
                                           {QStringLiteral("mod"), QStringLiteral("Profile")},
                                           {QStringLiteral("act"), QStringLiteral("index")},
                                           {QStringLiteral("uid"), self->cid_}})
                                  .toString();
            pf::ShareService::shared().shareWebPage(platform, page, self);
        }));
}
