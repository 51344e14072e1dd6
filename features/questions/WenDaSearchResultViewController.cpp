/*
 * Sets up the shared search results page for questions. questionSearchOptions gives the page's
 * notification names and topic flags, and questionSearchRequest builds each page's POST. The
 * nested Rows adapter hands the page's rows to a StateRows keyed by "qid". The public constructor
 * makes the adapter and passes it to the private one, which gives it to the base page and keeps
 * its own handle so listArray can read the rows.
 */
#include "features/questions/WenDaSearchResultViewController.h"

#include "platform/net/APIURL.h"

namespace {

SearchResultsPage::Options questionSearchOptions()
{
    SearchResultsPage::Options o;
    o.ownTopNotification = QStringLiteral("UIRefreshWenDaControllerTopView");
    o.otherTopNotification = QStringLiteral("UIRefreshZiXunControllerTopView");
    o.emptyNameIsTopic = true;
    o.rowsWithoutTopic = true;
    return o;
}

PageRequest questionSearchRequest(const QString& uid, const QString& words, const QString& cursor)
{
    return PageRequest::post(
        pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("searchQuestionjk"),
                       {{QStringLiteral("limit"), QString::number(WenDaSearchResultViewController::kPageSize)}}),
        {{QStringLiteral("uid"), uid}, {QStringLiteral("search"), words}, {QStringLiteral("time"), cursor}});
}

}  // namespace

// Question feed rows; no cell delegate, so a row's tag does nothing here.
class WenDaSearchResultViewController::Rows : public SearchResultRows {
public:
    StateRows rows{StateRows::QuestionKey::Qid};

    void prepare(ui::TableView* table) override
    {
        table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        StateRows::registerCell(table);
    }
    int take(const QJsonArray& items, bool firstPage) override
    {
        // A first page replaces the rows and later pages append. The returned count covers all
        // rows held.
        if (firstPage)
            rows.replace(items);
        else
            rows.append(items);
        return rows.count();
    }
    int count() const override { return rows.count(); }
    ui::TableViewCell* cell(ui::TableView* table, const ui::IndexPath& ip) override { return rows.cell(table, ip); }
    double height(const ui::IndexPath& ip) const override { return rows.height(ip); }
    void open(ui::ViewController* host, const ui::IndexPath& ip) override { rows.openQuestion(host, ip); }
};

WenDaSearchResultViewController::WenDaSearchResultViewController()
    : WenDaSearchResultViewController(std::make_shared<Rows>())
{ }

WenDaSearchResultViewController::WenDaSearchResultViewController(std::shared_ptr<Rows> rows)
    : SearchResultsPage(questionSearchOptions(), questionSearchRequest, rows), questions_(std::move(rows))
{ }

const std::vector<StateFrameModelPtr>& WenDaSearchResultViewController::listArray() const
{
    return questions_->rows.frames();
}
