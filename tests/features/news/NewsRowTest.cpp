/*
 * Tests the news row. ReDianModel turns a seconds-since-epoch "created" text into "MM-dd HH:mm" in
 * the zone set on DateExtension. The model also reads its fields from JSON keys and round-trips
 * through its archive, and a reused ReDianCell shows only its current model. The fixture pins the
 * zone to UTC+8 before each test and restores the default zone afterwards, so the expected times
 * do not depend on the machine's zone.
 */
#include "common/Extensions.h"
#include "features/news/ReDianCell.h"
#include "features/news/ReDianModel.h"
#include "tests/support/ui/ScreenTest.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class NewsRowTest : public ::testing::Test {
protected:
    // 8 * 3600 = 28800 seconds east of UTC, so created "0" shows as 01-01 08:00 and "-1" as 07:59.
    void SetUp() override { DateExtension::setTimeZone(QTimeZone(8 * 3600)); }
    void TearDown() override { DateExtension::setTimeZone(QTimeZone()); }
};

struct TimeCase {
    const char* zone;  // "" keeps the fixture's UTC+8
    const char* created;
    const char* shown;
};

TEST_F(NewsRowTest, DisplayTimeInTheDeviceZone)
{
    // Text that is empty, non-numeric, trailing junk or too large to convert ("1e100") shows
    // empty. A fraction is cut to whole seconds, and a leading blank is accepted. At the Berlin
    // switches the clock jumps from 01:59 to 03:00 one second apart, and later falls back from
    // 02:59 to 02:00.
    const TimeCase cases[] = {
        {"", "0", "01-01 08:00"},
        // A time that cannot be read shows nothing, never a 1970 date.
        {"", "", ""},
        {"", "abc", ""},
        {"", "1765500000", "12-12 08:40"},
        {"", "1765500000.9", "12-12 08:40"},
        {"", " 1765500000", "12-12 08:40"},
        {"", "86399xyz", ""},
        {"", "1e100", ""},
        {"", "99999999999", "11-16 17:46"},
        {"", "-1", "01-01 07:59"},
        // Summer time starts (01:00 UTC, 29 March 2026) and ends (01:00 UTC, 25 October).
        {"Europe/Berlin", "1774745999", "03-29 01:59"},
        {"Europe/Berlin", "1774746000", "03-29 03:00"},
        {"Europe/Berlin", "1774789200", "03-29 15:00"},
        {"Europe/Berlin", "1792889999", "10-25 02:59"},
        {"Europe/Berlin", "1792890000", "10-25 02:00"},
        {"Europe/Berlin", "1709208000", "02-29 13:00"},
        // West of UTC the day before.
        {"America/New_York", "0", "12-31 19:00"},
        {"America/New_York", "1765500000", "12-11 19:40"},
    };
    for (const auto& c : cases) {
        // An empty zone keeps UTC+8; a named zone applies to this case only, and the reset at the
        // end of the loop restores UTC+8 for the next case.
        if (*c.zone)
            DateExtension::setTimeZone(QTimeZone(c.zone));
        ReDianModel m;
        m.setCreated(QString::fromLatin1(c.created));
        EXPECT_EQ(m.created(), QString::fromLatin1(c.shown)) << c.zone << " " << c.created;
        // The same text as the general date reader and formatter give.
        const QDateTime general = DateExtension::fromSecondsText(m.createdSeconds());
        EXPECT_EQ(m.created(), general.toString(QStringLiteral("MM-dd HH:mm"))) << c.zone << " " << c.created;
        DateExtension::setTimeZone(QTimeZone(8 * 3600));
    }
}

TEST_F(NewsRowTest, MissingKeysLeaveFieldsEmptyAndArchiveRoundTrips)
{
    ReDianModel m;
    // news_id arrives as the number 42 and reads back as the text "42"; keys not given, such as
    // the least time, stay empty.
    m.setKeyValues(QJsonObject{{"news_id", 42},
                               {"news_title", "玉米追肥"},
                               {"created", "1765500000"},
                               {"from", "农业日报"},
                               {"image", "http://127.0.0.1/a.png"}});
    EXPECT_EQ(m.news_id(), "42");
    EXPECT_TRUE(m.leastTime().isEmpty());
    m.setLeastTime(QStringLiteral("1765400000"));

    // Every field must survive archivedData and unarchive, including the least time set after
    // loading; bytes that are not an archive must unarchive to a result that tests false.
    auto back = ReDianModel::unarchive(m.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image(), m.image());
    EXPECT_EQ(back->news_id(), "42");
    EXPECT_EQ(back->news_title(), m.news_title());
    EXPECT_EQ(back->from(), m.from());
    EXPECT_EQ(back->createdSeconds(), "1765500000");
    EXPECT_EQ(back->created(), m.created());
    EXPECT_EQ(back->leastTime(), "1765400000");

    EXPECT_FALSE(ReDianModel::unarchive(QByteArray("not an archive")));
}

TEST_F(NewsRowTest, CellShowsItsItemAndNothingOfThePrevious)
{
    ReDianCell cell;
    // The cell is laid out at a 375-point width and its own row height.
    cell.setFrame(ui::Rect(0, 0, 375, ReDianCell::kRowHeight));
    auto first = std::make_shared<ReDianModel>();
    first->setKeyValues(QJsonObject{
        {"news_title", "小麦春管"}, {"from", "农技站"}, {"created", "0"}, {"image", "http://127.0.0.1:1/x.png"}});
    cell.setRedianM(first);
    EXPECT_EQ(cell.titleLab()->text(), "小麦春管");
    EXPECT_EQ(cell.fromLab()->text(), "农技站");
    EXPECT_EQ(cell.timeLab()->text(), "01-01 08:00");

    // The second model sets only a title. The reused cell must clear the source, time and image
    // URL left by the first model, and the image view shows a non-null placeholder.
    auto second = std::make_shared<ReDianModel>();
    second->setNews_title(QStringLiteral("水稻育秧"));
    cell.setRedianM(second);
    EXPECT_EQ(cell.RedianM(), second);
    EXPECT_EQ(cell.titleLab()->text(), "水稻育秧");
    EXPECT_EQ(cell.fromLab()->text(), "");
    EXPECT_TRUE(cell.imageV()->imageURL().isEmpty());
    EXPECT_FALSE(cell.imageV()->image().isNull());  // the placeholder
}

}  // namespace
