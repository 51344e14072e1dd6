/*
 * Turns each row of a reply into a question or answer model, shows it in a cell, and pages both
 * lists through one base controller that reads its request names and titles from a Config. The
 * models keep every field as text and format Unix-second times only when a cell shows them. The
 * question cell reuses the shared card layout. The answer cell lays out its own views under a
 * height that the model measures once. TaDeListController builds each page address and connects a
 * ListPager to it: a POST for the first page and a GET for later ones. Each subclass registers its
 * cell, turns the reply's array into models and merges them into dataArray_. Selecting a row in
 * either list opens the question's detail screen.
 */
#include "features/mine/TaDeLists.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QJsonArray>

namespace {

// Each controller registers its cell under one of these identifiers and dequeues it with the same
// one, so the two must match.
const QString kTiWenCell = QStringLiteral("TaDeTiWenCell");
const QString kHuiDaCell = QStringLiteral("TaDeHuiDaCell");
constexpr double kGap = 10;  // the table's grey between rows

QString formatted(const QString& seconds)
{
    // Parses Unix seconds held as text. Text that gives no valid time returns an empty string, so
    // a bad or missing time shows as a blank label rather than a wrong date.
    const QDateTime t = DateExtension::fromSecondsText(seconds);
    return t.isValid() ? t.toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

}  // namespace

// ---- models -------------------------------------------------------------------------

QString TaDeTiWenModel::qtime() const { return formatted(qtimeSeconds); }

// Every field is read as text, the counts and the time included. qtimeSeconds stays raw until
// qtime() formats it.
std::shared_ptr<TaDeTiWenModel> TaDeTiWenModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<TaDeTiWenModel>();
    m->qid = string(o, QStringLiteral("qid"));
    m->qimage = string(o, QStringLiteral("qimage"));
    m->qtitle = string(o, QStringLiteral("qtitle"));
    m->focused_count = string(o, QStringLiteral("focused_count"));
    m->answer_count = string(o, QStringLiteral("answer_count"));
    m->qtimeSeconds = string(o, QStringLiteral("qtime"));
    return m;
}

QString TaDeHuiDaModel::answer_time() const { return formatted(answerTimeSeconds); }

double TaDeHuiDaModel::cellHeight()
{
    // Zero means the height has not been measured yet. It is computed once, from the screen width
    // at that moment, and reused on every later call. Example: a 375-point screen gives w = 355.
    // An answer that wraps to 34 points then gives 159, and the table adds 20 more.
    if (cellHeight_ == 0) {
        const double w = ui::Window::mainScreenBounds().width - 2 * kGap;
        cellHeight_ = StringExtension::sizeWithFont(answer, ui::Font::systemFont(14), w).height + 125;
    }
    return cellHeight_;
}

std::shared_ptr<TaDeHuiDaModel> TaDeHuiDaModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<TaDeHuiDaModel>();
    m->qid = string(o, QStringLiteral("qid"));
    m->qimage = string(o, QStringLiteral("qimage"));
    m->qtitle = string(o, QStringLiteral("qtitle"));
    m->answer = string(o, QStringLiteral("answer"));
    m->answerTimeSeconds = string(o, QStringLiteral("answer_time"));
    return m;
}

// ---- cells --------------------------------------------------------------------------

TaDeTiWenCell::TaDeTiWenCell(const QString& reuseIdentifier, QWidget* parent)
    : QuestionCardCell(reuseIdentifier, parent)
{
    // Right-aligned so the time ends against the card's right edge, where layoutSubviews places
    // it.
    time_->setTextAlignment(ui::TextAlignment::Right);
}

void TaDeTiWenCell::setTaDeTiWenM(TaDeTiWenModelPtr m)
{
    model_ = std::move(m);
    // model_ holds a shared owner of the model for as long as the cell shows it.
    showQuestion(model_.get());
}

void TaDeTiWenCell::layoutSubviews()
{
    // The base layout runs first so that textX reflects the card's position. The time then spans
    // from that x to 10 points short of the content's right edge, at y 105.
    QuestionCardCell::layoutSubviews();
    const double x = textX();
    time_->setFrame(ui::Rect(x, 105, contentView()->width() - x - 10, 20));
}

TaDeHuiDaCell::TaDeHuiDaCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    // The cell and its content view are clear so the table's grey shows in the 10-point gap above
    // the white top view.
    setBackgroundColor(ui::Color::clearColor());
    contentView()->setBackgroundColor(ui::Color::clearColor());
    auto* top = new ui::View();
    top->setBackgroundColor(ui::Color::whiteColor());
    contentView()->addSubview(top);
    topView_ = top;
    indicateLabel_ = questioncard::addLabel(top, 14, ui::Color::grayColor());
    timeLabel_ = questioncard::addLabel(top, 13, ui::Color::grayColor());
    timeLabel_->setTextAlignment(ui::TextAlignment::Right);
    iconImage_ = questioncard::addPicture(top);
    qtitleLabel_ = questioncard::addLabel(top, 15, ui::Color::blackColor());
    qtitleLabel_->setNumberOfLines(2);
    answerLabel_ = questioncard::addLabel(top, 14, ui::Color::darkGrayColor());
    // Zero lines lets the answer wrap into whatever height the row was given.
    answerLabel_->setNumberOfLines(0);
    answerLabel_->setBackgroundColor(ui::Color::whiteColor());
}

void TaDeHuiDaCell::setTaDeHuiDaM(TaDeHuiDaModelPtr m)
{
    model_ = std::move(m);
    const TaDeHuiDaModel empty;
    // A null model falls back to a default-constructed one, so every label is cleared rather than
    // keeping a reused row's text.
    const TaDeHuiDaModel& a = model_ ? *model_ : empty;
    // Reads the two ids the controller set just before this call. Equal ids pick the first-person
    // label.
    indicateLabel_->setText(uid_ == ID_ ? QStringLiteral("我回答的问题:") : QStringLiteral("Ta回答的问题:"));
    timeLabel_->setText(a.answer_time());
    questioncard::loadPicture(iconImage_, a.qimage);
    qtitleLabel_->setText(a.qtitle);
    answerLabel_->setText(a.answer);
    setNeedsLayout();
}

void TaDeHuiDaCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = contentView()->height();
    // 115 points of question above the answer; the answer's own height below it.
    topView_->setFrame(ui::Rect(0, kGap, w, h - kGap));
    // The indicator takes the left 60% of the strip and the time the right 40%, each inset 10
    // points at its outer edge.
    indicateLabel_->setFrame(ui::Rect(10, 5, w * 0.6 - 10, 30));
    timeLabel_->setFrame(ui::Rect(w * 0.6, 5, w * 0.4 - 10, 30));
    iconImage_->setFrame(ui::Rect(10, 40, 80, 65));
    qtitleLabel_->setFrame(ui::Rect(100, 40, w - 110, 65));
    // The answer fills whatever the row leaves below 115 points inside the white view. std::max
    // keeps a short row from giving a negative height. With h = 179 the answer gets 179 - 10 - 115
    // = 54.
    answerLabel_->setFrame(ui::Rect(10, 115, w - 20, std::max(0.0, h - kGap - 115)));
}

// ---- the lists ----------------------------------------------------------------------

TaDeListController::~TaDeListController() = default;

QUrl TaDeListController::pageURL(const QString& cursor) const
{
    // Sends the listed user as uid and the page size as limit. The cursor goes under the Config's
    // cursor key: created for questions, time for answers.
    return pf::mainApiURL(QString::fromLatin1(config_.module), QString::fromLatin1(config_.action),
                          {{QStringLiteral("uid"), ID_},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QString::fromLatin1(config_.cursorKey), cursor}});
}

void TaDeListController::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    // The title depends on isOwn, so ID and uid must be set before the view loads.
    navigationItem()->setTitle(QString::fromUtf8(isOwn() ? config_.ownTitle : config_.otherTitle));
    ui::TableView* table = tableView();
    table->setTableFooterView(new ui::View());
    registerCell(table);
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    // Only a list configured with showBar brings the navigation bar back. The mine tab hides that
    // bar in viewWillAppear.
    if (config_.showBar)
        if (ui::NavigationController* nav = navigationController())
            nav->setNavigationBarHidden(false, false);

    // The pager pages by time. It reads the rows under arrayKey and takes the next cursor from the
    // row field named rowCursorKey.
    pager_ = std::make_unique<ListPager>(table, ListPager::byTime(QString::fromLatin1(config_.arrayKey),
                                                                  QString::fromLatin1(config_.rowCursorKey),
                                                                  ListPager::Prompt::NoRows));
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // Both requests go to the same address for the given cursor. Only the method differs
        // between the first page and later ones.
        return firstPage ? PageRequest::post(pageURL(cursor)) : PageRequest::get(pageURL(cursor));
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        // The subclass maps and merges the rows. Its total goes back to the pager after the table
        // reloads with the new array.
        const int shown = apply(reply.value(QString::fromLatin1(config_.arrayKey)).toArray(), firstPage);
        tableView()->reloadData();
        return shown;
    });
    pager_->install();
    pager_->beginRefreshing();
}

void TaDeListController::openQuestion(const QString& qid)
{
    // The detail screen receives only the question id. Without a navigation controller nothing is
    // pushed.
    auto detail = std::make_shared<WenDaXiangQingViewController>();
    detail->setQuestion_id(qid);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(detail, true);
}

TaDeTiWenTableController::TaDeTiWenTableController()
    : TaDeListController({"Question", "myAskjk", "created", "myask", "qtime", "我的提问", "Ta的提问", true})
{ }

void TaDeTiWenTableController::registerCell(ui::TableView* table)
{
    table->registerClass(kTiWenCell, [](const QString& id) -> ui::TableViewCell* { return new TaDeTiWenCell(id); });
}

int TaDeTiWenTableController::apply(const QJsonArray& rows, bool firstPage)
{
    std::vector<TaDeTiWenModelPtr> questions;
    for (const QJsonValue& v : rows)
        if (v.isObject())
            questions.push_back(TaDeTiWenModel::fromJson(v.toObject()));
    // takePage merges the page into dataArray_, keyed by qid. The full row count is returned as
    // the number shown.
    takePage(dataArray_, questions, firstPage, [](const TaDeTiWenModelPtr& m) { return m->qid; });
    return int(dataArray_.size());
}

ui::TableViewCell* TaDeTiWenTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<TaDeTiWenCell>(kTiWenCell, ip);
    // An index outside dataArray_ returns the dequeued cell without setting a model.
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setTaDeTiWenM(dataArray_[size_t(ip.row)]);
    return cell;
}

void TaDeTiWenTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        openQuestion(dataArray_[size_t(ip.row)]->qid);
}

TaDeHuiDaTableController::TaDeHuiDaTableController()
    : TaDeListController({"Profile", "answerjk", "time", "list", "answer_time", "我的回答", "Ta的回答", false})
{ }

void TaDeHuiDaTableController::registerCell(ui::TableView* table)
{
    table->registerClass(kHuiDaCell, [](const QString& id) -> ui::TableViewCell* { return new TaDeHuiDaCell(id); });
    table->setEstimatedRowHeight(TaDeHuiDaCell::kEstimatedHeight);  // rows measured as they come near
}

int TaDeHuiDaTableController::apply(const QJsonArray& rows, bool firstPage)
{
    std::vector<TaDeHuiDaModelPtr> answers;
    for (const QJsonValue& v : rows)
        if (v.isObject())
            answers.push_back(TaDeHuiDaModel::fromJson(v.toObject()));
    // An answer is its question and its time: two answers to one question both stay.
    takePage(dataArray_, answers, firstPage, [](const TaDeHuiDaModelPtr& m) {
        // A key joins the question id and the answer time. Example: qid 12 answered at 1500000000
        // gives 12@1500000000, so a second answer to question 12 at another time stays as its own
        // row.
        return m->qid.isEmpty() ? QString() : m->qid + QLatin1Char('@') + m->answerTimeSeconds;
    });
    return int(dataArray_.size());
}

ui::TableViewCell* TaDeHuiDaTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<TaDeHuiDaCell>(kHuiDaCell, ip);
    // The ids go on before the model because setTaDeHuiDaM reads them to choose the indicator
    // text.
    cell->setID(ID_);
    cell->setUid(uid_);
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        cell->setTaDeHuiDaM(dataArray_[size_t(ip.row)]);
    return cell;
}

double TaDeHuiDaTableController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= int(dataArray_.size()))
        return 0;
    // Adds 20 to the model's cached height. Rows out of range report 0.
    return dataArray_[size_t(ip.row)]->cellHeight() + 20;
}

void TaDeHuiDaTableController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row >= 0 && ip.row < int(dataArray_.size()))
        openQuestion(dataArray_[size_t(ip.row)]->qid);
}
