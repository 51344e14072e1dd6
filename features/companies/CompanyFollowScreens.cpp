/*
 * Three screens around followed companies: the list of companies the user follows
 * (GuanZhuQiYeViewController with CompanyFriendCell rows), a search page for adding one
 * (TianJiaQiYeViewController with QiYeCell rows), and a small addCompanyView row. Tapping a row in
 * either list opens QiYeZhuYeViewController through pushCompany, passing on the shared
 * ChatViewsKit and the signed-in uid. The followed list is replaced whole on each pull-to-refresh.
 * The search sends one request per text change and shows only a reply that matches the text still
 * in the bar.
 */
#include "features/companies/CompanyFollowScreens.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Typed.h"

namespace {
const QString kFriendCell = QStringLiteral("CompanyFriendCell");
const QString kQiYeCell = QStringLiteral("QiYeCell");

// cid is the company to open: the followed list passes its row's ID, and the search passes the
// result's uid. Without a navigation controller the page is built but not shown.
void pushCompany(ui::ViewController* host, std::shared_ptr<ChatViewsKit> kit, const QString& cid, const QString& uid)
{
    auto page = std::make_shared<QiYeZhuYeViewController>(std::move(kit));
    page->setCid(cid);
    page->setUid(uid);
    if (ui::NavigationController* nav = host->navigationController())
        nav->pushViewController(page, true);
}
}  // namespace

// ---- followed companies -------------------------------------------------------------

std::shared_ptr<CompanyFriendModel> CompanyFriendModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<CompanyFriendModel>();
    m->ID = pf::json::string(o, QStringLiteral("id"));
    m->image = pf::json::string(o, QStringLiteral("image"));
    m->title = pf::json::string(o, QStringLiteral("title"));
    m->is_friend = pf::json::boolean(o, QStringLiteral("is_friend"));
    return m;
}

CompanyFriendCell::CompanyFriendCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    auto* icon = new ui::ImageView();
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    contentView()->addSubview(icon);
    icon_ = icon;
    auto* title = new ui::Label();
    title->setFont(ui::Font::systemFont(16));
    contentView()->addSubview(title);
    title_ = title;
}

void CompanyFriendCell::setCompanyM(CompanyFriendModelPtr m)
{
    model_ = std::move(m);
    // With no model, an empty URL is passed along with the placeholder image.
    icon_->setImageWithURL(model_ ? PictureAddress::url(model_->image) : QUrl(),
                           ui::Image::named(QStringLiteral("placehoderImage")));
    // 17 is half of the 34-point icon, which makes the icon round.
    icon_->setCornerRadius(17);
    icon_->setClipsToBounds(true);
    title_->setText(model_ ? model_->title : QString());
}

void CompanyFriendCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // In a 44-point row the 34-point icon sits 5 from the top and bottom. The title starts 10
    // after it (10+34+10 = 54) and stops 10 short of the right edge (54+10 = 64).
    icon_->setFrame(ui::Rect(10, 5, 34, 34));
    title_->setFrame(ui::Rect(54, 0, contentView()->width() - 64, 44));
}

GuanZhuQiYeViewController::GuanZhuQiYeViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

GuanZhuQiYeViewController::~GuanZhuQiYeViewController() = default;

void GuanZhuQiYeViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    navigationItem()->setTitle(QStringLiteral("关注的企业"));
    auto* add = new ui::Button(ui::Rect(0, 0, 35, 35));
    add->setImage(ui::Image::named(QStringLiteral("tianjiaqiye")));
    // The add button opens the search page, sharing the same kit.
    add->addTarget(ui::guard(this, [](GuanZhuQiYeViewController* self) {
        if (ui::NavigationController* nav = self->navigationController())
            nav->pushViewController(std::make_shared<TianJiaQiYeViewController>(self->kit_), true);
    }));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(add));

    ui::TableView* table = tableView();
    table->registerClass(kFriendCell,
                         [](const QString& id) -> ui::TableViewCell* { return new CompanyFriendCell(id); });
    table->setTableFooterView(new ui::View());
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->setRefreshHeader(
        ui::RefreshHeader::headerWithAction(ui::guard(this, &GuanZhuQiYeViewController::loadNewData)));
    table->refreshHeader()->setAutomaticallyChangeAlpha(true);

    // The empty-list prompt sits inside the table and stays hidden until a reply comes back with
    // no companies.
    auto* prompt = new ui::Label(ui::Rect(0, 0, view()->width(), 100));
    prompt->setText(QStringLiteral("还未关注任何企业！"));
    prompt->setTextAlignment(ui::TextAlignment::Center);
    prompt->setTextColor(ui::Color::lightGrayColor());
    prompt->setHidden(true);
    table->addSubview(prompt);
    promptLabel_ = prompt;
    // Starting the refresh here triggers loadNewData, which does the first load when the screen
    // opens.
    table->refreshHeader()->beginRefreshing();
}

void GuanZhuQiYeViewController::loadNewData()
{
    auto account = AccountModel::storedAccount();
    // The account is read again on every load, so a change of sign-in shows up on the next pull.
    uid_ = account ? account->uid() : QString();
    // The token goes percent-encoded in the query, as the service reads it; this
    // request writes nothing to any log (a failure's text would name the address).
    const QUrl url = pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("companyFriendjk"),
                                    {{QStringLiteral("token"), account ? account->token() : QString()}});
    auto failed = ui::guard(this, [](GuanZhuQiYeViewController* self, const pf::HTTPError&) {
        // The companies shown stay; the pull must not end in silence.
        self->tableView()->refreshHeader()->endRefreshing();
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    requests_->POST(url, {},
                    listReply(ui::guard(this,
                                        [](GuanZhuQiYeViewController* self, const QJsonValue& reply) {
                                            std::vector<CompanyFriendModelPtr> rows;
                                            for (const QJsonValue& v :
                                                 reply.toObject().value(QStringLiteral("result")).toArray())
                                                if (v.isObject())
                                                    rows.push_back(CompanyFriendModel::fromJson(v.toObject()));
                                            // The list is replaced, not appended to; an empty
                                            // result shows the prompt.
                                            self->dataArray_ = std::move(rows);
                                            self->promptLabel_->setHidden(!self->dataArray_.empty());
                                            self->tableView()->reloadData();
                                            // The refresh is ended only after reloadData, so the
                                            // spinner stays up until the new rows are in.
                                            self->tableView()->refreshHeader()->endRefreshing();
                                        }),
                              failed),
                    failed);
}

ui::TableViewCell* GuanZhuQiYeViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<CompanyFriendCell>(kFriendCell, ip);
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setCompanyM(dataArray_[size_t(ip.row)]);
    return cell;
}

void GuanZhuQiYeViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // The selection is cleared before pushing, so the row is not left highlighted on return.
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        pushCompany(this, kit_, dataArray_[size_t(ip.row)]->ID, uid_);
}

// ---- company search -----------------------------------------------------------------

std::shared_ptr<QiYeModel> QiYeModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<QiYeModel>();
    m->uid = string(o, QStringLiteral("uid"));
    m->uname = string(o, QStringLiteral("uname"));
    m->uimage = string(o, QStringLiteral("uimage"));
    m->isfriend = pf::json::boolean(o, QStringLiteral("isfriend"));
    return m;
}

QiYeCell::QiYeCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    // Rows do not highlight on tap; a tap only opens the company.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto* icon = new ui::ImageView();
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    icon->setClipsToBounds(true);
    contentView()->addSubview(icon);
    icon_ = icon;
    auto* name = new ui::Label();
    contentView()->addSubview(name);
    name_ = name;
    auto* follow = new ui::Button();
    follow->setTitle(QStringLiteral("关注"));
    follow->setTitleColor(ui::Color::whiteColor());
    follow->titleLabel()->setFont(ui::Font::systemFont(13));
    follow->setCornerRadius(4);
    // Following happens on the company's page; the button only shows.
    follow->setUserInteractionEnabled(false);
    contentView()->addSubview(follow);
    guanZhu_ = follow;
}

void QiYeCell::setQiYeModel(QiYeModelPtr m)
{
    model_ = std::move(m);
    icon_->setImageWithURL(model_ ? PictureAddress::url(model_->uimage) : QUrl(),
                           ui::Image::named(QStringLiteral("placehoderImage")));
    name_->setText(model_ ? model_->uname : QString());
    // The follow button gets the same pink background for every company, whatever its isfriend
    // value.
    guanZhu_->setBackgroundColor(ui::Color::rgb(255, 163, 175));
}

void QiYeCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = contentView()->height();
    // For w=375 and h=60: the icon is 50×50 at x 10, the name runs from x 70 and is 375-60-90 =
    // 225 wide, and the button sits at x 305, y 16, 10 points from the right edge.
    icon_->setFrame(ui::Rect(10, 5, h - 10, h - 10));
    name_->setFrame(ui::Rect(icon_->frame().maxX() + 10, 0, w - icon_->frame().maxX() - 90, h));
    guanZhu_->setFrame(ui::Rect(w - 70, (h - 28) / 2, 60, 28));
}

addCompanyView::addCompanyView(QWidget* parent) : ui::View(parent)
{
    auto* icon = new ui::ImageView(ui::Image::named(QStringLiteral("添加")));
    addSubview(icon);
    comIcon_ = icon;
    auto* label = new ui::Label();
    label->setText(QStringLiteral("添加企业服务窗口"));
    addSubview(label);
    comlab_ = label;
}

void addCompanyView::layoutSubviews()
{
    // The icon is sized to its image and placed at (10, 5); the label starts 10 points after it.
    comIcon_->sizeToFit();
    comIcon_->setOrigin({10, 5});
    comlab_->setFrame(ui::Rect(comIcon_->frame().maxX() + 10, 0, 200, 44));
}

TianJiaQiYeViewController::TianJiaQiYeViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

TianJiaQiYeViewController::~TianJiaQiYeViewController() = default;

void TianJiaQiYeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setBackgroundColor(ui::Color::whiteColor());
    // The screen draws its own orange header, so the system bar is hidden at once without
    // animation.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, false);

    const ui::Color orange = ui::Color::rgb(255, 127, 0);
    auto* header = new ui::View(ui::Rect(0, 0, root->width(), ui::NavigationBar::kHeight));
    header->setBackgroundColor(orange);
    root->addSubview(header);
    // The search bar sits below the status bar inside the orange header and fills its width.
    auto* bar = new ui::SearchBar(ui::Rect(0, ui::NavigationBar::kStatusBarHeight, root->width(), 44));
    bar->setShowsCancelButton(true);
    bar->setPlaceholder(QStringLiteral("输入企业名添加关注"));
    bar->setBackgroundImage(Tools::createImageWithColor(orange));
    bar->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(weakSelf(this)));
    bar->cancelButton()->setTitle(QStringLiteral("取消"));
    bar->cancelButton()->setTitleColor(ui::Color::whiteColor());
    bar->cancelButton()->addTarget(ui::guard(this, &TianJiaQiYeViewController::clickCancalBtn));
    header->addSubview(bar);
    searchBar_ = bar;

    // The strip that echoes the typed name sits under the header and stays hidden until the first
    // text change.
    auto* ind = new ui::View(ui::Rect(0, ui::NavigationBar::kHeight + 20, root->width(), 44));
    ind->setBackgroundColor(ui::Color::rgb(224, 224, 224));
    ind->setHidden(true);
    const ui::Font font = ui::Font::systemFont(16);
    const QString caption = QStringLiteral("输入的企业名为:");
    // The caption is measured to fit its text in the 16-point font, and the echo label starts 10
    // points after it.
    auto* captionLabel = new ui::Label(ui::Rect(10, 0, StringExtension::sizeWithFont(caption, font).width, 44));
    captionLabel->setFont(font);
    captionLabel->setText(caption);
    ind->addSubview(captionLabel);
    auto* typed = new ui::Label(ui::Rect(captionLabel->frame().maxX() + 10, 0, 150, 44));
    typed->setFont(font);
    ind->addSubview(typed);
    phoneLabel_ = typed;
    root->addSubview(ind);
    indView_ = ind;

    auto* warn = new ui::Label();
    warn->setText(QStringLiteral("该企业不存在！！！"));
    warn->setFont(ui::Font::systemFont(18));
    warn->sizeToFit();
    warn->setCenterX(root->width() / 2);
    // The warning and the table both start at the strip's bottom; found shows exactly one of them.
    warn->setY(ind->frame().maxY());
    warn->setHidden(true);
    root->addSubview(warn);
    warnLabel_ = warn;

    auto* table =
        new ui::TableView(ui::Rect(0, ind->frame().maxY(), root->width(), root->height() - ind->frame().maxY()));
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    table->setTableFooterView(new ui::View());
    table->registerClass(kQiYeCell, [](const QString& id) -> ui::TableViewCell* { return new QiYeCell(id); });
    root->addSubview(table);
    tableView_ = table;
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
    // The keyboard opens as soon as the view loads.
    bar->becomeFirstResponder();
}

// The bar is hidden again here, so it stays hidden when coming back from a company page the search
// opened.
void TianJiaQiYeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
}

void TianJiaQiYeViewController::clickCancalBtn()
{
    // The bar is restored before popping, so the previous screen gets it back.
    if (ui::NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(false, false);
        nav->popViewControllerAnimated(true);
    }
}

void TianJiaQiYeViewController::searchBarTextDidChange(ui::SearchBar*, const QString& text)
{
    // Any change shows the strip and echoes the text, even when nothing has been typed.
    indView_->setHidden(false);
    phoneLabel_->setText(text);
    // When nothing is typed, the results and the warning are cleared and no request is sent.
    if (ui::nothingTyped(text)) {
        qiYeArray_.clear();
        tableView_->reloadData();
        warnLabel_->setHidden(true);
        return;
    }
    // Each request captures its own text, so its callbacks can tell whether they are still
    // current.
    auto failed = ui::guard(this, [text](TianJiaQiYeViewController* self, const pf::HTTPError&) {
        // Only the text still typed speaks; the list stays.
        if (text == self->searchBar_->text())
            ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    // The search posts the signed-in uid and the typed name.
    requests_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchCompanyjk")),
                    QJsonObject{{QStringLiteral("uid"), uid_}, {QStringLiteral("name"), text}},
                    listReply(ui::guard(this, [text](TianJiaQiYeViewController* self,
                                                     const QJsonValue& reply) { self->found(text, reply); }),
                              failed),
                    failed);
}

void TianJiaQiYeViewController::found(const QString& text, const QJsonValue& reply)
{
    // Answers may come back out of order: only the one for the text now typed shows.
    if (text != searchBar_->text())
        return;
    qiYeArray_.clear();
    for (const QJsonValue& v : reply.toObject().value(QStringLiteral("listinfo")).toArray())
        if (v.isObject())
            qiYeArray_.push_back(QiYeModel::fromJson(v.toObject()));
    // After a reply that matches the current text, exactly one of the warning and the results
    // table is visible.
    const bool any = !qiYeArray_.empty();
    warnLabel_->setHidden(any);
    tableView_->setHidden(!any);
    tableView_->reloadData();
}

ui::TableViewCell* TianJiaQiYeViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<QiYeCell>(kQiYeCell, ip);
    if (ip.row >= 0 && ip.row < int(qiYeArray_.size()))
        cell->setQiYeModel(qiYeArray_[size_t(ip.row)]);
    return cell;
}

void TianJiaQiYeViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // A search result's uid is used as the company id for the company page.
    if (ip.row >= 0 && ip.row < int(qiYeArray_.size()))
        pushCompany(this, kit_, qiYeArray_[size_t(ip.row)]->uid, uid_);
}

// Scrolling the results closes the keyboard.
void TianJiaQiYeViewController::scrollViewWillBeginDecelerating(ui::ScrollView*) { searchBar_->resignFirstResponder(); }
