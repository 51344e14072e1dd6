/*
 * Shows the signed-in user's tab: a header view over a grouped menu that ends with a logout
 * footer. viewDidLoad builds the header, reads the stored account and POSTs for the profile.
 * loading_ keeps the profile requests from overlapping, and viewWillAppear retries while no model
 * exists. Success stores a MineModel and feeds it to the header; failure shows an error. Either
 * way setupTableView builds the table once and only re-places it on later calls. menuRow picks
 * each row's picture and title by whether the profile is a merchant, and a tap maps section and
 * row to one screen. Header buttons and editor callbacks push screens or refresh the header, then
 * re-place the table under it.
 */
#include "features/mine/WoDeViewController.h"

#include "chatkit/ChatViewsKit.h"
#include "common/ShellScreens.h"
#include "features/chat/FollowListScreens.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/WoDeProductViewController.h"
#include "features/mine/ErWeiMaViewController.h"
#include "features/mine/IdeaViewController.h"
#include "features/mine/MineListScreens.h"
#include "features/mine/MineLogout.h"
#include "features/mine/SettingTableController.h"
#include "features/news/DingYueViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

#include <QDebug>

namespace {
const ui::Color kMenuBackground = ui::Color::rgb(239, 239, 244);
}

WoDeViewController::WoDeViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

WoDeViewController::~WoDeViewController() = default;

WoDeViewController::Row WoDeViewController::menuRow(const ui::IndexPath& ip, bool merchant)
{
    struct Entry {
        const char* image;
        const char* title;
        const char* merchantImage;
        const char* merchantTitle;
    };
    // Entries are indexed [section][row]. The merchant pair replaces the personal image and title
    // when the profile is a merchant.
    static const Entry entries[4][2] = {
        {{"gerenziliao", "个人资料", "gerenziliao", "企业资料"},
         {"wodeerweima", "我的二维码", "wodeerweima", "企业二维码"}},
        {{"xindefensi", "新的粉丝", "xindefensi", "新的粉丝"},
         {"wodeshouzang", "我的收藏", "wodeshouzang", "我的收藏"}},
        {{"wodetiwen", "我的提问", "wodezhuye", "我的主页"},
         {"wogaunzhudewenti", "我关注的问题", "wodechanpin", "我的产品"}},
        {{"yijianfankui", "意见反馈", "yijianfankui", "意见反馈"}, {"", "", "", ""}},
    };
    // Clamping keeps any index inside the table, so a path out of range returns an edge entry
    // instead of reading past it. For example, section 5 row 3 reads entries[3][1].
    const Entry& e = entries[std::clamp(ip.section, 0, 3)][std::clamp(ip.row, 0, 1)];
    return merchant ? Row{QString::fromUtf8(e.merchantImage), QString::fromUtf8(e.merchantTitle)}
                    : Row{QString::fromUtf8(e.image), QString::fromUtf8(e.title)};
}

void WoDeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupNav();
    // The stored account supplies the uid for the profile request, so it is read before loadInfo
    // runs.
    account_ = AccountModel::storedAccount();
    loadInfo();
}

void WoDeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    // A profile that could not be loaded is asked for again whenever the tab shows.
    if (!mineM_ && !loading_)
        loadInfo();
}

void WoDeViewController::setupNav()
{
    const ui::Rect screen = ui::Window::mainScreenBounds();
    navView_ = new MineNavigationView(view());
    // The header starts at a quarter of the screen height. placeTableView later reads the bottom
    // of its frame.
    navView_->setFrame(ui::Rect(0, 0, screen.width, screen.height / 4));
    navView_->setDelegate(weakSelf(this));
    // Its settings button before any profile.
    navView_->setMineM(nullptr);
}

void WoDeViewController::loadInfo()
{
    // Prevents a second request while one is in flight. Both the success and failure paths clear
    // loading_, so a later appearance can retry.
    if (loading_)
        return;
    loading_ = true;
    manager_->POST(pf::mainApiURL(QStringLiteral("Profile"), QStringLiteral("userInfojk"),
                                  {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}}),
                   {}, ui::guard(this, &WoDeViewController::showInfo),
                   ui::guard(this, [](WoDeViewController* self, const pf::HTTPError& e) {
                       qDebug() << "profile failed:" << e.message;
                       self->loading_ = false;
                       ui::ProgressHUD::showError(QStringLiteral("获取失败"));
                       // The menu and its 退出当前账号 whatever the load did.
                       self->setupTableView();
                   }));
}

void WoDeViewController::showInfo(const QJsonValue& reply)
{
    // Cleared first so that every exit, a malformed reply included, allows another request.
    loading_ = false;
    const QJsonValue info = reply.toObject().value(QLatin1String("myinfo"));
    // A reply with no object under myinfo counts as a failure. It shows the error and the menu,
    // and leaves mineM_ untouched.
    if (!info.isObject()) {
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
        setupTableView();
        return;
    }
    mineM_ = MineModel::fromJson(info.toObject());
    navView_->setMineM(mineM_);
    setupTableView();
}

void WoDeViewController::placeTableView()
{
    // Under the header, which a long name makes taller.
    if (!tableView_)
        return;
    // Example: a header bottom of 167 in a 667-point view gives a table 667 - 49 - 167 = 451
    // points tall.
    const double top = navView_ ? navView_->frame().maxY() : ui::Window::mainScreenBounds().height / 4;
    tableView_->setFrame(ui::Rect(0, top, view()->width(), view()->height() - 49 - top));
}

void WoDeViewController::setupTableView()
{
    // Later calls, from a retry or a shown profile, only re-place and reload. Only one table and
    // one footer are ever created.
    if (tableView_) {
        placeTableView();
        tableView_->reloadData();
        return;
    }
    tableView_ = new ui::TableView(ui::Rect(), ui::TableViewStyle::Plain, view());
    placeTableView();
    tableView_->setBackgroundColor(kMenuBackground);
    tableView_->registerClass<ui::TableViewCell>(QStringLiteral("menu"));
    tableView_->setDataSource(weakSelf(this));
    tableView_->setDelegate(weakSelf(this));
    // The footer takes its width from tableView_, so it is built after the table exists.
    creatExitView();
    tableView_->show();
}

void WoDeViewController::creatExitView()
{
    auto* footer = new ui::View(ui::Rect(0, 0, tableView_->width(), 54));
    footer->setBackgroundColor(kMenuBackground);
    exitButton_ = new ui::Button(ui::Rect(0, 10, footer->width(), 44), ui::ButtonType::Custom, footer);
    exitButton_->setBackgroundColor(ui::Color::whiteColor());
    exitButton_->setTitle(QStringLiteral("退出当前账号"));
    exitButton_->setTitleColor(ui::Color::blackColor());
    exitButton_->titleLabel()->setFont(ui::Font::systemFont(17));
    exitButton_->addTarget(ui::guard(this, &WoDeViewController::exitCurrentAccount));
    tableView_->setTableFooterView(footer);
}

void WoDeViewController::exitCurrentAccount()
{
    auto* alert = new ui::AlertView(QStringLiteral("退出当前账号"), QString(), QStringLiteral("取消"),
                                    {QStringLiteral("确定")}, ui::guard(this, [](WoDeViewController* self, int index) {
                                        // Index 0 returns without logging out.
                                        if (index == 0)
                                            return;
                                        // The logout replaces the shell this screen lives in.
                                        auto keep = self->shared_from_this();
                                        // Pending requests are cancelled before the logout, so no
                                        // reply arrives at a screen being replaced.
                                        self->manager_.cancelAll();
                                        mine::logoutCurrentAccount(*self->kit_);
                                    }));
    alert->show();
}

ui::TableViewCell* WoDeViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("menu"), ip);
    // Merchant rows appear only once a loaded profile says so. Until then the personal titles
    // show.
    const Row row = menuRow(ip, mineM_ && mineM_->isMerchant());
    cell->imageView()->setImage(ui::Image::named(row.image));
    cell->textLabel()->setText(row.title);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void WoDeViewController::push(ui::ViewControllerPtr vc)
{
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(std::move(vc), true);
}

void WoDeViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    const bool merchant = mineM_ && mineM_->isMerchant();
    const QString id = mineM_ ? mineM_->ID : QString();
    // Flattens the path, two rows per section. For example, section 3 row 0 becomes case 6.
    switch (ip.section * 2 + ip.row) {
    case 0: {
        auto data = std::make_shared<GeRenDataViewController>(kit_);
        data->setMineM(mineM_);
        data->setDelegate(weakSelf(this));
        push(data);
        break;
    }
    case 1:
        push(std::make_shared<ErWeiMaViewController>());
        break;
    case 2:
        push(std::make_shared<XinFansTableController>(kit_));
        break;
    case 3:
        push(std::make_shared<WoDeCollectionTableController>());
        break;
    case 4:
        // The same row opens different screens. A merchant gets their company page with the
        // profile id as both cid and uid. Anyone else gets their own question list with uid and ID
        // equal, so its own title shows.
        if (merchant) {
            auto page = std::make_shared<QiYeZhuYeViewController>(kit_);
            page->setCid(id);
            page->setUid(id);
            push(page);
        } else {
            auto list = std::make_shared<TaDeTiWenTableController>();
            list->setUid(id);
            list->setID(id);
            push(list);
        }
        break;
    case 5:
        if (merchant)
            push(std::make_shared<WoDeProductViewController>());
        else
            push(std::make_shared<WoGuanZhuQuestionTableController>());
        break;
    case 6:
        // Feedback is presented modally in its own navigation stack instead of being pushed.
        presentViewController(shell::makeStack(std::make_shared<IdeaViewController>()), true);
        break;
    default:
        break;
    }
}

void WoDeViewController::mineNavgationViewClickSettingButton(MineNavigationView*, ui::Button*)
{
    push(std::make_shared<SettingTableController>(kit_));
}

void WoDeViewController::mineNavgationViewClickEditSignButton(MineNavigationView*, ui::Button*)
{
    auto editor = std::make_shared<EdtiSignViewController>();
    // The editor reports the new text back through edtiSignViewControllerEdtiSignText.
    editor->setDelegate(weakSelf(this));
    presentViewController(shell::makeStack(editor), true);
}

void WoDeViewController::mineNavgationViewClickTopicButton(MineNavigationView*, ui::Button*)
{
    auto topics = std::make_shared<DingYueViewController>();
    topics->setTitle(QStringLiteral("我的订阅"));
    topics->setTitleHeight(0);
    topics->setTabBarHeight(0);
    push(topics);
}

void WoDeViewController::mineNavgationViewClickPeopleButton(MineNavigationView*, ui::Button*)
{
    push(std::make_shared<GuanZhuTableController>(kit_));
}

void WoDeViewController::mineNavgationViewClickFansButton(MineNavigationView*, ui::Button*)
{
    push(std::make_shared<FansTableController>(kit_));
}

void WoDeViewController::mineNavgationViewClickCumulativeButton(MineNavigationView*, ui::Button*)
{
    // Shows a notice only; nothing is pushed.
    ui::ProgressHUD::showInfo(QStringLiteral("该功能尚未完善！"));
}

void WoDeViewController::edtiSignViewControllerEdtiSignText(EdtiSignViewController*, const QString& text)
{
    // Without a profile there is no model to edit, so the text is dropped.
    if (!mineM_)
        return;
    mineM_->qianming = text;
    navView_->setMineM(mineM_);
    // Re-placed because the new signature can change the header's height.
    placeTableView();
}

void WoDeViewController::geRenDataViewRefreshInfo(ui::View*, const MineModelPtr& model)
{
    // The header shows the given model, and placeTableView then follows its new bottom edge.
    navView_->setMineM(model);
    placeTableView();
}
