// The scroll bar's track ends are the ends of the app's real lists: every screen whose
// content is a long list, in the app's own tabs or pushed on their stacks, dragged by the
// mouse or a finger to either end of the bar's track shows its first or last row whole
// where a person sees it (not under a strip, a navigation bar or the tab bar).

#include "app/AppDelegate.h"
#include "app/VLTabBarController.h"
#include "common/AccountModel.h"
#include "common/PagedTabsHome.h"
#include "common/ZiXunCityLocationViewController.h"
#include "features/chat/ChatListViewController.h"
#include "features/chat/FollowLists.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/LiaoTianViewController.h"
#include "features/companies/CompanyFollowScreens.h"
#include "features/companies/TuJiViewController.h"
#include "features/mine/MineFollowAndFavourites.h"
#include "features/mine/TaDeLists.h"
#include "features/news/BaseViewController.h"
#include "features/news/ZiXunViewController.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/NoticeTableController.h"
#include "features/questions/OutsideScreens.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/WenDaBaseTableController.h"
#include "features/questions/WenDaViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "features/tools/JiaGeViewController.h"
#include "features/tools/WatchListPages.h"
#include "platform/foundation/Config.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/app/AppRoadFixture.h"
#include "tests/chatkit/KitFixture.h"
#include "tests/support/FakeApiServer.h"
#include "tests/support/ui/ListTestHelpers.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

using farmlink::test::StubReply;

// A text long enough to wrap on a phone, so that rows are as high as what they say.
QString saying(int i) { return QStringLiteral("先看看是不是缺氮。").repeated(1 + i % 25) + QString::number(i); }

// Calls `row` once for each index from 0 up to `count - 1`, in that order, and collects the
// results into one array. A `count` of zero or less gives an empty array. Each screen below uses
// this to build its hundreds of fake rows.
QJsonArray rows(int count, const std::function<QJsonObject(int)>& row)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(row(i));
    return out;
}

// The app's tabs over a kit with a fake engine and the main API and price host on a fake
// server, signed in, the city chosen by hand.
class ListEndsTest : public KitTest {
public:
    using KitTest::conversation;
    using KitTest::engine;
    using KitTest::kit;

protected:
    // Order matters here. The kit comes up first, then the screens the tabs open are installed,
    // then the fake server starts. If the server cannot start, the ASSERT ends SetUp before any
    // host is pointed at it.
    void SetUp() override
    {
        KitTest::SetUp();
        AppDelegate::installShellScreens();
        questions::installOutsideScreens({});
        ASSERT_TRUE(server.start());
        // Records what each of the four hosts points at now, and does so before any of them is
        // changed. TearDown can then put every one back as it was.
        for (const char* host : {pf::Config::kMainApi, pf::Config::kPrice, pf::Config::kUpload, pf::Config::kAppStore})
            previous_.append({host, pf::Config::shared().host(host)});
        // Points every recorded host at the fake server, so all calls to the main API, price,
        // upload and app store hosts get the replies each screen sets up.
        for (const auto& [host, _] : previous_)
            pf::Config::shared().setHost(host, server.baseUrl());
        // The uid here, "10000001", is the same one given to the fake engine below and to the
        // engine's connect in the chats case. The account and the chat engine therefore speak for
        // one person.
        auto account = AccountModel::accountModelDict(QJsonObject{
            {"uid", "10000001"}, {"phone", "13800000000"}, {"name", "演示农户"}, {"token", "t"}, {"yun_token", "y"}});
        // A failed store ends SetUp here, before the chat engine or the city is touched.
        ASSERT_TRUE(account->store());
        engine->me = QStringLiteral("10000001");
        // The city is set by hand, so it does not come from location.
        approad::chooseCityByHand(QStringLiteral("合肥"));
    }
    // Teardown runs roughly in reverse of SetUp. The tab controller, which was built over `kit`,
    // is released before the kit's own teardown runs.
    void TearDown() override
    {
        tabs.reset();
        KitTest::TearDown();
        // Idle connections are closed before the server stops, so none is left open to it.
        pf::HTTPSessionManager::closeIdleConnections();
        server.stop();
        // Puts each host back to the URL saved in SetUp, in the same order.
        for (const auto& [host, url] : previous_)
            pf::Config::shared().setHost(host, url);
        // Removes the stored account and the chosen city, so the next test starts signed out and
        // with no city.
        AccountModel::removeStored();
        approad::forgetChosenCity();
    }

public:
    // The app's five tabs, on tab `index`; its first screen.
    template <class T> std::shared_ptr<T> showTab(int index)
    {
        // Each call builds a new tab controller over `kit`. Assigning it to `tabs` drops this
        // fixture's hold on any earlier one, so a screen never sees tabs left over from an earlier
        // case.
        tabs = std::make_shared<VLTabBarController>(kit);
        show(tabs);
        uitest::tapTab(tabs.get(), index);
        uitest::settle();
        // Returns the root of the selected tab's stack, cast to T. The cast gives null when that
        // root is not a T.
        return std::dynamic_pointer_cast<T>(stack()->viewControllers().front());
    }
    ui::NavigationController* stack() const
    {
        // The selected tab's controller seen as a navigation stack. This is null when the tab's
        // controller is not a NavigationController, and every caller dereferences it directly.
        return dynamic_cast<ui::NavigationController*>(tabs->selectedViewController().get());
    }
    // `vc` pushed on the stack of tab `index`, as the app opens it from there.
    template <class T> std::shared_ptr<T> pushedOnTab(int index, std::shared_ptr<T> vc)
    {
        // Opens fresh tabs on `index` and then pushes `vc` without animation. Settling afterwards
        // lets the push and the first layout finish before the caller waits for data.
        showTab<ui::ViewController>(index);
        stack()->pushViewController(vc, false);
        uitest::settle();
        return vc;
    }

    // The fake server that every host is pointed at in SetUp. Each screen case fills it with the
    // replies its list asks for.
    farmlink::test::FakeApiServer server;
    // The tabs shown right now. It is reset between screens and in TearDown.
    std::shared_ptr<VLTabBarController> tabs;

private:
    // Pairs of host key and original URL, filled in SetUp and read back in TearDown.
    QList<std::pair<const char*, QString>> previous_;
};

// The first or the last row (or item) of a list.
ui::View* endRow(ui::ScrollView* list, bool last)
{
    // For a table, the end row is taken from the nearest section that has rows. Sections are
    // scanned forward for the first row and backward for the last. For example, with sections of
    // {0, 5, 3, 0} rows, the last row is row 2 of section 2 and the first is row 0 of section 1.
    if (auto* t = dynamic_cast<ui::TableView*>(list)) {
        const int n = t->numberOfSections();
        for (int i = 0; i < n; ++i) {
            const int s = last ? n - 1 - i : i;
            if (const int rows = t->numberOfRowsInSection(s); rows > 0)
                return t->cellForRowAtIndexPath({s, last ? rows - 1 : 0});
        }
        // A table whose sections are all empty has no end row.
        return nullptr;
    }
    // For a grid, only section 0 is looked at. An empty section gives null.
    if (auto* cv = dynamic_cast<ui::CollectionView*>(list)) {
        const int items = cv->numberOfItemsInSection(0);
        return items > 0 ? cv->cellForItemAtIndexPath({0, last ? items - 1 : 0}) : nullptr;
    }
    // Any other kind of scroll view gives null, and the caller reports that as a row that does not
    // show.
    return nullptr;
}

// Whether a person sees all of `row`: along its top and bottom edges the window shows the
// row itself, not a bar or strip that lies over the list.
bool seenWhole(ui::View* row)
{
    // Tests four points: the row's top and bottom edges, each at x = 8 and at a third of the
    // width. For a row 300 wide, that means x = 8 and x = 100. Each point is mapped into the
    // window, and the topmost widget there must be the row or something inside it.
    QWidget* win = row->window();
    // In Qt, `rect().bottom()` is height − 1. Both edge points therefore lie on the row's own last
    // pixel lines, not just outside them.
    const QRect area = row->rect();  // the pixels the row covers
    for (const int y : {area.top(), area.bottom()}) {
        for (const int x : {8, area.width() / 3}) {
            const QWidget* shown = win->childAt(row->mapTo(win, QPoint(x, y)));
            // No widget at a point, or a widget outside the row such as a strip, bar or cover,
            // counts as the row not being seen whole.
            if (!shown || (shown != row && !row->isAncestorOf(shown)))
                return false;
        }
    }
    return true;
}

// Each screen is opened and then dragged eight ways: mouse or finger, to the bottom or top end of
// the track, and past the end or just to it. Every drag must leave the end row seen whole and the
// offset exactly at the list's end.
TEST_F(ListEndsTest, TheScrollBarTakesEachListToItsFirstAndLastRow)
{
    using T = ListEndsTest;
    // One case for each list. `name` labels every failure, and `open` returns the list to drag, or
    // null.
    const struct Screen {
        const char* name;
        // Fills the server (or the engine), opens the screen as the app does and waits
        // for the whole list: the list.
        std::function<ui::ScrollView*(T&)> open;
    } screens[] = {
        {"news: the hot feed (under the strip, over the tab bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 news items with ids that fall from 9000. `saying(i)` repeats its sentence 1 + i
             // % 25 times, so row heights vary and come back round every 25 rows. For example, i =
             // 0 has it once, i = 24 has it 25 times, and i = 25 has it once again.
             t.server.setReply("News", "newsjk",
                               StubReply::json(QJsonObject{
                                   {"message", "ok"},
                                   {"timeline", rows(300,
                                                     [](int i) {
                                                         return QJsonObject{{"news_id", QString::number(9000 - i)},
                                                                            {"news_title", saying(i)},
                                                                            {"from", "农民日报"},
                                                                            {"created", "1765500000"},
                                                                            {"image", ""}};
                                                     })},
                                   {"leastTimestamp", "1765000000"},
                                   {"hasMore", 0}}));
             // News is tab 0.
             auto news = t.showTab<ZiXunViewController>(0);
             EXPECT_TRUE(uitest::waitFor([&] {
                 // The paged tabs and their first page may not exist yet, so both are checked
                 // before counting the 300 items.
                 auto* hot = news->tabs() ? dynamic_cast<BaseViewController*>(news->tabs()->page(0)) : nullptr;
                 return hot && hot->dataArray().size() == 300;
             }));
             uitest::settle();
             return static_cast<BaseViewController*>(news->tabs()->page(0))->tableView();
         }},
        {"news: the city chooser (a letter per section, a header of cities seen before, under its own strip)",
         [](T& t) -> ui::ScrollView* {
             // The 22 names are each used 20 times across 440 cities, with the round number
             // appended. For example, i = 23 gives names[1] followed by "1", because 23 / 22 = 1.
             const QStringList names = {"北京", "安庆", "保定", "长沙", "大连", "鄂州", "福州", "广州",
                                        "杭州", "济南", "昆明", "兰州", "南京", "莆田", "青岛", "日照",
                                        "上海", "天津", "武汉", "西安", "烟台", "郑州"};
             QJsonArray cities, history;
             for (int i = 0; i < 440; ++i)
                 cities.append(QJsonObject{{"cityid", QString::number(i + 1)},
                                           {"cityname", names[i % names.size()] + QString::number(i / names.size())}});
             // The first 12 cities also come back as cities seen before.
             for (int i = 0; i < 12; ++i)
                 history.append(cities[i]);
             t.server.setReply("News", "cityjk",
                               StubReply::json(QJsonObject{{"citylist", cities}, {"historycitylist", history}}));
             auto chooser = t.pushedOnTab(0, std::make_shared<ZiXunCityLocationViewController>());
             // Waits for more than 10 sections to appear, rather than for a row count.
             EXPECT_TRUE(uitest::waitFor([&] { return chooser->tableView()->numberOfSections() > 10; }));
             uitest::settle();
             return chooser->tableView();
         }},
        {"questions: the newest (under the strip, over the tab bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 questions. Solved and unsolved alternate, and answer counts run 0 to 3.
             t.server.setReply("Question", "questionListjk",
                               StubReply::json(QJsonObject{
                                   {"timeQA", rows(300,
                                                   [](int n) {
                                                       return QJsonObject{{"question_id", QStringLiteral("q%1").arg(n)},
                                                                          {"hot_id", QStringLiteral("h%1").arg(n)},
                                                                          {"question_title", saying(n)},
                                                                          {"answer_number", QString::number(n % 4)},
                                                                          {"issolved", n % 2 == 0},
                                                                          {"created", "1797033600"},
                                                                          {"topic_id", QStringLiteral("t%1").arg(n)},
                                                                          {"topic_name", "小麦"},
                                                                          {"topic_type", "tag"},
                                                                          {"image", ""}};
                                                   })},
                                   {"hasMore", false},
                                   {"leastTimestamp", "1700000000"}}));
             // Questions is tab 2. The newest list may not exist at first, so it is checked for
             // null before its 300 rows are counted.
             auto questions = t.showTab<WenDaViewController>(2);
             EXPECT_TRUE(uitest::waitFor(
                 [&] { return questions->ZuiXinVc() && questions->ZuiXinVc()->dataArray().size() == 300; }));
             uitest::settle();
             return questions->ZuiXinVc()->tableView();
         }},
        {"chat: the chats (under the strip, over the tab bar)",
         [](T& t) -> ui::ScrollView* {
             // 600 conversations are made with ids 10000100 to 10000699. Each call passes a third
             // value that falls by one per row.
             for (int i = 0; i < 600; ++i)
                 t.conversation(1, QString::number(10000100 + i), 100000 - i);
             auto chat = t.showTab<LiaoTianViewController>(3);
             // The engine connects as the signed-in uid only after the chat tab is up. The list is
             // then awaited until it holds all 600.
             t.engine->connectSuccess("10000001");
             uitest::settle();
             ui::TableView* list = chat->conversationPage()->chatList()->conversationListTableView();
             EXPECT_TRUE(uitest::waitFor([&] { return list->numberOfRowsInSection(0) == 600; }));
             return list;
         }},
        {"chat: the friends (a letter per section, a side index, under the strip, over the tab bar)",
         [](T& t) -> ui::ScrollView* {
             // 600 friends. Names of the form "李n" fall on every third one. For example, i = 0 is
             // "1号农场" and i = 2 is "李3", which spreads the friends over more than one letter.
             t.server.setReply(
                 "Zhuanti", "getfriendlistjk",
                 StubReply::json(QJsonObject{{"message", "ok"},
                                             {"result", rows(600, [](int i) {
                                                  return QJsonObject{
                                                      {"id", QString::number(10000101 + i)},
                                                      {"username", (i + 1) % 3 ? QStringLiteral("%1号农场").arg(i + 1)
                                                                               : QStringLiteral("李%1").arg(i + 1)},
                                                      {"mobile", "13800000001"},
                                                      {"portrait", ""},
                                                      {"status", 1}};
                                              })}}));
             auto chat = t.showTab<LiaoTianViewController>(3);
             // Switches the chat tab to its friends page by tapping the button with that title in
             // the title view.
             EXPECT_TRUE(uitest::tapButton("好友", chat->titleView()));
             EXPECT_TRUE(uitest::waitFor([&] { return chat->friendsPage()->dataSoure().size() == 600; }));
             uitest::settle();
             return chat->friendsPage()->tableView();
         }},
        {"questions: the deeds of followed questions (measured as they come near, under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 followed deeds with one shared title. Only the answer text varies in length.
             t.server.setReply("Question", "questionTrendsjk",
                               StubReply::json(QJsonObject{
                                   {"myDynamic", rows(300,
                                                      [](int i) {
                                                          return QJsonObject{{"qid", QString::number(i)},
                                                                             {"question_title", "麦苗发黄怎么办？"},
                                                                             {"answer", saying(i)},
                                                                             {"created", "1797033600"}};
                                                      })},
                                   {"hasmore", false}}));
             // Pushed on the questions tab, where the app opens it.
             auto list = t.pushedOnTab(2, std::make_shared<DongTaiTableController>());
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 300; }));
             uitest::settle();
             return list->tableView();
         }},
        {"questions: the reply notices (under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // The reply kind supplies both the action asked for and the key the rows come under.
             // The reply text uses `saying(i + 7)`, so its length differs from the answer's in the
             // same row.
             const NoticeKind& kind = NoticeKind::huiFu();
             t.server.setReply("Question", kind.action,
                               StubReply::json(QJsonObject{
                                   {kind.replyKey, rows(300, [](int i) {
                                        return QJsonObject{
                                            {"qid", QString::number(i)}, {"username", QStringLiteral("农户%1").arg(i)},
                                            {"answer", saying(i)},       {"reply", saying(i + 7)},
                                            {"rid", QString::number(i)}, {"time", "1797033600"},
                                            {"replytime", "1797033600"}};
                                    })}}));
             auto list = t.pushedOnTab(2, std::make_shared<NoticeTableController>(kind));
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 300; }));
             uitest::settle();
             return list->tableView();
         }},
        {"chat: the people followed (under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 followed people, alternating between being a fan and not.
             t.server.setReply(
                 "Public", "myFollowingjk",
                 StubReply::json(QJsonObject{{"myfocusper", rows(300,
                                                                 [](int i) {
                                                                     return QJsonObject{
                                                                         {"uid", QString::number(10000100 + i)},
                                                                         {"uname", QStringLiteral("种植户%1").arg(i)},
                                                                         {"uimage", ""},
                                                                         {"ctime", "1"},
                                                                         {"isfocus", true},
                                                                         {"ismyfans", i % 2 == 0}};
                                                                 })},
                                             {"time", "1"},
                                             {"hasmore", false}}));
             // Pushed on the chat tab, built over the same kit.
             auto list = t.pushedOnTab(3, std::make_shared<GuanZhuTableController>(t.kit));
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 300; }));
             uitest::settle();
             return list->tableView();
         }},
        {"tools: the prices watched, by crop (rows of 1 to 40 markets, under the strip)",
         [](T& t) -> ui::ScrollView* {
             // This reply is matched by its path rather than by module and action. There are 150
             // crops, each with 1 + (r × 7) % 40 markets: r = 0 gives 1, r = 5 gives 36, and r = 6
             // gives 43 % 40 + 1 = 4.
             t.server.setPathReply(
                 "/index.php/Jk/myCollectionjk",
                 StubReply::json(QJsonObject{
                     {"list", rows(150, [](int r) {
                          QJsonArray group;
                          for (int i = 0; i < 1 + (r * 7) % 40; ++i)
                              group.append(QJsonObject{{"cropname", QStringLiteral("作物%1").arg(r)},
                                                       {"id", QStringLiteral("z-%1-%2").arg(r).arg(i)},
                                                       {"price", "2.5"},
                                                       {"market", QStringLiteral("市场%1").arg(i)},
                                                       {"mid", QStringLiteral("m-%1").arg(i)},
                                                       {"isdrop", i % 2 == 0}});
                          return QJsonObject{{"cropname", QStringLiteral("作物%1").arg(r)}, {"grouplist", group}};
                      })}}));
             // Pushed on tab 1. The crop page is page 0 of its tabs. If that page is not a
             // ZuoWuViewController, the wait below fails.
             auto prices = t.pushedOnTab(1, std::make_shared<JiaGeViewController>());
             auto* byCrop = dynamic_cast<ZuoWuViewController*>(prices->tabs()->page(0));
             EXPECT_TRUE(uitest::waitFor([&] { return byCrop && byCrop->cropperArray().size() == 150; }));
             uitest::settle();
             return byCrop->tableView();
         }},
        {"questions: a question's answers (under the navigation bar, over the comment bar)",
         [](T& t) -> ui::ScrollView* {
             // One question, "q7", with 300 answers of varied length.
             t.server.setReply("Question", "questiondetailjk",
                               StubReply::json(QJsonObject{
                                   {"meta", QJsonObject{{"question_id", "q7"}, {"question_title", "麦苗发黄怎么办？"}}},
                                   {"answer", rows(300, [](int i) {
                                        return QJsonObject{{"answer_id", QString::number(i)},
                                                           {"answerer_name", QStringLiteral("农户%1").arg(i)},
                                                           {"answer_content", saying(i)},
                                                           {"answer_time", "1797033600"}};
                                    })}}));
             // The question id is set before the push, because that is when the detail screen asks
             // for its answers.
             auto detail = std::make_shared<WenDaXiangQingViewController>();
             detail->setQuestion_id("q7");
             t.pushedOnTab(2, detail);
             EXPECT_TRUE(uitest::waitFor([&] { return detail->answerArray().size() == 300; }));
             uitest::settle();
             return detail->tableView();
         }},
        {"questions: an answer's replies (under the navigation bar, over the comment bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 replies under the key "replay", as the screen reads them.
             t.server.setReply("Question", "replyListjk",
                               StubReply::json(QJsonObject{{"replay", rows(300, [](int i) {
                                                                return QJsonObject{
                                                                    {"userid", QString::number(i)},
                                                                    {"username", QStringLiteral("农户%1").arg(i)},
                                                                    {"replay", saying(i)},
                                                                    {"replaytime", "1797033600"}};
                                                            })}}));
             // Both the question and answer ids are set before the push.
             auto replies = std::make_shared<PingLunViewController>();
             replies->setQuestion_id("q7");
             replies->setAnswer_id("a3");
             t.pushedOnTab(2, replies);
             EXPECT_TRUE(uitest::waitFor([&] { return replies->replayArray().size() == 300; }));
             // It opens with the keyboard up and a cover over the list; the person puts it down.
             replies->commentBar()->putView()->resignFirstResponder();
             uitest::settle();
             return replies->tableView();
         }},
        {"mine: a person's answers (measured as they come near, under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // 400 answers, more than the other lists, for a second person viewed by the signed-in
             // one.
             t.server.setReply("Profile", "answerjk",
                               StubReply::json(QJsonObject{{"list", rows(400,
                                                                         [](int i) {
                                                                             return QJsonObject{
                                                                                 {"qid", QString::number(5100 + i)},
                                                                                 {"qtitle", "玉米叶片发黄？"},
                                                                                 {"answer", saying(i)},
                                                                                 {"answer_time", "0"}};
                                                                         })},
                                                           {"hasmore", false}}));
             // `setID` names the person whose answers are shown, and `setUid` names the viewer.
             // Both are set before the push.
             auto list = std::make_shared<TaDeHuiDaTableController>();
             list->setID("10000002");
             list->setUid("10000001");
             t.pushedOnTab(4, list);
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 400; }));
             uitest::settle();
             return list->tableView();
         }},
        {"mine: the questions followed (under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // This reply is queued rather than set.
             t.server.queueReply("Question", "myFocusQAjk",
                                 StubReply::json(QJsonObject{{"myask", rows(300,
                                                                            [](int n) {
                                                                                return QJsonObject{
                                                                                    {"qid", QString::number(n)},
                                                                                    {"qtitle", saying(n)},
                                                                                    {"focused_count", "3"},
                                                                                    {"answer_count", "1"},
                                                                                    {"qtime", "0"}};
                                                                            })},
                                                             {"time", "0"},
                                                             {"hasmore", false}}));
             auto list = t.pushedOnTab(4, std::make_shared<WoGuanZhuQuestionTableController>());
             // Waits on the table's own row count rather than on a data array.
             EXPECT_TRUE(uitest::waitFor([&] { return list->tableView()->numberOfRowsInSection(0) == 300; }));
             uitest::settle();
             return list->tableView();
         }},
        {"companies: the companies followed (under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 followed companies with short one-line titles.
             t.server.setReply("Zhuanti", "companyFriendjk",
                               StubReply::json(QJsonObject{{"result", rows(300, [](int i) {
                                                                return QJsonObject{
                                                                    {"id", QString::number(8000 + i)},
                                                                    {"title", QStringLiteral("丰收种业%1").arg(i)}};
                                                            })}}));
             auto list = t.pushedOnTab(4, std::make_shared<GuanZhuQiYeViewController>(t.kit));
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 300; }));
             uitest::settle();
             return list->tableView();
         }},
        {"companies: a product's pictures (a grid, under the navigation bar)",
         [](T& t) -> ui::ScrollView* {
             // 300 pictures whose `imageraw` is "x".
             t.server.setReply(
                 "Seeds", "seedImagejk",
                 StubReply::json(
                     QJsonObject{{"images", rows(300, [](int i) {
                                      return QJsonObject{{"title", QStringLiteral("田间%1").arg(i)}, {"imageraw", "x"}};
                                  })}}));
             // The grid is pushed on the news tab with the product id set first. It is a
             // collection view, so `endRow` takes its end items from section 0.
             auto grid = std::make_shared<TuJiViewController>();
             grid->setID("9001");
             t.pushedOnTab(0, grid);
             ui::CollectionView* cv = grid->collectionView();
             EXPECT_TRUE(uitest::waitFor([&] { return cv->numberOfItemsInSection(0) == 300; }));
             uitest::settle();
             return cv;
         }},
    };
    for (const Screen& screen : screens) {
        ui::ScrollView* list = screen.open(*this);
        // A case that cannot return its list stops the whole test.
        ASSERT_NE(list, nullptr) << screen.name;
        // 2 pointers × 2 track ends × 2 drag kinds gives eight drags on each list.
        for (const uitest::Pointer by : {uitest::Pointer::Mouse, uitest::Pointer::Touch}) {
            for (const uitest::TrackEnd end : {uitest::TrackEnd::Bottom, uitest::TrackEnd::Top}) {
                for (const uitest::BarDrag how : {uitest::BarDrag::Past, uitest::BarDrag::JustToIt}) {
                    const bool bottom = end == uitest::TrackEnd::Bottom;
                    // Names the screen and the drag, so a failure says which of the eight drags
                    // went wrong.
                    SCOPED_TRACE(QStringLiteral("%1, %2, to the %3, %4")
                                     .arg(screen.name, by == uitest::Pointer::Mouse ? "the mouse" : "a finger",
                                          bottom ? "bottom" : "top",
                                          how == uitest::BarDrag::Past ? "past the end" : "just to the end")
                                     .toStdString());
                    // Each drag starts from the opposite end, so it crosses the whole list. A drag
                    // to the bottom starts at the minimum offset, and a drag to the top starts at
                    // the maximum.
                    list->setContentOffset(bottom ? list->minimumContentOffset() : list->maximumContentOffset());
                    uitest::settle();
                    // A drag the bar does not take is recorded, and the next drag is tried instead
                    // of checking rows.
                    if (!uitest::dragScrollBar(list, end, how, by)) {
                        ADD_FAILURE() << "the bar does not take the press";
                        continue;
                    }
                    // `last` is true for the bottom end, so the bottom expects the last row and
                    // the top expects the first.
                    ui::View* row = endRow(list, bottom);
                    if (!row) {
                        ADD_FAILURE() << "the row does not show";
                        continue;
                    }
                    EXPECT_FALSE(row->isHidden());
                    // On failure, the message prints the row's span from `convertRect` with a null
                    // target.
                    EXPECT_TRUE(seenWhole(row))
                        << "the row shows whole, at " << row->convertRect(row->bounds(), nullptr).y << " to "
                        << row->convertRect(row->bounds(), nullptr).maxY();
                    // The offset must land exactly on the extreme, the maximum for the bottom and
                    // the minimum for the top, even when the drag went past the end.
                    EXPECT_EQ(list->contentOffset().y,
                              bottom ? list->maximumContentOffset().y : list->minimumContentOffset().y);
                }
            }
        }
        // Drops the tabs and shows a plain controller, so the next screen opens over fresh tabs.
        tabs.reset();
        show(std::make_shared<ui::ViewController>());
    }
}

}  // namespace
