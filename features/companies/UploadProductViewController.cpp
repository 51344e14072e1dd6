/*
 * Runs the product upload form: a name field, class and kind choosers that each open a drop-down
 * list, an introduction text view and a reorderable grid of picked photos. Sending runs in three
 * steps. A GET fetches an upload token and bucket domain. The last picked photo is then encoded as
 * JPEG and put to the object store under a generated key. Finally its stored address goes with the
 * form fields in a POST to addNewProductjk. Any failure along the way ends in failed(). Photos are
 * held in two parallel vectors, selectedPhotos_ and selectedAssets_, that picking, moving and
 * deleting index together.
 */
#include "features/companies/UploadProductViewController.h"

#include "common/Extensions.h"
#include "common/KeyboardFit.h"
#include "common/PhotoChooser.h"
#include "common/PhotoTaking.h"
#include "features/companies/MoreViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/net/APIURL.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Typed.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString kPhotoCell = QStringLiteral("PhotoPickerDemoCell");
constexpr double kMargin = 4;
const ui::Color kFieldGrey = ui::Color::rgb(230, 230, 230);

// Sizes the label to its text and places it at the given origin inside parent.
ui::Label* formLabel(ui::View* parent, const QString& text, double x, double y)
{
    auto* label = new ui::Label();
    label->setFont(ui::Font::systemFont(15));
    label->setText(text);
    label->sizeToFit();
    label->setOrigin({x, y});
    parent->addSubview(label);
    return label;
}

// A grey label that shows the current class or kind choice under its chooser button.
ui::Label* choiceLabel(ui::View* parent, const ui::Rect& frame, const QString& text)
{
    auto* label = new ui::Label(frame);
    label->setBackgroundColor(kFieldGrey);
    label->setText(text);
    parent->addSubview(label);
    return label;
}

}  // namespace

// ---- field button -------------------------------------------------------------------

WUTitleButton::WUTitleButton(const ui::Rect& frame, QWidget* parent) : ui::Button(frame, ui::ButtonType::Custom, parent)
{
    setTitleColor(ui::Color::blackColor());
    setImage(ui::Image::named(QStringLiteral("navigationbar_arrow_down")));
}

void WUTitleButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    // The title is pinned at the left and the arrow placed 10 points past its right edge, so the
    // arrow follows the title instead of standing before it.
    titleLabel()->setX(0);
    imageView()->setX(titleLabel()->frame().maxX() + 10);
}

// ---- form ---------------------------------------------------------------------------

UploadProductViewController::UploadProductViewController() = default;

UploadProductViewController::~UploadProductViewController() = default;

QString UploadProductViewController::uploadKey(const QString& uid, qint64 seconds)
{
    QString user = uid;
    // Only letters and digits of the uid are kept, cut to 32, or "0" if none remain, so the key
    // has no separators or path characters from the uid. For example, uid "u-7" at 1234 seconds
    // gives "product_u7_1234_" plus the random value as 16 zero-padded hex digits, then ".jpg".
    user.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    const quint64 random = QRandomGenerator::system()->generate64();
    return QStringLiteral("product_%1_%2_%3.jpg")
        .arg(user.left(32).isEmpty() ? QStringLiteral("0") : user.left(32))
        .arg(seconds)
        .arg(random, 16, 16, QLatin1Char('0'));
}

void UploadProductViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    navigationItem()->setTitle(QStringLiteral("上传产品"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        QStringLiteral("取消"),
        ui::guard(this, [](UploadProductViewController* self) { self->dismissViewControllerAnimated(true); })));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("提交"), ui::guard(this, &UploadProductViewController::send)));

    auto* scroll = new ui::ScrollView(view()->bounds());
    scroll->setContentSize(scroll->frame().size());
    scroll->setBounces(false);
    // The scroll view reports drags to this controller, whose scrollViewWillBeginDragging ends
    // editing and so drops the keyboard.
    scroll->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(weakSelf(this)));
    view()->addSubview(scroll);
    scrollEditingAboveKeyboard(scroll);
    scrollView_ = scroll;
    // Read once here; its uid and name are what the upload sends.
    account_ = AccountModel::storedAccount();
    // Must come after scrollView_ is set, since every form view is added to it.
    buildForm();
}

void UploadProductViewController::buildForm()
{
    ui::ScrollView* s = scrollView_;
    const double W = view()->width();
    // The class id sent as "pfid" starts as pfid_ and changes only when a class is picked from the
    // list.
    id_ = pfid_;

    ui::Label* nameTitle = formLabel(s, QStringLiteral("产品名称:"), 5, 5);
    auto* field = new ui::TextField(ui::Rect(5, nameTitle->frame().maxY() + 5, W - 10, 30));
    field->setPlaceholder(QStringLiteral("请输入产品名称"));
    field->setMaximumLength(64);
    field->setCutNotice(QStringLiteral("产品名称最长64字，超出部分已截去"));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    s->addSubview(field);
    productField_ = field;

    // Captures s and W by reference, so it is only valid while buildForm runs.
    auto chooser = [&](const QString& title, double y) {
        auto* b = new WUTitleButton(ui::Rect(5, y, W * 0.5, 30));
        b->setTitle(title);
        b->titleLabel()->setFont(ui::Font::systemFont(15));
        s->addSubview(b);
        return b;
    };
    classButton_ = chooser(QStringLiteral("产品分类:"), field->frame().maxY() + 10);
    classButton_->addTarget(
        ui::guard(this, [](UploadProductViewController* self) { self->clickProductClassButton(self->classButton_); }));
    // Shows firstProductName_ until a class is chosen; the label's text is sent as "pfname".
    productClassLab_ =
        choiceLabel(s, ui::Rect(5, classButton_->frame().maxY() + 5, field->width(), 30), firstProductName_);
    kindButton_ = chooser(QStringLiteral("产品品种:"), productClassLab_->frame().maxY() + 10);
    kindButton_->addTarget(
        ui::guard(this, [](UploadProductViewController* self) { self->clickProductKindButton(self->kindButton_); }));
    productKindLab_ =
        choiceLabel(s, ui::Rect(5, kindButton_->frame().maxY() + 5, field->width(), 30), firstProductKindName_);

    ui::Label* introTitle = formLabel(s, QStringLiteral("产品介绍:"), 5, productKindLab_->frame().maxY() + 10);
    auto* intro = new VLTextView(ui::Rect(5, introTitle->frame().maxY() + 5, productClassLab_->width(), 100));
    intro->setPlaceholder(QStringLiteral("请输入产品简介..."));
    intro->setMaximumLength(1000);
    intro->setCutNotice(QStringLiteral("产品介绍最长1000字，超出部分已截去"));
    intro->setFont(ui::Font::systemFont(15));
    intro->setBackgroundColor(kFieldGrey);
    s->addSubview(intro);
    textView_ = intro;

    const QString heading = QStringLiteral("上传产品图片：(未认证的产品最多只能传一张图片)");
    const ui::Size size = StringExtension::sizeWithFont(heading, ui::Font::systemFont(15), intro->width());
    auto* imageLab = new ui::Label(ui::Rect(5, intro->frame().maxY() + 10, size.width, size.height));
    imageLab->setText(heading);
    imageLab->setNumberOfLines(0);
    imageLab->setFont(ui::Font::systemFont(15));
    s->addSubview(imageLab);
    productImageLab_ = imageLab;

    configCollectionView(imageLab->frame().maxY() + 5);
    field->becomeFirstResponder();
}

void UploadProductViewController::configCollectionView(double y)
{
    const double W = view()->width();
    // Falls back to 667 when the view is not yet in a window.
    const double H = view()->window() ? view()->window()->height() : 667;
    // Three columns with margins; on a 375-wide view this is (375 - 8 - 4) / 3 - 4 = 117.
    itemWH_ = (W - 2 * kMargin - 4) / 3 - kMargin;
    auto* layout = new ui::ReorderableFlowLayout;
    layout->setItemSize({itemWH_, itemWH_});
    layout->setMinimumInteritemSpacing(kMargin);
    layout->setMinimumLineSpacing(kMargin);
    // The grid's extra height depends on the window height: 17 for 480 or 568, 21 for 667, 24
    // otherwise. On a 375 by 667 view the grid is 92.75 + 20 + 21 = 133.75 high.
    const double addend = (H == 480 || H == 568) ? 17 : H == 667 ? 21 : 24;
    auto* grid = new ui::CollectionView(ui::Rect(0, y, W - 10, (W - 4) / 4 + 20 + addend), layout);
    grid->setAlwaysBounceVertical(true);
    grid->setBackgroundColor(ui::Color::rgb(244, 244, 244));
    grid->setContentInset(ui::EdgeInsets(4, 4, 4, 4));
    grid->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(weakSelf(this)));
    grid->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(weakSelf(this)));
    grid->registerClass<ui::PhotoPickerDemoCell>(kPhotoCell);
    scrollView_->addSubview(grid);
    collectionView_ = grid;
}

void UploadProductViewController::scrollViewWillBeginDragging(ui::ScrollView*) { view()->endEditing(true); }

// ---- drop-downs ---------------------------------------------------------------------

void UploadProductViewController::clickProductClassButton(ui::Button* button)
{
    // menu_ keeps the cover so that a choice from the list can dismiss it. The block turns the
    // arrow back down, and the QPointer lets it skip a button that is gone.
    WUCoverView* cover = WUCoverView::menu();
    menu_ = cover;
    QPointer<ui::Button> tapped = button;
    cover->setBlock([tapped](WUCoverView*) {
        if (tapped)
            tapped->setImage(ui::Image::named(QStringLiteral("navigationbar_arrow_down")));
    });
    auto list = std::make_shared<ProductClassTableController>();
    list->setProductArray(productArray_);
    list->setProductKindArray(productKindArray_);
    // This flag decides whether the list shows kinds or classes. It is true only while
    // clickProductKindButton's call runs.
    list->setIsProductKind(isProductKind_);
    list->setDelegate(std::weak_ptr<ProductClassTableControllerDelegate>(weakSelf(this)));
    list->view()->setWidth(150);
    list->view()->setHeight(200);
    cover->setTableController(list);
    cover->show(button);
    button->setImage(ui::Image::named(QStringLiteral("navigationbar_arrow_up")));
}

void UploadProductViewController::clickProductKindButton(ui::Button* button)
{
    // Set around the shared call and cleared right after it, so a later tap on the class button
    // opens the class list.
    isProductKind_ = true;
    clickProductClassButton(button);
    isProductKind_ = false;
}

void UploadProductViewController::productClassTableControllerChooseProductClass(ProductClassTableController*,
                                                                                const ProductClassModelPtr& chosen)
{
    // A null choice leaves the label and id as they were, but the menu still closes.
    if (chosen) {
        productClassLab_->setText(chosen->pfname);
        id_ = chosen->pfid;
    }
    if (menu_)
        menu_->dismiss();
}

void UploadProductViewController::productClassTableControllerChooseProductKind(ProductClassTableController*,
                                                                               const ProductKindModelPtr& chosen)
{
    if (chosen) {
        productKindLab_->setText(chosen->bname);
        bid_ = chosen->bid;
    }
    if (menu_)
        menu_->dismiss();
}

// ---- picture ------------------------------------------------------------------------

int UploadProductViewController::numberOfItemsInSection(ui::CollectionView*, int)
{
    // The add cell shows only while nothing is picked.
    return selectedPhotos_.empty() ? 1 : int(selectedPhotos_.size());
}

ui::CollectionViewCell* UploadProductViewController::cellForItemAtIndexPath(ui::CollectionView* cv,
                                                                            const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<ui::PhotoPickerDemoCell>(kPhotoCell, ip);
    // If the dequeued cell is not a PhotoPickerDemoCell, a plain cell is returned unfilled.
    if (!cell)
        return cv->dequeueReusableCellWithReuseIdentifier(kPhotoCell, ip);
    ui::Button* del = cell->deleteButton();
    // The "wired" property marks a button that already has its target, so a reused cell does not
    // gain a second one. The tag set below carries the current index.
    if (!del->property("wired").toBool()) {
        // Cells are reused: the button reads the item it stands for when tapped.
        del->setProperty("wired", true);
        del->addTarget(ui::guard(this, [del](UploadProductViewController* self) { self->deleteBtnClik(del->tag()); }));
    }
    const int i = ip.item();
    // The item past the picked photos is the add cell, so its delete button is hidden.
    if (i >= int(selectedPhotos_.size())) {
        cell->setPhoto(ui::Image::named(QStringLiteral("AlbumAddBtn")), {});
        del->setHidden(true);
    } else {
        // Uses the matching asset when one exists, otherwise an empty PhotoAsset.
        cell->setPhoto(ui::Image(selectedPhotos_[size_t(i)]),
                       i < int(selectedAssets_.size()) ? selectedAssets_[size_t(i)] : pf::PhotoAsset{});
        del->setHidden(false);
        del->setTag(i);
    }
    cell->videoMark()->setHidden(true);
    return cell;
}

bool UploadProductViewController::canMoveItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& ip)
{
    // Only picked photos can be dragged; the add cell stays put.
    return ip.item() < int(selectedPhotos_.size());
}

bool UploadProductViewController::canMoveItemToIndexPath(ui::CollectionView*, const ui::IndexPath& from,
                                                         const ui::IndexPath& to)
{
    const int n = int(selectedPhotos_.size());
    return from.item() < n && to.item() < n;
}

void UploadProductViewController::itemDidMoveToIndexPath(ui::CollectionView*, const ui::IndexPath& from,
                                                         const ui::IndexPath& to)
{
    const int a = from.item(), b = to.item();
    const int n = int(selectedPhotos_.size());
    // Refuses out-of-range or no-op moves, and any move while the two vectors differ in length, so
    // a move cannot shift one vector against the other.
    if (a < 0 || b < 0 || a >= n || b >= n || a == b || int(selectedAssets_.size()) != n)
        return;
    // The dragged picture moves to its new place; the others close up behind it.
    auto move = [a, b](auto& v) {
        auto item = v[size_t(a)];
        v.erase(v.begin() + a);
        v.insert(v.begin() + b, item);
    };
    move(selectedPhotos_);
    move(selectedAssets_);
    collectionView_->reloadData();
}

void UploadProductViewController::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    cv->deselectItemAtIndexPath(ip, false);
    view()->endEditing(true);
    const int i = ip.item();
    if (i < int(selectedPhotos_.size())) {
        // A video item opens nothing.
        if (i < int(selectedAssets_.size()) && selectedAssets_[size_t(i)].isVideo)
            return;
        // The preview starts at the tapped photo, and its result replaces the whole selection
        // through picked().
        photos::presentPreview(this, pickerOptions(), i, picked());
        return;
    }
    // A tap on the add cell offers the camera or the library.
    photos::chooseSource(scrollView_, ui::guard(this, &UploadProductViewController::takePhoto),
                         ui::guard(this, &UploadProductViewController::pushImagePickerController));
}

pf::PhotoPickerModel::Options UploadProductViewController::pickerOptions() const
{
    // Built fresh on each call from the current assets and the original-photo flag.
    return photos::gridPickerOptions(1, selectedAssets_, isSelectOriginalPhoto_);
}

photos::Picked UploadProductViewController::picked()
{
    return ui::guard(this, [](UploadProductViewController* self, const pf::PhotoPickerModel::Result& r) {
        // Both vectors and the flag are replaced whole from the picker's result, then the grid is
        // redrawn.
        self->setSelection(r);
        self->photosChanged();
    });
}

void UploadProductViewController::setSelection(const pf::PhotoPickerModel::Result& result)
{
    selectedPhotos_ = result.photos;
    selectedAssets_ = result.assets;
    isSelectOriginalPhoto_ = result.isSelectOriginalPhoto;
}

void UploadProductViewController::photosChanged()
{
    collectionView_->reloadData();
    // Rows are rounded up. With 4 photos, (4 + 2) / 3 = 2 rows, so the height is 2 * (4 + 117) =
    // 242 on a 375-wide view; with no photos the height is 0.
    const int rows = (int(selectedPhotos_.size()) + 2) / 3;
    collectionView_->setContentSize({collectionView_->contentSize().width, rows * (kMargin + itemWH_)});
}

void UploadProductViewController::pushImagePickerController()
{
    photos::presentPicker(this, pickerOptions(), picked());
}

void UploadProductViewController::takePhoto()
{
    photos::takePhoto(
        ui::guard(this, [](UploadProductViewController* self, const QImage& picture, const pf::PhotoAsset& asset) {
            // A camera shot is appended to the end of both vectors.
            self->selectedAssets_.push_back(asset);
            self->selectedPhotos_.push_back(picture);
            self->photosChanged();
        }));
}

void UploadProductViewController::deleteBtnClik(int index)
{
    // The index comes from the delete button's tag; one out of range is ignored.
    if (index < 0 || index >= int(selectedPhotos_.size()))
        return;
    selectedPhotos_.erase(selectedPhotos_.begin() + index);
    if (index < int(selectedAssets_.size()))
        selectedAssets_.erase(selectedAssets_.begin() + index);
    photosChanged();
}

// ---- sending ------------------------------------------------------------------------

void UploadProductViewController::send()
{
    // Requires a name, an introduction and at least one picked photo.
    if (ui::nothingTyped(productField_->text()) || ui::nothingTyped(textView_->text()) || selectedPhotos_.empty()) {
        ui::ProgressHUD::showInfo(QStringLiteral("请完善产品信息，再进行上传！"));
        return;
    }
    // Also requires at least one product class to exist.
    if (productArray_.empty()) {
        ui::ProgressHUD::showInfo(QStringLiteral("还没有新建产品分类！"));
        return;
    }
    // The masked HUD stays up until failed() or the success path dismisses it.
    ui::ProgressHUD::showWithMask(QStringLiteral("上传中..."));
    // The service hands out upload tokens without a sign-in (its protocol).
    requests_->GET(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("mobileUplodejk")), {},
                   ui::guard(this, &UploadProductViewController::tokenArrived),
                   ui::guard(this, [](UploadProductViewController* self, const pf::HTTPError&) { self->failed(); }));
}

void UploadProductViewController::tokenArrived(const QJsonValue& reply)
{
    const QJsonObject o = reply.toObject();
    const QString token = o.value(QStringLiteral("uptoken")).toString();
    QString domain = o.value(QStringLiteral("bucketDomain")).toString();
    // A reply missing either the token or the domain ends the upload.
    if (token.isEmpty() || domain.isEmpty()) {
        failed();
        return;
    }
    // Trailing slashes are trimmed so that the join below yields exactly one; "x//" becomes "x",
    // then "x/" plus the stored key.
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Only the last picked photo is uploaded, as JPEG at quality 100.
    selectedPhotos_.back().save(&buffer, "JPEG", 100);
    const QString key =
        uploadKey(account_ ? account_->uid() : QString(), qint64(pf::Clock::shared().timeIntervalSince1970()));
    // Created on the first send and reused by later ones.
    if (!upload_)
        upload_ = std::make_unique<pf::ObjectStoreUploadManager>();
    upload_->putData(jpeg, key, token,
                     ui::guard(this, [domain](UploadProductViewController* self, const QString& stored,
                                              const std::optional<QJsonObject>& response) {
                         // No response counts as failure. Otherwise the address is the trimmed
                         // domain joined to the key the store reports.
                         if (!response) {
                             self->failed();
                             return;
                         }
                         self->sendProduct(domain + QLatin1Char('/') + stored);
                     }));
}

void UploadProductViewController::sendProduct(const QString& imageAddress)
{
    // "pfname" and "pzname" are the label texts, so they carry the initial names unless a choice
    // replaced them.
    const QJsonObject body{{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("uname"), account_ ? account_->name() : QString()},
                           {QStringLiteral("name"), productField_->text()},
                           {QStringLiteral("jianjie"), textView_->text()},
                           {QStringLiteral("image"), imageAddress},
                           {QStringLiteral("pfid"), id_},
                           {QStringLiteral("pfname"), productClassLab_->text()},
                           {QStringLiteral("pzname"), productKindLab_->text()}};
    requests_->POST(pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("addNewProductjk")), body,
                    ui::guard(this,
                              [](UploadProductViewController* self, const QJsonValue& reply) {
                                  // Only a "message" equal to "ok" counts as success; any other
                                  // reply, including one with no message, goes to failed().
                                  if (reply.toObject().value(QStringLiteral("message")).toString() !=
                                      QLatin1String("ok")) {
                                      self->failed();
                                      return;
                                  }
                                  ui::ProgressHUD::dismiss();
                                  ui::ProgressHUD::showSuccess(QStringLiteral("上传成功！"));
                                  // The didUpload_ callback runs only if one is set.
                                  // MoreViewController is then pushed with the class id, but only
                                  // when the form sits in a navigation controller.
                                  if (self->didUpload_)
                                      self->didUpload_();
                                  auto more = std::make_shared<MoreViewController>();
                                  more->setGid(self->id_);
                                  if (ui::NavigationController* nav = self->navigationController())
                                      nav->pushViewController(more, true);
                              }),
                    ui::guard(this, [](UploadProductViewController* self, const pf::HTTPError&) { self->failed(); }));
}

void UploadProductViewController::failed()
{
    // Dismisses the masked HUD before showing the error, so the error is not left under the mask.
    ui::ProgressHUD::dismiss();
    ui::ProgressHUD::showError(QStringLiteral("上传失败！"));
}
