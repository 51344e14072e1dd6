/*
 * Tests ListPager, which pages a table's rows through a test API server: a pull-down loads the
 * first page as a GET with cursor "0", and a load-more sends a POST with the last cursor the pager
 * kept. Each PagingTest builds a fresh 375×667 table backed by Rows and points the main API host
 * at the server. makePager sets the request, apply and failed callbacks before install, and apply
 * maps the "timeline" array into rows. Further cases cover how hasMore flags and cursors are read,
 * replies cut at the array bound, stale replies, countText and appendUnseen.
 */
#include "common/Paging.h"

#include "platform/foundation/Config.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/TableView.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using farmlink::test::FakeApiServer;
using farmlink::test::StubReply;
using ui::RefreshState;

// Builds the plain-string "timeline" array the apply callback reads.
QJsonArray rows(std::initializer_list<const char*> names)
{
    QJsonArray a;
    for (const char* n : names)
        a.append(QString::fromUtf8(n));
    return a;
}

// A list of texts from "timeline", as a screen maps its rows.
class Rows : public ui::TableViewDataSource {
public:
    // Only the row count matters; cells are dequeued bare, and tests read items directly rather
    // than cell text.
    int numberOfRowsInSection(ui::TableView*, int) override { return int(items.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* t, const ui::IndexPath&) override
    {
        return t->dequeueReusableCellWithIdentifier("c");
    }
    QStringList items;
};

class PagingTest : public uitest::ScreenTest {
protected:
    // The host is set before any pager exists, so every URL built by mainApiURL goes to the test
    // server.
    void SetUp() override
    {
        uitest::ScreenTest::SetUp();
        ASSERT_TRUE(server_.start());
        pf::Config::shared().setHost(pf::Config::kMainApi, server_.baseUrl());
        table_ = new ui::TableView(ui::Rect(0, 0, 375, 667), ui::TableViewStyle::Plain, window());
        table_->registerClass(
            "c", [](const QString& id) { return new ui::TableViewCell(ui::TableViewCellStyle::Default, id); });
        table_->setDataSource(rows_);
        table_->show();
    }
    // The pager is dropped before the table it was installed on is deleted, and the server stops
    // last.
    void TearDown() override
    {
        pager_.reset();
        delete table_;
        server_.stop();
        uitest::ScreenTest::TearDown();
    }

    // Pages "Question"/"listjk": GET for the first page, POST for later ones, the
    // cursor as "created".
    void makePager(const ListPager::Options& o)
    {
        pager_ = std::make_unique<ListPager>(table_, o);
        // The callback gets the cursor and whether this is a first page: a first page is a GET, a
        // later page is a POST with a uid body, and both carry the cursor as "created".
        pager_->setRequest([](const QString& cursor, bool first) {
            const QUrl url = pf::mainApiURL("Question", "listjk", {{"limit", "10"}, {"created", cursor}});
            return first ? PageRequest::get(url) : PageRequest::post(url, {{"uid", "7"}});
        });
        // A first page replaces the rows and a later page appends to them; the returned total is
        // the table's new row count, and applied_ counts each call.
        pager_->setApply([this](const QJsonObject& reply, bool first) {
            ++applied_;
            if (first)
                rows_->items.clear();
            for (const QJsonValue& v : reply.value("timeline").toArray())
                rows_->items << v.toString();
            table_->reloadData();
            return int(rows_->items.size());
        });
        // failures_ records the first-page flag of each failed load, in the order the failures
        // arrive.
        pager_->setFailed([this](bool first) { failures_ << first; });
        pager_->install();
    }
    ui::LoadMoreFooter* footer() const { return table_->loadMoreFooter(); }
    ui::RefreshHeader* header() const { return table_->refreshHeader(); }
    // Both helpers below wait until neither load is in flight, so results are read only once a
    // load has finished.
    bool idle() const { return !pager_->isLoadingFirstPage() && !pager_->isLoadingNextPage(); }
    void refresh()
    {
        pager_->beginRefreshing();
        ASSERT_TRUE(uitest::waitFor([&] { return idle(); }));
    }
    void more()
    {
        // A load-more is started from the footer, the way a user reaching the end would start it.
        footer()->beginRefreshing();
        ASSERT_TRUE(uitest::waitFor([&] { return idle(); }));
    }
    // Stubs are served in the order queued, one per request.
    void queue(const QJsonValue& reply) { server_.queueReply("Question", "listjk", StubReply::json(reply)); }
    void queue(const StubReply& reply) { server_.queueReply("Question", "listjk", reply); }
    std::vector<farmlink::test::LoggedRequest> sent() const { return server_.requestsFor("Question", "listjk"); }

    FakeApiServer server_;
    ui::TableView* table_ = nullptr;
    std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
    std::unique_ptr<ListPager> pager_;
    int applied_ = 0;
    QList<bool> failures_;
};

// Each case gives the options, a first-page reply and the expected rows, footer, prompt and
// cursor.
struct FirstPageCase {
    const char* name;
    ListPager::Options options;
    QJsonObject reply;
    int rows;
    RefreshState footerState;
    bool footerHidden;
    bool promptShown;
    const char* cursor;  // null: no cursor
};

// The baseline shows the prompt when there are no rows; f then changes only what a case needs.
ListPager::Options with(std::function<void(ListPager::Options&)> f)
{
    ListPager::Options o;
    o.prompt = ListPager::Prompt::NoRows;
    f(o);
    return o;
}

TEST_F(PagingTest, FirstPageSetsCursorFooterAndPrompt)
{
    using O = ListPager::Options;
    const FirstPageCase cases[] = {
        {"boolean more",
         with([](O&) {}),
         {{"timeline", rows({"a", "b"})}, {"leastTimestamp", "170"}, {"hasMore", true}},
         2,
         RefreshState::Idle,
         false,
         false,
         "170"},
        {"lower-case key, integer 1",
         with([](O& o) {
             // Changes both the key that is read and how it is read: only an integer 1 means more.
             o.hasMoreKey = "hasmore";
             o.hasMoreReading = ListPager::HasMoreReading::IntegerOne;
         }),
         {{"timeline", rows({"a"})}, {"leastTimestamp", 170}, {"hasmore", 1}},
         1,
         RefreshState::Idle,
         false,
         false,
         "170"},
        {"integer 2 is not 1",
         with([](O& o) { o.hasMoreReading = ListPager::HasMoreReading::IntegerOne; }),
         {{"timeline", rows({"a"})}, {"leastTimestamp", "9"}, {"hasMore", 2}},
         1,
         RefreshState::NoMoreData,
         true,
         false,
         "9"},
        {"text 1 as boolean",
         with([](O&) {}),
         {{"timeline", rows({"a"})}, {"leastTimestamp", "9"}, {"hasMore", "1"}},
         1,
         RefreshState::Idle,
         false,
         false,
         "9"},
        {"no more hides the footer",
         with([](O&) {}),
         {{"timeline", rows({"a"})}, {"leastTimestamp", "9"}, {"hasMore", false}},
         1,
         RefreshState::NoMoreData,
         true,
         false,
         "9"},
        {"missing flag reads no more",
         with([](O&) {}),
         {{"timeline", rows({"a"})}, {"leastTimestamp", "9"}},
         1,
         RefreshState::NoMoreData,
         true,
         false,
         "9"},
        {"untouched footer",
         with([](O& o) { o.firstFooter = ListPager::FirstFooter::Untouched; }),
         {{"timeline", rows({"a"})}, {"leastTimestamp", "9"}, {"hasMore", false}},
         1,
         RefreshState::Idle,
         false,
         false,
         "9"},
        {"empty list shows the prompt",
         with([](O&) {}),
         {{"timeline", QJsonArray()}, {"hasMore", false}},
         0,
         RefreshState::NoMoreData,
         true,
         true,
         nullptr},
        {"missing rows show the prompt",
         with([](O&) {}),
         {{"hasMore", true}, {"leastTimestamp", "5"}},
         0,
         RefreshState::Idle,
         true,
         true,
         "5"},
        {"reply flag shows the prompt over rows",
         with([](O& o) { o.prompt = ListPager::Prompt::ReplyFlag; }),
         {{"timeline", rows({"a"})}, {"kong", true}, {"leastTimestamp", "9"}, {"hasMore", true}},
         1,
         RefreshState::Idle,
         false,
         true,
         "9"},
        {"reply flag off hides it on an empty list",
         with([](O& o) { o.prompt = ListPager::Prompt::ReplyFlag; }),
         {{"timeline", QJsonArray()}, {"kong", false}, {"hasMore", true}, {"leastTimestamp", "9"}},
         0,
         RefreshState::Idle,
         true,
         false,
         "9"},
        {"numeric lid",
         with([](O& o) { o.cursorKey = "lid"; }),
         {{"timeline", rows({"a"})}, {"lid", 42}, {"hasMore", true}},
         1,
         RefreshState::Idle,
         false,
         false,
         "42"},
        {"cursor of the wrong type",
         with([](O&) {}),
         {{"timeline", rows({"a"})}, {"leastTimestamp", QJsonObject()}, {"hasMore", true}},
         1,
         RefreshState::Idle,
         false,
         false,
         nullptr},
    };
    // makePager replaces the pager each time, so no cursor or flag carries over from one case to
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows_->items.clear();
        makePager(c.options);
        queue(c.reply);
        refresh();
        EXPECT_EQ(rows_->items.size(), c.rows);
        EXPECT_EQ(footer()->state(), c.footerState);
        EXPECT_EQ(footer()->isHidden(), c.footerHidden);
        EXPECT_EQ(header()->state(), RefreshState::Idle);
        // The prompt label always exists with the same text; only its visibility changes from case
        // to case.
        ASSERT_NE(pager_->promptLabel(), nullptr);
        EXPECT_EQ(!pager_->promptLabel()->isHidden(), c.promptShown);
        EXPECT_EQ(pager_->promptLabel()->text(), "暂无数据！");
        EXPECT_EQ(pager_->hasCursor(), c.cursor != nullptr);
        if (c.cursor) {
            EXPECT_EQ(pager_->cursor(), c.cursor);
        }
    }
    // Every first page went out as a GET with the first cursor.
    for (const auto& r : sent()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.queryValue("created"), "0");
    }
}

TEST_F(PagingTest, LaterPagesAppendWithTheLastCursor)
{
    struct Case {
        const char* name;
        ListPager::LaterFooter rule;
        QJsonObject reply;
        RefreshState footerState;
        bool footerHidden;
        const char* cursor = "150";
    };
    // The first page returns cursor 160; each case then answers the load-more. In the last case
    // the reply gives 160 again, a cursor already sent, so paging ends and the cursor reads empty.
    const Case cases[] = {
        {"more",
         ListPager::LaterFooter::NoMore,
         {{"timeline", rows({"c"})}, {"leastTimestamp", "150"}, {"hasMore", true}},
         RefreshState::Idle,
         false},
        {"no more stays shown",
         ListPager::LaterFooter::NoMore,
         {{"timeline", rows({"c"})}, {"leastTimestamp", "150"}, {"hasMore", false}},
         RefreshState::NoMoreData,
         false},
        {"no more hidden",
         ListPager::LaterFooter::HideWhenNoMore,
         {{"timeline", rows({"c"})}, {"leastTimestamp", "150"}},
         RefreshState::NoMoreData,
         true},
        {"a cursor that does not move ends the paging",
         ListPager::LaterFooter::NoMore,
         {{"timeline", rows({"c"})}, {"leastTimestamp", "160"}, {"hasMore", true}},
         RefreshState::NoMoreData,
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes log[1] this case's load-more, not a leftover from the previous
        // case.
        server_.clearLog();
        ListPager::Options o;
        o.laterFooter = c.rule;
        makePager(o);
        queue(QJsonObject{{"timeline", rows({"a", "b"})}, {"leastTimestamp", "160"}, {"hasMore", true}});
        refresh();
        queue(c.reply);
        more();
        EXPECT_EQ(rows_->items, QStringList({"a", "b", "c"}));
        EXPECT_EQ(pager_->cursor(), c.cursor);
        EXPECT_EQ(footer()->state(), c.footerState);
        EXPECT_EQ(footer()->isHidden(), c.footerHidden);
        const auto log = sent();
        ASSERT_EQ(log.size(), 2u);
        // The later page carries the first page's cursor, 160, and the POST body the request
        // callback gave it.
        EXPECT_EQ(log[1].method, "POST");
        EXPECT_EQ(log[1].queryValue("created"), "160");
        EXPECT_EQ(log[1].json.toObject().value("uid").toString(), "7");
    }
}

// Paging ends at a cursor already sent since the last first page (the first one
// included) and at a later page that adds no row; it goes on otherwise.
TEST_F(PagingTest, PagingEndsAtACursorSentBeforeOrAPageWithoutNewRows)
{
    struct Step {
        bool pull;  // else a load-more
        QJsonObject reply;
    };
    // Every page built here says more, so only the cursor and row rules can end paging.
    auto pageOf = [](std::initializer_list<const char*> names, const char* cursor) {
        return QJsonObject{{"timeline", rows(names)}, {"leastTimestamp", cursor}, {"hasMore", true}};
    };
    auto run = [this](const std::vector<Step>& steps) {
        server_.clearLog();
        rows_->items.clear();
        makePager({});
        for (const Step& step : steps) {
            queue(step.reply);
            if (step.pull)
                refresh();
            else
                more();
        }
    };
    struct Ends {
        const char* name;
        std::vector<Step> steps;
        QStringList rows;
    };
    // Trace of "back to an earlier page": cursors sent are 0, then 160, then 150; the third reply
    // names 160, which was already sent, so paging ends even though the reply says more.
    const Ends ends[] = {
        {"back to the first page", {{true, pageOf({"a", "b"}, "160")}, {false, pageOf({"c"}, "0")}}, {"a", "b", "c"}},
        {"back to an earlier page",
         {{true, pageOf({"a"}, "160")}, {false, pageOf({"b"}, "150")}, {false, pageOf({"c"}, "160")}},
         {"a", "b", "c"}},
        {"an empty page that says more", {{true, pageOf({"a"}, "160")}, {false, pageOf({}, "150")}}, {"a"}},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.name);
        run(c.steps);
        EXPECT_EQ(rows_->items, c.rows);
        EXPECT_FALSE(pager_->hasCursor());
        EXPECT_FALSE(pager_->hasMore());
        EXPECT_EQ(footer()->state(), RefreshState::NoMoreData);
        // The end of the list asks for nothing more.
        footer()->beginRefreshing();
        EXPECT_EQ(sent().size(), c.steps.size());
    }
    struct GoesOn {
        const char* name;
        std::vector<Step> steps;
        QStringList rows;
        const char* cursor;
    };
    // In the pull-down case 150 and 160 were both sent before the second pull, yet after it only 0
    // and 150 have been sent, so the reply naming 160 goes on.
    const GoesOn goesOn[] = {
        {"cursors that move on",
         {{true, pageOf({"a"}, "160")}, {false, pageOf({"b"}, "150")}, {false, pageOf({"c"}, "140")}},
         {"a", "b", "c"},
         "140"},
        {"a pull-down starts the sent cursors over",
         {{true, pageOf({"a"}, "160")},
          {false, pageOf({"b"}, "150")},
          {true, pageOf({"x"}, "150")},
          {false, pageOf({"y"}, "160")}},
         {"x", "y"},
         "160"},
    };
    for (const auto& c : goesOn) {
        SCOPED_TRACE(c.name);
        run(c.steps);
        EXPECT_EQ(rows_->items, c.rows);
        EXPECT_EQ(pager_->cursor(), c.cursor);
        EXPECT_TRUE(pager_->hasMore());
        EXPECT_EQ(footer()->state(), RefreshState::Idle);
    }
}

TEST_F(PagingTest, PullDownResetsNoMoreFooterAndRestartsFromFirstCursor)
{
    makePager({});
    queue(QJsonObject{{"timeline", rows({"a"})}, {"leastTimestamp", "160"}, {"hasMore", true}});
    refresh();
    queue(QJsonObject{{"timeline", rows({"b"})}, {"leastTimestamp", "150"}, {"hasMore", false}});
    more();
    ASSERT_EQ(footer()->state(), RefreshState::NoMoreData);

    // Holding the reply lets the test see the state the moment the pull starts, before any answer
    // arrives.
    server_.holdReplies();
    queue(QJsonObject{{"timeline", rows({"x", "y"})}, {"leastTimestamp", "300"}, {"hasMore", true}});
    pager_->beginRefreshing();
    EXPECT_EQ(footer()->state(), RefreshState::Idle);  // reset as the pull starts
    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return idle(); }));
    EXPECT_EQ(rows_->items, QStringList({"x", "y"}));
    // The pull-down starts again from cursor "0", not from the last cursor, 150.
    EXPECT_EQ(sent().back().queryValue("created"), "0");
}

TEST_F(PagingTest, RefreshOnlyListHasNoFooter)
{
    ListPager::Options o;
    o.refreshOnly = true;
    makePager(o);
    // A refresh-only list installs no load-more footer.
    EXPECT_EQ(footer(), nullptr);
    queue(QJsonObject{{"timeline", rows({"a"})}});
    refresh();
    EXPECT_EQ(rows_->items, QStringList({"a"}));
    // Even a direct call sends no later page: the log still holds one request.
    pager_->loadNextPage();
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PagingTest, FailuresStopOnlyTheirSpinnerAndKeepRowsAndCursor)
{
    struct Case {
        const char* name;
        StubReply reply;
    };
    // Among these, an HTTP 500 with a valid list and an empty JSON object also count as failures.
    const Case cases[] = {
        {"HTTP 500", StubReply::json(QJsonObject{{"timeline", rows({"z"})}}, 500)},
        {"malformed JSON", StubReply::raw("{\"timeline\": [", "text/html")},
        {"an array, not an object", StubReply::json(QJsonArray{1, 2})},
        {"dropped connection", StubReply::dropped()},
        {"refused content type", StubReply::raw("{}", "image/png")},
        {"an empty object", StubReply::raw("{}", "text/html")},
        {"an empty 200", StubReply::raw("", "text/html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures_.clear();
        rows_->items.clear();
        makePager({});
        queue(QJsonObject{{"timeline", rows({"a"})}, {"leastTimestamp", "160"}, {"hasMore", true}});
        refresh();
        const int appliedBefore = applied_;

        queue(c.reply);
        // A failed load-more stops only the footer's spinner, and a failed pull-down stops only
        // the header's.
        more();
        EXPECT_EQ(footer()->state(), RefreshState::Idle);
        queue(c.reply);
        refresh();
        EXPECT_EQ(header()->state(), RefreshState::Idle);

        // apply is never called for a failure, so the rows "a" and cursor 160 stay; failed gets
        // false for the load-more, then true for the pull-down.
        EXPECT_EQ(applied_, appliedBefore);
        EXPECT_EQ(rows_->items, QStringList({"a"}));
        EXPECT_EQ(pager_->cursor(), "160");
        EXPECT_EQ(failures_, QList<bool>({false, true}));
    }
}

TEST_F(PagingTest, WrongTypesInAReplyReadAsAbsent)
{
    makePager({});
    // A string list, a boolean cursor and an array flag read as if they were absent: no rows, no
    // cursor, no more.
    queue(QJsonObject{{"timeline", "not a list"}, {"leastTimestamp", true}, {"hasMore", QJsonArray{1}}});
    refresh();
    EXPECT_TRUE(rows_->items.isEmpty());
    EXPECT_FALSE(pager_->hasCursor());
    EXPECT_FALSE(pager_->hasMore());
}

TEST_F(PagingTest, NoLaterPageWithoutACursor)
{
    makePager({});
    // Before any first page answered.
    footer()->setHidden(false);
    footer()->beginRefreshing();
    EXPECT_EQ(sent().size(), 0u);
    // With no cursor, the load-more sends nothing and the footer reads no more.
    EXPECT_EQ(footer()->state(), RefreshState::NoMoreData);

    // A reply that says more but brings no cursor.
    queue(QJsonObject{{"timeline", rows({"a"})}, {"hasMore", true}});
    refresh();
    ASSERT_EQ(footer()->state(), RefreshState::Idle);
    footer()->beginRefreshing();
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(footer()->state(), RefreshState::NoMoreData);
}

TEST_F(PagingTest, OnlyTheLatestFirstPageAndItsLaterPagesApply)
{
    makePager({});
    queue(QJsonObject{{"timeline", rows({"a", "b"})}, {"leastTimestamp", "160"}, {"hasMore", true}});
    refresh();

    // A load-more goes out and is held; a pull-down follows before it answers.
    server_.holdReplies();
    queue(QJsonObject{{"timeline", rows({"old-page"})}, {"leastTimestamp", "1"}, {"hasMore", true}});
    // Request count 2 means the held load-more has reached the server before the pull-down is
    // started.
    footer()->beginRefreshing();
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 2; }));
    queue(QJsonObject{{"timeline", rows({"n1", "n2"})}, {"leastTimestamp", "300"}, {"hasMore", true}});
    pager_->beginRefreshing();
    // Starting the pull-down resets the footer at once while the header keeps spinning.
    EXPECT_EQ(footer()->state(), RefreshState::Idle);
    EXPECT_EQ(header()->state(), RefreshState::Refreshing);

    // While the first page is on its way no later page goes out with the old cursor.
    footer()->beginRefreshing();
    EXPECT_EQ(footer()->state(), RefreshState::Idle);
    EXPECT_EQ(header()->state(), RefreshState::Refreshing);

    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return idle(); }));
    uitest::settle();
    // The held load-more's "old-page" reply arrives after the new first page was requested and is
    // dropped, so only the new rows land.
    EXPECT_EQ(rows_->items, QStringList({"n1", "n2"}));
    EXPECT_EQ(pager_->cursor(), "300");
    EXPECT_EQ(sent().size(), 3u);

    // Two pull-downs in a row: only the second one's rows land.
    server_.holdReplies();
    queue(QJsonObject{{"timeline", rows({"first"})}, {"leastTimestamp", "400"}, {"hasMore", true}});
    queue(QJsonObject{{"timeline", rows({"second"})}, {"leastTimestamp", "500"}, {"hasMore", true}});
    // The two first-page requests go out in order (counts 4 then 5); when both are released, only
    // the second's rows and cursor 500 apply.
    pager_->loadFirstPage();
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 4; }));
    pager_->loadFirstPage();
    ASSERT_TRUE(uitest::waitFor([&] { return server_.requestCount() == 5; }));
    server_.releaseReplies();
    ASSERT_TRUE(uitest::waitFor([&] { return idle(); }));
    uitest::settle();
    EXPECT_EQ(rows_->items, QStringList({"second"}));
    EXPECT_EQ(pager_->cursor(), "500");
}

// `count` rows {"id", "created"}, newest first, under "timeline": row i (from 1) was
// created at 2000000 - i.
QJsonArray timedRows(int count)
{
    QJsonArray a;
    for (int i = 1; i <= count; ++i)
        a.append(QJsonObject{{"id", QString::number(i)}, {"created", QString::number(2000000 - i)}});
    return a;
}

// A page longer than the reply bound keeps its first rows. A list paged by its rows
// goes on after the last row kept (the reply's own cursor would skip the rest); any
// other list cut so stops at its last kept row and says it shows only part.
TEST_F(PagingTest, APageCutAtTheReplyBoundGoesOnFromItsLastKeptRowOrSaysSo)
{
    // The reply bound is taken from the session manager. With timedRows, the last kept row, row
    // bound, was created at 2000000 − bound.
    const int bound = int(pf::HTTPSessionManager::kMaxArrayElements);
    const QString lastKept = QString::number(2000000 - bound);
    using O = ListPager::Options;
    struct Case {
        const char* name;
        ListPager::Options options;
        int replyRows;
        int shown;
        const char* cursor;  // after the first page; null: none
        bool notice;
    };
    // Only the first case names "timeline" as the rows and "created" as the row cursor, and gets a
    // reply longer than the bound. The "list" case names an array the reply lacks, so it keeps the
    // reply's own cursor "1" but still shows the notice. The last case has exactly bound rows,
    // nothing is cut, and it shows no notice.
    const Case cases[] = {
        {"paged by its rows", with([](O& o) {
             o.rowsKey = "timeline";
             o.rowCursorKey = "created";
         }),
         12000, bound, nullptr, false},
        {"paged by the reply's cursor only", with([](O&) {}), 12000, bound, nullptr, true},
        {"rows named, no row cursor", with([](O& o) { o.rowsKey = "timeline"; }), 12000, bound, nullptr, true},
        {"one-shot list", with([](O& o) { o.refreshOnly = true; }), 12000, bound, nullptr, true},
        {"rows whole, another array cut", with([](O& o) {
             o.rowsKey = "list";
             o.rowCursorKey = "created";
         }),
         12000, bound, "1", true},
        {"whole at the bound", with([](O& o) {
             o.rowsKey = "timeline";
             o.rowCursorKey = "created";
         }),
         bound, bound, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        server_.clearLog();
        rows_->items.clear();
        makePager(c.options);
        // The reply says more: only a cursor that skips nothing may follow it.
        queue(QJsonObject{{"timeline", timedRows(c.replyRows)}, {"leastTimestamp", "1"}, {"hasMore", true}});
        refresh();
        EXPECT_EQ(rows_->items.size(), c.shown);
        // Recomputes from the case whether the pager should go on from its last kept row; only the
        // first case does.
        const bool pagesOn =
            !c.options.rowCursorKey.isEmpty() && c.options.rowsKey == "timeline" && c.replyRows > bound;
        if (pagesOn) {
            // The next page starts after row 10,000, whatever the reply said of more.
            ASSERT_TRUE(pager_->hasCursor());
            EXPECT_EQ(pager_->cursor(), lastKept);
            EXPECT_TRUE(pager_->hasMore());
            EXPECT_FALSE(footer()->isHidden());
            // The next reply adds one row and says no more; its request must carry lastKept, and
            // the rows grow to bound + 1.
            queue(QJsonObject{{"timeline", QJsonArray{QJsonObject{{"id", "10001"}, {"created", "1989999"}}}},
                              {"leastTimestamp", "1989999"},
                              {"hasMore", false}});
            more();
            ASSERT_EQ(sent().size(), 2u);
            EXPECT_EQ(sent()[1].queryValue("created"), lastKept);
            EXPECT_EQ(rows_->items.size(), bound + 1);
        } else if (c.cursor) {
            EXPECT_EQ(pager_->cursor(), c.cursor);
        } else {
            // Stopped at the last kept row: the footer says no more and asks nothing.
            EXPECT_FALSE(pager_->hasCursor());
            EXPECT_FALSE(pager_->hasMore());
            // A pager stopped at a cut sends nothing more, even when asked directly.
            pager_->loadNextPage();
            uitest::settle();
            EXPECT_EQ(sent().size(), 1u);
        }
        bool noticed = false;
        // The notice is found by scanning the HUD's whole history, since later HUD text could
        // replace the last one.
        for (const auto& e : ui::ProgressHUD::history())
            noticed = noticed || e.text == QStringLiteral("只显示前10000条！");
        EXPECT_EQ(noticed, c.notice);
    }
}

// A list read through listReply says it was cut once its rows are in; an error the
// screen shows about the reply stays; a whole reply says nothing.
TEST_F(PagingTest, AListReplyCutAtTheBoundSaysSoAfterItsRows)
{
    struct Case {
        const char* name;
        int rows;
        bool screenFails;
        const char* last;  // the HUD's last text
    };
    const Case cases[] = {
        {"cut", 12000, false, "只显示前10000条！"},
        {"cut, and the screen fails it", 12000, true, "获取失败"},
        {"whole", 10000, false, ""},
    };
    // Calls listReply directly through the shared manager, without a ListPager.
    auto manager = pf::HTTPSessionManager::manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressHUD::reset();
        // The reply holds c.rows entries under "list" and a "message" field.
        queue(farmlink::test::hugeListReply("list", c.rows, {{"message", "ok"}}));
        int shown = -1;
        bool done = false;
        manager->GET(pf::mainApiURL("Question", "listjk"), {},
                     listReply(
                         [&](const QJsonValue& reply) {
                             shown = int(reply.toObject().value("list").toArray().size());
                             // The rows are in before the notice shows.
                             EXPECT_EQ(ui::ProgressHUD::lastText(), "");
                             // An error shown from inside the callback stays the last HUD text;
                             // the notice does not cover it.
                             if (c.screenFails)
                                 ui::ProgressHUD::showError("获取失败");
                             done = true;
                         },
                         [&](const pf::HTTPError&) { done = true; }),
                     {});
        ASSERT_TRUE(uitest::waitFor([&] { return done; }));
        // The callback sees at most bound rows: 12000 becomes bound, while 10000 arrives whole.
        EXPECT_EQ(shown, std::min<int>(c.rows, int(pf::HTTPSessionManager::kMaxArrayElements)));
        EXPECT_EQ(ui::ProgressHUD::lastText(), QString::fromUtf8(c.last));
    }
}

// Counts of a list whose reply may have been cut.
TEST(CountText, TheReplysTotalElseTheKeptRowsMarkedWhenCut)
{
    struct Case {
        qsizetype kept;
        bool cut;
        const char* total;
        const char* shown;
    };
    // A total that parses as a number, after trimming, and is not below kept is shown as is.
    // Otherwise kept is shown, with "+" when cut: 9000 < 10000 gives "10000+", and uncut "2" < 3
    // gives "3".
    const Case cases[] = {
        {10000, true, "12000", "12000"},
        {10000, true, "", "10000+"},
        {10000, true, "abc", "10000+"},
        {10000, true, "9000", "10000+"},
        {3, false, "", "3"},
        {3, false, "5", "5"},
        {3, false, "2", "3"},
        {0, false, " 7 ", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + "/" + std::to_string(c.kept));
        EXPECT_EQ(countText(c.kept, c.cut, QString::fromUtf8(c.total)), QString::fromUtf8(c.shown));
    }
}

TEST_F(PagingTest, ReadingsOfFlagsAndCursors)
{
    struct Case {
        QJsonValue v;
        bool boolean;
        bool integerOne;
        const char* cursor;
    };
    // readBoolean is true for true, any non-zero number, "1" and "true". readIntegerOne is true
    // only for true, 1 and "1", so 2, 1.5e9 and "true" fail it. readCursor turns numbers and
    // non-empty strings into text (1.5e9 becomes "1500000000", with no exponent); booleans, null,
    // "" and arrays give no cursor.
    const Case cases[] = {
        {true, true, true, nullptr},
        {false, false, false, nullptr},
        {1, true, true, "1"},
        {0, false, false, "0"},
        {2, true, false, "2"},
        {"1", true, true, "1"},
        {"0", false, false, "0"},
        {"true", true, false, "true"},
        {"", false, false, nullptr},
        {QJsonValue(), false, false, nullptr},
        {1.5e9, true, false, "1500000000"},
        {QJsonArray{1}, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.v}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(ListPager::readBoolean(c.v), c.boolean);
        EXPECT_EQ(ListPager::readIntegerOne(c.v), c.integerOne);
        const auto cursor = ListPager::readCursor(c.v);
        EXPECT_EQ(cursor.has_value(), c.cursor != nullptr);
        if (cursor && c.cursor) {
            EXPECT_EQ(*cursor, c.cursor);
        }
    }
}

TEST(AppendUnseen, RowsAlreadyShownAreSkipped)
{
    struct Case {
        const char* name;
        std::vector<QString> shown, incoming, expected;
    };
    // An incoming row is skipped when its id is already shown or appeared earlier in the same
    // batch; rows with an empty id are always appended.
    const Case cases[] = {
        {"all new", {"1", "2"}, {"3", "4"}, {"1", "2", "3", "4"}},
        {"the same page again", {"1", "2"}, {"1", "2"}, {"1", "2"}},
        {"overlapping page", {"1", "2"}, {"2", "3"}, {"1", "2", "3"}},
        {"a repeat within the page", {}, {"5", "5", "6"}, {"5", "6"}},
        {"rows without an id are all kept", {""}, {"", ""}, {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = c.shown;
        const int added = appendUnseen(shown, c.incoming, [](const QString& id) { return id; });
        EXPECT_EQ(shown, c.expected);
        // The returned count is the number of rows actually appended, e.g. 1 for the overlapping
        // page.
        EXPECT_EQ(added, int(c.expected.size() - c.shown.size()));
    }
}

}  // namespace
