/*
 * Runs the variety finder screen. viewDidLoad starts locating the city, builds the navigation bar,
 * the bottom bar and the option table, then fetches the filter groups from "findSeedsjk". Option
 * taps arrive as notifications and collect in filtrateArray_. sendCount posts their key values,
 * together with baseBody, to "seedListjk" to get a count for the kind button, and countRequest_
 * discards replies that a newer choice has superseded. paramDict_ holds the last count body and is
 * handed to the results page. Choosing another city clears the choice and reloads the groups.
 */
#include "features/tools/ShaiXuanViewController.h"

#include "common/CityModels.h"
#include "common/Paging.h"
#include "features/tools/ButtonListView.h"
#include "features/tools/ShaiXuanCell.h"
#include "features/tools/ShaiXuanResultTableController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/APIURL.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Builds an orange custom button with rounded corners; the caller sets its target and adds it to a
// view.
ui::Button* barButton(const QString& title, const ui::Rect& frame)
{
    auto* b = new ui::Button(frame, ui::ButtonType::Custom);
    b->setTitle(title, ui::ControlStateNormal);
    b->setBackgroundColor(ui::Color::orangeColor());
    b->setCornerRadius(5);
    return b;
}

}  // namespace

ShaiXuanViewController::ShaiXuanViewController() = default;

ShaiXuanViewController::~ShaiXuanViewController()
{
    // A zero id means setupTableView never registered the observer.
    if (observer_)
        pf::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void ShaiXuanViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // setupTableView must run before loadData, because the reply handler calls reloadData on
    // tableView_ without a null check.
    getLocationCity();
    setupNav();
    shaiXuanView();
    setupTableView();
    loadData();
}

void ShaiXuanViewController::getLocationCity()
{
    // With location switched off, no locator is made: locationCity_ stays empty until the chooser
    // sets it, and baseBody omits the city.
    if (CityLocator::locationSwitchedOff())
        return;
    // The city is needed only while the finder is open.
    locator_ = CityLocator::make(CityLocator::Permission::WhenInUse);
    // The guard ties the callback to this controller's lifetime.
    locator_->start(ui::guard(this, &ShaiXuanViewController::cityLocated));
}

void ShaiXuanViewController::setupNav()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("%1(筛选)").arg(crop_ ? crop_->cropname : QString()));
    locationButton_ = new VLTitleButton;
    // The button starts with the last stored city; with none stored, the button's own default
    // title stays.
    const QString stored =
        pf::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(CitySettings::kChangeCity));
    if (!stored.isEmpty())
        locationButton_->setTitle(stored);
    locationButton_->setImage(ui::Image::named(QStringLiteral("nav_arrow")));
    locationButton_->addTarget(ui::guard(this, &ShaiXuanViewController::cityLocation));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));
}

void ShaiXuanViewController::shaiXuanView()
{
    const double W = view()->width();
    // A 49-point bar pinned to the bottom; the table above it is 49 points shorter than the view.
    auto* bar = new ui::View(ui::Rect(0, view()->height() - 49, W, 49));
    view()->addSubview(bar);
    bottomView_ = bar;
    ui::Button* reset = barButton(QStringLiteral("重置"), ui::Rect(10, 5, 60, 39));
    reset->addTarget(ui::guard(this, &ShaiXuanViewController::clickReplaceButton));
    bar->addSubview(reset);
    ui::Button* kind =
        barButton(QStringLiteral("品种"), ui::Rect(reset->x() + reset->width() + 10, 5, W - 60 - 30, 39));
    kind->addTarget(ui::guard(this, &ShaiXuanViewController::clickkindBtnButton));
    bar->addSubview(kind);
    kindBtn_ = kind;
    // Until loadData answers, count_ is empty and the title reads "共个品种".
    updateKindButton();
}

void ShaiXuanViewController::setupTableView()
{
    auto* table =
        new ui::TableView(ui::Rect(0, 0, view()->width(), view()->height() - 49), ui::TableViewStyle::Grouped);
    // The table holds only weak references to this controller as its data source and delegate.
    table->setDataSource(ui::WeakDelegate<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(ui::WeakDelegate<ui::TableViewDelegate>(weakSelf(this)));
    // No negative top inset: these grouped tables have no leading band to take back,
    // and it would slide the first group's name under the bar.
    table->setSectionFooterHeight(0);
    // Rows are not selectable; the choice is made through the option buttons inside the cells.
    table->setAllowsSelection(false);
    // Inserted at index 0 so the table sits beneath the bottom bar.
    view()->insertSubview(table, 0);
    tableView_ = table;
    // Observed for the controller's whole life; the destructor removes the observer.
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(ButtonListView::kClickNotification),
        ui::guard(this, &ShaiXuanViewController::clickShaiXuanButton));
}

// Each key is sent only when it has a value, so with no crop name and no city the body is {}.
QJsonObject ShaiXuanViewController::baseBody() const
{
    QJsonObject body;
    if (crop_ && !crop_->cropname.isEmpty())
        body.insert(QStringLiteral("name"), crop_->cropname);
    if (!locationCity_.isEmpty())
        body.insert(QStringLiteral("city"), locationCity_);
    return body;
}

void ShaiXuanViewController::loadData()
{
    // The same failure handler serves both the list-reply failure and the HTTP failure.
    auto failed = [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); };
    requests_->POST(pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("findSeedsjk")), baseBody(),
                    listReply(ui::guard(this,
                                        [](ShaiXuanViewController* self, const QJsonValue& reply) {
                                            const QJsonObject o = reply.toObject();
                                            // The count is kept as the string the reply gives.
                                            self->count_ = pf::json::string(o, "count");
                                            self->dataArray_ =
                                                pf::json::modelsFromArray<ShaiXuanModel>(pf::json::array(o, "screen"));
                                            self->tableView_->reloadData();
                                            self->updateKindButton();
                                        }),
                              failed),
                    failed);
}

void ShaiXuanViewController::updateKindButton()
{
    if (!kindBtn_)
        return;
    // While a choice exists it shows conCount_, which is empty until its count reply arrives;
    // otherwise it shows the crop's total count_.
    kindBtn_->setTitle(QStringLiteral("共%1个品种").arg(paramDict_ ? conCount_ : count_), ui::ControlStateNormal);
}

void ShaiXuanViewController::clickShaiXuanButton(const pf::Notification& note)
{
    ZZButton* button = ButtonListView::buttonOf(note.userInfo);
    // Symptom buttons elsewhere post the same notification.
    if (!button || !button->ShaiXuanListM())
        return;
    // An odd num counts as a tick and an even one as an untick: num 1 adds the button, num 2
    // removes one entry.
    if (button->num() % 2 != 0) {
        filtrateArray_.push_back(button);
    } else {
        // The last entry of the same option goes; an untick that matches nothing removes nothing.
        const QString id = button->ShaiXuanListM()->scid;
        // Searches from the back; std::next(it).base() is the forward iterator to the same element
        // as it.
        for (auto it = filtrateArray_.rbegin(); it != filtrateArray_.rend(); ++it) {
            ZZButton* entry = it->data();
            if (entry && entry->ShaiXuanListM() && entry->ShaiXuanListM()->scid == id) {
                filtrateArray_.erase(std::next(it).base());
                break;
            }
        }
    }
    sendCount();
}

void ShaiXuanViewController::sendCount()
{
    QJsonArray list;
    // Buttons already destroyed are skipped; a button listed twice contributes its key values
    // twice.
    for (const QPointer<ZZButton>& b : filtrateArray_)
        if (b && b->ShaiXuanListM())
            list.append(b->ShaiXuanListM()->keyValues());
    // The counter is bumped before anything else, so any pending count reply becomes stale, even
    // when the choice is now empty.
    ++countRequest_;
    conCount_.clear();
    // An empty choice sends no request, and the button falls back to the crop's count.
    if (list.isEmpty()) {
        paramDict_.reset();
        updateKindButton();
        return;
    }
    QJsonObject body = baseBody();
    body.insert(QStringLiteral("list"), list);
    paramDict_ = body;
    // Each request captures its own number so its reply can tell whether a newer choice has
    // replaced it.
    const int asked = countRequest_;
    requests_->POST(
        pf::seedsURL(QStringLiteral("Seeds"), QStringLiteral("seedListjk"),
                     {{QStringLiteral("limit"), QStringLiteral("0")}, {QStringLiteral("id"), QStringLiteral("0")}}),
        body,
        ui::guard(this,
                  [asked](ShaiXuanViewController* self, const QJsonValue& reply) {
                      // For example, tick A (request 1) and then B (request 2): any reply to
                      // request 1 is dropped, and only request 2 sets the title.
                      if (asked != self->countRequest_)
                          return;
                      self->conCount_ = pf::json::string(reply.toObject(), "count");
                      self->updateKindButton();
                  }),
        [](const pf::HTTPError&) { ui::ProgressHUD::showError(QStringLiteral("获取失败")); });
}

void ShaiXuanViewController::clearChoice()
{
    for (const QPointer<ZZButton>& button : filtrateArray_) {
        if (!button)
            continue;
        // Clears the selection and the num whose parity clickShaiXuanButton reads.
        button->setSelected(false);
        button->setNum(0);
    }
    filtrateArray_.clear();
    paramDict_.reset();
    conCount_.clear();
    // Invalidates any count reply still in flight.
    ++countRequest_;
    updateKindButton();
}

void ShaiXuanViewController::clickReplaceButton() { clearChoice(); }

void ShaiXuanViewController::clickkindBtnButton()
{
    auto results = std::make_shared<ShaiXuanResultTableController>();
    // Hands over the current body. When nothing is chosen, the results page builds a crop-only
    // body from the name and city set here.
    results->setParamDict(paramDict_);
    results->setName(crop_ ? crop_->cropname : QString());
    results->setCity(locationCity_);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(results, true);
}

void ShaiXuanViewController::cityLocation()
{
    auto chooser = std::make_shared<ChengShiLocationViewController>();
    // The chooser reports the picked city back through chengShiLocationViewController.
    chooser->setDelegate(weakSelf(this));
    chooser->setLocationCity(locationCity_);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(chooser, true);
}

void ShaiXuanViewController::chengShiLocationViewController(const QString& cityName)
{
    if (locationButton_) {
        locationButton_->setTitle(cityName);
        // Made again so that the bar takes the button's new size.
        navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(locationButton_));
    }
    // Set before loadData, whose baseBody reads it.
    locationCity_ = cityName;
    // The options of another city are other options: what was chosen no longer holds.
    clearChoice();
    // Fetches the filter groups and count of the new city.
    loadData();
}

QString ShaiXuanViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    // One section per filter group; an out-of-range section gets no title.
    return section >= 0 && section < int(dataArray_.size()) ? dataArray_[size_t(section)]->sname : QString();
}

double ShaiXuanViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Each group gives its own row height; an out-of-range section gets 0.
    return ip.section >= 0 && ip.section < int(dataArray_.size()) ? dataArray_[size_t(ip.section)]->cellHeight() : 0;
}

ui::TableViewCell* ShaiXuanViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    // A cell per section, so that each group keeps its own buttons.
    const QString id = QStringLiteral("Cell%1%2").arg(ip.section).arg(ip.row);
    auto* cell = dynamic_cast<ShaiXuanCell*>(tv->dequeueReusableCellWithIdentifier(id));
    if (!cell)
        cell = new ShaiXuanCell(ui::TableViewCellStyle::Default, id);
    cell->setShaiXuanM(ip.section < int(dataArray_.size()) ? dataArray_[size_t(ip.section)] : nullptr);
    return cell;
}

// ---- location

void ShaiXuanViewController::cityLocated(const QString& city)
{
    // The locator stored it under "ChangeCity" already.
    if (locationButton_)
        locationButton_->setTitle(city);
    // Unlike the chooser path, a located city neither clears the choice nor reloads the groups.
    locationCity_ = city;
}
