// Lists of thousands of rows as high as their text (an answer's replies, a question's
// answers, the deeds of followed questions, two notice lists): a row far from sight is
// not measured when the list opens, only given its place; scrolled to, it shows at its
// own height.

#include "common/ShellScreens.h"
#include "features/questions/DongTaiTableController.h"
#include "features/questions/NoticeTableController.h"
#include "features/questions/PingLunViewController.h"
#include "features/questions/WenDaXiangQingViewController.h"
#include "platform/ui/TableView.h"
#include "tests/features/questions/QuestionFixture.h"
#include "tests/support/ui/ListTestHelpers.h"

#include <functional>

namespace questiontest {
namespace {

// Every generated list has this many rows. The load wait below compares the screen's count with
// it, and the row checked is the last one, index 1999.
constexpr int kRows = 2000;

// Two lines at least on a phone's width, so that no row is as high as a guess.
QString longText(int i)
{
    // The row number is filled into %1, so no two rows carry the same text even though all share
    // one sentence.
    return QStringLiteral("先看看是不是缺氮，叶尖发黄干枯多半是根系出了问题，建议控水晒田几天再追肥，第%1条。").arg(i);
}

// Calls row with each index from 0 to kRows - 1 in order, so position i of the array holds the
// record built from i.
QJsonArray rows(const std::function<QJsonObject(int)>& row)
{
    QJsonArray out;
    for (int i = 0; i < kRows; ++i)
        out.append(row(i));
    return out;
}

// Lets the loop drive any of the five controllers the same way. Each accessor is a lambda over the
// same controller pointer, so the test reads the table, the record count and a record's height
// without knowing the concrete type.
struct Screen {
    ui::ViewControllerPtr controller;
    std::function<ui::TableView*()> table;
    // The number of records the controller holds; the loop polls it until it reaches kRows before
    // checking the table.
    std::function<size_t()> shown;
    std::function<double(int row)> height;  // the row's own height
};

// One list under test. action names the stubbed "Question" call whose body reply builds, open
// constructs the screen, and section is the table section that holds the records.
struct Case {
    const char* name;
    QString action;
    std::function<QJsonObject()> reply;
    std::function<Screen()> open;
    // The answers screen keeps its records in section 1; every other case uses section 0.
    int section;
};

using LongListsTest = QuestionScreenTest;

TEST_F(LongListsTest, RowsFarFromSightAreMeasuredOnlyWhenScrolledTo)
{
    // Three cases are written out here; the two notice lists are appended below, one for each
    // NoticeKind.
    const Case cases[] = {
        {"an answer's replies", "replyListjk",
         [] {
             return QJsonObject{{"replay", rows([](int i) {
                                     return QJsonObject{{"userid", QString::number(i)},
                                                        {"username", QStringLiteral("农户%1").arg(i)},
                                                        {"replay", longText(i)},
                                                        {"replaytime", "1797033600"}};
                                 })}};
         },
         [] {
             // The ids are set on the controller before the loop shows it.
             auto s = std::make_shared<PingLunViewController>();
             s->setQuestion_id("q7");
             s->setAnswer_id("a3");
             // The lambdas copy the shared pointer, so the controller lives as long as the Screen.
             // height reads the record's cellHeight, which is the figure a measured row must
             // match.
             return Screen{s, [s] { return s->tableView(); }, [s] { return s->replayArray().size(); },
                           [s](int r) { return s->replayArray()[size_t(r)]->cellHeight(); }};
         },
         0},
        {"a question's answers", "questiondetailjk",
         [] {
             return QJsonObject{{"meta", QJsonObject{{"question_id", "q7"}, {"question_title", "麦苗发黄怎么办？"}}},
                                {"answer", rows([](int i) {
                                     return QJsonObject{{"answer_id", QString::number(i)},
                                                        {"answerer_name", QStringLiteral("农户%1").arg(i)},
                                                        {"answer_content", longText(i)},
                                                        {"answer_time", "1797033600"}};
                                 })}};
         },
         [] {
             auto s = std::make_shared<WenDaXiangQingViewController>();
             s->setQuestion_id("q7");
             return Screen{s, [s] { return s->tableView(); }, [s] { return s->answerArray().size(); },
                           [s](int r) { return s->answerArray()[size_t(r)]->cellHeight(); }};
         },
         1},
        {"the deeds of followed questions", "questionTrendsjk",
         [] {
             return QJsonObject{{"myDynamic", rows([](int i) {
                                     return QJsonObject{{"qid", QString::number(i)},
                                                        {"question_title", "麦苗发黄怎么办？"},
                                                        {"answer", longText(i)},
                                                        {"created", "1797033600"}};
                                 })},
                                {"hasmore", false}};
         },
         [] {
             auto s = std::make_shared<DongTaiTableController>();
             return Screen{s, [s] { return s->tableView(); }, [s] { return s->dataArray().size(); },
                           [s](int r) { return s->dataArray()[size_t(r)]->cellHeight(); }};
         },
         0},
    };
    // Each kind brings its own action and reply key, so one record builder serves both. The record
    // carries both kinds' fields, answer and reply, time and replytime.
    const NoticeKind* notices[] = {&NoticeKind::guanZhu(), &NoticeKind::huiFu()};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const NoticeKind* kind : notices)
        all.push_back(Case{kind == notices[0] ? "followed questions' notices" : "reply notices", kind->action,
                           [kind] {
                               return QJsonObject{{kind->replyKey, rows([](int i) {
                                                       return QJsonObject{{"qid", QString::number(i)},
                                                                          {"username", QStringLiteral("农户%1").arg(i)},
                                                                          {"answer", longText(i)},
                                                                          {"reply", longText(i)},
                                                                          {"rid", QString::number(i)},
                                                                          {"time", "1797033600"},
                                                                          {"replytime", "1797033600"}};
                                                   })}};
                           },
                           [kind] {
                               auto s = std::make_shared<NoticeTableController>(*kind);
                               return Screen{s, [s] { return s->tableView(); }, [s] { return s->dataArray().size(); },
                                             [s](int r) { return s->dataArray()[size_t(r)]->cellHeight(); }};
                           },
                           0});

    // For each case: stub, open, wait for all 2000 records, check the last row's unmeasured place,
    // then scroll to it and check its real height.
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // The stub is set before the screen exists, so the first load is answered with this case's
        // rows.
        server.setReply("Question", c.action, StubReply::json(c.reply()));
        Screen screen = c.open();
        show(shell::makeStack(screen.controller));
        // ASSERT stops this run if the list never reaches 2000 records, rather than checking a row
        // that is not there.
        ASSERT_TRUE(uitest::waitFor([&] { return screen.shown() == size_t(kRows); }));
        // Lets layout finish, so the rect read below is the one the table settled on after
        // opening.
        uitest::settle();
        ui::TableView* table = screen.table();
        const ui::IndexPath last{c.section, kRows - 1};
        // Not measured yet: its place is the list's guess, not its own height.
        EXPECT_NE(table->rectForRowAtIndexPath(last).height, screen.height(kRows - 1));

        // The helper gets the record's own height as the height the row must show at once scrolled
        // into sight.
        uitest::expectRowShownAtItsHeight(table, last, screen.height(kRows - 1));
        // Showing a bare controller takes the previous screen out of the window before the next
        // case opens its own.
        show(std::make_shared<ui::ViewController>());
    }
}

}  // namespace
}  // namespace questiontest
