/*
 * Holds two cooperating pieces. CoverViewController is a crop-class chooser with collapsible
 * sections. CoverView is a dimmed, window-wide overlay that slides the chooser's view in from the
 * right over the window's right two thirds. On each refresh the chooser pulls the class list, then
 * fetches each class's crop list with at most four queued requests at a time; opening a section
 * asks for its list ahead of the queue. generation_ tags each refresh so that lists from an older
 * one are ignored. Picking a crop posts the crop-class notification with the crop's name and calls
 * block_, which CoverView sets to close and delete itself after its slide-out.
 */
#include "features/questions/CoverView.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Window.h"

#include <QTransform>

namespace {
const QString kCropCell = QStringLiteral("UITableViewCell");
const QString kClassHeader = QStringLiteral("CropClassHeader");
const QString kLoadFailed = QStringLiteral("加载失败！");

// A class's section header: its name over the whole header, and an arrow that turns
// a quarter while the section is open.
class CropClassHeader : public ui::TableViewHeaderFooterView {
public:
    explicit CropClassHeader(const QString& id) : ui::TableViewHeaderFooterView(id)
    {
        setBackgroundColor(ui::Color::rgb(222, 222, 222));
        button = new ui::Button(ui::ButtonType::System);
        button->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        addSubview(button);
        arrow = new ui::ImageView(ui::Rect(10, 16, 8, 12));
        addSubview(arrow);
    }
    void layoutSubviews() override
    {
        ui::TableViewHeaderFooterView::layoutSubviews();
        button->setFrame(bounds());
        arrow->setFrame(ui::Rect(10, 16, 8, 12));
    }
    void setOpen(bool open)
    {
        const ui::Image plain = ui::Image::named(QStringLiteral("jiantou"));
        // The open arrow is the plain image turned 90 degrees, keeping its scale.
        arrow->setImage(open ? ui::Image(plain.qimage().transformed(QTransform().rotate(90)), plain.scale()) : plain);
    }
    ui::Button* button;
    ui::ImageView* arrow;
};

ui::Image roundPlaceholder()
{
    return ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::redColor());
}
}  // namespace

// ---- chooser --------------------------------------------------------------------------

CoverViewController::CoverViewController() = default;

CoverViewController::~CoverViewController() = default;

void CoverViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupTopView();
    setupTableView();
    // The header's action is loadNewData, and refreshing starts right at load, so the first fetch
    // goes through the refresh header.
    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &CoverViewController::loadNewData));
    tableView_->setRefreshHeader(header);
    header->beginRefreshing();
}

void CoverViewController::setupTopView()
{
    const double W = view()->width();
    auto* top = new ui::View(ui::Rect(0, 0, W, 64));
    top->setBackgroundColor(ui::Color::rgb(232, 157, 184));
    view()->addSubview(top);
    topView_ = top;

    auto* back = new ui::Button(ui::Rect(10, 20, 44, 44), ui::ButtonType::Custom);
    back->setImage(ui::Image::named(QStringLiteral("nav_back")), ui::ControlStateNormal);
    back->addTarget(ui::guard(this, &CoverViewController::clickBackButton));
    top->addSubview(back);

    auto* title = new ui::Label(ui::Rect(0, 0, 100, 44));
    title->setText(QStringLiteral("作物分类"));
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    // With W = 375 the title's centre is at x 125, y 42, the back button's vertical middle.
    title->setCenter({W / 3, back->frame().midY()});
    top->addSubview(title);
}

void CoverViewController::setupTableView()
{
    const double W = view()->width();
    // Two thirds of the width, matching the panel width CoverView gives this view.
    auto* table = new ui::TableView(ui::Rect(0, 64, W * 2 / 3, view()->height() - 64), ui::TableViewStyle::Plain);
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    table->setTableFooterView(new ui::View);
    table->registerClass<ui::TableViewCell>(kCropCell);
    table->registerHeaderFooterClass<CropClassHeader>(kClassHeader);
    view()->addSubview(table);
    tableView_ = table;
}

void CoverViewController::endRefreshing()
{
    if (tableView_ && tableView_->refreshHeader())
        tableView_->refreshHeader()->endRefreshing();
}

void CoverViewController::loadNewData()
{
    // The same handler serves both a failed request and a reply that listReply treats as failed.
    auto failed = ui::guard(this, [](CoverViewController* self, const pf::HTTPError&) {
        self->endRefreshing();
        ui::ProgressHUD::showError(kLoadFailed);
    });
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("tagClassifyjk")), {},
                    listReply(ui::guard(this,
                                        [](CoverViewController* self, const QJsonValue& reply) {
                                            self->sectionTitleArray_ = CropClassModel::listFromJson(
                                                reply.toObject().value(QLatin1String("topic")));
                                            // A new refresh: earlier lists no longer match the classes.
                                            self->bigDictionary_.clear();
                                            // Bumping generation_ makes every crop-list reply
                                            // still on its way from an earlier refresh return
                                            // without touching inFlight_ or bigDictionary_.
                                            ++self->generation_;
                                            // resize keeps the flags of indices that remain, so a
                                            // section open before the refresh stays open. New
                                            // sections start closed, and surplus flags are
                                            // dropped.
                                            self->isOpen_.resize(self->sectionTitleArray_.size(), false);
                                            // Only headers show until the crop lists arrive.
                                            self->tableView_->reloadData();
                                            self->loadData();
                                            self->endRefreshing();
                                        }),
                              failed),
                    failed);
}

void CoverViewController::loadData()
{
    listFailed_ = false;
    asked_.assign(sectionTitleArray_.size(), false);
    nextToAsk_ = 0;
    // Safe to zero here: replies from earlier refreshes return before decrementing, through the
    // generation check.
    inFlight_ = 0;
    askMore();
}

void CoverViewController::askMore()
{
    // With 10 classes, lists 0 to 3 are asked for at once, and each answer or failure asks for the
    // next.
    constexpr int kListsOnTheirWay = 4;
    while (inFlight_ < kListsOnTheirWay && nextToAsk_ < int(sectionTitleArray_.size()))
        askList(nextToAsk_++);
}

void CoverViewController::askList(int i)
{
    // The asked_ flag lets selectSection take a section out of queue order; askMore then passes
    // over that index without a second request.
    if (i < 0 || i >= int(asked_.size()) || asked_[size_t(i)])
        return;
    asked_[size_t(i)] = true;
    ++inFlight_;
    const int generation = generation_;
    auto failed = ui::guard(this, [generation](CoverViewController* self, const pf::HTTPError&) {
        if (generation != self->generation_)
            return;
        // A failed list frees its slot and the queue moves on. That class keeps no list, and shows
        // no rows, until the next refresh.
        --self->inFlight_;
        self->askMore();
        // One message per refresh, however many lists fail.
        if (self->listFailed_)
            return;
        self->listFailed_ = true;
        ui::ProgressHUD::showError(kLoadFailed);
    });
    requests_->GET(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("tagListjk"),
                                  {{QStringLiteral("pid"), sectionTitleArray_[size_t(i)].nclid}}),
                   {},
                   listReply(ui::guard(this,
                                       [i, generation](CoverViewController* self, const QJsonValue& reply) {
                                           if (generation != self->generation_)
                                               return;
                                           --self->inFlight_;
                                           // Stored under the section index, replacing any earlier
                                           // list for it.
                                           self->bigDictionary_[i] =
                                               CropModel::listFromJson(reply.toObject().value(QLatin1String("topic")));
                                           // A closed class shows nothing of its list: no reload.
                                           if (i < int(self->isOpen_.size()) && self->isOpen_[size_t(i)])
                                               self->tableView_->reloadData();
                                           self->askMore();
                                       }),
                             failed),
                   failed);
}

// Null while a section's list has not arrived.
const std::vector<CropModel>* CoverViewController::cropsOf(int section) const
{
    auto it = bigDictionary_.find(section);
    return it == bigDictionary_.end() ? nullptr : &it->second;
}

int CoverViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // A closed section, an index out of range or a list not yet arrived all give 0 rows.
    if (section < 0 || section >= int(isOpen_.size()) || !isOpen_[section])
        return 0;
    const auto* crops = cropsOf(section);
    return crops ? int(crops->size()) : 0;
}

ui::View* CoverViewController::viewForHeaderInSection(ui::TableView* tv, int section)
{
    // The cast relies on CropClassHeader being registered under kClassHeader in setupTableView.
    auto* header = static_cast<CropClassHeader*>(tv->dequeueReusableHeaderFooterViewWithIdentifier(kClassHeader));
    if (!header || section < 0 || section >= int(sectionTitleArray_.size()))
        return header;
    header->button->setTitle(sectionTitleArray_[section].nclname, ui::ControlStateNormal);
    header->button->setTag(section);
    header->setOpen(section < int(isOpen_.size()) && isOpen_[section]);
    // Headers are reused: one action, reading the section it stands for now.
    if (!header->property("wired").toBool()) {
        header->setProperty("wired", true);
        ui::Button* b = header->button;
        b->addTarget(ui::guard(this, [b](CoverViewController* self) { self->selectSection(b->tag()); }));
    }
    return header;
}

void CoverViewController::selectSection(int section)
{
    if (section < 0 || section >= int(isOpen_.size()))
        return;
    // Closing a section keeps its fetched list.
    isOpen_[section] = !isOpen_[section];
    // An opened class whose list is not asked for yet goes ahead of the others.
    if (isOpen_[section])
        askList(section);
    tableView_->reloadData();
}

ui::TableViewCell* CoverViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kCropCell, ip);
    const auto* crops = cropsOf(ip.section);
    if (!cell || !crops || ip.row < 0 || ip.row >= int(crops->size()))
        return cell;
    const CropModel& crop = (*crops)[ip.row];
    cell->textLabel()->setText(crop.name);
    QPointer<ui::ImageView> icon = cell->imageView();
    // Percent-encodes the image address but leaves ":/?&=%#" as they are, so the scheme, path,
    // query and existing escapes survive while characters such as spaces are escaped.
    icon->setImageWithURL(QUrl(QString::fromUtf8(QUrl::toPercentEncoding(crop.image, ":/?&=%#"))), roundPlaceholder(),
                          [icon](const ui::Image& image, const QString& error, const QUrl&) {
                              // The loaded picture is passed through the same ImageTool call as
                              // the placeholder, but only while the image view still exists and
                              // the load succeeded.
                              if (icon && error.isEmpty() && !image.isNull())
                                  icon->setImage(ImageTool::imageWithImage(image, 0, ui::Color::redColor()));
                          });
    return cell;
}

void CoverViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    const auto* crops = cropsOf(ip.section);
    if (!crops || ip.row < 0 || ip.row >= int(crops->size()))
        return;
    // The ask screen receives the crop's name under ask::kKey.
    pf::NotificationCenter::defaultCenter().postNotificationName(ask::kChooseCropClassFlagNotification, {},
                                                                 {{ask::kKey, (*crops)[ip.row].name}});
    clickBackButton();
}

void CoverViewController::clickBackButton()
{
    // With no block_ set, a pick or the back button posts nothing further and the chooser stays
    // where it is.
    if (block_)
        block_();
}

// ---- cover ------------------------------------------------------------------------------

CoverView* CoverView::share() { return new CoverView; }

// Half-transparent grey, so the screen beneath stays visible.
CoverView::CoverView(QWidget* parent) : ui::View(parent) { setBackgroundColor(ui::Color::rgb(222, 222, 222, 0.5)); }

void CoverView::show()
{
    // Without a key window the cover is not shown and stays without a parent.
    ui::Window* window = ui::Window::keyWindow();
    if (!window)
        return;
    setFrame(window->bounds());
    window->addSubview(this);
}

void CoverView::setViewController(std::shared_ptr<CoverViewController> vc)
{
    vc_ = std::move(vc);
    if (!vc_)
        return;
    // W is the cover's current width, so show(), which sizes it to the window, must come first.
    // The panel starts at x = W, just off the right edge.
    const double W = width();
    ui::View* panel = vc_->view();
    panel->setFrame(ui::Rect(W, 0, W * 2 / 3, ui::Window::mainScreenBounds().height));
    addSubview(panel);
    QPointer<CoverView> self = this;
    vc_->setBlock([self] {
        if (self)
            self->handleSwipes();
    });
    // Slides the panel to W / 3. For example, with W = 375 it is 250 wide and spans x 125 to 375.
    ui::animateWithDuration(kSlideSeconds, [panel, W] { panel->setX(W / 3); });
    // A rightward swipe on the panel closes the cover, like the back button and a crop pick do.
    auto* swipe = new ui::SwipeGestureRecognizer([self](ui::GestureRecognizer*) {
        if (self)
            self->handleSwipes();
    });
    swipe->setDirection(ui::SwipeDirectionRight);
    ui::addGestureRecognizer(panel, swipe);
}

void CoverView::handleSwipes()
{
    // closing_ lets a swipe, a tap on the left strip and a pick together start only one slide-out.
    if (closing_)
        return;
    closing_ = true;
    QPointer<CoverView> self = this;
    ui::View* panel = vc_ ? vc_->view() : nullptr;
    const double W = width();
    // Slides the panel back to x = W, then removes the cover and deletes it later, once nothing
    // still uses it.
    ui::animateWithDuration(
        kSlideSeconds,
        [panel, W] {
            if (panel)
                panel->setX(W);
        },
        [self](bool) {
            if (!self)
                return;
            self->removeFromSuperview();
            self->deleteLater();
        });
}

void CoverView::touchesBegan(const ui::Touch& t)
{
    // Only the dimmed strip left of the panel closes it; the cover keeps every touch.
    if (t.location.x < width() / 3)
        handleSwipes();
}
