/*
 * Builds the add-friend screen. A search bar in the navigation bar pushes a search screen, and a
 * two-row menu pushes the phone-contacts and QR-scan screens. Below them is a table of friend
 * requests received. viewDidLoad reads the stored uid, builds the views and then loads the
 * requests; each reply replaces friends_ and reloads the table. friendNewModel::fromJson turns
 * each request into a model, and friendNewCell shows it and posts the acceptance with its own
 * requests_. An accepted request marks the shared model and posts the friend-list refresh
 * notification.
 */
#include "features/chat/AddFriendViewController.h"

#include "common/AccountModel.h"
#include "common/AppColors.h"
#include "common/Paging.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/QRScanViewController.h"
#include "features/chat/SearchViewController.h"
#include "features/chat/TianJiaShouJiViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString kAddFriendCellId = QStringLiteral("friendNewCell");

// Reads a field as text whether the server sent a string or a number: 42 becomes "42" through a
// qint64 cast. A missing, null, bool or other value gives an empty string.
QString friendText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(qint64(v.toDouble())) : QString();
}

}  // namespace

std::shared_ptr<friendNewModel> friendNewModel::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return nullptr;
    const QJsonObject o = value.toObject();
    auto m = std::make_shared<friendNewModel>();
    m->uimage = friendText(o, "uimage");
    m->uid = friendText(o, "uid");
    m->vmeg = friendText(o, "vmeg");
    m->uname = friendText(o, "uname");
    const QJsonValue accepted = o.value(QLatin1String("isaccept"));
    // isaccept may arrive as a JSON bool, a string or a number. Only true, "1" or 1 count as
    // accepted, so the string "true" or the number 2 read as not accepted.
    m->isaccept = accepted.isBool() ? accepted.toBool() : friendText(o, "isaccept") == QLatin1String("1");
    return m;
}

friendNewCell::friendNewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    // A 44-point square with radius 22, so the portrait is clipped to a circle. The controller's
    // 60-point rows leave 8 points above and below it.
    icon_ = new ui::ImageView(ui::Rect(10, 8, 44, 44));
    icon_->setCornerRadius(22);
    icon_->setClipsToBounds(true);
    icon_->setContentMode(ui::ContentMode::ScaleAspectFill);
    name_ = new ui::Label();
    name_->setFont(ui::Font::systemFont(16));
    verify_ = new ui::Label();
    verify_->setFont(ui::Font::systemFont(13));
    verify_->setTextColor(ui::Color::grayColor());
    add_ = new ui::Button();
    // addButtonTapped itself decides whether a tap does anything.
    add_->addTarget([this] { addButtonTapped(); });
    for (ui::View* v : {static_cast<ui::View*>(icon_), static_cast<ui::View*>(name_), static_cast<ui::View*>(verify_),
                        static_cast<ui::View*>(add_)})
        contentView()->addSubview(v);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void friendNewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    // The labels start at x 64, 10 points past the icon's right edge, and stop 90 short of the
    // row's end. The 70-wide button ends 10 points before the edge. On a 375-wide row the labels
    // are 221 wide and the button starts at 295.
    name_->setFrame(ui::Rect(64, 8, w - 64 - 90, 22));
    verify_->setFrame(ui::Rect(64, 32, w - 64 - 90, 20));
    add_->setFrame(ui::Rect(w - 80, 13, 70, 34));
}

void friendNewCell::setFriendM(std::shared_ptr<friendNewModel> m)
{
    friend_ = std::move(m);
    requests_.cancelAll();  // a reused cell forgets the last row's answer
    const ui::Image placeholder = ui::Image::named(QStringLiteral("placehoderImage"));
    if (friend_ && !friend_->uimage.isEmpty())
        icon_->setImageWithURL(QUrl(friend_->uimage), placeholder);
    else
        icon_->setImage(placeholder);
    name_->setText(friend_ ? friend_->uname : QString());
    verify_->setText(friend_ ? friend_->vmeg : QString());
    // A null model shows the placeholder, empty labels and the accept title.
    const bool accepted = friend_ && friend_->isaccept;
    add_->setTitle(accepted ? QStringLiteral("已添加") : QStringLiteral("接受"));
    add_->setTitleColor(accepted ? ui::Color::darkGrayColor() : ui::Color::redColor());
}

void friendNewCell::addButtonTapped()
{
    // The title serves as the state: once it shows the accepted title, or when there is no model,
    // a tap sends nothing.
    if (!friend_ || add_->title() != QStringLiteral("接受"))
        return;
    // The model shown at tap time. The reply is dropped if the cell has been given another model
    // since, and only this model is marked accepted.
    auto shown = friend_;
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("addFriedndjk")),
        QJsonObject{{"myid", myuid}, {"touid", friend_->uid}},
        [this, shown](const QJsonValue& reply) {
            if (shown != friend_)
                return;
            // Only an "ok" is an acceptance; anything else keeps "接受" and says so.
            if (reply.toObject().value(QLatin1String("message")).toString() != QLatin1String("ok")) {
                ui::ProgressHUD::showError(QStringLiteral("添加失败，请稍后再试"));
                return;
            }
            shown->isaccept = true;
            add_->setTitle(QStringLiteral("已添加"));
            add_->setTitleColor(ui::Color::darkGrayColor());
            // No contact notice comes to the one who accepts: the friend lists ask again.
            pf::NotificationCenter::defaultCenter().postNotificationName(HaoYouTableController::kRefreshNotification);
        },
        [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("网络不给力，添加失败")); });
}

AddFriendView::AddFriendView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::whiteColor());
    // Icons and labels only; the taps are caught by two full-width 44-point buttons that the
    // controller adds over the two rows.
    mobileIcon = new ui::ImageView(ui::Image::named(QStringLiteral("shoujilianxi")));
    mobileIcon->setFrame(ui::Rect(10, 5, 34, 34));
    saoIcon = new ui::ImageView(ui::Image::named(QStringLiteral("saoyisao")));
    saoIcon->setFrame(ui::Rect(10, 49, 34, 34));
    mobilelab = new ui::Label(ui::Rect(54, 0, 200, 44));
    mobilelab->setText(QStringLiteral("添加手机联系人"));
    saolab = new ui::Label(ui::Rect(54, 44, 200, 44));
    saolab->setText(QStringLiteral("扫二维码添加好友"));
    for (ui::View* v : {static_cast<ui::View*>(mobileIcon), static_cast<ui::View*>(saoIcon),
                        static_cast<ui::View*>(mobilelab), static_cast<ui::View*>(saolab)})
        addSubview(v);
}

AddFriendViewController::AddFriendViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

AddFriendViewController::~AddFriendViewController() { requests_.cancelAll(); }

void AddFriendViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The controller must be owned by a shared_ptr. The same pointer becomes the search bar
    // delegate and the table's data source and delegate.
    auto self = std::static_pointer_cast<AddFriendViewController>(shared_from_this());
    search_ = new ui::SearchBar();
    search_->setFrame(ui::Rect(0, 0, view()->width() - 100, 30));
    search_->setPlaceholder(QStringLiteral("输入手机号码添加好友"));
    search_->setBackgroundImage(ui::Image::fromColor(AppColors::barOrange()));
    search_->setDelegate(self);
    auto* magnifier = new ui::ImageView(ui::Image::named(QStringLiteral("搜索-放大镜")));
    magnifier->setFrame(ui::Rect(0, 0, 15, 15));
    search_->textField()->setLeftView(magnifier);
    search_->textField()->setLeftViewMode(ui::TextFieldViewMode::Always);
    navigationItem()->setTitleView(search_);
    auto* empty = new ui::Button(ui::Rect(0, 0, 44, 44));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(empty));

    // The menu starts 74 points down and is 88 high, two 44-point rows. The table begins 10 below
    // it, at 172, and takes the rest of the height.
    addView_ = new AddFriendView(ui::Rect(0, 74, view()->width(), 88));
    auto* mobile = new ui::Button(ui::Rect(0, 0, view()->width(), 44));
    mobile->addTarget(ui::guard(this, &AddFriendViewController::clickAddMobile));
    auto* scan = new ui::Button(ui::Rect(0, 44, view()->width(), 44));
    scan->addTarget(ui::guard(this, &AddFriendViewController::clickSaoYiSao));
    addView_->addSubview(mobile);
    addView_->addSubview(scan);
    view()->addSubview(addView_);

    // Read before loadMessageList; with no stored account uid_ stays empty and is still sent.
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
    const double top = addView_->frame().maxY() + 10;
    table_ = new ui::TableView(ui::Rect(0, top, view()->width(), view()->height() - top), ui::TableViewStyle::Plain);
    table_->registerClass<friendNewCell>(kAddFriendCellId);
    table_->setDataSource(self);
    table_->setDelegate(self);
    table_->setTableFooterView(new ui::View());
    view()->addSubview(table_);
    loadMessageList();
}

void AddFriendViewController::loadMessageList()
{
    // Used both for an HTTP error and for a reply that listReply rejects.
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("好友请求加载失败")); };
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("myVerifyListjk")), QJsonObject{{"uid", uid_}},
        listReply(ui::guard(this,
                            [](AddFriendViewController* self, const QJsonValue& reply) {
                                // Cleared inside the reply, so the old rows stay until a list
                                // arrives. Entries that are not objects are skipped.
                                self->friends_.clear();
                                for (const QJsonValue& v : reply.toObject().value(QLatin1String("meg")).toArray())
                                    if (auto m = friendNewModel::fromJson(v))
                                        self->friends_ << m;
                                self->table_->reloadData();
                            }),
                  failed),
        failed);
}

ui::TableViewCell* AddFriendViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<friendNewCell>(kAddFriendCellId, ip);
    // A row beyond friends_ gets the dequeued cell unfilled. myuid is set before setFriendM, so a
    // tap posts with the current uid.
    if (cell && ip.row >= 0 && ip.row < friends_.size()) {
        cell->myuid = uid_;
        cell->setFriendM(friends_[ip.row]);
    }
    return cell;
}

void AddFriendViewController::searchBarTextDidBeginEditing(ui::SearchBar* bar)
{
    // Focus is given up at once; searching happens on the pushed screen.
    bar->resignFirstResponder();
    // A click begins editing twice on a display (the press, then the focus): the search
    // opens once, from this screen only.
    auto* nav = navigationController();
    if (nav && nav->topViewController().get() == this)
        nav->pushViewController(std::make_shared<SearchViewController>(kit_), true);
}

void AddFriendViewController::clickAddMobile()
{
    // Without a navigation controller the menu taps do nothing.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<TianJiaShouJiViewController>(kit_), true);
}

void AddFriendViewController::clickSaoYiSao()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<QRScanViewController>(), true);
}
