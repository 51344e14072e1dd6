/*
 * Tests the question-list row in parts. StatePotoListView sizes and lays out the picture grid.
 * StateFrameModel turns a parsed StateModel into rects, a row height and a laid-out question text.
 * StateCell places its subviews at those rects, reuses its picture tiles, colours the answer-count
 * box and reports tag taps to a weakly held delegate. screenForTagTap picks an outside screen from
 * the installed factories by topic type. The factories are installed per test and reset with an
 * empty set at the end, so later code gets the placeholder screens.
 */
#include "common/Extensions.h"
#include "common/PlaceholderViewController.h"
#include "features/questions/OutsideScreens.h"
#include "features/questions/StateCell.h"
#include "features/questions/StatePotoListView.h"
#include "features/questions/StateTagRoute.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextRender.h"
#include "tests/support/ui/ScreenTest.h"

#include <QImage>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Parses one raw record into the model that the frame model and the tag route read.
StateModelPtr item(const QJsonObject& o) { return StateModel::fromJson(o); }

// Setting the model is what computes every rect and the height, so the returned frame model can be
// read straight away.
StateFrameModelPtr frameOf(const QJsonObject& o)
{
    auto f = std::make_shared<StateFrameModel>();
    f->setStateM(item(o));
    return f;
}

// Joins n names with commas, so n = 3 gives "p0.png,p1.png,p2.png". This is the same comma-joined
// form the "image" field carries.
QString pictures(int n)
{
    QStringList urls;
    for (int i = 0; i < n; ++i)
        urls << QStringLiteral("p%1.png").arg(i);
    return urls.join(QLatin1Char(','));
}

// Tiles are 80 with a gap of 5: one line of 1, 2 or 3 tiles is 80, 165 (80 + 5 + 80) or 250 wide.
// Four tiles go two by two at 165 × 165. Five and six fill two lines of three at 250 × 165, and
// seven to nine fill three lines at 250 × 250.
TEST(StateRowTest, GridSizeByPictureCount)
{
    struct Case {
        int count;
        ui::Size size;
        int columns;
    } cases[] = {
        {0, {0, 0}, 3},
        {1, {80, 80}, 3},
        {2, {165, 80}, 3},
        {3, {250, 80}, 3},
        {4, {165, 165}, 2},
        {5, {250, 165}, 3},
        {6, {250, 165}, 3},
        {7, {250, 250}, 3},
        {8, {250, 250}, 3},
        {9, {250, 250}, 3},
        // Never more than nine tiles: thousands of pictures must not stall the list.
        {10, {250, 250}, 3},
        {20000, {250, 250}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(StatePotoListView::setPhotosListViewSize(c.count), c.size);
        // The row lays the grid out by the same rule, and the tiles fill it exactly.
        StatePotoListView grid;
        // SkipEmptyParts turns the empty string for a count of 0 into an empty list, not a list
        // with one empty name.
        QStringList urls = pictures(c.count).split(QLatin1Char(','), Qt::SkipEmptyParts);
        grid.setPhotoArr(urls);
        grid.layoutIfNeeded();
        const int tiles = std::min(c.count, 9);
        ASSERT_EQ(int(grid.subviews().size()), tiles);
        // The furthest right and bottom edges over all tiles must equal the predicted size, so the
        // tiles fill the grid with no slack.
        double right = 0, bottom = 0;
        for (int i = 0; i < tiles; ++i) {
            right = std::max(right, grid.subviews()[i]->frame().maxX());
            bottom = std::max(bottom, grid.subviews()[i]->frame().maxY());
        }
        EXPECT_EQ(ui::Size(right, bottom), c.size);
        if (c.count == 4) {
            // With four pictures the third tile starts the second line, at x 0 and y 80 + 5 = 85.
            EXPECT_EQ(grid.subviews()[2]->frame(), ui::Rect(0, 85, 80, 80));  // second line of two
        }
    }
}

TEST(StateRowTest, RowHeights)
{
    // The question label is 375 − 50 = 325 wide, and line16 is one line of its 16-point font.
    const double line16 = ui::Font::systemFont(16).lineHeight();
    const QString longTitle = QString(QStringLiteral("玉米叶片发黄是什么原因")).repeated(8);
    const ui::Size longSize = StringExtension::sizeWithFont(longTitle, ui::Font::systemFont(16), 375 - 50);
    // A title of four or more lines makes the text, not the 90 minimum, decide the height.
    ASSERT_GE(longSize.height, 4 * line16);  // several lines, so the title decides

    struct Case {
        const char* name;
        QJsonObject json;
        double height;
        ui::Rect photos;
    } cases[] = {
        {"no pictures, one line", {{"question_title", "小麦锈病怎么防治"}, {"image", ""}}, 100, {}},
        {"image key absent", {{"question_title", "小麦锈病怎么防治"}}, 100, {}},
        {"long title", {{"question_title", longTitle}}, 60 + longSize.height + 5 + 10, {}},
        {"one picture",
         {{"question_title", "小麦锈病"}, {"image", pictures(1)}},
         60 + line16 + 5 + 80 + 5 + 10,
         {50, 60 + line16 + 5, 80, 80}},
        {"four pictures",
         {{"question_title", "小麦锈病"}, {"image", pictures(4)}},
         60 + line16 + 5 + 165 + 5 + 10,
         {50, 60 + line16 + 5, 165, 165}},
        {"two addresses and a comma make three tiles",
         {{"question_title", "小麦锈病"}, {"image", pictures(2) + ","}},
         60 + line16 + 5 + 80 + 5 + 10,
         {50, 60 + line16 + 5, 250, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = frameOf(c.json);
        EXPECT_DOUBLE_EQ(f->cellHeight(), c.height);
        // The content area is the whole row less the 10 gap that separates rows.
        EXPECT_EQ(f->originalViewF(), ui::Rect(0, 0, 375, c.height - 10));
        EXPECT_EQ(f->photosViewF(), c.photos);
        EXPECT_EQ(f->questionLabelF().origin(), ui::Point(50, 60));
        // The time and count box have fixed places whatever the content: the time takes the last
        // 50 of the 375 width.
        EXPECT_EQ(f->timeLabelF(), ui::Rect(325, 5, 50, 25));
        EXPECT_EQ(f->indicateLabelF(), ui::Rect(5, 35, 40, 50));
    }
}

TEST(StateRowTest, TagButtonSize)
{
    const ui::Size tag = StringExtension::sizeWithFont(QStringLiteral("水稻"), ui::Font::systemFont(13));
    // The tag button is the text size padded by 20 in width and 10 in height. With no name, or an
    // empty one, only the padding remains: 20 × 10 at (50, 5).
    EXPECT_EQ(frameOf({{"topic_name", "水稻"}})->flagButtonF(), ui::Rect(50, 5, tag.width + 20, tag.height + 10));
    EXPECT_EQ(frameOf({})->flagButtonF(), ui::Rect(50, 5, 20, 10));
    EXPECT_EQ(frameOf({{"topic_name", ""}})->flagButtonF().width, 20);
}

// The count is read from its leading digits: "12abc" counts as 12, "abc" as 0. A zero count is red
// whatever "issolved" says. A count above zero is green with "解决" when solved (true, "1" or 1),
// otherwise orange with "回答".
TEST(StateRowTest, CountBoxColoursAndTexts)
{
    const ui::Color red = ui::Color::rgb(225, 77, 62);
    const ui::Color green = ui::Color::rgb(215, 236, 203);
    struct Case {
        QJsonValue answers;
        QJsonValue solved;
        ui::Color colour;
        QString text;
    } cases[] = {
        {"0", true, red, "0\n回答"},
        {"0", false, red, "0\n回答"},
        {"3", false, ui::Color::orangeColor(), "3\n回答"},
        {"3", true, green, "3\n解决"},
        {"3", "1", green, "3\n解决"},
        {"12abc", false, ui::Color::orangeColor(), "12abc\n回答"},
        {"abc", true, red, "abc\n回答"},  // no number counts as 0
        {7, 1, green, "7\n解决"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        StateCell cell;
        cell.setStateFrameM(frameOf({{"answer_number", c.answers}, {"issolved", c.solved}}));
        EXPECT_EQ(cell.indicateLabel()->backgroundColor(), c.colour);
        EXPECT_EQ(cell.indicateLabel()->text(), c.text);
    }
}

TEST(StateRowTest, DateByDeviceZone)
{
    // The same instant, a midnight in UTC, is shown as month-day in the zone set on DateExtension.
    // Zones at or ahead of UTC give the same day, and New York, behind it, gives the day before.
    const QString midnight =
        QString::number(QDateTime(QDate(2026, 12, 10), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
    struct Case {
        QByteArray zone;
        const char* shown;
    } cases[] = {{"UTC", "12-10"}, {"Asia/Shanghai", "12-10"}, {"America/New_York", "12-09"}};
    for (const auto& c : cases) {
        DateExtension::setTimeZone(QTimeZone(c.zone));
        EXPECT_EQ(item({{"created", midnight}})->created(), QString::fromLatin1(c.shown)) << c.zone.constData();
    }
    // Restores the default zone. A "created" that is not a number gives an empty string.
    DateExtension::setTimeZone(QTimeZone());
    EXPECT_EQ(item({{"created", "soon"}})->created(), QString());
}

class StateCellTest : public uitest::ScreenTest { };

// Records every tag tap with the cell and frame model it was reported with.
struct RecordingHost : StateCellDelegate {
    void stateCell(StateCell* cell, const StateFrameModelPtr& frame) override { taps.push_back({cell, frame}); }
    std::vector<std::pair<StateCell*, StateFrameModelPtr>> taps;
};

TEST_F(StateCellTest, FillsReusesTilesAndReportsTagTaps)
{
    auto* cell = new StateCell;
    window()->addSubview(cell);
    auto six = frameOf({{"topic_name", "玉米"}, {"question_title", "玉米螟怎么治"}, {"image", pictures(6)}});
    cell->setStateFrameM(six);
    cell->setFrame({0, 0, 375, six->cellHeight()});
    // Given y 0 and the full height, the cell insets itself to leave the 10-point gap above.
    EXPECT_EQ(cell->frame(), ui::Rect(0, 10, 375, six->cellHeight() - 10));
    EXPECT_EQ(cell->fromLabel()->text(), "来自:");
    EXPECT_EQ(cell->flagButton()->currentTitle(), "玉米");
    EXPECT_EQ(cell->photosView()->subviews().size(), 6);

    // Going from six pictures to two keeps all six tiles. Four are hidden and the shown ones take
    // the new names in order.
    auto two = frameOf({{"question_title", "化肥"}, {"image", pictures(2)}});
    cell->setStateFrameM(two);
    int shown = 0;
    for (ui::View* tile : cell->photosView()->subviews())
        shown += tile->isHidden() ? 0 : 1;
    EXPECT_EQ(cell->photosView()->subviews().size(), 6);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(static_cast<StatePhotoImage*>(cell->photosView()->subviews()[1])->imageUrl(), "p1.png");

    // With no pictures the whole grid view is hidden, not just its tiles.
    cell->setStateFrameM(frameOf({{"question_title", "无图"}}));
    EXPECT_TRUE(cell->photosView()->isHidden());

    // No delegate: the tap does nothing; with one, it gets the cell and its frame model.
    cell->flagButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    auto host = std::make_shared<RecordingHost>();
    // The cell holds the delegate weakly, so the local shared pointer is what keeps the host alive
    // while taps are checked.
    cell->setDelegate(std::weak_ptr<StateCellDelegate>(host));
    cell->setStateFrameM(two);
    cell->flagButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    ASSERT_EQ(host->taps.size(), 1u);
    EXPECT_EQ(host->taps[0].first, cell);
    EXPECT_EQ(host->taps[0].second, two);
}

// The question text is laid out once a row: the label draws the very lines the row's
// height was measured from, and for ordinary titles exactly what it drew before.
TEST_F(StateCellTest, QuestionDrawnAsMeasured)
{
    const ui::Font font = ui::Font::systemFont(16);
    const QString shortTitle = QStringLiteral("玉米螟现在打药还来得及吗？");
    const QString longTitle =
        QStringLiteral("大棚黄瓜早上叶片背面有白霉，中午就不明显了，是霜霉病吗？番茄果实底部发黑凹"
                       "陷，一片一片的，是缺钙吗？怎么补？");
    const QString mixedTitle = QStringLiteral("小麦条锈病打了两遍 Tebuconazole 还是不行，换成 Amistar 效果怎么样？");
    // Its first line ends in "ff", which overhangs: laid out again at the widest line's
    // width it breaks a word earlier and takes a third line the row has no room for.
    const QString overhanging =
        QStringLiteral("两遍 Tebuconazole ，小麦还是不行 Rhizoff 玉米霜霉病不行玉米还是玉米不行 Affirm");
    // Guards the premise: re-laid at the width its own lines measured, this title breaks into more
    // lines than at 325. A label laying the text out itself would therefore draw something other
    // than what the row was sized for.
    ASSERT_GT(ui::detail::layoutText(overhanging, font, ui::sizeOfText(overhanging, font, 325).width, 0).lines.size(),
              ui::detail::layoutText(overhanging, font, 325, 0).lines.size());

    auto* cell = new StateCell;
    window()->addSubview(cell);
    auto show = [&](const QString& title) {
        // The title length modulo 3 varies the rows between zero and two pictures, so the height
        // is checked both with and without a grid.
        auto frame = frameOf({{"question_title", title}, {"image", pictures(title.size() % 3)}});
        cell->setStateFrameM(frame);
        cell->setFrame({0, 0, 375, frame->cellHeight()});
        return frame;
    };

    for (const QString& title : {shortTitle, longTitle, mixedTitle, overhanging}) {
        SCOPED_TRACE(title.toStdString());
        const auto frame = show(title);
        // The measurement uses the label's width of 325 and no line limit (0).
        const ui::detail::TextLines measured = ui::detail::layoutText(title, font, 325, 0);
        ui::Label* label = cell->questionLabel();
        // The label draws the frame model's own layout object, so drawing and height come from one
        // layout.
        EXPECT_EQ(label->textLayout(), frame->questionLayout());
        EXPECT_EQ(label->frame(), ui::Rect(50, 60, measured.size.width, measured.size.height));
        // Without pictures the title has only the 5 below it. With them it has 5, the grid and
        // another 5. The total is then raised to the 90 minimum before the 10 gap.
        const double below = frame->photosViewF().isEmpty() ? 5 : 5 + frame->photosViewF().height + 5;
        EXPECT_DOUBLE_EQ(frame->cellHeight(), std::max(90.0, 60 + measured.size.height + below) + 10);

        // What a label draws when it lays the text out at the width the height was
        // measured at (cut to the row's label: the text is left-aligned and centred in
        // the same height).
        ui::Label reference({0, 0, 325, measured.size.height});
        reference.setFont(font);
        reference.setNumberOfLines(0);
        reference.setText(title);
        const QImage drawn = ui::renderImage(label);
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn, ui::renderImage(&reference).copy(0, 0, drawn.width(), drawn.height()));
    }

    // Where laying out again gives the same lines, the question looks as it did when
    // the label laid the text out itself.
    for (const QString& title : {shortTitle, longTitle, mixedTitle}) {
        SCOPED_TRACE(title.toStdString());
        show(title);
        ui::Label* label = cell->questionLabel();
        const QImage shown = ui::renderImage(label);
        // Setting the text again drops the shared layout, shown by the null textLayout, so the
        // label lays the text out itself. For these three titles it must draw the same pixels as
        // before.
        label->setText(QString());
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setText(title);
        ASSERT_EQ(label->textLayout(), nullptr);
        EXPECT_EQ(ui::renderImage(label), shown);
    }
}

// The topic type is matched exactly. "tag" opens the topic page with the topic id and name.
// "company" opens the company page with the topic id and the user id. Anything else, "Tag", empty
// or absent, opens the product page with product_id.
TEST(StateTagRouteTest, ScreenByTopicType)
{
    struct Seen {
        QString screen, a, b;
    } seen;
    // Each factory records its arguments and returns null; the last two stay empty, since these
    // cases reach only the first three.
    questions::installOutsideScreens({
        [&](const QString& id, const QString& name) {
            seen = {"topic", id, name};
            return nullptr;
        },
        [&](const QString& cid, const QString& uid) {
            seen = {"company", cid, uid};
            return nullptr;
        },
        [&](const QString& id) {
            seen = {"product", id, {}};
            return nullptr;
        },
        {},
        {},
    });
    struct Case {
        QJsonValue type;
        Seen expected;
    } cases[] = {
        {"tag", {"topic", "t7", "水稻"}}, {"company", {"company", "t7", "42"}},
        {"Tag", {"product", "p9", {}}},   {"product", {"product", "p9", {}}},
        {"", {"product", "p9", {}}},      {QJsonValue::Undefined, {"product", "p9", {}}},
    };
    for (const auto& c : cases) {
        QJsonObject o{{"topic_id", "t7"}, {"topic_name", "水稻"}, {"product_id", "p9"}};
        if (!c.type.isUndefined())
            o.insert("topic_type", c.type);
        seen = {};
        questions::screenForTagTap(*item(o), "42");
        EXPECT_EQ(seen.screen, c.expected.screen) << c.type.toString().toStdString();
        EXPECT_EQ(seen.a, c.expected.a);
        EXPECT_EQ(seen.b, c.expected.b);
    }
    // With no factories installed, the route falls back to a placeholder screen that names the
    // screen it stands for and takes the topic name as its title.
    questions::installOutsideScreens({});
    auto placeholder = questions::screenForTagTap(*item({{"topic_type", "tag"}, {"topic_name", "水稻"}}), "42");
    auto* named = dynamic_cast<PlaceholderViewController*>(placeholder.get());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->placeholderName(), "DingYueXiangQingViewController");
    EXPECT_EQ(named->title(), "水稻");
}

}  // namespace
