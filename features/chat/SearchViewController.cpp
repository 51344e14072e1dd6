/*
 * Searches for a user by phone number and offers to add them as a friend. Typing fills the number
 * row. At full length a POST is sent, and its reply is shown only if the search text is still the
 * number that was sent. fromJson reads the reply's "userinfo" leniently, taking strings or
 * numbers. The friend row's button opens a message form, and that form's send callback marks the
 * user as sent in sentTo_ so the button stops offering the request.
 */
#include "features/chat/SearchViewController.h"

#include "common/AccountModel.h"
#include "common/AppColors.h"
#include "common/Extensions.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/UserInfoModel.h"
#include "platform/foundation/Clock.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"

#include <QJsonObject>

#include <algorithm>

namespace {

const ui::Color kRowGrey = ui::Color::rgb(224, 224, 224);

// Accepts a string as written or a number as integer text (12345.0 gives "12345", and 12.7 gives
// "12" through the cast). Anything else gives an empty string.
QString searchText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(qint64(v.toDouble())) : QString();
}

}  // namespace

// Returns null when "userinfo" is not an object. isfriend accepts a JSON boolean or the text or
// number 1.
std::shared_ptr<SearchFriendModel> SearchFriendModel::fromJson(const QJsonValue& userinfo)
{
    if (!userinfo.isObject())
        return nullptr;
    const QJsonObject o = userinfo.toObject();
    auto m = std::make_shared<SearchFriendModel>();
    m->uimage = searchText(o, "uimage");
    m->uid = searchText(o, "uid");
    m->uname = searchText(o, "uname");
    const QJsonValue f = o.value(QLatin1String("isfriend"));
    m->isfriend = f.isBool() ? f.toBool() : searchText(o, "isfriend") == QLatin1String("1");
    return m;
}

SearchViewController::SearchViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

// Pending searches are cancelled so no reply reaches a destroyed controller.
SearchViewController::~SearchViewController() { requests_.cancelAll(); }

// The bar is hidden and replaced by a 64-high orange header, with the search bar at y 20. The
// delegate uses shared_from_this, so the controller must already be owned by a shared_ptr when its
// view loads.
void SearchViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
    const double w = view()->width();
    auto* header = new ui::View(ui::Rect(0, 0, w, 64));
    header->setBackgroundColor(AppColors::barOrange());
    search_ = new ui::SearchBar();
    search_->setFrame(ui::Rect(0, 20, w, 44));
    search_->setDelegate(std::static_pointer_cast<SearchViewController>(shared_from_this()));
    search_->setShowsCancelButton(true);
    search_->setPlaceholder(QStringLiteral("输入手机号码添加好友"));
    search_->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
    search_->setBackgroundImage(ui::Image::fromColor(AppColors::barOrange()));
    search_->cancelButton()->setTitle(QStringLiteral("取消"));
    search_->cancelButton()->setTitleColor(ui::Color::whiteColor());
    search_->cancelButton()->addTarget(ui::guard(this, &SearchViewController::clickCancalBtn));
    header->addSubview(search_);
    view()->addSubview(header);

    ind_ = new ui::View(ui::Rect(0, 84, w, 44));
    ind_->setBackgroundColor(kRowGrey);
    auto* said = new ui::Label();
    said->setFont(ui::Font::systemFont(16));
    said->setText(QStringLiteral("输入的手机号为:"));
    said->sizeToFit();
    said->setFrame(ui::Rect(10, 0, said->width(), 44));
    // The number starts 10 past the caption's width measured by sizeToFit.
    phone_ = new ui::Label(ui::Rect(said->frame().maxX() + 10, 0, 150, 44));
    phone_->setFont(ui::Font::systemFont(16));
    ind_->addSubview(said);
    ind_->addSubview(phone_);
    ind_->setHidden(true);
    view()->addSubview(ind_);

    warn_ = new ui::Label();
    warn_->setFont(ui::Font::systemFont(18));
    warn_->setText(QStringLiteral("该用户不存在！！！"));
    warn_->sizeToFit();
    warn_->setCenterX(w / 2);
    warn_->setY(ind_->frame().maxY());
    warn_->setHidden(true);
    view()->addSubview(warn_);

    // The friend row takes the number row's frame. Only one of the number row, the warning and the
    // friend row is shown after a reply.
    friend_ = new ui::View(ind_->frame());
    friend_->setBackgroundColor(kRowGrey);
    icon_ = new ui::ImageView(ui::Rect(10, 0, 44, 44));
    icon_->setBackgroundColor(ui::Color::purpleColor());
    name_ = new ui::Label(ui::Rect(64, 0, 150, 44));
    name_->setFont(ui::Font::systemFont(16));
    name_->setNumberOfLines(0);
    add_ = new ui::Button(ui::Rect(w - 100, 0, 100, 44));
    add_->setTitleColor(ui::Color::blackColor());
    add_->addTarget(ui::guard(this, &SearchViewController::addFriend));
    friend_->addSubview(icon_);
    friend_->addSubview(name_);
    friend_->addSubview(add_);
    friend_->setHidden(true);
    view()->addSubview(friend_);
}

void SearchViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Its own header stands where the bar would: the form pushed from here shows
    // the bar, and a way back that is not the form's own send leaves it shown.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
}

void SearchViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (search_)
        search_->becomeFirstResponder();
}

// An edit starting at or past kPhoneLength is refused, so typing stops once the text reaches that
// length.
bool SearchViewController::searchBarShouldChangeTextInRange(ui::SearchBar*, int location, int, const QString&)
{
    return location < kPhoneLength;
}

// Every change resets the rows to the number row alone and cancels the pending search. A request
// is sent only at full length, carrying the time it was sent.
void SearchViewController::searchBarTextDidChange(ui::SearchBar*, const QString& text)
{
    phone_->setText(text);
    ind_->setHidden(false);
    warn_->setHidden(true);
    friend_->setHidden(true);
    // An earlier number's answer no longer matters.
    requests_.cancelAll();
    if (text.size() != kPhoneLength)
        return;
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchFriedndjk")),
        QJsonObject{{"tel", text}, {"uid", uid_}},
        ui::guard(this, [text, askedAt = pf::Clock::shared().nowMs()](
                            SearchViewController* self, const QJsonValue& reply) { self->show(text, reply, askedAt); }),
        ui::guard(this, [text](SearchViewController* self, const pf::HTTPError&) {
            // Only the number still typed speaks; its row stays for another try.
            if (self->search_ && self->search_->text() == text)
                ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
        }));
}

void SearchViewController::show(const QString& tel, const QJsonValue& reply, long long askedAt)
{
    // An empty or missing uid counts as no such user.
    if (!search_ || search_->text() != tel)
        return;  // the text changed since: only its own answer shows
    found_ = SearchFriendModel::fromJson(reply.toObject().value(QLatin1String("userinfo")));
    if (!found_ || found_->uid.isEmpty()) {
        ind_->setHidden(true);
        warn_->setHidden(false);
        return;
    }
    // The send time taken in searchBarTextDidChange is passed on with the found user.
    if (kit_)
        chat::tellKit(*kit_, found_->uid, found_->uname, found_->uimage, askedAt);
    ind_->setHidden(true);
    warn_->setHidden(true);
    friend_->setHidden(false);
    const ui::Image placeholder = ui::Image::named(QStringLiteral("placehoderImage"));
    if (!found_->uimage.isEmpty())
        icon_->setImageWithURL(QUrl(found_->uimage), placeholder);
    else
        icon_->setImage(placeholder);
    // The whole name, wrapped between the icon and the button: the row grows for it.
    const double room = friend_->width() - add_->width() - 64 - 10;
    const double nameH = std::max(44.0, StringExtension::sizeWithFont(found_->uname, name_->font(), room).height);
    name_->setText(found_->uname);
    name_->setFrame(ui::Rect(64, 0, room, nameH));
    friend_->setHeight(nameH);
    showAddButton();
}

void SearchViewController::showAddButton()
{
    if (!add_ || !found_)
        return;
    // A request sent from here waits for the other side: it is not offered again.
    const bool sent = !found_->isfriend && sentTo_.contains(found_->uid);
    add_->setTitle(found_->isfriend ? QStringLiteral("已添加")
                   : sent           ? QStringLiteral("已发送")
                                    : QStringLiteral("加好友"));
    add_->setEnabled(!sent);
}

void SearchViewController::addFriend()
{
    if (!found_)
        return;
    auto form = std::make_shared<FaSongMessageViewController>();
    form->setUname(found_->uname);
    form->setID(found_->uid);
    // The callback captures the uid rather than reading found_, so a later search that replaces
    // found_ still marks the right user.
    form->setOnSent(ui::guard(this, [uid = found_->uid](SearchViewController* self) {
        self->sentTo_.insert(uid);
        self->showAddButton();
    }));
    if (auto* nav = navigationController())
        nav->pushViewController(form, true);
}

void SearchViewController::clickCancalBtn()
{
    if (auto* nav = navigationController()) {
        // The bar hidden by this screen is shown again before popping back.
        nav->setNavigationBarHidden(false, true);
        nav->popViewControllerAnimated(true);
    }
}
