/*
 * Tests the app's helper extensions. DateExtension's today, yesterday and this-year checks run
 * under a fake clock and a set time zone. StringExtension::sizeWithFont is measured against the
 * font's line height. ImageTool's round bordered image and Tools' one-pixel colour image are
 * checked pixel by pixel. LogText's text for maps and lists is compared whole. DateExtensionTest
 * puts a default QTimeZone back after each test, so a zone set by one test does not carry into the
 * next.
 */
#include "app/Extensions.h"

#include "platform/foundation/Clock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class DateExtensionTest : public ::testing::Test {
protected:
    void TearDown() override { DateExtension::setTimeZone(QTimeZone()); }
};

// The string has no offset and is parsed as a wall-clock time, and setTimeZone then keeps that
// reading in the new zone: "…T12:00:00" with Shanghai means 12:00 in Shanghai, not 12:00 local
// converted.
QDateTime at(const char* iso, const QTimeZone& zone)
{
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    dt.setTimeZone(zone);
    return dt;
}

// Both now and date are read as wall-clock times in the case's zone, so the checks compare
// calendar days rather than 24-hour spans. With now at 00:01 and date at 23:59 the day before, the
// two are two minutes apart, yet the case expects yesterday. With now at 23:59 and date at 00:00
// the day before, nearly 48 hours apart, it still expects yesterday. A date after now is expected
// to be neither today nor yesterday.
TEST_F(DateExtensionTest, CalendarTestsByDeviceZone)
{
    const QTimeZone shanghai("Asia/Shanghai");
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(shanghai.isValid());
    ASSERT_TRUE(newYork.isValid());

    struct Case {
        const char* label;
        const char* now;      // in `zone`
        const char* date;     // in `zone`
        QTimeZone zone;
        bool today, yesterday, thisYear;
    } cases[] = {
        {"same moment", "2026-05-10T12:00:00", "2026-05-10T12:00:00", shanghai, true, false, true},
        {"today 00:00", "2026-05-10T12:00:00", "2026-05-10T00:00:00", shanghai, true, false, true},
        {"yesterday 23:59", "2026-05-10T00:01:00", "2026-05-09T23:59:00", shanghai, false, true, true},
        {"yesterday 00:00", "2026-05-10T23:59:00", "2026-05-09T00:00:00", shanghai, false, true, true},
        {"day before yesterday", "2026-05-10T12:00:00", "2026-05-08T23:59:00", shanghai, false, false, true},
        {"tomorrow", "2026-05-10T12:00:00", "2026-05-11T08:00:00", shanghai, false, false, true},
        {"month end", "2026-06-01T09:00:00", "2026-05-31T22:00:00", shanghai, false, true, true},
        {"year end", "2026-01-01T09:00:00", "2025-12-31T22:00:00", shanghai, false, true, false},
        {"new year's day", "2026-12-31T09:00:00", "2026-01-01T00:00:00", shanghai, false, false, true},
        {"same year a year ago", "2026-05-10T09:00:00", "2025-05-10T09:00:00", shanghai, false, false, false},
        {"other zone today", "2026-03-08T08:00:00", "2026-03-08T00:30:00", newYork, true, false, true},
        {"other zone DST start", "2026-03-09T00:30:00", "2026-03-08T23:30:00", newYork, false, true, true},
    };
    for (const auto& c : cases) {
        DateExtension::setTimeZone(c.zone);
        // Constructed inside the loop, so each case gets its own now value.
        pf::ScopedFakeClock clock(at(c.now, c.zone));
        const QDateTime date = at(c.date, c.zone);
        EXPECT_EQ(DateExtension::isToday(date), c.today) << c.label;
        EXPECT_EQ(DateExtension::isYesterday(date), c.yesterday) << c.label;
        // "year end" expects yesterday but not this year, because the two days straddle the year
        // change.
        EXPECT_EQ(DateExtension::isThisYear(date), c.thisYear) << c.label;
    }
}

TEST_F(DateExtensionTest, TheSameMomentIsTodayInOneZoneAndYesterdayInAnother)
{
    // 2026-05-10 01:00 in Shanghai is 2026-05-09 13:00 in New York.
    const QDateTime now = at("2026-05-10T01:00:00", QTimeZone("Asia/Shanghai"));
    const QDateTime date = at("2026-05-09T16:00:00", QTimeZone::utc());  // 00:00 Shanghai, 12:00 New York
    pf::ScopedFakeClock clock(now);
    // Only the zone changes between the two checks while the clock and the date stay fixed, so the
    // result depends on which calendar day each zone puts the instant in.
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_TRUE(DateExtension::isToday(date));
    DateExtension::setTimeZone(QTimeZone("America/New_York"));
    EXPECT_TRUE(DateExtension::isToday(date));
    const QDateTime earlier = at("2026-05-09T15:00:00", QTimeZone::utc());  // 23:00 Shanghai on the 9th
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_TRUE(DateExtension::isYesterday(earlier));
    DateExtension::setTimeZone(QTimeZone("America/New_York"));
    // In New York this instant is 11:00, on the same day as now's 13:00 there, so it counts as
    // today.
    EXPECT_TRUE(DateExtension::isToday(earlier));
    // A default-constructed QDateTime is invalid, and it is expected not to count as today.
    EXPECT_FALSE(DateExtension::isToday(QDateTime()));
}

TEST(StringExtensionTest, TextSizes)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(14);
    const QFontMetricsF fm(font);
    // One line's height at this 14-pixel size is the unit the heights below are checked against.
    const double line = fm.height();

    EXPECT_EQ(StringExtension::sizeWithFont(QString(), font), QSizeF(0, 0));
    const QSizeF one = StringExtension::sizeWithFont(QStringLiteral("小麦锈病"), font);
    EXPECT_DOUBLE_EQ(one.height(), line);
    EXPECT_GT(one.width(), 0);
    const QSizeF two = StringExtension::sizeWithFont(QStringLiteral("小麦\n锈病"), font);
    EXPECT_DOUBLE_EQ(two.height(), 2 * line);
    // The newline splits the text into two lines of two characters each, so the size is twice as
    // tall but narrower than the one-line text.
    EXPECT_LT(two.width(), one.width());

    // Wrapped at the maximum width: never wider, more lines.
    const QString longText = QStringLiteral("玉米叶片出现黄色斑点，逐渐扩大并连成一片，请问是什么病害？");
    const QSizeF unbounded = StringExtension::sizeWithFont(longText, font);
    const QSizeF wrapped = StringExtension::sizeWithFont(longText, font, 100);
    EXPECT_LE(wrapped.width(), 100);
    // A phrase that measures as one line unbounded must take at least three lines once its width
    // is limited to 100.
    EXPECT_GE(wrapped.height(), 3 * line);
    EXPECT_DOUBLE_EQ(unbounded.height(), line);
    // A width larger than the text changes nothing.
    EXPECT_EQ(StringExtension::sizeWithFont(longText, font, unbounded.width() + 50), unbounded);
}

TEST(ImageToolTest, RoundImageWithBorder)
{
    QImage square(40, 40, QImage::Format_ARGB32);
    square.fill(Qt::blue);
    const QImage out = ImageTool::imageWithImage(square, 5, Qt::red);
    const double dpr = out.devicePixelRatio();
    // A 40-pixel square with a 5-unit border comes out 50 wide in logical units (40 + 2 × 5).
    // Dividing by devicePixelRatio keeps the check independent of the display scale.
    ASSERT_DOUBLE_EQ(out.width() / dpr, 50.0);
    // Maps logical coordinates to device pixels, rounding to the nearest pixel.
    auto px = [&](double x, double y) { return out.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
    EXPECT_EQ(px(25, 25), QColor(Qt::blue));   // centre: the picture
    EXPECT_EQ(px(25, 2), QColor(Qt::red));     // top ring
    // (1, 1) lies in the corner outside the round disc, so it is expected to be fully transparent.
    EXPECT_EQ(px(1, 1).alpha(), 0);            // corner outside the disc

    QImage wide(60, 30, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    const QImage round = ImageTool::imageWithImage(wide, 0, Qt::red);
    // A 60 x 30 picture with no border comes out 30 wide, so the disc is cut to the shorter side.
    EXPECT_DOUBLE_EQ(round.width() / round.devicePixelRatio(), 30.0);  // the shorter side
    EXPECT_TRUE(ImageTool::imageWithImage(QImage(), 2, Qt::red).isNull());

    const QImage dot = Tools::createImageWithColor(QColor(10, 20, 30));
    EXPECT_EQ(dot.size(), QSize(1, 1));
    EXPECT_EQ(dot.pixelColor(0, 0), QColor(10, 20, 30));
}

TEST(LogTextTest, DictionaryAndArrayTexts)
{
    EXPECT_EQ(LogText::describe(QVariantMap()), "{\n}");
    EXPECT_EQ(LogText::describe(QVariantList()), "[\n]");
    // Map entries are written one per line as "key = value" after a tab; list items are joined by
    // ",\n" with no tab.
    EXPECT_EQ(LogText::describe(QVariantMap{{"uid", 12}}), "{\n\tuid = 12\n}");
    EXPECT_EQ(LogText::describe(QVariantList{"a", "b"}), "[\na,\nb\n]");
    // A list nested in a map gets no further indentation of its own.
    EXPECT_EQ(LogText::describe(QVariantMap{{"k", QVariantList{1}}}), "{\n\tk = [\n1\n]\n}");
}

} // namespace
