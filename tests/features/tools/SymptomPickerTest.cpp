/*
 * Tests the symptom picker at three levels: the ButtonListView grid of ZZButtons and its click
 * notification, the zhengzhuangFrameModel row height, and the full ZhengZhuangViewController
 * screen fed by a stubbed "Photo"/"bhConditionjk" reply. The helpers build option models, or their
 * JSON twins, with consecutive ids and matching names, so a button's title and id follow from its
 * index. Heard records click notices while it lives. SymptomPickerTest opens the picker in a
 * navigation controller and waits for its five sections before tapping. The tests check that a
 * button's tap count decides selection by parity, that chosen options stay in symptomArray in tap
 * order, and that reset and submit act on that list.
 */
#include "features/tools/ButtonListView.h"
#include "features/tools/ZZButton.h"
#include "features/tools/ZhenDuanTableController.h"
#include "features/tools/ZhengZhuangCell.h"
#include "features/tools/ZhengZhuangViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Snapshot.h"
#include "tests/features/tools/ToolsFixture.h"
#include "tests/support/QtTestMain.h"

#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

namespace toolstest {
namespace {

// Ids run firstId, firstId+1, ... and each name carries the same number, so options("ye", 3) gives
// ids "1", "2", "3" and the second button's title ends in 2.
std::vector<zhengzhuagnModelPtr> options(const QString& type, int n, int firstId = 1)
{
    std::vector<zhengzhuagnModelPtr> out;
    for (int i = 0; i < n; ++i) {
        auto o = std::make_shared<zhengzhuagnModel>();
        o->type = type;
        o->ID = QString::number(firstId + i);
        o->name = QStringLiteral("症状%1").arg(firstId + i);
        out.push_back(o);
    }
    return out;
}

// JSON form of options() for the stubbed reply, under the keys "type", "id" and "name"; here
// firstId has no default.
QJsonArray optionsJson(const QString& type, int n, int firstId)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonObject{
            {"type", type}, {"id", QString::number(firstId + i)}, {"name", QStringLiteral("症状%1").arg(firstId + i)}});
    return a;
}

// Collects the button and the sender of every ButtonListView click notification posted during its
// lifetime; the destructor removes the observer so the lambda capturing this cannot run after the
// object is gone.
struct Heard {
    pf::ObserverId id;
    QList<ZZButton*> buttons;
    QList<QObject*> senders;
    Heard()
    {
        id = pf::NotificationCenter::defaultCenter().addObserver(this, ButtonListView::kClickNotification,
                                                                 [this](const pf::Notification& n) {
                                                                     // The button is taken from userInfo through
                                                                     // ButtonListView::buttonOf and the sender from the
                                                                     // notification's object, so a test can check both.
                                                                     buttons << ButtonListView::buttonOf(n.userInfo);
                                                                     senders << qvariant_cast<QObject*>(n.object);
                                                                 });
    }
    ~Heard() { pf::NotificationCenter::defaultCenter().removeObserver(id); }
};

class OptionButtonsTest : public uitest::ScreenTest { };

TEST_F(OptionButtonsTest, TapsCountOnTouchDown)
{
    auto holder = std::make_shared<ui::ViewController>();
    show(holder);
    auto* list = new ButtonListView;
    list->setFrame(ui::Rect(0, 100, 320, 103));
    holder->view()->addSubview(list);
    list->setZhenZhuangArray(options("ye", 3));
    list->layoutIfNeeded();
    uitest::settle();
    // Created after layout and settle, so only the touches below are recorded.
    Heard heard;

    ZZButton* b = list->buttonAt(1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title(), "症状2");
    EXPECT_EQ(b->cornerRadius(), 10);
    EXPECT_EQ(b->borderWidth(), 1);
    EXPECT_EQ(b->borderColor(), ui::Color::redColor());
    EXPECT_EQ(b->titleLabel()->font().pointSize(), 16);
    EXPECT_EQ(b->titleLabel()->numberOfLines(), 0);
    EXPECT_FALSE(b->backgroundImage(ui::ControlStateSelected).isNull());

    // The finger going down counts, before it lifts.
    const QPoint centre(int(b->width() / 2), int(b->height() / 2));
    // Checked between press and release: the press alone must raise num to 1, select the button
    // and post one notice with the list as sender, and the release must add nothing.
    QTest::mousePress(b, Qt::LeftButton, {}, centre);
    EXPECT_EQ(b->num(), 1);
    EXPECT_TRUE(b->isSelected());
    ASSERT_EQ(heard.buttons.size(), 1);
    EXPECT_EQ(heard.buttons[0], b);
    EXPECT_EQ(heard.senders[0], list);
    QTest::mouseRelease(b, Qt::LeftButton, {}, centre);
    EXPECT_EQ(b->num(), 1);
    EXPECT_EQ(heard.buttons.size(), 1);
    EXPECT_EQ(b->currentTitleColor(), ui::Color::whiteColor());

    // Three taps: chosen, three notices.
    ASSERT_TRUE(uitest::tap(b));
    ASSERT_TRUE(uitest::tap(b));
    // Press plus two taps make num 3; an odd count keeps the button selected, and the fourth tap
    // (count 4) unselects it and turns the title black again.
    EXPECT_EQ(b->num(), 3);
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(heard.buttons.size(), 3);
    ASSERT_TRUE(uitest::tap(b));
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(b->currentTitleColor(), ui::Color::blackColor());
}

TEST_F(OptionButtonsTest, GroupsReuseButtonsAndKeepTheirCounts)
{
    ButtonListView list;
    list.setFrame(ui::Rect(0, 0, 320, 200));
    list.setZhenZhuangArray(options("ye", 7));
    list.layoutIfNeeded();
    ASSERT_EQ(list.subviews().size(), 7);
    // At 320 points: 100 wide at x 5, 110 and 215; rows 49 apart.
    const double xs[] = {5, 110, 215};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.buttonAt(i)->frame(), ui::Rect(xs[i % 3], 5 + (i / 3) * 49, 100, 44)) << i;
    // clickButton is called directly, without touches, to give buttons 5 and 6 counts of 1 and 2
    // that must survive the regrouping.
    list.clickButton(list.buttonAt(5));
    list.clickButton(list.buttonAt(6));
    list.clickButton(list.buttonAt(6));

    // Four options: three buttons hidden, not removed, their counts kept.
    list.setZhenZhuangArray(options("jing", 4, 20));
    // Hidden buttons keep their old frames: button 6 is still at (5, 103).
    list.layoutIfNeeded();
    ASSERT_EQ(list.subviews().size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(list.buttonAt(i)->isHidden(), i >= 4) << i;
    EXPECT_EQ(list.buttonAt(0)->title(), "症状20");
    EXPECT_EQ(list.buttonAt(5)->num(), 1);
    EXPECT_EQ(list.buttonAt(6)->num(), 2);
    EXPECT_EQ(list.buttonAt(6)->frame(), ui::Rect(5, 103, 100, 44));

    // None: everything hidden.
    list.setZhenZhuangArray({});
    // With an empty array no layout pass is run before checking that every button is hidden.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(list.buttonAt(i)->isHidden());
}

// Height is 5 plus 49 per row of three, with at least one row: 0 to 3 options give 54, 4 gives
// 103, and 10 take four rows, 5 + 4 * 49 = 201.
TEST(SymptomRowHeight, ThreeToARowAtLeastOne)
{
    const std::pair<int, double> rows[] = {{0, 54},  {1, 54},  {3, 54},  {4, 103},
                                           {6, 103}, {7, 152}, {9, 152}, {10, 201}};
    for (const auto& [n, height] : rows) {
        zhengzhuangFrameModel section;
        section.setCellArr(options("ye", n));
        EXPECT_EQ(section.cellHeight(), height) << n;
    }
}

class SymptomPickerTest : public ToolsTest {
protected:
    void TearDown() override
    {
        nav_.reset();
        picker_.reset();
        ToolsTest::TearDown();
    }

    // Stubs the condition service with reply, opens a picker for a crop with the given zid and
    // waits for the five sections; calling it again replaces picker_ and nav_.
    std::shared_ptr<ZhengZhuangViewController> open(const QJsonObject& reply, const QString& zid = "z1")
    {
        server_.setReply("Photo", "bhConditionjk", StubReply::json(reply));
        auto crop = std::make_shared<ZuoWuXuanZeModel>();
        crop->zid = zid;
        crop->cropname = "水稻";
        picker_ = std::make_shared<ZhengZhuangViewController>();
        picker_->setZuoWuXuanZeM(crop);
        nav_ = showInNavigation(picker_);
        // If the sections never arrive the EXPECT records a failure but the picker is still
        // returned.
        EXPECT_TRUE(uitest::waitFor([&] { return picker_->tableView()->numberOfSections() == 5; }));
        return picker_;
    }
    // Returns button i of the section's single row, scrolling that row to the top when its cell is
    // not currently built, and null if it still is not.
    ZZButton* button(int section, int i)
    {
        auto* cell = dynamic_cast<ZhengZhuangCell*>(picker_->tableView()->cellForRowAtIndexPath({section, 0}));
        if (!cell) {
            picker_->tableView()->scrollToRowAtIndexPath({section, 0}, ui::TableViewScrollPosition::Top, false);
            uitest::settle();
            cell = dynamic_cast<ZhengZhuangCell*>(picker_->tableView()->cellForRowAtIndexPath({section, 0}));
        }
        return cell ? cell->btnView()->buttonAt(i) : nullptr;
    }
    QStringList chosenIds() const
    {
        QStringList out;
        for (const auto& b : *picker_->symptomArray())
            out << (b ? b->zhengzhuangM()->ID : QStringLiteral("gone"));
        return out;
    }

    std::shared_ptr<ZhengZhuangViewController> picker_;
    std::shared_ptr<ui::NavigationController> nav_;
};

// Parts of different sizes and id ranges (4 from 1, 2 from 11, none, 7 from 31, 1 from 41), so a
// chosen id tells which section it came from.
const QJsonObject kSymptoms{
    {"yelist", optionsJson("ye", 4, 1)},    {"jinglist", optionsJson("jing", 2, 11)}, {"genlist", QJsonArray()},
    {"guolist", optionsJson("guo", 7, 31)}, {"hualist", optionsJson("hua", 1, 41)},
};

TEST_F(SymptomPickerTest, FiveSectionsByPlantPart)
{
    // The zid holds & and =, yet the query must carry it as one value, with four items in all.
    open(kSymptoms, "z1&act=x");
    EXPECT_EQ(picker_->title(), "症状描述");
    const auto req = server_.requestsFor("Photo", "bhConditionjk");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "GET");
    EXPECT_EQ(req[0].queryValue("zid"), "z1&act=x");
    EXPECT_EQ(req[0].queryItems.size(), 4);

    ui::TableView* table = picker_->tableView();
    EXPECT_EQ(table->style(), ui::TableViewStyle::Grouped);
    // The table fills the 375 by 667 window less the 49-point bar at the bottom that holds the two
    // buttons.
    EXPECT_EQ(table->frame(), ui::Rect(0, 0, 375, 667 - 49));
    const QStringList titles{"叶", "茎", "根", "果", "花"};
    // By the row rule: 4 options give 103, 2, 0 and 1 give 54, and 7 give 152.
    const double heights[] = {103, 54, 54, 152, 54};
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(picker_->titleForHeaderInSection(table, s), titles[s]);
        EXPECT_EQ(table->numberOfRowsInSection(s), 1);
        EXPECT_EQ(table->rectForRowAtIndexPath({s, 0}).height, heights[s]) << s;
    }
    // A section number past the last still gets the last title.
    EXPECT_EQ(picker_->titleForHeaderInSection(table, 9), "花");
    ASSERT_TRUE(button(0, 3));
    EXPECT_EQ(button(0, 3)->title(), "症状4");
    ASSERT_TRUE(uitest::findButton(picker_->view(), "重置"));
    EXPECT_EQ(uitest::findButton(picker_->view(), "重置")->frame(), ui::Rect(10, 5, 60, 39));
    EXPECT_EQ(uitest::findButton(picker_->view(), "提交")->frame(), ui::Rect(80, 5, 285, 39));

    // A crop with no symptoms (its parts come empty): five empty sections of 54 points.
    open(QJsonObject{{"yelist", QJsonArray{}},
                     {"jinglist", QJsonArray{}},
                     {"genlist", QJsonArray{}},
                     {"guolist", QJsonArray{}},
                     {"hualist", QJsonArray{}}});
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(picker_->tableView()->rectForRowAtIndexPath({s, 0}).height, 54);
}

TEST_F(SymptomPickerTest, ChooseUntickAndReset)
{
    struct Step {
        const char* label;
        QList<QPair<int, int>> taps;  // (section, button)
        QStringList chosen;           // option ids, in order
    };
    // Each step opens a fresh picker; ids keep the order of first ticking, and an untick removes
    // just its entry, so ticking 1, 31, 41 and unticking 31 leaves 1, 41.
    const Step steps[] = {
        {"one", {{0, 0}}, {"1"}},
        {"twice is none", {{0, 0}, {0, 0}}, {}},
        {"three times is once", {{0, 0}, {0, 0}, {0, 0}}, {"1"}},
        {"order of ticking", {{3, 2}, {0, 1}, {1, 0}}, {"33", "2", "11"}},
        {"untick from the middle", {{0, 0}, {3, 0}, {4, 0}, {3, 0}}, {"1", "41"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        open(kSymptoms);
        for (const auto& [s, i] : step.taps) {
            ZZButton* b = button(s, i);
            ASSERT_TRUE(b);
            ASSERT_TRUE(uitest::tap(b));
        }
        EXPECT_EQ(chosenIds(), step.chosen);
    }
}

// A crop with a huge list of symptoms: only about a screenful of buttons is built,
// however many the service sends, and the last option is still there to tick after a
// scroll, keeping its tick when it scrolls away and back.
TEST_F(SymptomPickerTest, AHugeGroupBuildsWhatShowsAndReachesItsLast)
{
    QJsonObject reply = kSymptoms;
    // Only the last part is made huge; its ids 1 to 10000 overlap the first part's, so the last
    // option is found by its title.
    reply["hualist"] = optionsJson("hua", 10000, 1);
    open(reply);
    ui::TableView* table = picker_->tableView();
    auto built = [&] { return uitest::findSubviews<ZZButton>(picker_->view(), false).size(); };
    table->layoutIfNeeded();
    // A bound of 300 built buttons, checked again after each scroll.
    EXPECT_LE(built(), 300);

    uitest::scrollTo(table, {0, 1e9});
    auto* last = dynamic_cast<ZZButton*>(uitest::findButton(picker_->view(), "症状10000"));
    ASSERT_TRUE(last);
    ASSERT_TRUE(uitest::tap(last));
    EXPECT_EQ(chosenIds(), QStringList{"10000"});
    EXPECT_LE(built(), 300);

    uitest::scrollTo(table, {0, 0});
    EXPECT_TRUE(uitest::findButton(picker_->view(), "症状1"));
    EXPECT_LE(built(), 300);
    uitest::scrollTo(table, {0, 1e9});
    // The same pointer is used after scrolling away and back, so the ticked button must still be
    // alive and selected.
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isSelected());
    ASSERT_TRUE(uitest::tap(last));
    EXPECT_TRUE(chosenIds().isEmpty());
}

TEST_F(SymptomPickerTest, UntickWithoutEntryRemovesNothing)
{
    open(kSymptoms);
    ASSERT_TRUE(uitest::tap(button(0, 0)));
    ASSERT_TRUE(uitest::tap(button(1, 1)));
    // A button of the same kind of group elsewhere, unticked while never listed here.
    ButtonListView stray;
    stray.setZhenZhuangArray(options("ye", 1, 99));
    // setNum(1) makes the click an untick, at count 2, of option 99, which was never added to the
    // picker's list.
    stray.buttonAt(0)->setNum(1);
    stray.clickButton(stray.buttonAt(0));
    // The list is unchanged: 1 from the first section and 12, button 1 of the second.
    EXPECT_EQ(chosenIds(), QStringList({"1", "12"}));
}

TEST_F(SymptomPickerTest, ResetUnticksTheChosenAndSubmitSharesTheList)
{
    open(kSymptoms);
    ZZButton* a = button(0, 0);
    ZZButton* b = button(0, 2);
    ZZButton* c = button(1, 0);
    ZZButton* untouched = button(0, 3);
    for (ZZButton* x : {a, b, c})
        ASSERT_TRUE(uitest::tap(x));
    ASSERT_TRUE(uitest::tapButton("重置", picker_->view()));
    EXPECT_TRUE(picker_->symptomArray()->empty());
    for (ZZButton* x : {a, b, c}) {
        EXPECT_FALSE(x->isSelected());
        EXPECT_EQ(x->num(), 0);
    }
    EXPECT_EQ(untouched->num(), 0);
    // Reset set the counts to 0, so one tap ticks again.
    ASSERT_TRUE(uitest::tap(b));
    EXPECT_EQ(chosenIds(), QStringList({"3"}));
    EXPECT_TRUE(b->isSelected());

    // Replies are held so the results screen can be checked before its request completes.
    server_.holdReplies();
    ASSERT_TRUE(uitest::tapButton("提交", picker_->view()));
    uitest::settle();
    auto* results = dynamic_cast<ZhenDuanTableController*>(nav_->topViewController().get());
    ASSERT_TRUE(results);
    // Compares the pointers themselves: the results screen must hold the same list object as the
    // picker.
    EXPECT_EQ(results->symptomArray(), picker_->symptomArray());
    EXPECT_EQ(results->ZuoWuXuanZeM(), picker_->ZuoWuXuanZeM());
    server_.releaseReplies();
    // The results refresh must end before popping back.
    ASSERT_TRUE(uitest::waitFor([&] { return !results->tableView()->refreshHeader()->isRefreshing(); }));
    nav_->popViewControllerAnimated(false);
    uitest::settle();
    // Back on the picker, the same tick.
    EXPECT_EQ(chosenIds(), QStringList({"3"}));
}

TEST_F(SymptomPickerTest, SnapshotOfTheSymptomPicker)
{
    open(kSymptoms);
    ASSERT_TRUE(uitest::tap(button(0, 1)));
    ASSERT_TRUE(uitest::tap(button(1, 0)));
    const QImage shot = snapshotOfWindow("symptom-picker");
    ASSERT_EQ(shot.size(), QSize(375, 667));
    // The orange bottom buttons; a chosen button on its orange picture.
    EXPECT_EQ(shot.pixelColor(15, 667 - 25), QColor(255, 128, 0));
    ZZButton* chosen = button(0, 1);
    // A point inside the chosen button, mapped to window coordinates, so its pixel comes from the
    // selected background image.
    const ui::Point p = chosen->convertPoint({8, 22}, nullptr);
    EXPECT_EQ(shot.pixelColor(int(p.x), int(p.y)), QColor(255, 102, 0));
}

}  // namespace
}  // namespace toolstest
