/*
 * The personal data screen: an avatar row in section 0 and six attribute rows in section 1. The
 * rows are filled from mineM_, or from an empty MineModel when that is null. Selecting a row opens
 * the photo picker, the name bar, the signature editor, the certification screen or the sex
 * chooser. A name change and an avatar change both end in ownProfileChanged, which writes the
 * stored account and the chat kit's user cache; then the table reloads and the delegate is told.
 * The avatar path runs in order: token request, object store upload, avatar post. uploading_ stays
 * true from the start until the last step answers or any step fails.
 */
#include "features/mine/GeRenDataViewController.h"

#include "chatkit/ChatViewsKit.h"
#include "common/ShellScreens.h"
#include "features/companies/RenZhengViewController.h"
#include "features/mine/GeRenDataCell.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Photos.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

#include <QBuffer>
#include <QDebug>
#include <QRandomGenerator>

namespace {

const ui::Color kBackground = ui::Color::rgb(239, 239, 244);

// Keeps only ASCII letters and digits, so "u-1_é" becomes "u1". This also means the uid cannot put
// a '%' marker into the string before avatarKey's later arg calls read it.
QString keySafe(const QString& s)
{
    QString out;
    for (QChar c : s)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            out += c;
    return out;
}

// Encodes at quality 100 into memory; these bytes are what the avatar upload sends.
QByteArray jpeg(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return data;
}

}  // namespace

GeRenDataViewController::GeRenDataViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

// Removes the keyboard observer that viewDidLoad adds.
GeRenDataViewController::~GeRenDataViewController() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

QString GeRenDataViewController::maskedPhone(const QString& phone)
{
    // Numbers of three characters or fewer are shown whole.
    if (phone.size() <= 3)
        return phone;
    // Hides up to four characters after the first three. "13812345678" becomes "138****5678",
    // while "12345" becomes "123**" because only two characters remain.
    const int hidden = std::min<int>(4, int(phone.size()) - 3);
    return phone.left(3) + QString(hidden, QLatin1Char('*')) + phone.mid(3 + hidden);
}

QString GeRenDataViewController::avatarKey(const QString& uid, qint64 seconds, const QString& random)
{
    // With uid "u-1", seconds 100 and random "ab", this gives "avatar-u1-100-ab". The time and the
    // random part give each upload its own key.
    return QStringLiteral("avatar-%1-%2-%3").arg(keySafe(uid)).arg(seconds).arg(random);
}

void GeRenDataViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(QStringLiteral("个人资料"));
    view()->setBackgroundColor(kBackground);
    tableView_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain, view());
    tableView_->setBackgroundColor(kBackground);
    tableView_->registerClass<GeRenDataCell>(QStringLiteral("GeRenDataCell"));
    // Section 1 rows are built here in the Value1 style, which has the detail label those rows
    // fill.
    tableView_->registerClass(QStringLiteral("value1"), [](const QString& id) -> ui::TableViewCell* {
        return new ui::TableViewCell(ui::TableViewCellStyle::Value1, id);
    });
    tableView_->setTableFooterView(new ui::View());
    tableView_->setDataSource(weakSelf(this));
    tableView_->setDelegate(weakSelf(this));
    account_ = AccountModel::storedAccount();
    // The name bar follows the keyboard through keyboardFrameWillChange.
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ui::Keyboard::WillChangeFrameNotification,
        ui::guard(this, [](GeRenDataViewController* self, const pf::Notification& n) {
            const ui::KeyboardInfo info = ui::Keyboard::info(n);
            self->keyboardFrameWillChange(info.endFrame, info.duration);
        }));
    // Builds the name bar hidden; it is shown only when a "农户" user selects the name row.
    setupEditName();
}

void GeRenDataViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void GeRenDataViewController::setupEditName()
{
    const double W = view()->width();
    // The bar starts at the view's bottom edge, kBarHeight tall; keyboardFrameWillChange moves it
    // from there.
    buildToolbar_ = new ui::View(ui::Rect(0, view()->height() - kBarHeight, W, kBarHeight), view());
    buildToolbar_->setBackgroundColor(kBackground);
    confirmBtn_ = new ui::Button(ui::Rect(W - 5 - 60, 5, 60, 34), ui::ButtonType::Custom, buildToolbar_);
    confirmBtn_->setTitle(QStringLiteral("确定"));
    confirmBtn_->setTitleColor(ui::Color::blueColor());
    confirmBtn_->setTitleColor(ui::Color::lightGrayColor(), ui::ControlStateDisabled);
    confirmBtn_->setBackgroundColor(kBackground);
    // Off until something is typed; after that, updateConfirm decides.
    confirmBtn_->setEnabled(false);
    confirmBtn_->addTarget(ui::guard(this, &GeRenDataViewController::clickConfirmButton));
    // The field fills the bar from 5 points in up to 5 points before the button.
    textField_ = new ui::TextField(ui::Rect(5, 5, confirmBtn_->x() - 5 - 5, 34), buildToolbar_);
    textField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setPlaceholder(QStringLiteral("编辑昵称"));
    textField_->setMaximumLength(32);
    textField_->setCutNotice(QStringLiteral("昵称最长32字，超出部分已截去"));
    textField_->addTarget(ui::guard(this, &GeRenDataViewController::textFieldEditingChange),
                          ui::ControlEvent::EditingChanged);
    buildToolbar_->setHidden(true);
}

ui::TableViewCell* GeRenDataViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // When mineM_ is null, the rows are still shown, with empty details.
    const MineModel empty;
    const MineModel& m = mineM_ ? *mineM_ : empty;
    if (ip.section == 0) {
        auto* cell = tv->dequeueReusableCell<GeRenDataCell>(QStringLiteral("GeRenDataCell"), ip);
        cell->setImageUrl(m.image);
        return cell;
    }
    auto* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("value1"), ip);
    struct Row {
        QString title, detail;
        bool disclosure;
    };
    const Row rows[] = {{QStringLiteral("昵称"), m.name, true},
                        {QStringLiteral("简介"), m.qianming, true},
                        {QStringLiteral("Tilmor号"), maskedPhone(account_ ? account_->phone() : QString()), false},
                        {QStringLiteral("身份认证"), m.Renzheng, true},
                        {QStringLiteral("性别"), m.sex, true},
                        {QStringLiteral("常用地址"), QString(), true}};
    // Clamping maps any row index outside 0 to 5 onto the nearest row, so the array is never read
    // past its ends.
    const Row& row = rows[std::clamp(ip.row, 0, 5)];
    cell->textLabel()->setText(row.title);
    cell->detailTextLabel()->setText(row.detail);
    // The Tilmor号 row is the only one with no indicator and no selection highlight; selecting it
    // reaches the default case below and does nothing.
    cell->setAccessoryType(row.disclosure ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                          : ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(row.disclosure ? ui::TableViewCellSelectionStyle::Default
                                           : ui::TableViewCellSelectionStyle::None);
    return cell;
}

void GeRenDataViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    ui::NavigationController* nav = navigationController();
    if (ip.section == 0) {
        openPicture();
        return;
    }
    switch (ip.row) {
    case 0:
        // Only the role "农户" may rename. Any other role, or no model yet, gets the notice instead.
        if (mineM_ && mineM_->role == QStringLiteral("农户")) {
            buildToolbar_->setHidden(false);
            // Raised so the bar is drawn above the table, which was added earlier.
            buildToolbar_->raise();
            textField_->becomeFirstResponder();
        } else {
            ui::ProgressHUD::showInfo(QStringLiteral("企业名称不可更改！"));
        }
        break;
    case 1: {
        auto editor = std::make_shared<EdtiSignViewController>();
        editor->setDelegate(weakSelf(this));
        // Presented in its own navigation stack; the new text comes back through
        // edtiSignViewControllerEdtiSignText.
        presentViewController(shell::makeStack(editor), true);
        break;
    }
    case 3:
        if (nav)
            nav->pushViewController(std::make_shared<RenZhengViewController>(), true);
        break;
    case 4:
        if (nav) {
            // The chosen value comes back through sexTableControllerChooseSex.
            auto chooser = std::make_shared<SexTableController>();
            chooser->setDelegate(weakSelf(this));
            nav->pushViewController(chooser, true);
        }
        break;
    case 5:
        ui::ProgressHUD::showInfo(QStringLiteral("暂无地址！"));
        break;
    default:
        break;
    }
}

// Dragging the table ends editing and hides the name bar.
void GeRenDataViewController::scrollViewWillBeginDragging(ui::ScrollView*) { hideEditBar(); }

void GeRenDataViewController::hideEditBar()
{
    view()->endEditing(true);
    if (buildToolbar_)
        buildToolbar_->setHidden(true);
}

void GeRenDataViewController::keyboardFrameWillChange(const ui::Rect& end, double duration)
{
    if (!buildToolbar_)
        return;
    // The keyboard's frame is the window's; the bar sits in this view.
    const double top = view()->convertPointFrom(ui::Point(0, end.y), nullptr).y;
    const double H = view()->height();
    // Held weakly so an animation that runs after the bar is gone does nothing.
    QPointer<ui::View> bar = buildToolbar_;
    ui::animateWithDuration(duration, [bar, top, H] {
        if (!bar)
            return;
        // A keyboard whose top lies below the view (top > H) is leaving, so the bar goes back to
        // the bottom. Otherwise the bar's bottom meets the keyboard's top: with H 600 and the
        // keyboard top at 350, the bar's y is 350 - kBarHeight.
        bar->setY(top > H ? H - kBarHeight : top - kBarHeight);
    });
}

void GeRenDataViewController::updateConfirm()
{
    // Enabled only while text is typed and no rename is in flight.
    if (confirmBtn_)
        confirmBtn_->setEnabled(!renaming_ && textField_ && !ui::nothingTyped(textField_->text()));
}

void GeRenDataViewController::textFieldEditingChange() { updateConfirm(); }

void GeRenDataViewController::clickConfirmButton()
{
    if (renaming_ || ui::nothingTyped(textField_->text()))
        return;
    // The name is taken now and carried into the reply, so editing the field during the request
    // does not change what gets recorded.
    const QString name = textField_->text();
    renaming_ = true;
    updateConfirm();
    ui::ProgressHUD::showWithMask(QStringLiteral("正在提交..."));
    manager_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("changeUnamejk")),
                   QJsonObject{{"uid", account_ ? account_->uid() : QString()}, {"uname", name}},
                   ui::guard(this,
                             [name](GeRenDataViewController* self, const QJsonValue& reply) {
                                 self->renaming_ = false;
                                 // Success is judged only by the reply holding "useinfo"; its
                                 // contents are not read.
                                 if (!reply.toObject().contains(QLatin1String("useinfo"))) {
                                     ui::ProgressHUD::showError(QStringLiteral("昵称修改失败！"));
                                     self->updateConfirm();
                                     return;
                                 }
                                 ui::ProgressHUD::showSuccess(QStringLiteral("昵称修改成功！"));
                                 if (self->mineM_)
                                     self->mineM_->name = name;
                                 // The empty image argument leaves the account's image as it was.
                                 self->ownProfileChanged(name, QString());
                                 self->tableView_->reloadData();
                                 if (auto d = self->delegate_.lock())
                                     d->geRenDataViewRefreshInfo(self->view(), self->mineM_);
                                 self->hideEditBar();
                                 // Clearing the field makes the updateConfirm call below turn the
                                 // button off again.
                                 self->textField_->setText(QString());
                                 self->updateConfirm();
                             }),
                   ui::guard(this, [](GeRenDataViewController* self, const pf::HTTPError&) {
                       self->renaming_ = false;
                       ui::ProgressHUD::showError(QStringLiteral("昵称修改失败！"));
                       self->updateConfirm();
                   }));
}

void GeRenDataViewController::openPicture()
{
    // While an avatar is on its way, no new picker opens.
    if (uploading_)
        return;
    pf::PhotoPickerModel::Options options;
    options.maxImagesCount = 1;
    options.allowPickingOriginalPhoto = false;
    options.isSelectOriginalPhoto = true;
    auto picker = std::make_shared<ui::PhotoPickerController>(options);
    picker->setDidFinishPicking(
        ui::guard(this, [](GeRenDataViewController* self, const pf::PhotoPickerModel::Result& r) {
            QImage image;
            // The library's full image of the first asset is preferred; the picker's own photo is
            // used only when that yields nothing. A pick with neither uploads nothing.
            if (!r.assets.empty())
                image = pf::PhotoLibrary::shared().image(r.assets.front(), true);
            if (image.isNull() && !r.photos.empty())
                image = r.photos.front();
            if (!image.isNull())
                self->uploadPicture(image);
        }));
    presentViewController(std::make_shared<ui::NavigationController>(picker), true);
}

void GeRenDataViewController::avatarFailed()
{
    // Every failing step of the avatar path ends here, which clears uploading_ so the next pick is
    // allowed.
    uploading_ = false;
    ui::ProgressHUD::showError(QStringLiteral("更改失败！"));
}

void GeRenDataViewController::uploadPicture(const QImage& image)
{
    // Checked here as well as in openPicture, so any caller starts at most one upload at a time.
    if (uploading_)
        return;
    uploading_ = true;
    const QByteArray data = jpeg(image);
    const QString key =
        avatarKey(account_ ? account_->uid() : QString(), qint64(pf::Clock::shared().timeIntervalSince1970()),
                  QString::number(QRandomGenerator::system()->generate64(), 16));
    // The service hands the upload token out without a sign-in: that is its protocol.
    manager_->GET(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("avatarUplodejk")), {},
                  ui::guard(this,
                            [data, key](GeRenDataViewController* self, const QJsonValue& reply) {
                                const QJsonObject o = reply.toObject();
                                const QString token = o.value(QLatin1String("uptoken")).toString();
                                QString domain = o.value(QLatin1String("bucketDomain")).toString();
                                // A reply missing either field ends the attempt, and nothing is
                                // uploaded.
                                if (token.isEmpty() || domain.isEmpty()) {
                                    qDebug() << "avatar token reply without token or domain";
                                    self->avatarFailed();
                                    return;
                                }
                                // Trailing slashes are stripped so exactly one separates domain
                                // and key: domain "d//" with key "k" gives "d/k".
                                while (domain.endsWith(QLatin1Char('/')))
                                    domain.chop(1);
                                // The upload manager is made on first use and kept for later
                                // uploads.
                                if (!self->upload_)
                                    self->upload_ = std::make_unique<pf::ObjectStoreUploadManager>();
                                self->upload_->putData(
                                    data, key, token,
                                    ui::guard(self, [domain](GeRenDataViewController* self, const QString& key,
                                                             const std::optional<QJsonObject>& response) {
                                        // No response from the store means the upload failed, and
                                        // the avatar post is never sent.
                                        if (!response) {
                                            self->avatarFailed();
                                            return;
                                        }
                                        // The key handed back by the upload callback is joined to
                                        // the domain to form the address the service records.
                                        self->sendAvatar(domain + QLatin1Char('/') + key);
                                    }));
                            }),
                  ui::guard(this, [](GeRenDataViewController* self, const pf::HTTPError&) { self->avatarFailed(); }));
}

void GeRenDataViewController::sendAvatar(const QString& address)
{
    manager_->POST(pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("changeAvatarjk")),
                   QJsonObject{{"uid", account_ ? account_->uid() : QString()}, {"image", address}},
                   ui::guard(this,
                             [](GeRenDataViewController* self, const QJsonValue& reply) {
                                 // Reads useinfo.image from the reply; a missing object or field
                                 // reads as an empty string.
                                 const QString image = reply.toObject()
                                                           .value(QLatin1String("useinfo"))
                                                           .toObject()
                                                           .value(QLatin1String("image"))
                                                           .toString();
                                 // Only a reply carrying the new address is a change.
                                 if (image.isEmpty()) {
                                     self->avatarFailed();
                                     return;
                                 }
                                 // On success, uploading_ is cleared only here, after the service
                                 // has recorded the address.
                                 self->uploading_ = false;
                                 if (self->mineM_)
                                     self->mineM_->image = image;
                                 // An empty name is passed so that only the image is written to
                                 // the account.
                                 self->ownProfileChanged(QString(), image);
                                 self->tableView_->reloadData();
                                 ui::ProgressHUD::showSuccess(QStringLiteral("更改成功！"));
                                 if (auto d = self->delegate_.lock())
                                     d->geRenDataViewRefreshInfo(self->view(), self->mineM_);
                             }),
                   ui::guard(this, [](GeRenDataViewController* self, const pf::HTTPError&) { self->avatarFailed(); }));
}

void GeRenDataViewController::ownProfileChanged(const QString& name, const QString& image)
{
    // With no account or an empty uid, nothing is stored and the chat cache is left alone.
    if (!account_ || account_->uid().isEmpty())
        return;
    // Empty strings mean "unchanged", so one call can set either field alone.
    if (!name.isEmpty())
        account_->setName(name);
    if (!image.isEmpty())
        account_->setImage(image);
    // The chat's answer for the user is the stored account: a later reload asks it again.
    if (!account_->store())
        qWarning() << "the changed profile could not be stored";
    // The cache entry is built from the account after the update, pairing the new value with the
    // other field as it is stored.
    kit_->refreshUserInfoCache(std::make_shared<ZVUserInfo>(account_->uid(), account_->name(), account_->image()),
                               account_->uid());
}

void GeRenDataViewController::edtiSignViewControllerEdtiSignText(EdtiSignViewController*, const QString& text)
{
    // Only the in-memory model and the table change here; the editor has already sent the text to
    // the service.
    if (mineM_)
        mineM_->qianming = text;
    tableView_->reloadData();
}

void GeRenDataViewController::sexTableControllerChooseSex(SexTableController*, const QString& sex)
{
    // Only the model and the table change here. Nothing is written to the account or sent from
    // this controller.
    if (mineM_)
        mineM_->sex = sex;
    tableView_->reloadData();
}
