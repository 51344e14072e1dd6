/*
 * Shows a paged list of question rows for one id, with config_ choosing the service module, action
 * and id key. ListPager sends each request and passes the reply's "timeline" array into rows_. The
 * pager takes the total row count back to decide its footer. Tapping a row's tag goes through
 * questions::openTagTap with the account read at load.
 */
#include "features/companies/QuestionFeeds.h"

#include "common/Paging.h"
#include "features/questions/StateTagRoute.h"
#include "platform/net/APIURL.h"

QuestionFeed::~QuestionFeed() = default;

QUrl QuestionFeed::pageURL(const QString& cursor) const
{
    // The cursor goes out as "created", and each page asks for kPageSize rows.
    return pf::mainApiURL(QString::fromLatin1(config_.module), QString::fromLatin1(config_.action),
                          {{QString::fromLatin1(config_.idKey), id_},
                           {QStringLiteral("limit"), QString::number(kPageSize)},
                           {QStringLiteral("created"), cursor}});
}

void QuestionFeed::viewDidLoad()
{
    PagedTableController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    // Read once when the view loads; stateCell passes its uid, or an empty one when no account is
    // stored.
    account_ = AccountModel::storedAccount();
    StateRows::registerCell(table);
    table->setTableFooterView(new ui::View());

    ListPager::Options o;
    o.cursorKey = QStringLiteral("leastTimestamp");
    o.hasMoreKey = QStringLiteral("hasMore");
    o.firstFooter = ListPager::FirstFooter::HideWhenNoMore;
    o.laterFooter = ListPager::LaterFooter::NoMore;
    // With promptOnFlag the prompt follows the reply's "kong" flag; otherwise it shows when no
    // rows come back.
    o.prompt = config_.promptOnFlag ? ListPager::Prompt::ReplyFlag : ListPager::Prompt::NoRows;
    o.promptFlagKey = QStringLiteral("kong");
    o.rowsKey = QStringLiteral("timeline");
    o.rowCursorKey = QStringLiteral("created");
    pager_ = std::make_unique<ListPager>(table, o);
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // Both kinds of request use the same URL: the first page is a GET and every later page a
        // POST.
        return firstPage ? PageRequest::get(pageURL(cursor)) : PageRequest::post(pageURL(cursor));
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        const QJsonArray items = reply.value(QStringLiteral("timeline")).toArray();
        // The first page replaces the rows and later pages append to them. The count returned is
        // the total, not the size of this page.
        firstPage ? rows_.replace(items) : rows_.append(items);
        tableView()->reloadData();
        return rows_.count();
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::TableViewCell* QuestionFeed::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    return rows_.cell(tv, ip, std::weak_ptr<StateCellDelegate>(weakSelf(this)));
}

void QuestionFeed::stateCell(StateCell*, const StateFrameModelPtr& frame)
{
    // Taps on a row without a state model are ignored.
    if (frame && frame->stateM())
        questions::openTagTap(this, *frame->stateM(), account_ ? account_->uid() : QString());
}
