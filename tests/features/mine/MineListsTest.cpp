// The followed questions (6 then 8, cancel with the toggle's reply checked) and the
// favourites menu with its article list, over a fake main API.

#include "common/Extensions.h"
#include "features/mine/MineFollowAndFavourites.h"
#include "features/news/WenZhangXiangqingController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "features/tools/BingHaiCollectionTableController.h"
#include "features/tools/ChongHaiCollectionTableController.h"
#include "platform/ui/RefreshControls.h"
#include "tests/features/mine/MineFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <QJsonArray>

#include <functional>

using namespace minetest;

namespace {

// All rows share one title and the same counts. A qtime of "0" is epoch zero, which the date check
// below depends on.
QJsonObject question(const QString& qid)
{
    return QJsonObject{
        {"qid", qid}, {"qtitle", "玉米叶片发黄？"}, {"focused_count", "3"}, {"answer_count", "1"}, {"qtime", "0"}};
}

// Builds one row per id, in the given order, and keeps duplicates; the cancel test relies on a
// repeated qid.
QJsonArray questions(std::initializer_list<const char*> ids)
{
    QJsonArray a;
    for (const char* id : ids)
        a.append(question(id));
    return a;
}

// The fixture supplies the fake server, the stored account with uid 42 and `pushed()`.
class MineListsTest : public MineScreenTest { };

TEST_F(MineListsTest, FollowedQuestionsPageSixThenEight)
{
    // The first page's cursor "T 1" contains a space, so the second request must carry it through
    // query encoding unchanged.
    server.queueReply("Question", "myFocusQAjk",
                      StubReply::json(QJsonObject{
                          {"myask", questions({"1", "2", "3", "4", "5", "6"})}, {"time", "T 1"}, {"hasmore", true}}));
    server.queueReply("Question", "myFocusQAjk",
                      StubReply::json(QJsonObject{{"myask", questions({"7"})}, {"time", "T2"}, {"hasmore", false}}));
    auto list = pushed(std::make_shared<WoGuanZhuQuestionTableController>());
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 6; }));
    EXPECT_EQ(list->navigationItem()->title(), "我关注的问题");
    // The first reply set hasmore true, so this fetches the second page, which holds a single row
    // and hasmore false.
    list->loadMoreData();
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 7; }));
    const auto sent = server.requestsFor("Question", "myFocusQAjk");
    ASSERT_EQ(sent.size(), 2u);
    struct Row {
        const char* method;
        const char* limit;
        const char* created;
    } rows[] = {{"POST", "6", "0"}, {"GET", "8", "T 1"}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].method, rows[i].method) << i;
        EXPECT_EQ(sent[i].queryValue("uid"), kUid) << i;
        EXPECT_EQ(sent[i].queryValue("limit"), rows[i].limit) << i;
        EXPECT_EQ(sent[i].queryValue("created"), rows[i].created) << i;
    }
    // The footer stays shown with seven rows even though hasmore came back false. The cancel tests
    // show five rows hide it while six keep it.
    EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden());
    EXPECT_DOUBLE_EQ(list->heightForRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0)), 150);
    // The row's qtime is 0, so in a fixed UTC+8 zone the cell must show 1970-01-01 08:00 formatted
    // as "01-01 08:00".
    DateExtension::setTimeZone(QTimeZone(8 * 3600));
    auto* cell = dynamic_cast<WoGuanZhuCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(cell);
    cell->setWoGuanZhuM(list->dataArray()[0]);
    EXPECT_EQ(cell->timeLab()->text(), "01-01 08:00");
    // Built from focused_count "3" and answer_count "1" in the row.
    EXPECT_EQ(cell->focusLab()->text(), "3人关注,1人回答");
    // Puts back a default-constructed zone so that UTC+8 does not carry over into later tests.
    DateExtension::setTimeZone(QTimeZone());
    list->didSelectRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0));
    uitest::settle();
    // Selecting a row pushes the question detail screen for that row's qid.
    auto* detail = dynamic_cast<WenDaXiangQingViewController*>(uitest::topController(nav.get()));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->question_id(), "1");
}

// A page that overlaps the rows shown adds only its new ones; a cursor that comes back
// to the first page ends the paging instead of showing that page again.
TEST_F(MineListsTest, ListsShowEachRowOnceAndStopAtACursorSentBefore)
{
    struct List {
        const char* name;
        const char* module;
        const char* action;
        const char* rowsKey;
        std::function<QJsonObject(int)> row;
        std::function<std::shared_ptr<ui::TableViewController>()> make;
    };
    // Both paging lists run the same scenario and differ only in module, action, rows key and row
    // shape.
    const List lists[] = {
        {"followed questions", "Question", "myFocusQAjk", "myask", [](int n) { return question(QString::number(n)); },
         [] { return std::make_shared<WoGuanZhuQuestionTableController>(); }},
        {"collected articles", "News", "favoriteNewsjk", "list",
         [](int n) {
             return QJsonObject{{"nid", QString::number(n)}, {"title", "冬小麦田间管理要点"}, {"created", "0"}};
         },
         [] { return std::make_shared<ZiXunCollectionTableController>(); }},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        // Each list must count its own requests from zero. All three queued replies of the
        // previous list were used, so no replies carry over.
        server.clearLog();
        // Each page holds six consecutive ids from `first` up and carries the given cursor, with
        // hasmore always true.
        auto page = [&](int first, const char* cursor) {
            QJsonArray rows;
            for (int n = first; n < first + 6; ++n)
                rows.append(l.row(n));
            return StubReply::json(QJsonObject{{l.rowsKey, rows}, {"time", cursor}, {"hasmore", true}});
        };
        // The three pages are ids 1-6, then 4-9, then 1-6 again with cursor "0". The second page
        // overlaps on 4, 5 and 6, so it adds only 7, 8 and 9, giving nine rows.
        server.queueReply(l.module, l.action, page(1, "T1"));
        server.queueReply(l.module, l.action, page(4, "T2"));
        // This cursor "0" matches the one the first request sent. So although hasmore is true,
        // paging must end here and the six repeated rows must not be added.
        server.queueReply(l.module, l.action, page(1, "0"));
        auto list = pushed(l.make());
        ui::TableView* table = list->tableView();
        ASSERT_TRUE(uitest::waitFor([&] { return table->numberOfRowsInSection(0) == 6; }));
        // Scrolls to the end twice. After the second request there are nine rows, and after the
        // third there are still nine, because every row in that page is already shown.
        for (size_t requests : {2u, 3u}) {
            ASSERT_TRUE(uitest::scrollToEnd(table));
            ASSERT_TRUE(uitest::waitFor([&] {
                return server.requestsFor(l.module, l.action).size() == requests &&
                       !table->loadMoreFooter()->isRefreshing();
            }));
            EXPECT_EQ(table->numberOfRowsInSection(0), 9);
        }
        EXPECT_EQ(table->loadMoreFooter()->state(), ui::RefreshState::NoMoreData);
        // With the footer in the no-more-data state, scrolling to the end must not start another
        // load, so the request count stays at three.
        EXPECT_FALSE(uitest::scrollToEnd(table));
        EXPECT_EQ(server.requestsFor(l.module, l.action).size(), 3u);
    }
}

TEST_F(MineListsTest, EmptyFollowedQuestionsShowThePrompt)
{
    // The reply has neither a rows key nor hasmore, only a cursor. This must count as an empty
    // list.
    server.setReply("Question", "myFocusQAjk", StubReply::json(QJsonObject{{"time", "0"}}));
    auto list = pushed(std::make_shared<WoGuanZhuQuestionTableController>());
    ASSERT_TRUE(uitest::waitFor([&] { return list->promptLabel() && !list->promptLabel()->isHidden(); }));
    EXPECT_EQ(list->promptLabel()->text(), "还未关注问题！");
    // With no rows, the footer is hidden and only the prompt is shown.
    EXPECT_TRUE(list->tableView()->loadMoreFooter()->isHidden());
}

// Cancel: the reply's "iscollect" decides; a true one is sent again once.
TEST_F(MineListsTest, CancelReadsTheToggleStateAndKeepsTheUsersChoice)
{
    // Each case gives the collectjk replies in order, how many collect requests must go out,
    // whether the row is removed, and which HUD text appears.
    struct Row {
        const char* name;
        std::vector<StubReply> replies;
        int sent;
        bool removed;
        QString hud;
    } rows[] = {
        {"cancelled", {StubReply::json(QJsonObject{{"iscollect", false}})}, 1, true, "取消成功！"},
        {"followed again, sent once more",
         {StubReply::json(QJsonObject{{"iscollect", true}}), StubReply::json(QJsonObject{{"iscollect", false}})},
         2,
         true,
         "取消成功！"},
        {"still followed",
         {StubReply::json(QJsonObject{{"iscollect", true}}), StubReply::json(QJsonObject{{"iscollect", true}})},
         2,
         false,
         "取消失败！"},
        {"missing state", {StubReply::json(QJsonObject{{"message", "ok"}})}, 1, false, "取消失败！"},
        {"text state", {StubReply::json(QJsonObject{{"iscollect", "false"}})}, 1, false, "取消失败！"},
        {"server error", {StubReply::json(QJsonObject{}, 500)}, 1, false, "取消失败！"},
    };
    for (const auto& r : rows) {
        // Clears any collectjk replies that an earlier case did not use, so they cannot answer
        // this case's requests.
        server.clearReplies();
        // A set reply answers every list request, unlike a queued one. The rows hold qid "1"
        // twice, at positions 0 and 2.
        server.setReply("Question", "myFocusQAjk",
                        StubReply::json(QJsonObject{
                            {"myask", questions({"1", "2", "1", "3", "4", "5"})}, {"time", "9"}, {"hasmore", true}}));
        for (const auto& reply : r.replies)
            server.queueReply("Question", "collectjk", reply);
        auto list = pushed(std::make_shared<WoGuanZhuQuestionTableController>());
        ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 6; })) << r.name;
        // Drops the list request from the log, so only the collect requests sent after the tap are
        // counted.
        server.clearLog();
        // The HUD's last text is empty until the cancel finishes, which the wait below relies on.
        ui::ProgressHUD::reset();
        // Taps the second row with qid "1", at position 2, rather than the first.
        auto* cell = dynamic_cast<WoGuanZhuCell*>(list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 2)));
        ASSERT_TRUE(cell) << r.name;
        ASSERT_TRUE(uitest::tap(cell->cancelButton())) << r.name;
        ASSERT_TRUE(uitest::waitFor([&] { return !ui::ProgressHUD::lastText().isEmpty(); })) << r.name;
        EXPECT_EQ(ui::ProgressHUD::lastText(), r.hud) << r.name;
        EXPECT_EQ(ui::ProgressHUD::lastKind(), r.removed ? ui::HUDKind::Success : ui::HUDKind::Error) << r.name;
        const auto sent = server.requestsFor("Question", "collectjk");
        ASSERT_EQ(int(sent.size()), r.sent) << r.name;
        // Every case's first request asks to toggle the favourite for question "1" for the stored
        // user.
        EXPECT_EQ(sent[0].json.toObject(), (QJsonObject{{"uid", kUid}, {"question_id", "1"}, {"isfavorites", true}}))
            << r.name;
        ASSERT_EQ(list->dataArray().size(), r.removed ? 5u : 6u) << r.name;
        if (r.removed) {
            // Removal goes by qid and takes the first match, at position 0. So the row that was
            // tapped stays, and qid "1" is now second.
            EXPECT_EQ(list->dataArray()[0]->qid, "2") << "the first match goes: " << r.name;
            EXPECT_EQ(list->dataArray()[1]->qid, "1") << r.name;
            // Removing one of six rows leaves five, and with five rows the footer is hidden.
            EXPECT_TRUE(list->tableView()->loadMoreFooter()->isHidden()) << "five rows left: " << r.name;
        }
    }
}

TEST_F(MineListsTest, FooterStaysWithSixRowsLeft)
{
    server.setReply("Question", "myFocusQAjk",
                    StubReply::json(QJsonObject{
                        {"myask", questions({"1", "2", "3", "4", "5", "6", "7"})}, {"time", "9"}, {"hasmore", true}}));
    // A set reply with false means every cancel succeeds on its first request.
    server.setReply("Question", "collectjk", StubReply::json(QJsonObject{{"iscollect", false}}));
    auto list = pushed(std::make_shared<WoGuanZhuQuestionTableController>());
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 7; }));
    // Cancels the last row, qid "7", directly with a null cell, which leaves six rows.
    list->WoGuanZhu(nullptr, list->dataArray()[6]);
    ASSERT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 6; }));
    // With six rows left the footer stays visible, unlike the five-row case in the cancel test.
    EXPECT_FALSE(list->tableView()->loadMoreFooter()->isHidden());
}

TEST_F(MineListsTest, FavouritesMenuAndArticleList)
{
    auto menu = pushed(std::make_shared<WoDeCollectionTableController>());
    EXPECT_EQ(menu->navigationItem()->title(), "我的收藏");
    // The functions are in menu order and check that the expected list screen was pushed for each
    // of the three rows.
    const std::function<bool(ui::ViewController*)> opens[] = {
        [](ui::ViewController* vc) { return dynamic_cast<ZiXunCollectionTableController*>(vc) != nullptr; },
        [](ui::ViewController* vc) { return dynamic_cast<BingHaiCollectionTableController*>(vc) != nullptr; },
        [](ui::ViewController* vc) { return dynamic_cast<ChongHaiCollectionTableController*>(vc) != nullptr; },
    };
    const QStringList texts{"我收藏的资讯", "我收藏的病害", "我收藏的虫害"};
    QJsonArray articles;
    // Eight articles with nids 300 to 307, which exactly fill one page of limit 8.
    for (int i = 0; i < 8; ++i)
        articles.append(
            QJsonObject{{"nid", QString::number(300 + i)}, {"title", "冬小麦田间管理要点"}, {"created", "0"}});
    server.setReply("News", "favoriteNewsjk",
                    StubReply::json(QJsonObject{{"list", articles}, {"time", "77"}, {"hasmore", false}}));
    // For rows 1 and 2, the opened list is popped at once. Row 0's list stays on top for the
    // detailed checks below.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(menu->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, row))->textLabel()->text(), texts[row]);
        menu->didSelectRowAtIndexPath(menu->tableView(), ui::IndexPath(0, row));
        uitest::settle();
        EXPECT_TRUE(opens[row](uitest::topController(nav.get()))) << row;
        if (row > 0)
            nav->popViewControllerAnimated(false);
        uitest::settle();
        if (row == 0) {
            auto* list = dynamic_cast<ZiXunCollectionTableController*>(uitest::topController(nav.get()));
            ASSERT_TRUE(list);
            ASSERT_TRUE(uitest::waitFor([&] { return list->listArray().size() == 8; }));
            EXPECT_EQ(list->navigationItem()->title(), "我的收藏的资讯");
            EXPECT_TRUE(list->tableView()->loadMoreFooter()->isHidden()) << "eight and no more";
            const auto sent = server.requestsFor("News", "favoriteNewsjk");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].method, "POST");
            EXPECT_EQ(sent[0].queryValue("uid"), kUid);
            // The articles list asks for 8 rows and sends its cursor as "time", not "created",
            // with "0" on the first load.
            EXPECT_EQ(sent[0].queryValue("limit"), "8");
            EXPECT_EQ(sent[0].queryValue("time"), "0");
            EXPECT_DOUBLE_EQ(list->heightForRowAtIndexPath(list->tableView(), ui::IndexPath(0, 0)), 100);
            // Row 1 holds nid 301, so the pushed article screen must carry that ID.
            list->didSelectRowAtIndexPath(list->tableView(), ui::IndexPath(0, 1));
            uitest::settle();
            auto* article = dynamic_cast<WenZhangXiangqingController*>(uitest::topController(nav.get()));
            ASSERT_TRUE(article);
            EXPECT_EQ(article->ID(), "301");
            // Pops both the article and the articles list, so the menu is on top again for the
            // next row.
            nav->popViewControllerAnimated(false);
            uitest::settle();
            nav->popViewControllerAnimated(false);
            uitest::settle();
        }
    }
    // An empty list with no hasmore must show the prompt instead of rows.
    server.setReply("News", "favoriteNewsjk", StubReply::json(QJsonObject{{"list", QJsonArray{}}, {"time", "0"}}));
    auto empty = pushed(std::make_shared<ZiXunCollectionTableController>());
    ASSERT_TRUE(uitest::waitFor([&] { return empty->promptLabel() && !empty->promptLabel()->isHidden(); }));
    EXPECT_EQ(empty->promptLabel()->text(), "还未收藏资讯！");
}

}  // namespace
