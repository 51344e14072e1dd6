/*
 * Implements the shared collected-items list on top of ListPager. viewDidLoad styles the table and
 * reads the stored account. It then gives the pager a request builder, which posts the uid, a page
 * limit and the "time" cursor to the Design's "Photo" action, and an applier, which hands the
 * reply's "list" to the subclass's applyRows. Selecting a row opens BingQingTableController for
 * that item.
 */
#include "features/tools/FavoriteListController.h"

#include "features/tools/BingQingTableController.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"

#include <QJsonArray>

FavoriteListController::FavoriteListController(Design design)
    : ui::TableViewController(ui::TableViewStyle::Plain), design_(std::move(design))
{ }

FavoriteListController::~FavoriteListController() = default;

void FavoriteListController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView* table = tableView();
    table->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    setTitle(design_.title);
    table->setTableFooterView(new ui::View);
    // The account is read once, when the view loads; with no stored account the uid is sent empty.
    account_ = AccountModel::storedAccount();

    pager_ = std::make_unique<ListPager>(table, ListPager::byTime(ListPager::Prompt::NoRows, design_.prompt));
    pager_->setRequest([this](const QString& cursor, bool firstPage) {
        // The first page asks for firstLimit rows and every later one for laterLimit; for pests
        // that is 10, then 8.
        const int limit = firstPage ? design_.firstLimit : design_.laterLimit;
        return PageRequest::post(pf::mainApiURL(QStringLiteral("Photo"), design_.action,
                                                {{QStringLiteral("uid"), account_ ? account_->uid() : QString()},
                                                 {QStringLiteral("limit"), QString::number(limit)},
                                                 {QStringLiteral("time"), cursor}}));
    });
    pager_->setApply([this](const QJsonObject& reply, bool firstPage) {
        // The row count returned here goes back to the pager, which can then show the empty-list
        // prompt.
        const int rows = applyRows(pf::json::array(reply, "list"), firstPage);
        tableView()->reloadData();
        return rows;
    });
    pager_->setFailureMessage(QStringLiteral("获取失败"));
    pager_->install();
    // Starts loading the first page at once, with an empty table until the reply arrives.
    pager_->beginRefreshing();
}

void FavoriteListController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // A row outside the list gives an empty name and id, and the empty id becomes 0 through
    // toLongLong.
    const auto [name, id] = rowItem(ip.row);
    auto page = std::make_shared<BingQingTableController>();
    page->setName(name);
    page->setID(id.toLongLong());
    page->setType(design_.detailType);
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(page, true);
}
