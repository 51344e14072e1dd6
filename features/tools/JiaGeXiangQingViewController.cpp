/*
 * Shows the price detail of one watch, a market and crop from marketGroupM_. It has three period
 * buttons at the top (3, 7 and 30 days), a title "market crop period 的价格", a table of date and
 * price rows, and a delete button at the bottom. setupTopView must run before setupTableView,
 * because the table's frame uses the top and bottom bands. marketGroupM_ has to be set before the
 * view loads, because building the top band already requests the 3-day prices. Deleting asks for
 * confirmation, posts the delete, pops the screen on success and posts
 * pricewatch::kRefreshNotification.
 */
#include "features/tools/JiaGeXiangQingViewController.h"

#include "common/AccountModel.h"
#include "common/Paging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace {
const QString kJiaGeXiangQingCellId = QStringLiteral("PriceDetailCell");
struct Period {
    const char* title;
    int day;
};
// The day count is sent as the request's "type".
const Period kPeriods[] = {{"近三天", 3}, {"近一周", 7}, {"近一个月", 30}};
}  // namespace

// ---- cell

PriceDetailCell::PriceDetailCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    // The two labels are built the same way and kept in QPointer fields.
    for (QPointer<ui::Label>* label : {&timeLabel_, &priceLabel_}) {
        auto* l = new ui::Label;
        l->setTextAlignment(ui::TextAlignment::Center);
        addSubview(l);
        *label = l;
    }
}

void PriceDetailCell::setPriceDetailM(PriceDetailModelPtr m)
{
    model_ = std::move(m);
    timeLabel_->setText(model_ ? model_->data() : QString());
    // Without a model both labels are cleared, so the price label reads just "元/公斤".
    priceLabel_->setText(QStringLiteral("%1元/公斤").arg(model_ ? model_->price : QString()));
}

// The date takes the left half of the cell and the price the right half.
void PriceDetailCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double half = width() / 2;
    timeLabel_->setFrame(ui::Rect(0, 0, half, height()));
    priceLabel_->setFrame(ui::Rect(half, 0, half, height()));
}

// ---- screen

void JiaGeXiangQingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupTopView();
    setupTableView();
}

void JiaGeXiangQingViewController::setupTopView()
{
    const double W = view()->width();
    const double H = view()->height();
    auto* top = new ui::View(ui::Rect(0, 64, W, 80));
    view()->addSubview(top);
    topView_ = top;

    // The title scrolls in its place when even the room it may grow to is not enough.
    auto* titleScroll = new ui::ScrollView(ui::Rect(0, top->height() - 30, W, 30));
    titleScroll->setShowsHorizontalScrollIndicator(false);
    top->addSubview(titleScroll);
    titleScroll_ = titleScroll;
    auto* title = new ui::Label(ui::Rect(0, 0, W, 30));
    title->setFont(ui::Font::systemFont(15));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setNumberOfLines(0);
    titleScroll->addSubview(title);
    titleLab_ = title;

    // Three buttons with gaps of 10; with W=375, w≈111.7 and the buttons start at x=10, 131.7 and
    // 253.3.
    const double w = (W - 40) / 3;
    for (int i = 0; i < 3; ++i) {
        auto* b = new FarmerMerchanBtn;
        b->setFrame(ui::Rect((w + 10) * i + 10, 10, w, 30));
        b->setDay(kPeriods[i].day);
        b->setTitle(QString::fromUtf8(kPeriods[i].title), ui::ControlStateNormal);
        b->titleLabel()->setFont(ui::Font::systemFont(15));
        b->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
        b->setBackgroundImage(ui::Image::named(QStringLiteral("ZBButton_back")), ui::ControlStateSelected);
        b->addTarget(ui::guard(this, [b](JiaGeXiangQingViewController* self) { self->clickButton(b); }));
        b->setCornerRadius(10);
        b->setBorderWidth(1);
        b->setBorderColor(ui::Color::redColor());
        b->setClipsToBounds(true);
        periods_ << b;
        // Selecting the first button sets the title and loads the 3-day prices. bottomView_ does
        // not exist yet, so fitTitle returns early; setupTableView fits the title later.
        if (i == 0)
            clickButton(b);
        top->addSubview(b);
    }

    auto* bottom = new ui::View(ui::Rect(0, H - 40, W, 40));
    view()->addSubview(bottom);
    bottomView_ = bottom;
    auto* del = new ui::Button(ui::Rect(10, 5, bottom->width() - 20, bottom->height() - 10), ui::ButtonType::Custom);
    del->setTitle(QStringLiteral("删除"), ui::ControlStateNormal);
    del->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
    del->addTarget(ui::guard(this, &JiaGeXiangQingViewController::clickDeleteButton));
    del->setCornerRadius(10);
    del->setBorderWidth(1);
    del->setBorderColor(ui::Color::redColor());
    del->setClipsToBounds(true);
    bottom->addSubview(del);
    deleteButton_ = del;
}

void JiaGeXiangQingViewController::setupTableView()
{
    // The table fills the space between the top band and the bottom band.
    const double top = topView_->y() + topView_->height();
    auto* table = new ui::TableView(ui::Rect(0, top, view()->width(), view()->height() - top - bottomView_->height()));
    table->setDataSource(ui::WeakDelegate<ui::TableViewDataSource>(weakSelf(this)));
    table->setDelegate(ui::WeakDelegate<ui::TableViewDelegate>(weakSelf(this)));
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table->setTableFooterView(new ui::View);
    table->registerClass<PriceDetailCell>(kJiaGeXiangQingCellId);
    table->setAllowsSelection(false);
    view()->addSubview(table);
    tableView_ = table;
    setTitle(QStringLiteral("价格详情"));
    // Every view exists now, so the title, the band and the table can be fitted.
    fitTitle();
}

void JiaGeXiangQingViewController::fitTitle()
{
    if (!titleLab_ || !titleScroll_ || !topView_ || !bottomView_)
        return;
    // A market and crop too long for one line take more: the band grows to hold the whole
    // title, keeping the list room for a few rows, and the list starts below it.
    const double W = view()->width();
    // The text height is at least one line of 30. With top y=64 and bottom y=627, most =
    // 627−64−50−132 = 381; a title 60 high fits whole, while one 500 high gets 381 and scrolls.
    const double text = std::max(30.0, titleLab_->sizeThatFits(ui::Size(W, ui::kUnbounded)).height);
    // The 3×44 keeps room for about three rows of the list below the band.
    const double most = std::max(30.0, bottomView_->y() - topView_->y() - 50 - 3 * 44);
    const double h = std::min(text, most);
    titleLab_->setFrame(ui::Rect(0, 0, W, text));
    titleScroll_->setFrame(ui::Rect(0, 50, W, h));
    titleScroll_->setContentSize({W, text});
    titleScroll_->setContentOffset({0, 0});
    // The band holds the period buttons (50) plus the visible title.
    topView_->setHeight(50 + h);
    if (tableView_) {
        const double top = topView_->frame().maxY();
        tableView_->setFrame(ui::Rect(0, top, W, bottomView_->y() - top));
    }
}

void JiaGeXiangQingViewController::clickButton(FarmerMerchanBtn* sender)
{
    // Clicking the button already chosen still rebuilds the title and sends a new request.
    if (selectedBtn_)
        selectedBtn_->setSelected(false);
    sender->setSelected(true);
    selectedBtn_ = sender;
    const MarketGroupModel m = marketGroupM_ ? *marketGroupM_ : MarketGroupModel();
    titleLab_->setText(QStringLiteral("%1%2%3的价格").arg(m.market, m.cropname, sender->currentTitle()));
    fitTitle();
    loadNewData(sender->day().toInt());
}

void JiaGeXiangQingViewController::loadNewData(int day)
{
    const MarketGroupModel m = marketGroupM_ ? *marketGroupM_ : MarketGroupModel();
    // One handler serves both a reply that listReply rejects and a failed request.
    const pf::HTTPSessionManager::Failure failed = [](const pf::HTTPError&) {
        ui::ProgressHUD::showError(QStringLiteral("获取失败"));
    };
    requests_->POST(pf::priceURL(QStringLiteral("priceListjk"), {{QStringLiteral("mid"), m.mid},
                                                                 {QStringLiteral("zid"), m.ID},
                                                                 {QStringLiteral("type"), QString::number(day)}}),
                    QJsonObject(),
                    listReply(ui::guard(this,
                                        [day](JiaGeXiangQingViewController* self, const QJsonValue& reply) {
                                            // A late reply of a period no longer chosen is not shown.
                                            if (!self->selectedBtn_ || self->selectedBtn_->day().toInt() != day)
                                                return;
                                            self->priceArray_ = pf::json::modelsFromArray<PriceDetailModel>(
                                                pf::json::array(reply.toObject(), "list"));
                                            self->tableView_->reloadData();
                                        }),
                              failed),
                    failed);
}

ui::TableViewCell* JiaGeXiangQingViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<PriceDetailCell>(kJiaGeXiangQingCellId, ip);
    // A row outside the list gets a null model, which clears the cell.
    cell->setPriceDetailM(ip.row < int(priceArray_.size()) ? priceArray_[size_t(ip.row)] : nullptr);
    return cell;
}

void JiaGeXiangQingViewController::clickDeleteButton()
{
    const MarketGroupModel m = marketGroupM_ ? *marketGroupM_ : MarketGroupModel();
    auto* alert =
        new ui::AlertView(QStringLiteral("删除自选"), QStringLiteral("不再关注%1的%2价格？").arg(m.market, m.cropname),
                          QStringLiteral("取消"), {QStringLiteral("删除")},
                          ui::guard(this, [](JiaGeXiangQingViewController* self, int index) {
                              // Only index 1, the "删除" button, deletes; the cancel button does
                              // nothing.
                              if (index == 1)
                                  self->deleteWatch();
                          }));
    alert->show();
}

void JiaGeXiangQingViewController::deleteWatch()
{
    // A delete already on its way blocks another one until it succeeds or fails.
    if (deleting_)
        return;
    deleting_ = true;
    auto account = AccountModel::storedAccount();
    const MarketGroupModel m = marketGroupM_ ? *marketGroupM_ : MarketGroupModel();
    requests_->POST(pf::priceURL(QStringLiteral("deleteCollectionjk"),
                                 {{QStringLiteral("uid"), account ? account->uid() : QString()},
                                  {QStringLiteral("mid"), m.mid},
                                  {QStringLiteral("cid"), m.ID}}),
                    QJsonObject(), ui::guard(this, &JiaGeXiangQingViewController::deleted),
                    ui::guard(this, [](JiaGeXiangQingViewController* self, const pf::HTTPError&) {
                        self->deleting_ = false;
                        ui::ProgressHUD::showError(QStringLiteral("删除失败!"));
                    }));
}

void JiaGeXiangQingViewController::deleted(const QJsonValue& reply)
{
    deleting_ = false;
    // The delete counts as done only when "message" is "ok"; any other reply shows the failure
    // message.
    if (reply.toObject().value(QStringLiteral("message")).toString() != QLatin1String("ok")) {
        ui::ProgressHUD::showError(QStringLiteral("删除失败!"));
        return;
    }
    ui::ProgressHUD::showSuccess(QStringLiteral("删除成功!"));
    // The screen is popped first; then the refresh notification is posted with this screen's
    // pointer as its object.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewControllerAnimated(true);
    pf::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(pricewatch::kRefreshNotification),
                                                                 QVariant::fromValue(static_cast<void*>(this)));
}
