/*
 * Tests the disease and pest favourites lists against a stub server. They cover paging by the time
 * each reply returns, empty-list prompts, the error HUD for failed first and later pages, the cut
 * at the reply array bound, and round pest pictures. Each case builds a list controller and shows
 * it in a navigation controller kept in nav_. It queues or sets replies on server_ for the "Photo"
 * action, then polls the table until rows, header or footer reach the expected state. The requests
 * that server_ logs are then checked for method, body and query values.
 */
#include "common/AccountModel.h"
#include "common/Extensions.h"
#include "features/tools/BingHaiCollectionTableController.h"
#include "features/tools/BingQingTableController.h"
#include "features/tools/ChongHaiCollectionTableController.h"
#include "platform/media/ImageLoader.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/tools/ToolsFixture.h"

#include <QBuffer>

namespace toolstest {
namespace {

class CollectedListsTest : public ToolsTest {
protected:
    // Every case runs signed in; the paging test expects each request to carry uid 7.
    void SetUp() override
    {
        ToolsTest::SetUp();
        signIn();
    }
    void TearDown() override
    {
        // Releases the shown navigation stack, and with it the list, before the base teardown
        // runs.
        nav_.reset();
        ToolsTest::TearDown();
    }
    // Keeps the list on screen while a case waits on it; each showInNavigation call replaces the
    // previous stack, and resetting it closes the list.
    std::shared_ptr<ui::NavigationController> nav_;
};

// Builds one reply body with n rows whose ids are strings counting up from firstId; for example,
// page("乙", 3, …, 40) gives ids 40, 41, 42 named 乙0, 乙1, 乙2. time and hasmore are JSON values, so
// cases can pass strings, numbers or bools.
QJsonObject page(const QString& prefix, int n, const QJsonValue& time, const QJsonValue& hasmore,
                 const QString& image = "", int firstId = 30)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"id", QString::number(firstId + i)},
                                {"name", QStringLiteral("%1%2").arg(prefix).arg(i)},
                                {"detail", "说明"},
                                {"image", image}});
    return QJsonObject{{"list", list}, {"time", time}, {"hasmore", hasmore}};
}

TEST_F(CollectedListsTest, PagesByTheRepliesTimeAndOpensTheItems)
{
    struct Row {
        const char* action;
        std::function<std::shared_ptr<FavoriteListController>()> make;
        QString title;
        QString firstLimit;
        double rowHeight;
        QString type;
    };
    // The two lists differ in action, title, first-page limit (8 or 10), row height and the type
    // handed to the detail.
    const Row rows[] = {
        {"favoriteBhjk", [] { return std::make_shared<BingHaiCollectionTableController>(); }, "我的收藏的病害", "8", 80,
         "bh"},
        {"favoriteChjk", [] { return std::make_shared<ChongHaiCollectionTableController>(); }, "我的收藏的虫害", "10",
         70, "ch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        server_.clearLog();
        // The first page has 8 rows and a more flag of 1; the queued second page has 3 rows (ids
        // 40–42) and false, so the list ends after 11 rows.
        server_.queueReply("Photo", row.action, StubReply::json(page("甲", 8, "1700000000.250", 1)));
        server_.queueReply("Photo", row.action, StubReply::json(page("乙", 3, "1690000000", false, "", 40)));
        // The detail opened at the end asks for detailjk; an empty detail object is enough for it
        // to finish refreshing.
        server_.setReply("Photo", "detailjk", StubReply::json(QJsonObject{{"detail", QJsonObject()}}));
        auto list = row.make();
        nav_ = showInNavigation(list);
        ui::TableView* table = list->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 8; }));
        EXPECT_EQ(list->title(), row.title);
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height, row.rowHeight);
        // A non-empty first page keeps the empty-list prompt hidden.
        EXPECT_TRUE(list->pager()->promptLabel()->isHidden());
        snapshotOfWindow(QString::fromLatin1(row.action));

        ASSERT_TRUE(uitest::scrollToEnd(table));
        // Reaching the end makes the footer load the second page: 8 + 3 = 11 rows.
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 11; }));
        const auto req = server_.requestsFor("Photo", row.action);
        ASSERT_EQ(req.size(), 2u);
        for (const LoggedRequest& r : req) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_TRUE(r.body.isEmpty());
            EXPECT_EQ(r.queryValue("uid"), "7");
        }
        // The first request sends the list's own limit and time 0. The second always sends limit 8
        // and repeats the first reply's time string exactly, keeping the ".250" part.
        EXPECT_EQ(req[0].queryValue("limit"), row.firstLimit);
        EXPECT_EQ(req[0].queryValue("time"), "0");
        EXPECT_EQ(req[1].queryValue("limit"), "8");
        EXPECT_EQ(req[1].queryValue("time"), "1700000000.250");
        // A later page without more leaves the footer shown, in its no-more state.
        EXPECT_EQ(table->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
        EXPECT_FALSE(table->loadMoreFooter()->isHidden());

        // Row 9 is the second row of the second page (9 − 8 = 1), so the detail gets name 乙1 and
        // id 40 + 1 = 41.
        ASSERT_TRUE(uitest::tapRow(table, {0, 9}));
        uitest::settle();
        auto* detail = topAs<BingQingTableController>(nav_);
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->name(), "乙1");
        EXPECT_EQ(detail->ID(), 41);
        EXPECT_EQ(detail->type(), row.type);
        // Lets the detail's own request finish before the next list replaces the stack.
        uitest::waitFor([&] { return !detail->tableView()->refreshHeader()->isRefreshing(); });
    }
}

TEST_F(CollectedListsTest, EmptyListsShowTheirPrompt)
{
    const std::pair<std::function<std::shared_ptr<FavoriteListController>()>, QString> rows[] = {
        {[] { return std::make_shared<BingHaiCollectionTableController>(); }, "还未收藏病害！"},
        {[] { return std::make_shared<ChongHaiCollectionTableController>(); }, "还未收藏虫害！"},
    };
    // hasmore comes as false for one list and 0 for the other; both must read as no more pages.
    server_.setReply("Photo", "favoriteBhjk", StubReply::json(page("", 0, "0", false)));
    server_.setReply("Photo", "favoriteChjk", StubReply::json(page("", 0, "0", 0)));
    for (const auto& [make, prompt] : rows) {
        SCOPED_TRACE(prompt.toStdString());
        auto list = make();
        nav_ = showInNavigation(list);
        ui::TableView* table = list->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
        ui::Label* label = list->pager()->promptLabel();
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->isHidden());
        EXPECT_EQ(label->text(), prompt);
        // The prompt fills the top 375 by 100 points of the table.
        EXPECT_EQ(label->frame(), ui::Rect(0, 0, 375, 100));
        EXPECT_TRUE(table->loadMoreFooter()->isHidden());
        EXPECT_EQ(table->backgroundColor(), ui::Color::rgb(239, 239, 244));
    }
}

// Both lists, one rule: a first page that failed, could not be read or came empty
// says "获取失败" and shows no empty-list prompt.
TEST_F(CollectedListsTest, AFailedFirstPageSaysSo)
{
    const std::pair<std::function<std::shared_ptr<FavoriteListController>()>, QString> lists[] = {
        {[] { return std::make_shared<BingHaiCollectionTableController>(); }, "favoriteBhjk"},
        {[] { return std::make_shared<ChongHaiCollectionTableController>(); }, "favoriteChjk"},
    };
    // A server error with a JSON body, a non-JSON body, and an empty body with status 200 must all
    // be treated the same way.
    const std::pair<const char*, StubReply> failures[] = {
        {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500)},
        {"unreadable", StubReply::raw("<html>", "text/html")},
        {"an empty 200", StubReply::raw("", "text/html")},
    };
    for (const auto& [make, action] : lists) {
        for (const auto& [name, reply] : failures) {
            SCOPED_TRACE(action.toStdString() + ", " + name);
            // Clearing the HUD record makes the kind and text read below belong to this round
            // only.
            ui::ProgressHUD::reset();
            server_.setReply("Photo", action, reply);
            auto list = make();
            nav_ = showInNavigation(list);
            ui::TableView* table = list->tableView();
            // Waiting for the request first keeps a header that has not yet started refreshing
            // from passing as finished.
            ASSERT_TRUE(uitest::waitFor([&] { return !server_.requestsFor("Photo", action).empty(); }));
            ASSERT_TRUE(uitest::waitFor([&] { return !table->refreshHeader()->isRefreshing(); }));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
            ASSERT_TRUE(list->pager()->promptLabel());
            EXPECT_TRUE(list->pager()->promptLabel()->isHidden());
            // Releasing the list and clearing the log lets the next round's request check start
            // from nothing.
            nav_.reset();
            server_.clearLog();
        }
    }
}

// Both lists: a later page that fails says "获取失败" as a failed first page does; the rows stay.
TEST_F(CollectedListsTest, AFailedLaterPageSaysSoAndKeepsTheRows)
{
    const std::pair<std::function<std::shared_ptr<FavoriteListController>()>, QString> lists[] = {
        {[] { return std::make_shared<BingHaiCollectionTableController>(); }, "favoriteBhjk"},
        {[] { return std::make_shared<ChongHaiCollectionTableController>(); }, "favoriteChjk"},
    };
    // serverDown marks the case that stops the server instead of replying; its reply is never
    // served.
    const struct {
        const char* name;
        StubReply reply;
        bool serverDown;
    } failures[] = {
        {"HTTP 500", StubReply::json(QJsonObject{{"message", "error"}}, 500), false},
        {"unreadable", StubReply::raw("<html>", "text/html"), false},
        {"dropped", StubReply::dropped(), false},
        {"server down", StubReply::json(page("乙", 3, "1690000000", false)), true},
    };
    for (const auto& [make, action] : lists) {
        // A full first page with more to come lets each failure case start a footer load.
        server_.setReply("Photo", action, StubReply::json(page("甲", 8, "1700000000", 1)));
        auto list = make();
        nav_ = showInNavigation(list);
        ui::TableView* table = list->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 8; }));
        for (const auto& f : failures) {
            // The server stays down once stopped: that row is the last of the last list.
            if (f.serverDown && action != "favoriteChjk")
                continue;
            SCOPED_TRACE(action.toStdString() + ", " + f.name);
            server_.setReply("Photo", action, f.reply);
            if (f.serverDown) {
                server_.stop();
                // Dropping pooled connections makes the next load open a new connection, which
                // then fails against the stopped server.
                pf::HTTPSessionManager::closeIdleConnections();
            }
            ui::ProgressHUD::reset();
            uitest::scrollTo(table, table->minimumContentOffset());  // the footer loads on reaching the end
            ASSERT_TRUE(uitest::scrollToEnd(table));
            // A 5000 wait gives a dropped or refused request time to end.
            ASSERT_TRUE(uitest::waitFor([] { return !ui::ProgressHUD::lastText().isEmpty(); }, 5000));
            EXPECT_EQ(ui::ProgressHUD::lastKind(), ui::HUDKind::Error);
            EXPECT_EQ(ui::ProgressHUD::lastText(), "获取失败");
            EXPECT_TRUE(uitest::waitFor([&] { return !table->loadMoreFooter()->isRefreshing(); }));
            // A failed later page adds no rows and removes none of the 8 already shown.
            EXPECT_EQ(table->numberOfRowsInSection(0), 8);
        }
        nav_.reset();
    }
}

// A favourites page past the reply bound keeps its first rows; its rows carry no cursor
// and the reply's own would skip the rest, so the list stops at its last kept row, says so
// and asks for nothing more.
TEST_F(CollectedListsTest, APageCutAtTheBoundStopsThereAndSaysSo)
{
    // HTTPSessionManager's bound on array elements; the first reply below has 12000 rows, more
    // than it keeps.
    const int bound = int(pf::HTTPSessionManager::kMaxArrayElements);
    for (const char* action : {"favoriteBhjk", "favoriteChjk"}) {
        SCOPED_TRACE(action);
        server_.clearLog();
        ui::ProgressHUD::reset();
        // The queued page exceeds the bound. The standing reply, with ids from 50000, would answer
        // any further request, which the log count below would then show.
        server_.queueReply("Photo", action, StubReply::json(page("甲", 12000, "1700000000", 1)));
        server_.setReply("Photo", action, StubReply::json(page("乙", 8, "1690000000", 1, "", 50000)));
        std::shared_ptr<FavoriteListController> list;
        if (QString::fromLatin1(action) == "favoriteBhjk")
            list = std::make_shared<BingHaiCollectionTableController>();
        else
            list = std::make_shared<ChongHaiCollectionTableController>();
        nav_ = showInNavigation(list);
        ui::TableView* table = list->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == bound; }));
        // The cut is announced with the HUD text checked here.
        ASSERT_TRUE(uitest::waitFor([] { return ui::ProgressHUD::lastText() == "只显示前10000条！"; }));
        // Although the reply says there is more, the cut page ends paging.
        EXPECT_FALSE(list->pager()->hasMore());
        uitest::scrollToEnd(table);
        uitest::settle();
        // Scrolling to the end after the cut sends no second request.
        EXPECT_EQ(server_.requestsFor("Photo", action).size(), 1u);
        EXPECT_EQ(table->numberOfRowsInSection(0), bound);
        EXPECT_EQ(table->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
        nav_.reset();
        uitest::settle();
    }
}

TEST_F(CollectedListsTest, PestPicturesAreRound)
{
    // Encodes a 40 by 20 solid blue PNG for the stub server to serve at /pest.png.
    QImage wide(40, 20, QImage::Format_ARGB32);
    wide.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    server_.setPathReply("/pest.png", StubReply::raw(png, "image/png"));
    QJsonObject reply = page("虫", 2, "1", false, server_.baseUrl() + "pest.png");
    QJsonArray list = reply.value("list").toArray();
    QJsonObject broken = list[1].toObject();
    // The second row's picture points at local port 9, so its download is expected to fail and the
    // placeholder to stay.
    broken["image"] = "http://127.0.0.1:9/none.png";
    list[1] = broken;
    reply["list"] = list;
    server_.setReply("Photo", "favoriteChjk", StubReply::json(reply));
    auto pests = std::make_shared<ChongHaiCollectionTableController>();
    nav_ = showInNavigation(pests);
    ui::TableView* table = pests->tableView();
    ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 2; }));
    ui::TableViewCell* loaded = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->textLabel()->text(), "虫0");
    ASSERT_TRUE(uitest::waitFor([&] {
        const QImage shown = loaded->imageView()->image().qimage();
        // The picture counts as loaded once its centre pixel is the served blue.
        return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::blue);
    }));
    const QImage round = loaded->imageView()->image().qimage();
    // A square result with a transparent corner shows the wide picture was cropped and clipped to
    // a circle.
    EXPECT_EQ(round.width(), round.height());
    EXPECT_EQ(round.pixelColor(0, 0).alpha(), 0);

    // The expected placeholder is built from the named image with the same call, so the cell's
    // image can be compared for equality.
    const ui::Image placeholder =
        ImageTool::imageWithImage(ui::Image::named("placehoderImage"), 0, ui::Color::redColor());
    ui::TableViewCell* failed = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(failed);
    // The unreachable picture's download ends (its failure handled in the same turn).
    ASSERT_TRUE(uitest::waitFor([] { return pf::ImageLoader::shared().runningDownloads() == 0; }));
    uitest::settle();
    EXPECT_TRUE(failed->imageView()->image() == placeholder);
}

}  // namespace
}  // namespace toolstest
