// The scroll bar's track ends are the ends of the real lists: dragged by the pointer to
// either end, the first and the last row show whole in the part of the window a person
// sees them through (below the 会话/好友 strip or the navigation bar, above the tab bar).

#include "features/chat/HaoYouTableController.h"
#include "features/companies/TuJiViewController.h"
#include "features/mine/TaDeLists.h"
#include "tests/features/chat/ChatFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <functional>

namespace chattest {
namespace {

using ListEndsTest = ChatTest;

// Where a view lies in its window.
ui::Rect inWindow(const ui::View* v) { return v->convertRect(v->bounds(), nullptr); }

// For each screen below, the test opens it and works out the band of the window where rows can be
// seen. It then drags the scroll bar four times, once for each track end with each drag style,
// checking each time that the end row lies whole inside that band and that the offset sits exactly
// at the limit.
TEST_F(ListEndsTest, TheScrollBarTakesEachListToItsFirstAndLastRow)
{
    // The loop needs these things from a screen. The first and last rows are functions, not views,
    // because they are called only after the drag, when the row at that end should be laid out.
    struct Shown {
        ui::ScrollView* list = nullptr;
        std::function<ui::View*()> first, last;
        // coveredAbove is the lowest y that a row may start at, and coveredBelow is the highest y
        // that a row may end at. The loop intersects them with the list's own frame.
        double coveredAbove = 0, coveredBelow = 0;  // the window's edges of what lies over the list
    };
    // The visible band on the chat tab runs from the bottom of the title strip to the top of the
    // tab bar, both in window coordinates.
    const auto chatTab = [this](const std::shared_ptr<LiaoTianViewController>& chat) {
        return std::pair{inWindow(chat->titleView()).maxY(), inWindow(tabs->tabBar()).y};
    };
    // The name is used in the failure trace, and open() prepares the data, shows the screen and
    // waits until every row is loaded.
    const struct Screen {
        const char* name;
        std::function<Shown()> open;
    } screens[] = {
        {"the friends (fixed heights, a letter per section, a side index, under the strip and over the tab bar)",
         [&] {
             QJsonArray rows;
             // There are 600 friends with ids 10000101 to 10000700. When i is divisible by 3 the
             // name takes the 李 form, so i=3 gives 李3 and i=4 gives 4号农场.
             for (int i = 1; i <= 600; ++i)
                 rows.append(friendRow(QString::number(10000100 + i),
                                       i % 3 ? QStringLiteral("%1号农场").arg(i) : QStringLiteral("李%1").arg(i)));
             server.setReply("Zhuanti", "getfriendlistjk",
                             StubReply::json(QJsonObject{{"message", "ok"}, {"result", rows}}));
             auto chat = showChatTab();
             EXPECT_TRUE(uitest::tapButton("好友", chat->titleView()));
             // This waits until all 600 friends are in the page's data, so the last row is the
             // real last one and not the end of a partial list.
             EXPECT_TRUE(uitest::waitFor([&] { return chat->friendsPage()->dataSoure().size() == 600; }));
             uitest::settle();
             ui::TableView* t = chat->friendsPage()->tableView();
             const auto [above, below] = chatTab(chat);
             return Shown{t,
                          [t] {
                              return t->cellForRowAtIndexPath({0, 0});
                          },
                          [t] {
                              // The sections come from the friends' grouping, so the last row is
                              // found from the section count, not from a fixed index.
                              const int s = t->numberOfSections() - 1;
                              return t->cellForRowAtIndexPath({s, t->numberOfRowsInSection(s) - 1});
                          },
                          above, below};
         }},
        {"the chats (fixed heights, under the strip and over the tab bar)",
         [&] {
             // The send times fall from 100000 to 99401, so i=0 is the newest conversation and
             // i=599 the oldest.
             for (int i = 0; i < 600; ++i)
                 conversation(1, QString::number(10000100 + i), 100000 - i);
             auto chat = showChatTab();
             engine->connectSuccess("10000001");
             uitest::settle();
             ui::TableView* t = chat->conversationPage()->chatList()->conversationListTableView();
             // The table fills only after connectSuccess, so the test waits until it reaches 600
             // rows.
             EXPECT_TRUE(uitest::waitFor([&] { return t->numberOfRowsInSection(0) == 600; }));
             const auto [above, below] = chatTab(chat);
             return Shown{t,
                          [t] {
                              return t->cellForRowAtIndexPath({0, 0});
                          },
                          [t] {
                              // All the conversations are in section 0, so row 599 is the last
                              // one.
                              return t->cellForRowAtIndexPath({0, 599});
                          },
                          above, below};
         }},
        {"a person's answers (measured as they come near, under the navigation bar)",
         [&] {
             QJsonArray answers;
             // The answer text repeats 1 + i % 25 times, so lengths cycle from 1 to 25 repeats
             // (i=24 gives 25, i=25 gives 1). The rows therefore differ in height, and the last
             // row's position depends on measuring them.
             for (int i = 0; i < 400; ++i)
                 answers.append(QJsonObject{
                     {"qid", QString::number(5100 + i)},
                     {"qtitle", "玉米叶片发黄？"},
                     {"answer", QStringLiteral("先看看是不是缺氮。").repeated(1 + i % 25) + QString::number(i)},
                     {"answer_time", "0"}});
             // With hasmore set to false, the 400 answers are the whole list.
             server.setReply("Profile", "answerjk",
                             StubReply::json(QJsonObject{{"list", answers}, {"hasmore", false}}));
             auto list = std::make_shared<TaDeHuiDaTableController>();
             list->setID("10000002");
             list->setUid("10000001");
             showInNavigation(list);
             EXPECT_TRUE(uitest::waitFor([&] { return list->dataArray().size() == 400; }));
             uitest::settle();
             ui::TableView* t = list->tableView();
             // No tab bar covers this screen, so the band runs from under the navigation bar to
             // the window's bottom.
             return Shown{t,
                          [t] {
                              return t->cellForRowAtIndexPath({0, 0});
                          },
                          [t] {
                              return t->cellForRowAtIndexPath({0, 399});
                          },
                          ui::NavigationBar::kHeight, double(window()->height())};
         }},
        {"a product's pictures (a grid, under the navigation bar)",
         [&] {
             QJsonArray images;
             for (int i = 0; i < 300; ++i)
                 images.append(QJsonObject{{"title", QStringLiteral("田间%1").arg(i)}, {"imageraw", "x"}});
             server.setReply("Seeds", "seedImagejk", StubReply::json(QJsonObject{{"images", images}}));
             auto grid = std::make_shared<TuJiViewController>();
             grid->setID("9001");
             showInNavigation(grid);
             ui::CollectionView* cv = grid->collectionView();
             // The grid is ready once all 300 items are counted in section 0.
             EXPECT_TRUE(uitest::waitFor([&] { return cv->numberOfItemsInSection(0) == 300; }));
             uitest::settle();
             return Shown{cv,
                          [cv] {
                              return cv->cellForItemAtIndexPath({0, 0});
                          },
                          [cv] {
                              return cv->cellForItemAtIndexPath({0, 299});
                          },
                          ui::NavigationBar::kHeight, double(window()->height())};
         }},
    };
    for (const Screen& screen : screens) {
        const Shown shown = screen.open();
        ui::ScrollView* list = shown.list;
        ASSERT_NE(list, nullptr) << screen.name;
        const ui::Rect frame = inWindow(list);
        // For example, for a list whose frame starts at y 0 under the navigation bar, the band
        // starts at NavigationBar::kHeight.
        const double seenTop = std::max(frame.y, shown.coveredAbove);
        const double seenEnd = std::min(frame.maxY(), shown.coveredBelow);
        for (const uitest::TrackEnd end : {uitest::TrackEnd::Bottom, uitest::TrackEnd::Top}) {
            for (const uitest::BarDrag how : {uitest::BarDrag::Past, uitest::BarDrag::JustToIt}) {
                const bool bottom = end == uitest::TrackEnd::Bottom;
                SCOPED_TRACE(QStringLiteral("%1, to the %2, %3")
                                 .arg(screen.name, bottom ? "bottom" : "top",
                                      how == uitest::BarDrag::Past ? "past the end" : "just to the end")
                                 .toStdString());
                // The list starts at the opposite end, so the drag must carry it along the whole
                // track. Dragging to the bottom starts from the minimum offset.
                list->setContentOffset(bottom ? list->minimumContentOffset() : list->maximumContentOffset());
                uitest::settle();
                ASSERT_TRUE(uitest::dragScrollBar(list, end, how)) << "the bar takes the press";
                // The row is looked up only now, after the drag, so the cell at that end should
                // exist.
                ui::View* row = bottom ? shown.last() : shown.first();
                ASSERT_NE(row, nullptr) << "the row shows";
                EXPECT_FALSE(row->isHidden());
                const ui::Rect at = inWindow(row);
                EXPECT_GE(at.y, seenTop) << "the row shows whole";
                EXPECT_LE(at.maxY(), seenEnd) << "the row shows whole";
                // The offset must equal the limit exactly: a drag past the end must not overshoot,
                // and a drag just to the end must not stop short.
                EXPECT_EQ(list->contentOffset().y,
                          bottom ? list->maximumContentOffset().y : list->minimumContentOffset().y);
            }
        }
        // An empty controller is shown between screens, so the next open() starts from a window
        // that no longer shows this list.
        show(std::make_shared<ui::ViewController>());
    }
}

}  // namespace
}  // namespace chattest
