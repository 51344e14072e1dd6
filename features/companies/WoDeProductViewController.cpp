/*
 * Loads a merchant's product classes and kinds in one POST, lists the classes in a table whose
 * rows open that class's products, and carries a bottom bar plus a new-class toolbar that follows
 * the keyboard. viewDidLoad builds every view and starts the refresh header, whose action
 * loadNewData fills productClassArray_ and productKindArray_. The table, the empty-list prompt and
 * the upload form all read those two vectors. A newly created class is appended locally from the
 * server's reply rather than reloaded, while a finished upload triggers a full reload. The
 * keyboard observer registered in viewDidLoad is removed in the destructor.
 */
#include "features/companies/WoDeProductViewController.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "common/ShellScreens.h"
#include "features/companies/MoreViewController.h"
#include "features/companies/UploadProductViewController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Typed.h"

namespace {
// Must match the string registered in viewDidLoad, the one dequeued in cellForRowAtIndexPath and
// ProdutClassCell's default reuse identifier.
const QString kProdutClassCellId = QStringLiteral("ProdutClassCell");
constexpr double kMyProductsBarHeight = 44;
}  // namespace

// ---- row ----------------------------------------------------------------------------

ProdutClassCell::ProdutClassCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    // The subviews get no frames here; layoutSubviews places them each time the cell is laid out.
    auto* icon = new ui::ImageView();
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    icon->setClipsToBounds(true);
    contentView()->addSubview(icon);
    iconImage_ = icon;
    auto* name = new ui::Label();
    name->setFont(ui::Font::systemFont(16));
    contentView()->addSubview(name);
    nameLabel_ = name;
    auto* detail = new ui::Label();
    detail->setFont(ui::Font::systemFont(13));
    detail->setTextColor(ui::Color::grayColor());
    contentView()->addSubview(detail);
    detailLab_ = detail;
}

void ProdutClassCell::setProductM(ProductClassModelPtr m)
{
    model_ = std::move(m);
    // With a null model the icon gets an empty URL and shows only the placeholder picture, so a
    // reused cell drops its old picture.
    iconImage_->setImageWithURL(model_ ? PictureAddress::url(model_->pfimage) : QUrl(),
                                ui::Image::named(QStringLiteral("placehoderImage")));
    nameLabel_->setText(model_ ? model_->pfname : QString());
    // The detail line is the class's picture count, e.g. imageCount 3 shows "3张".
    detailLab_->setText(model_ ? QStringLiteral("%1张").arg(model_->imageCount) : QString());
}

void ProdutClassCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // The icon is 50 points square at x 10; in a 60-point row it leaves 5 points above and below.
    iconImage_->setFrame(ui::Rect(10, 5, 50, 50));
    // The labels start at 70 (10 margin, 50 icon, 10 gap) and their width of contentView width
    // minus 80 leaves a 10-point right margin.
    nameLabel_->setFrame(ui::Rect(70, 8, contentView()->width() - 80, 24));
    detailLab_->setFrame(ui::Rect(70, 32, contentView()->width() - 80, 20));
}

// ---- bottom bar ---------------------------------------------------------------------

ProductBottomView::ProductBottomView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::whiteColor());
    // Each button gets a white title and the login-button backgrounds for normal and highlighted
    // states, and is added to this bar.
    auto button = [this](const char* title) {
        auto* b = new ui::Button();
        b->setTitle(QString::fromUtf8(title));
        b->setTitleColor(ui::Color::whiteColor());
        b->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBg")));
        b->setBackgroundImage(ui::Image::named(QStringLiteral("loginBtnBgClick")), ui::ControlStateHighlighted);
        addSubview(b);
        return b;
    };
    buildBtn_ = button("新建产品分类");
    buildBtn_->addTarget(ui::guard(this, [](ProductBottomView* self) {
        // The delegate is held weakly, so a click after it is gone does nothing.
        if (auto d = self->delegate_.lock())
            d->productBottomViewClickNewBuildButton(self, self->buildBtn_);
    }));
    uploadBtn_ = button("上传产品");
    uploadBtn_->addTarget(ui::guard(this, [](ProductBottomView* self) {
        if (auto d = self->delegate_.lock())
            d->productBottomViewClickUploadButton(self, self->uploadBtn_);
    }));
    // Certification has no action in this app.
    authBtn_ = button("产品认证");
}

void ProductBottomView::layoutSubviews()
{
    // Four 5-point gaps (left, between the buttons, right) take 20 points; e.g. width 320 gives w
    // 100 and buttons at x 5, 110 and 215, the last ending at 315.
    const double w = (width() - 20) / 3;
    double x = 5;
    for (ui::Button* b : {buildBtn_.data(), uploadBtn_.data(), authBtn_.data()}) {
        b->setFrame(ui::Rect(x, 7, w, 30));
        x = b->frame().maxX() + 5;
    }
}

// ---- screen -------------------------------------------------------------------------

WoDeProductViewController::WoDeProductViewController() = default;

WoDeProductViewController::~WoDeProductViewController()
{
    // A default ObserverId means viewDidLoad never registered one, so there is nothing to remove.
    if (keyboardObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(keyboardObserver_);
}

void WoDeProductViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    navigationItem()->setTitle(QStringLiteral("我的产品"));
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, false);

    auto* table = new ui::TableView(root->bounds());
    // The table holds this controller only weakly as data source and delegate.
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->setTableFooterView(new ui::View());
    table->registerClass(kProdutClassCellId,
                         [](const QString& id) -> ui::TableViewCell* { return new ProdutClassCell(id); });
    root->addSubview(table);
    tableView_ = table;
    // The stored account may be null; every request then sends an empty uid.
    account_ = AccountModel::storedAccount();
    keyboardObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        static_cast<QObject*>(root), ui::Keyboard::WillChangeFrameNotification,
        ui::guard(this, &WoDeProductViewController::keyboardFrameWillChange));

    // Hidden until a reply arrives; showPrompt then shows it only if no class came back.
    auto* prompt = new ui::Label(ui::Rect(0, 0, root->width(), 100));
    prompt->setText(QStringLiteral("还未上传产品！"));
    prompt->setTextAlignment(ui::TextAlignment::Center);
    prompt->setTextColor(ui::Color::lightGrayColor());
    prompt->setHidden(true);
    root->addSubview(prompt);
    promptLabel_ = prompt;

    const ui::Rect bounds = root->bounds();
    auto* bar = new ui::View(ui::Rect(0, bounds.height - kMyProductsBarHeight, bounds.width, kMyProductsBarHeight));
    bar->setBackgroundColor(ui::Color::whiteColor());
    // Disabled until the field holds typed text; textFieldEditingChange toggles it.
    auto* confirm = new ui::Button(ui::Rect(bar->width() - 60 - 5, 5, 60, 34));
    confirm->setEnabled(false);
    confirm->setTitle(QStringLiteral("确定"));
    confirm->setTitleColor(ui::Color::blueColor());
    confirm->setTitleColor(ui::Color::lightGrayColor(), ui::ControlStateDisabled);
    confirm->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    confirm->addTarget(ui::guard(this, &WoDeProductViewController::clickConfirmButton));
    bar->addSubview(confirm);
    confirmBtn_ = confirm;
    // The field runs from x 5 to the confirm button's left edge.
    auto* field = new ui::TextField(ui::Rect(5, 5, confirm->x() - 5, 34));
    field->setPlaceholder(QStringLiteral("新建产品分类的名称"));
    // Longer input is cut to 64 characters and the cut notice is shown.
    field->setMaximumLength(64);
    field->setCutNotice(QStringLiteral("分类名称最长64字，超出部分已截去"));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->addTarget(ui::guard(this, &WoDeProductViewController::textFieldEditingChange),
                     ui::ControlEvent::EditingChanged);
    bar->addSubview(field);
    textField_ = field;
    root->addSubview(bar);
    buildToolbar_ = bar;

    // This bar has the same frame as the toolbar and is added after it, so it covers the toolbar
    // until the keyboard lifts the toolbar above it.
    auto* bottom = new ProductBottomView(
        ui::Rect(0, root->height() - ProductBottomView::kHeight, root->width(), ProductBottomView::kHeight));
    bottom->setDelegate(std::weak_ptr<ProductBottomViewDelegate>(weakSelf(this)));
    root->addSubview(bottom);
    bottomView_ = bottom;

    table->setRefreshHeader(
        ui::RefreshHeader::headerWithAction(ui::guard(this, &WoDeProductViewController::loadNewData)));
    table->refreshHeader()->setAutomaticallyChangeAlpha(true);
    // Starting the header runs loadNewData, so the first load happens here.
    table->refreshHeader()->beginRefreshing();
}

// The prompt shows exactly when the class list is empty.
void WoDeProductViewController::showPrompt() { promptLabel_->setHidden(!productClassArray_.empty()); }

void WoDeProductViewController::loadNewData()
{
    const QString uid = account_ ? account_->uid() : QString();
    // The lists shown stay; the person learns the reload failed.
    auto failed = ui::guard(this, [](WoDeProductViewController* self, const pf::HTTPError&) {
        self->tableView_->refreshHeader()->endRefreshing();
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    });
    // A reply cut at the bound says so once its rows show.
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("gpListjk"), {{QStringLiteral("uid"), uid}}), {},
        listReply(ui::guard(this,
                            [](WoDeProductViewController* self, const QJsonValue& reply) {
                                const QJsonObject o = reply.toObject();
                                // Both vectors are replaced wholesale; a missing or non-array key
                                // yields an empty array from toArray.
                                self->productClassArray_ =
                                    ProductClassModel::listFromJson(o.value(QStringLiteral("pfenlei")).toArray());
                                self->productKindArray_ =
                                    ProductKindModel::listFromJson(o.value(QStringLiteral("pz")).toArray());
                                self->showPrompt();
                                self->tableView_->reloadData();
                                self->tableView_->refreshHeader()->endRefreshing();
                            }),
                  failed),
        failed);
}

ui::TableViewCell* WoDeProductViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ProdutClassCell>(kProdutClassCellId, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The bounds check keeps a row index beyond the array from indexing it.
    if (ip.row >= 0 && ip.row < int(productClassArray_.size()))
        cell->setProductM(productClassArray_[size_t(ip.row)]);
    return cell;
}

void WoDeProductViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(productClassArray_.size()))
        return;
    auto more = std::make_shared<MoreViewController>();
    // The chosen class's pfid becomes the next screen's gid.
    more->setGid(productClassArray_[size_t(ip.row)]->pfid);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(more, true);
}

// Ending editing hides the keyboard, and its frame notification then drops the toolbar back to the
// bottom.
void WoDeProductViewController::scrollViewWillBeginDragging(ui::ScrollView*) { view()->endEditing(true); }

// ---- new class ----------------------------------------------------------------------

void WoDeProductViewController::productBottomViewClickNewBuildButton(ProductBottomView*, ui::Button*)
{
    // Focusing the field raises the keyboard, and keyboardFrameWillChange moves the toolbar above
    // it.
    textField_->becomeFirstResponder();
}

void WoDeProductViewController::textFieldEditingChange()
{
    confirmBtn_->setEnabled(!ui::nothingTyped(textField_->text()));
}

void WoDeProductViewController::clickConfirmButton()
{
    // Rechecked here so blank input never reaches the server.
    if (ui::nothingTyped(textField_->text()))
        return;
    const QJsonObject body{{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("name"), textField_->text()}};
    requests_->POST(pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("addGroupjk")), body,
                    ui::guard(this,
                              [](WoDeProductViewController* self, const QJsonValue& reply) {
                                  // Only a class record with its id is a new class.
                                  const QJsonValue pf = reply.toObject().value(QStringLiteral("pf"));
                                  // A reply counts as a new class only if "pf" is an object and
                                  // yields a non-empty pfid.
                                  auto created = pf.isObject() ? ProductClassModel::fromJson(pf.toObject()) : nullptr;
                                  if (!created || created->pfid.isEmpty()) {
                                      ui::ProgressHUD::showError(QStringLiteral("新建失败！"));
                                      return;
                                  }
                                  // The class is appended locally without reloading, so the kind
                                  // list stays as last loaded.
                                  self->productClassArray_.push_back(created);
                                  self->showPrompt();
                                  self->tableView_->reloadData();
                                  ui::ProgressHUD::showSuccess(QStringLiteral("新建成功！"));
                                  // Giving up focus hides the keyboard, which sends the toolbar
                                  // back under the bottom bar.
                                  self->textField_->resignFirstResponder();
                              }),
                    [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("新建失败！")); });
}

void WoDeProductViewController::keyboardFrameWillChange(const pf::Notification& n)
{
    const ui::KeyboardInfo info = ui::Keyboard::info(n);
    const double h = view()->height();
    // An end frame starting below the view means the keyboard is leaving, so the toolbar returns
    // to the bottom; otherwise it sits right on the keyboard. E.g. with h 600 and a bar 44 high, a
    // keyboard top at 340 gives y 296, and an end y of 800 gives 556.
    const double y = info.endFrame.y > h ? h - buildToolbar_->height() : info.endFrame.y - buildToolbar_->height();
    // The QPointer lets the animation skip a toolbar that was deleted meanwhile.
    QPointer<ui::View> bar = buildToolbar_;
    ui::animateWithDuration(info.duration, [bar, y] {
        if (bar)
            bar->setY(y);
    });
}

// ---- upload -------------------------------------------------------------------------

void WoDeProductViewController::productBottomViewClickUploadButton(ProductBottomView*, ui::Button*)
{
    auto upload = std::make_shared<UploadProductViewController>();
    upload->setProductArray(productClassArray_);
    // The first class and first kind become the form's defaults; empty lists give empty names and
    // ids.
    upload->setFirstProductName(productClassArray_.empty() ? QString() : productClassArray_.front()->pfname);
    upload->setPfid(productClassArray_.empty() ? QString() : productClassArray_.front()->pfid);
    upload->setProductKindArray(productKindArray_);
    upload->setFirstProductKindName(productKindArray_.empty() ? QString() : productKindArray_.front()->bname);
    upload->setBid(productKindArray_.empty() ? QString() : productKindArray_.front()->bid);
    // The list shows the new product's class count after an upload.
    upload->setDidUpload(ui::guard(this, [](WoDeProductViewController* self) { self->loadNewData(); }));
    // The form is presented modally inside its own navigation stack.
    presentViewController(shell::makeStack(upload), true);
}
