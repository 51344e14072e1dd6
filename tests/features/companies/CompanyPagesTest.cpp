// The pages of the company and product home pages on their own: the five feeds (their
// requests, cursors, empty rules and footers), where a question's tag leads, and the
// product groups (grid heights, product routing, reply labels).

#include "features/companies/ArticleFeeds.h"
#include "features/companies/ChanPinCells.h"
#include "features/companies/ChanPinHomeViewController.h"
#include "features/companies/ChanPinViewController.h"
#include "features/companies/MoreViewController.h"
#include "features/companies/QiYeZhuYeViewController.h"
#include "features/companies/QuestionFeeds.h"
#include "features/companies/TuJiDetailViewController.h"
#include "features/news/DingYueXiangQingViewController.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/questions/StateCell.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/companies/CompanyFixture.h"

#include <algorithm>
#include <functional>

namespace companytest {
namespace {

// Builds count question rows numbered from first, each with ids q<n>, t<n> and p<n> and the given
// topic_type; questionRows(10, 2) gives q10 and q11 with topics t10 and t11. Title, time and topic
// name are the same in every row.
QJsonArray questionRows(int first, int count, const char* type = "tag")
{
    QJsonArray a;
    for (int n = first; n < first + count; ++n)
        a.append(QJsonObject{{"question_id", QStringLiteral("q%1").arg(n)},
                             {"question_title", "问题"},
                             {"created", "1797033600"},
                             {"topic_type", type},
                             {"topic_id", QStringLiteral("t%1").arg(n)},
                             {"topic_name", "小麦"},
                             {"product_id", QStringLiteral("p%1").arg(n)}});
    return a;
}

// Builds count article rows numbered from first with ids n<n> and a shared title and time, so
// newsRows(0, 3) gives n0, n1 and n2.
QJsonArray newsRows(int first, int count)
{
    QJsonArray a;
    for (int n = first; n < first + count; ++n)
        a.append(
            QJsonObject{{"news_id", QStringLiteral("n%1").arg(n)}, {"news_title", "文章"}, {"created", "1765490000"}});
    return a;
}

// One feed: how to make it with an id, where its rows come from, its table and pager.
struct Feed {
    // Label streamed into each failed expectation so the output shows which feed failed.
    const char* name;
    // The mod and act values the feed's requests must carry; replies for the feed are queued under
    // this pair.
    const char* module;
    const char* action;
    QStringList keys;  // the query after app, mod, act
    // Whether the feed follows the reply's "kong" flag. When true, the prompt shows for a flagged
    // first page even if it has rows, and stays hidden for an empty unflagged page; when false,
    // both cases are reversed.
    bool promptOnFlag;
    // Picks question rows or article rows for the replies, and marks the feeds whose second page
    // goes by POST.
    bool questions;
    // Builds the feed's controller and passes it the id through setCid or setID, whichever that
    // controller takes.
    std::function<std::shared_ptr<PagedTableController>(const QString& id)> make;
};

const std::vector<Feed>& feeds()
{
    // Built once on first use. The three question feeds put their id key before limit and created,
    // and the two article feeds put it after them. The two Seeds feeds use cpid and the flag rule;
    // the other three use fid.
    static const std::vector<Feed> list = {
        {"forum",
         "Question",
         "companyQaListjk",
         {"fid", "limit", "created"},
         false,
         true,
         [](const QString& id) {
             auto f = std::make_shared<LunTanViewController>();
             f->setCid(id);
             return f;
         }},
        {"answers",
         "Question",
         "myReplyjk",
         {"fid", "limit", "created"},
         false,
         true,
         [](const QString& id) {
             auto f = std::make_shared<HuiDaViewController>();
             f->setCid(id);
             return f;
         }},
        {"product questions",
         "Seeds",
         "seedQuestionjk",
         {"cpid", "limit", "created"},
         true,
         true,
         [](const QString& id) {
             auto f = std::make_shared<WenTiViewController>();
             f->setID(id);
             return f;
         }},
        {"company articles",
         "News",
         "companyNewsjk",
         {"limit", "created", "fid"},
         false,
         false,
         [](const QString& id) {
             auto f = std::make_shared<WenZhangQiYeViewController>();
             f->setCid(id);
             return f;
         }},
        {"product articles",
         "Seeds",
         "seedNewsjk",
         {"limit", "created", "cpid"},
         true,
         false,
         [](const QString& id) {
             auto f = std::make_shared<WenZhangViewController>();
             f->setID(id);
             return f;
         }},
    };
    return list;
}

// Adds nothing of its own: the server stub, push, nav, idle and the token all come from the
// company fixture.
class CompanyPagesTest : public CompanyScreenTest { };

// Runs each feed in turn. It serves a flagged first page of ten rows with cursor 170, then a last
// page of two rows. The second request must carry 170, and a refresh answered by an empty page
// must clear the table and hide the footer.
TEST_F(CompanyPagesTest, FeedsPageByCursorWithTheirOwnEmptyRule)
{
    for (const Feed& f : feeds()) {
        // Empties the request log so the two requests checked below belong to this feed's run
        // only.
        server.clearLog();
        auto rows = [&](int first, int count) {
            return f.questions ? questionRows(first, count) : newsRows(first, count);
        };
        // All five feeds read their rows under this one key.
        const QString key = "timeline";
        // First page: ten rows, more to come, flagged empty (only the flag rule shows it).
        server.queueReply(f.module, f.action,
                          StubReply::json(QJsonObject{
                              {key, rows(0, 10)}, {"leastTimestamp", "170"}, {"hasMore", true}, {"kong", true}}));
        server.queueReply(
            f.module, f.action,
            StubReply::json(QJsonObject{{key, rows(10, 2)}, {"leastTimestamp", "160"}, {"hasMore", false}}, 200,
                            "application/json"));
        // The ampersand in the id checks that the id reaches the server as one query value and
        // does not split the query.
        auto feed = push(f.make("id&1"));
        ASSERT_TRUE(idle(feed->pager())) << f.name;
        EXPECT_EQ(feed->tableView()->numberOfRowsInSection(0), 10) << f.name;
        // The first page has ten rows yet carries kong, so only the feeds with promptOnFlag show
        // the prompt here.
        EXPECT_EQ(!feed->promptLabel()->isHidden(), f.promptOnFlag) << f.name;
        ASSERT_TRUE(uitest::scrollToEnd(feed->tableView())) << f.name;
        ASSERT_TRUE(idle(feed->pager())) << f.name;
        EXPECT_EQ(feed->tableView()->numberOfRowsInSection(0), 12) << f.name;
        // hasMore false on a later page keeps the footer on screen in its no-more state, unlike
        // the empty first page further down, which hides it.
        EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData) << f.name;
        EXPECT_FALSE(feed->tableView()->loadMoreFooter()->isHidden()) << f.name;

        const auto sent = server.requestsFor(f.module, f.action);
        ASSERT_EQ(sent.size(), 2u) << f.name;
        // The first request starts at 0, and the second sends the first reply's leastTimestamp,
        // 170. The last page's 160 is never sent because that page said there is no more.
        const char* cursors[] = {"0", "170"};
        for (int i = 0; i < 2; ++i) {
            // Question feeds fetch the first page by GET and later ones by POST.
            EXPECT_EQ(sent[i].method, (f.questions && i == 1) ? "POST" : "GET") << f.name;
            // Even the POST carries nothing in its body: every parameter travels in the query.
            EXPECT_TRUE(sent[i].body.isEmpty()) << f.name;
            QStringList keys;
            for (const auto& [k, v] : sent[i].queryItems)
                keys << k;
            // The order is checked exactly: app, mod, act, then the feed's own keys, then token
            // last.
            EXPECT_EQ(keys, QStringList({"app", "mod", "act"}) + f.keys + QStringList{"token"}) << f.name;
            EXPECT_EQ(sent[i].queryValue("token"), kToken) << f.name;
            // Whichever of fid or cpid the feed uses carries the id unchanged.
            EXPECT_EQ(sent[i].queryValue(f.keys.contains("fid") ? "fid" : "cpid"), "id&1") << f.name;
            EXPECT_EQ(sent[i].queryValue("limit"), "10") << f.name;
            EXPECT_EQ(sent[i].queryValue("created"), cursors[i]) << f.name;
        }
        // An empty first page with no flag, and the last page at once.
        server.queueReply(f.module, f.action, StubReply::json(QJsonObject{{key, QJsonArray{}}, {"hasMore", false}}));
        ASSERT_TRUE(uitest::pullToRefresh(feed->tableView())) << f.name;
        ASSERT_TRUE(idle(feed->pager())) << f.name;
        EXPECT_EQ(feed->tableView()->numberOfRowsInSection(0), 0) << f.name;
        // With no flag and no rows the prompt follows the opposite rule: it shows for the feeds
        // that ignore the flag and stays hidden for the product feeds.
        EXPECT_EQ(!feed->promptLabel()->isHidden(), !f.promptOnFlag) << f.name;
        EXPECT_TRUE(feed->tableView()->loadMoreFooter()->isHidden()) << f.name;
        // Pops back to the root so the next feed is pushed onto a clean stack.
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

// A page that overlaps the rows shown adds only its new ones; a cursor that comes back
// to the first page ends the paging instead of showing that page again.
TEST_F(CompanyPagesTest, FeedsShowEachRowOnceAndStopAtACursorSentBefore)
{
    for (const Feed& f : feeds()) {
        SCOPED_TRACE(f.name);
        server.clearLog();
        auto rows = [&](int first, int count) {
            return f.questions ? questionRows(first, count) : newsRows(first, count);
        };
        auto page = [&](int first, const char* cursor) {
            return StubReply::json(
                QJsonObject{{"timeline", rows(first, 10)}, {"leastTimestamp", cursor}, {"hasMore", true}});
        };
        // Three pages are queued. The first has rows 0 to 9 with cursor 170, the second rows 5 to
        // 14 with cursor 160, and the third rows 0 to 9 again with cursor "0", the value the first
        // request sent.
        server.queueReply(f.module, f.action, page(0, "170"));
        server.queueReply(f.module, f.action, page(5, "160"));
        server.queueReply(f.module, f.action, page(0, "0"));
        auto feed = push(f.make("8001"));
        ASSERT_TRUE(idle(feed->pager()));
        // The first scroll adds only rows 10 to 14 of the overlapping page, so 10 + 5 = 15. The
        // second scroll brings back cursor "0", so paging ends and the count stays 15.
        const int shown[] = {15, 15};
        for (int rowsAfter : shown) {
            ASSERT_TRUE(uitest::scrollToEnd(feed->tableView()));
            ASSERT_TRUE(idle(feed->pager()));
            EXPECT_EQ(feed->tableView()->numberOfRowsInSection(0), rowsAfter);
        }
        EXPECT_EQ(feed->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
        // Once paging is over, scrolling to the end starts no load and reports false.
        EXPECT_FALSE(uitest::scrollToEnd(feed->tableView()));
        // Three requests in all: the stopped feed sends no fourth.
        EXPECT_EQ(server.requestsFor(f.module, f.action).size(), 3u);
        nav->popToRootViewControllerAnimated(false);
        uitest::settle();
    }
}

TEST_F(CompanyPagesTest, QuestionRowsOpenTheQuestionAndTagsByTopicType)
{
    // One row per topic type: tag, company, empty and product. Row n has topic t<n> and product
    // p<n>.
    QJsonArray rows{questionRows(0, 1, "tag")[0], questionRows(1, 1, "company")[0], questionRows(2, 1, "")[0],
                    questionRows(3, 1, "product")[0]};
    // setReply answers every request for this pair with the same four rows.
    server.setReply("Question", "companyQaListjk", StubReply::json(QJsonObject{{"timeline", rows}}));
    auto feed = std::make_shared<LunTanViewController>();
    feed->setCid("8001");
    push(feed);
    ASSERT_TRUE(idle(feed->pager()));
    // Tapping row 1's body opens the question itself whatever its topic type, here q1.
    ASSERT_TRUE(uitest::tapRow(feed->tableView(), {0, 1}));
    auto* question = topAs<WenDaXiangQingViewController>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->question_id(), "q1");
    nav->popViewControllerAnimated(false);
    uitest::settle();

    // What tapping each row's tag must open, in row order. A tag opens its topic's subscription
    // page by id and name. A company opens that company's home with the fixture's uid. An empty
    // type and a product both open the home of the row's product_id.
    const std::function<bool(ui::ViewController*)> opened[] = {
        [](ui::ViewController* vc) {
            auto* p = dynamic_cast<DingYueXiangQingViewController*>(vc);
            return p && p->ID() == "t0" && p->name() == "小麦";
        },
        [](ui::ViewController* vc) {
            auto* p = dynamic_cast<QiYeZhuYeViewController*>(vc);
            return p && p->cid() == "t1" && p->uid() == kUid;
        },
        [](ui::ViewController* vc) {
            auto* p = dynamic_cast<ChanPinHomeViewController*>(vc);
            return p && p->ID() == "p2";
        },
        [](ui::ViewController* vc) {
            auto* p = dynamic_cast<ChanPinHomeViewController*>(vc);
            return p && p->ID() == "p3";
        },
    };
    for (int row = 0; row < 4; ++row) {
        // Brings the row on screen so the table has a built cell for it.
        feed->tableView()->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
        uitest::settle();
        auto* cell = dynamic_cast<StateCell*>(feed->tableView()->cellForRowAtIndexPath({0, row}));
        ASSERT_NE(cell, nullptr) << row;
        // Calls the feed's tag handler with the cell and its row's data, as a tap on the tag does.
        feed->stateCell(cell, feed->dataArray()[size_t(row)]);
        uitest::settle();
        EXPECT_TRUE(opened[row](top())) << row;
        // Returns to the feed, leaving whatever the tag opened, before the next row.
        nav->popToViewController(feed.get(), false);
        uitest::settle();
    }
}

// Tapping the third of three article rows opens the article with id n2.
TEST_F(CompanyPagesTest, ArticleRowsOpenTheirArticle)
{
    server.setReply("News", "companyNewsjk", StubReply::json(QJsonObject{{"timeline", newsRows(0, 3)}}));
    auto feed = std::make_shared<WenZhangQiYeViewController>();
    feed->setCid("8001");
    push(feed);
    ASSERT_TRUE(idle(feed->pager()));
    ASSERT_TRUE(uitest::tapRow(feed->tableView(), {0, 2}));
    auto* article = topAs<WenZhangXiangqingController>();
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->ID(), "n2");
}

// One product of a group: the title and detail carry the id, image is empty and imageraw points at
// a local address. past decides where a tap on the product leads.
QJsonObject product(const QString& id, bool past)
{
    return QJsonObject{{"id", id},
                       {"title", "丰麦" + id},
                       {"image", ""},
                       {"imageraw", "http://127.0.0.1/" + id + ".png"},
                       {"detail", "说明" + id},
                       {"past", past}};
}

// A group of products numbered gid plus index, so group("75", 5) holds 750 to 754 with past true
// on even indices. num is the product count as a string.
QJsonObject group(const QString& gid, int products)
{
    QJsonArray list;
    for (int i = 0; i < products; ++i)
        list.append(product(gid + QString::number(i), i % 2 == 0));
    return QJsonObject{{"gid", gid}, {"name", "良种" + gid}, {"num", QString::number(products)}, {"list", list}};
}

TEST_F(CompanyPagesTest, GroupRowsFitTheirGridAndProductsGoWhereTheyCan)
{
    // One grid item's height: the 375-point width less 40, split over three columns, times 0.8,
    // about 89.33.
    const double item = (375 - 40) / 3.0 * 0.8;
    const struct {
        int products;
        double height;
    } heights[] = {{0, 35}, {3, 35 + item + 20}, {5, 35 + 2 * item + 30}};
    QJsonArray groups;
    for (const auto& h : heights)
        groups.append(group(QString::number(70 + h.products), h.products));
    // Both labels are taken.
    server.queueReply(
        "Seeds", "companySeedsListjk",
        StubReply::json(QJsonObject{{"group", groups}, {"time", "99"}, {"hasmore", false}}, 200, "application/json"));
    auto page = std::make_shared<ChanPinViewController>();
    page->setCid("8001");
    push(page);
    ASSERT_TRUE(idle(page->pager()));
    ASSERT_EQ(page->groupArr().size(), 3u);
    for (int row = 0; row < 3; ++row)
        EXPECT_DOUBLE_EQ(page->tableView()->rectForRowAtIndexPath({0, row}).height, heights[row].height) << row;
    EXPECT_TRUE(page->tableView()->loadMoreFooter()->isHidden());
    EXPECT_TRUE(page->promptLabel()->isHidden());
    const auto sent = server.requestsFor("Seeds", "companySeedsListjk");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The request goes by POST with every parameter in the query, in this order: the company id, a
    // limit of 5, the start cursor 0 and the token.
    EXPECT_EQ(sent[0].queryItems, (QList<QPair<QString, QString>>{{"app", "wap"},
                                                                  {"mod", "Seeds"},
                                                                  {"act", "companySeedsListjk"},
                                                                  {"cid", "8001"},
                                                                  {"limit", "5"},
                                                                  {"time", "0"},
                                                                  {"token", kToken}}));

    // Row 2 is group 75 with five products, 750 to 754.
    auto* cell = dynamic_cast<ChanPinCell*>(page->tableView()->cellForRowAtIndexPath({0, 2}));
    ASSERT_NE(cell, nullptr);
    // The kind label puts two spaces before the group name, and the count label adds 种 after num.
    EXPECT_EQ(cell->topView()->kindLab()->text(), "  良种75");
    EXPECT_EQ(cell->topView()->countLab()->text(), "5种");
    // Item 0 has a home page, item 1 only its picture; each tap opens, again and again.
    for (int round = 0; round < 2; ++round) {
        // Item 0 is product 750, built with past true, and its tap pushes that product's home.
        // Item 1, product 751, has past false and presents its picture with the raw image and the
        // detail.
        ASSERT_TRUE(uitest::tapItem(cell->collection(), {0, 0}));
        uitest::settle();
        auto* home = topAs<ChanPinHomeViewController>();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->ID(), "750");
        nav->popViewControllerAnimated(false);
        uitest::settle();
        ASSERT_TRUE(uitest::tapItem(cell->collection(), {0, 1}));
        uitest::settle();
        auto* picture = dynamic_cast<TuJiDetailViewController*>(nav->presentedViewController().get());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->imageraw(), "http://127.0.0.1/751.png");
        EXPECT_EQ(picture->detail(), "说明751");
        nav->dismissViewControllerAnimated(false);
        uitest::settle();
    }
    // The group's more button opens the list of the whole group by its gid.
    ASSERT_TRUE(uitest::tap(cell->topView()->moreBtn()));
    auto* more = topAs<MoreViewController>();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->gid(), "75");
}

TEST_F(CompanyPagesTest, GroupPagesKeepTheirCursorAndFooterRules)
{
    // The first page holds five groups with gids 0 to 4 and hasmore true, so the footer stays.
    QJsonArray five;
    for (int i = 0; i < 5; ++i)
        five.append(group(QString::number(i), 1));
    server.queueReply("Seeds", "companySeedsListjk",
                      StubReply::json(QJsonObject{{"group", five}, {"time", "1764600000"}, {"hasmore", true}}));
    server.queueReply(
        "Seeds", "companySeedsListjk",
        StubReply::json(QJsonObject{{"group", QJsonArray{group("9", 2)}}, {"time", "1"}, {"hasmore", false}}));
    auto page = std::make_shared<ChanPinViewController>();
    page->setCid("8001");
    push(page);
    ASSERT_TRUE(idle(page->pager()));
    EXPECT_FALSE(page->tableView()->loadMoreFooter()->isHidden());
    ASSERT_TRUE(uitest::scrollToEnd(page->tableView()));
    ASSERT_TRUE(idle(page->pager()));
    EXPECT_EQ(page->groupArr().size(), 6u);
    // The second request's time is the time of the first reply.
    EXPECT_EQ(server.requestsFor("Seeds", "companySeedsListjk").back().queryValue("time"), "1764600000");
    EXPECT_EQ(page->tableView()->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
    EXPECT_FALSE(page->tableView()->loadMoreFooter()->isHidden());

    // A failed first page keeps the groups; one without "group" empties the list.
    server.queueReply("Seeds", "companySeedsListjk", StubReply::json(QJsonObject{}, 500));
    ASSERT_TRUE(uitest::pullToRefresh(page->tableView()));
    ASSERT_TRUE(idle(page->pager()));
    // The 500 leaves all six groups in place.
    EXPECT_EQ(page->groupArr().size(), 6u);
    server.queueReply("Seeds", "companySeedsListjk", StubReply::json(QJsonObject{{"message", "ok"}}));
    ASSERT_TRUE(uitest::pullToRefresh(page->tableView()));
    ASSERT_TRUE(idle(page->pager()));
    EXPECT_TRUE(page->groupArr().empty());
    EXPECT_FALSE(page->promptLabel()->isHidden());
    EXPECT_EQ(page->promptLabel()->text(), "暂无数据！");
}

// A group of 12,000 products (the reply keeps 10,000) in its one row, three columns of
// 3,334 lines: the row's grid builds only the products near the window, as the page opens,
// as it scrolls and when the user comes back to it.
TEST_F(CompanyPagesTest, AGroupOfThousandsOfProductsBuildsOnlyThoseNearTheWindow)
{
    server.queueReply(
        "Seeds", "companySeedsListjk",
        StubReply::json(QJsonObject{{"group", QJsonArray{group("9", 12000)}}, {"time", "99"}, {"hasmore", false}}, 200,
                        "application/json"));
    auto page = std::make_shared<ChanPinViewController>();
    page->setCid("8001");
    push(page);
    ASSERT_TRUE(idle(page->pager()));
    uitest::settle();
    ui::TableView* table = page->tableView();
    auto* row = dynamic_cast<ChanPinCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(row, nullptr);
    ui::CollectionView* grid = row->collection();
    // The grid holds 10,000 items, not 12,000.
    ASSERT_EQ(grid->numberOfItemsInSection(0), 10000);
    // 10,000 items over three columns need 3,334 lines; the last column holds 3,332.
    constexpr int kLines = 3334;
    // This is the same item height as in the other grid test, about 89.33. nearLines is int(2001 /
    // 89.33) + 3 = 22 + 3 = 25 lines per column, so at most 75 cells.
    const double item = (375 - 40) / 3.0 * 0.8;
    // Three columns of lines within a screen above and below the window.
    const int nearLines = int(3 * 667 / item) + 3;

    // The products of column `c` whose top lies in the window, given the table's offset.
    auto shownInWindow = [&](int c) {
        std::vector<int> out;
        // The window in the grid's own coordinates: the table's offset less KindsView::kHeight,
        // the part of the row above the grid, and from there down one table height.
        const double top = table->contentOffset().y - KindsView::kHeight, bottom = top + table->height();
        for (int line = 0; line < kLines; ++line) {
            // Items run down each column first: column c starts at item c × 3,334, so item 3,334
            // is the top of the second column.
            const int i = c * kLines + line;
            // The third column ends early, at item 9,999.
            if (i >= 10000)
                break;
            const ui::Rect f = *grid->frameForItemAtIndexPath({0, i});
            // Only items wholly inside the window count.
            if (f.y >= top && f.maxY() <= bottom)
                out.push_back(i);
        }
        return out;
    };
    auto expectNearOnly = [&] {
        // Visible cells stay within 75, and built cells within 75 plus twelve spare.
        EXPECT_LE(grid->visibleCells().size(), 3 * nearLines);
        EXPECT_LE(grid->liveCellCount(), 3 * nearLines + 12);
        for (int c = 0; c < 3; ++c) {
            const std::vector<int> shown = shownInWindow(c);
            // Each column must have items in the window, or the checks below would prove nothing.
            ASSERT_FALSE(shown.empty()) << c;
            for (int i : shown) {
                auto* cell = dynamic_cast<ChanPinCollectionViewCell*>(grid->cellForItemAtIndexPath({0, i}));
                ASSERT_NE(cell, nullptr) << i;
                // Each built cell shows its own product's name, 丰麦9 followed by its index.
                EXPECT_EQ(cell->nameLabel()->text(), "丰麦9" + QString::number(i));
            }
        }
    };
    expectNearOnly();
    EXPECT_NE(grid->cellForItemAtIndexPath({0, kLines}), nullptr);  // the second column's first
    // Item 1,000 lies about 1,000 × 89 points down the first column, far below the window at the
    // top.
    EXPECT_EQ(grid->cellForItemAtIndexPath({0, 1000}), nullptr);

    // Far down the row: the products there are built, the first ones gone; a tap opens one.
    uitest::scrollTo(table, {0, 150000});
    expectNearOnly();
    EXPECT_EQ(grid->cellForItemAtIndexPath({0, 0}), nullptr);
    const std::vector<int> middle = shownInWindow(1);
    // A product shown by its picture.
    const int tapped = *std::find_if(middle.begin(), middle.end(), [](int i) { return i % 2 == 1; });
    ASSERT_TRUE(uitest::tapItem(grid, {0, tapped}));
    uitest::settle();
    auto* picture = dynamic_cast<TuJiDetailViewController*>(nav->presentedViewController().get());
    ASSERT_NE(picture, nullptr);
    // The picture shown belongs to the tapped product, as its detail text proves.
    EXPECT_EQ(picture->detail(), "说明9" + QString::number(tapped));
    nav->dismissViewControllerAnimated(false);
    uitest::settle();

    // Another screen over the page, then back: still only the products near the window.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    uitest::settle();
    nav->popViewControllerAnimated(false);
    uitest::settle();
    expectNearOnly();
}

}  // namespace
}  // namespace companytest
