/*
 * Drives three lists of the mine tab. The followed-questions list pages through ListPager:
 * setRequest stamps each request with answered_.pageAsked(), and setApply uses that stamp to drop
 * questions cancelled after the page was asked for, then merges the page by qid. A cancel tap on a
 * cell reaches WoGuanZhu, which puts the qid in waiting_ and sends the toggle through sendCancel;
 * cancelled settles it and removes the row on success. The favourites menu pushes one of three
 * collection lists. The articles list pages by time and opens an article when a row is tapped.
 */
#include "features/mine/MineFollowAndFavourites.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/news/ZiXunCollectionCell.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "features/tools/BingHaiCollectionTableController.h"
#include "features/tools/ChongHaiCollectionTableController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"

#include <QJsonArray>

namespace {
const QString kWoGuanZhuCell = QStringLiteral("WoGuanZhuCell");
const QString kMenuCell = QStringLiteral("UITableViewCell");
const QString kZiXunCell = QStringLiteral("ZiXunCollectionCell");
const ui::Color kListGrey = ui::Color::rgb(239, 239, 244);

// The push happens only when host is inside a navigation controller. Otherwise the new controller
// is dropped unseen.
void push(ui::ViewController* host, ui::ViewControllerPtr vc)
{
    if (ui::NavigationController* nav = host->navigationController())
        nav->pushViewController(std::move(vc), true);
}
}  // namespace

// ---- followed questions -------------------------------------------------------------

std::shared_ptr<WoGuanZhuModel> WoGuanZhuModel::fromJson(const QJsonObject& o)
{
    auto m = std::make_shared<WoGuanZhuModel>();
    // The question is parsed as an asked question, and the result is copied into the base part of
    // the new object by slicing assignment.
    static_cast<TaDeTiWenModel&>(*m) = *TaDeTiWenModel::fromJson(o);
    return m;
}

WoGuanZhuCell::WoGuanZhuCell(const QString& reuseIdentifier, QWidget* parent)
    : QuestionCardCell(reuseIdentifier, parent)
{
    auto* cancel = new ui::Button();
    cancel->setTitle(QStringLiteral("取消关注"));
    cancel->setTitleColor(ui::Color::darkGrayColor());
    cancel->titleLabel()->setFont(ui::Font::systemFont(13));
    cancel->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    cancel->setCornerRadius(4);
    // A tap goes through cancelFocus, which forwards to the delegate only while the delegate is
    // alive and a model is set.
    cancel->addTarget([this] { cancelFocus(); });
    card_->addSubview(cancel);
    cancel_ = cancel;
}

void WoGuanZhuCell::setWoGuanZhuM(WoGuanZhuModelPtr m)
{
    model_ = std::move(m);
    showQuestion(model_.get());
}

void WoGuanZhuCell::cancelFocus()
{
    // The delegate is held weakly. If the controller is gone, or no model has been assigned yet,
    // the tap does nothing.
    if (auto d = delegate_.lock(); d && model_)
        d->WoGuanZhu(this, model_);
}

void WoGuanZhuCell::layoutSubviews()
{
    QuestionCardCell::layoutSubviews();
    // These fixed frames overwrite the base layout after QuestionCardCell has laid out. Both the
    // time and the button are centred at y 120. On a 320-wide content view the button sits at x
    // 230, 10 in from the right edge.
    time_->setFrame(ui::Rect(10, 108, 150, 24));
    cancel_->setFrame(ui::Rect(contentView()->width() - 90, 106, 80, 28));
}

WoGuanZhuQuestionTableController::WoGuanZhuQuestionTableController() = default;
WoGuanZhuQuestionTableController::~WoGuanZhuQuestionTableController() = default;

// The cursor and the prompt belong to the pager. Before viewDidLoad creates it, these return an
// empty string and null, and both load calls do nothing.
QString WoGuanZhuQuestionTableController::leastTimestamp() const { return pager_ ? pager_->cursor() : QString(); }
ui::Label* WoGuanZhuQuestionTableController::promptLabel() const { return pager_ ? pager_->promptLabel() : nullptr; }
void WoGuanZhuQuestionTableController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}
void WoGuanZhuQuestionTableController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

QUrl WoGuanZhuQuestionTableController::pageURL(const QString& cursor, bool firstPage) const
{
    // The first page asks for 6 rows and later pages for 8. The cursor goes as "created".
    return pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("myFocusQAjk"),
                          {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("limit"), QString::number(firstPage ? kFirstPage : kLaterPage)},
                           {QStringLiteral("created"), cursor}});
}

void WoGuanZhuQuestionTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    navigationItem()->setTitle(QStringLiteral("我关注的问题"));
    ui::TableView* table = tableView();
    table->setTableFooterView(new ui::View());
    table->setBackgroundColor(kListGrey);
    table->registerClass(kWoGuanZhuCell, [](const QString& id) -> ui::TableViewCell* { return new WoGuanZhuCell(id); });
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    account_ = AccountModel::storedAccount();

    // The reply's array is read from "myask", and the cursor is taken from each question's
    // "qtime". The "还未关注问题！" prompt is for a list with no rows.
    pager_ = std::make_unique<ListPager>(table, ListPager::byTime(QStringLiteral("myask"), QStringLiteral("qtime"),
                                                                  ListPager::Prompt::NoRows,
                                                                  QStringLiteral("还未关注问题！")));
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // The stamp goes into slot 1 for a first page and slot 0 for a later one. The apply
        // callback reads the same slot to know when its page was asked for.
        pageAskedAt_[firstPage] = answered_.pageAsked();
        // The first page goes as a POST and later pages as a GET, with the same query fields.
        return firstPage ? PageRequest::post(pageURL(cursor, true)) : PageRequest::get(pageURL(cursor, false));
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        const quint64 asked = pageAskedAt_[firstPage];
        std::vector<WoGuanZhuModelPtr> questions;
        for (const QJsonValue& v : reply.value(QStringLiteral("myask")).toArray()) {
            if (!v.isObject())
                continue;
            auto question = WoGuanZhuModel::fromJson(v.toObject());
            // Unfollowed since the page was asked for: it may predate that.
            if (const auto followed = answered_.after(question->qid, asked); followed && !*followed)
                continue;
            questions.push_back(std::move(question));
        }
        if (firstPage)
            answered_.firstPageApplied(asked);
        // The callback returns the list's total row count after the merge, not the size of this
        // page.
        takePage(dataArray_, questions, firstPage, [](const WoGuanZhuModelPtr& m) { return m->qid; });
        tableView()->reloadData();
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* WoGuanZhuQuestionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<WoGuanZhuCell>(kWoGuanZhuCell, ip);
    // Cells are reused, so the delegate is set on every dequeue. weakSelf keeps the cell from
    // owning the controller.
    cell->setDelegate(std::weak_ptr<WoGuanZhuCellDelegate>(weakSelf(this)));
    // A row outside the data gets no model, so its cancel tap does nothing, because cancelFocus
    // needs a model.
    if (ip.row >= 0 && ip.row < int(dataArray_.size())) {
        cell->setWoGuanZhuM(dataArray_[size_t(ip.row)]);
        // The enabled state is set on every reuse, so a recycled cell never carries another row's
        // waiting state.
        cell->cancelButton()->setEnabled(!waiting_.contains(dataArray_[size_t(ip.row)]->qid));
    }
    return cell;
}

void WoGuanZhuQuestionTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return;
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id(dataArray_[size_t(ip.row)]->qid);
    push(this, detail);
}

void WoGuanZhuQuestionTableController::WoGuanZhu(WoGuanZhuCell*, const WoGuanZhuModelPtr& model)
{
    // Repeat taps on the same question are ignored while its answer is awaited.
    if (!model || waiting_.contains(model->qid))
        return;
    waiting_.insert(model->qid);
    // This reload disables the row's button before the request goes out.
    tableView()->reloadData();
    sendCancel(model->qid, false);
}

// The service toggles whatever "isfavorites" says: "iscollect" true after a cancel means
// the question had been unfollowed elsewhere and is followed again now, so the cancel
// goes once more to leave it as the user asked.
void WoGuanZhuQuestionTableController::sendCancel(const QString& qid, bool again)
{
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("collectjk")),
        QJsonObject{{"uid", account_ ? account_->uid() : QString()}, {"question_id", qid}, {"isfavorites", true}},
        ui::guard(this,
                  [qid, again](WoGuanZhuQuestionTableController* self, const QJsonValue& reply) {
                      // The reply's "iscollect" decides the outcome. A missing or non-bool value
                      // is a failure. A false value is a success. A true value on the first try
                      // sends the cancel once more; a true value on the second try is a failure.
                      // For example, a question already unfollowed elsewhere answers true and then
                      // false, which ends in success.
                      const QJsonValue state = reply.toObject().value(QStringLiteral("iscollect"));
                      if (!state.isBool())
                          self->cancelled(qid, false);
                      else if (!state.toBool())
                          self->cancelled(qid, true);
                      else if (!again)
                          self->sendCancel(qid, true);
                      else
                          self->cancelled(qid, false);
                  }),
        ui::guard(this, [qid](WoGuanZhuQuestionTableController* self, const pf::HTTPError&) {
            // A network error counts as a failure and frees the qid like any other outcome.
            self->cancelled(qid, false);
        }));
}

void WoGuanZhuQuestionTableController::cancelled(const QString& qid, bool ok)
{
    // The qid is cleared on both paths, so the reload enables that row's button again.
    waiting_.remove(qid);
    if (!ok) {
        ui::ProgressHUD::showError(QStringLiteral("取消失败！"));
        tableView()->reloadData();
        return;
    }
    ui::ProgressHUD::showSuccess(QStringLiteral("取消成功！"));
    // Recording the unfollow makes any page asked for before this moment skip the question when it
    // is applied.
    answered_.answered(qid, false);
    auto it =
        std::find_if(dataArray_.begin(), dataArray_.end(), [&](const WoGuanZhuModelPtr& m) { return m->qid == qid; });
    if (it != dataArray_.end())
        dataArray_.erase(it);
    tableView()->reloadData();
    if (ui::LoadMoreFooter* footer = tableView()->loadMoreFooter())
        footer->setHidden(dataArray_.size() < size_t(kFirstPage));
}

// ---- favourites ---------------------------------------------------------------------

void WoDeCollectionTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    tableView()->setBackgroundColor(kListGrey);
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    navigationItem()->setTitle(QStringLiteral("我的收藏"));
    tableView()->setTableFooterView(new ui::View());
    tableView()->registerClass<ui::TableViewCell>(kMenuCell);
}

ui::TableViewCell* WoDeCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    static const char* const texts[] = {"我收藏的资讯", "我收藏的病害", "我收藏的虫害"};
    auto* cell = tv->dequeueReusableCell<ui::TableViewCell>(kMenuCell, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // Rows past the third get no text. numberOfRowsInSection reports 3, so only rows 0 to 2 occur.
    if (ip.row >= 0 && ip.row < 3)
        cell->textLabel()->setText(QString::fromUtf8(texts[ip.row]));
    return cell;
}

void WoDeCollectionTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    // Row 0 opens the articles, row 1 the diseases and row 2 the pests. Any other row does
    // nothing.
    switch (ip.row) {
    case 0:
        push(this, std::make_shared<ZiXunCollectionTableController>());
        break;
    case 1:
        push(this, std::make_shared<BingHaiCollectionTableController>());
        break;
    case 2:
        push(this, std::make_shared<ChongHaiCollectionTableController>());
        break;
    default:
        break;
    }
}

ZiXunCollectionTableController::ZiXunCollectionTableController() = default;
ZiXunCollectionTableController::~ZiXunCollectionTableController() = default;

QString ZiXunCollectionTableController::leastTimestamp() const { return pager_ ? pager_->cursor() : QString(); }
ui::Label* ZiXunCollectionTableController::promptLabel() const { return pager_ ? pager_->promptLabel() : nullptr; }
void ZiXunCollectionTableController::loadNewData()
{
    if (pager_)
        pager_->loadFirstPage();
}
void ZiXunCollectionTableController::loadMoreData()
{
    if (pager_)
        pager_->loadNextPage();
}

QUrl ZiXunCollectionTableController::pageURL(const QString& cursor) const
{
    // Every page asks for 8 rows. The cursor goes as "time", unlike the "created" field of the
    // question list.
    return pf::mainApiURL(QStringLiteral("News"), QStringLiteral("favoriteNewsjk"),
                          {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("time"), cursor}});
}

void ZiXunCollectionTableController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(kListGrey);
    navigationItem()->setTitle(QStringLiteral("我的收藏的资讯"));
    table->setTableFooterView(new ui::View());
    table->registerClass(kZiXunCell,
                         [](const QString& id) -> ui::TableViewCell* { return new ZiXunCollectionCell(id); });
    account_ = AccountModel::storedAccount();

    pager_ = std::make_unique<ListPager>(table, ListPager::byTime(QStringLiteral("list"), QStringLiteral("created"),
                                                                  ListPager::Prompt::NoRows,
                                                                  QStringLiteral("还未收藏资讯！")));
    // First and later pages alike go as POST requests.
    pager_->setRequest([this](const QString& cursor, bool) { return PageRequest::post(pageURL(cursor)); });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        // Articles are merged by nid, taken from the reply's "list" array.
        takePage(listArray_, ZiXunCollectionModel::listFromJson(reply.value(QStringLiteral("list")).toArray()),
                 firstPage, [](const ZiXunCollectionModelPtr& m) { return m->nid; });
        tableView()->reloadData();
        return int(listArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* ZiXunCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ZiXunCollectionCell>(kZiXunCell, ip);
    if (ip.row >= 0 && ip.row < int(listArray_.size()))
        cell->setZiXunCollectionM(listArray_[size_t(ip.row)]);
    return cell;
}

double ZiXunCollectionTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // Every row has the same height, taken from the cell type.
    return ZiXunCollectionCell::kRowHeight;
}

void ZiXunCollectionTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    // An index outside the list opens nothing.
    if (ip.row < 0 || ip.row >= int(listArray_.size()))
        return;
    auto article = std::make_shared<WenZhangXiangqingController>();
    article->setID(listArray_[size_t(ip.row)]->nid);
    push(this, article);
}
