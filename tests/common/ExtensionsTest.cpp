/*
 * Tests the helpers of Extensions: DateExtension's calendar tests and its parsing of the service's
 * second counts, StringExtension text sizes, ImageTool's round bordered images, Tools' one-pixel
 * colour image and LogText's texts. DateExtension keeps a time zone set through setTimeZone, and
 * each case sets the zone it needs. "Now" comes from a pf::ScopedFakeClock held for each case. The
 * fixture resets the zone to an empty QTimeZone after each test so that one test's zone does not
 * leak into the next.
 */
#include "common/Extensions.h"

#include "platform/foundation/Clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DateExtensionTest : public ::testing::Test {
protected:
    void TearDown() override { DateExtension::setTimeZone(QTimeZone()); }
};

// Reads the ISO text without an offset and then attaches zone. QDateTime::setTimeZone keeps the
// wall-clock fields, so the text means local time in that zone.
QDateTime at(const char* iso, const QTimeZone& zone)
{
    QDateTime dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    dt.setTimeZone(zone);
    return dt;
}

TEST_F(DateExtensionTest, CalendarTestsByDeviceZone)
{
    const QTimeZone shanghai("Asia/Shanghai");
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(shanghai.isValid());
    ASSERT_TRUE(newYork.isValid());

    // now and date are wall-clock times in the case's zone. Yesterday is the whole previous
    // calendar day, across month and year ends alike, and only dates in now's calendar year count
    // as this year.
    struct Case {
        const char* label;
        const char* now;   // in `zone`
        const char* date;  // in `zone`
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
        // The fake clock lives only for this iteration, so each case sees its own now.
        pf::ScopedFakeClock clock(at(c.now, c.zone));
        const QDateTime date = at(c.date, c.zone);
        EXPECT_EQ(DateExtension::isToday(date), c.today) << c.label;
        EXPECT_EQ(DateExtension::isYesterday(date), c.yesterday) << c.label;
        EXPECT_EQ(DateExtension::isThisYear(date), c.thisYear) << c.label;
    }
}

TEST_F(DateExtensionTest, TheSameMomentIsTodayInOneZoneAndYesterdayInAnother)
{
    // 2026-05-10 01:00 in Shanghai is 2026-05-09 13:00 in New York.
    const QDateTime now = at("2026-05-10T01:00:00", QTimeZone("Asia/Shanghai"));
    const QDateTime date = at("2026-05-09T16:00:00", QTimeZone::utc());  // 00:00 Shanghai, 12:00 New York
    pf::ScopedFakeClock clock(now);
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_TRUE(DateExtension::isToday(date));
    DateExtension::setTimeZone(QTimeZone("America/New_York"));
    EXPECT_TRUE(DateExtension::isToday(date));
    const QDateTime earlier = at("2026-05-09T15:00:00", QTimeZone::utc());  // 23:00 Shanghai on the 9th
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_TRUE(DateExtension::isYesterday(earlier));
    DateExtension::setTimeZone(QTimeZone("America/New_York"));
    EXPECT_TRUE(DateExtension::isToday(earlier));
    // An invalid date is not today.
    EXPECT_FALSE(DateExtension::isToday(QDateTime()));
}

// Service times are seconds since the epoch, possibly fractional and padded with blanks, shown
// here in Shanghai time, so 0 reads as 08:00 and -0.5 reads as half a second earlier. Trailing
// junk, an empty text, a huge value, nan and inf give an invalid QDateTime, whose toString is
// empty.
TEST_F(DateExtensionTest, TimesFromTheServiceReadOrShowNothing)
{
    DateExtension::setTimeZone(QTimeZone("Asia/Shanghai"));
    const struct {
        const char* text;
        const char* shown;  // "yyyy-MM-dd HH:mm:ss.zzz"; empty: not readable
    } cases[] = {
        {"1765500000", "2025-12-12 08:40:00.000"},
        {" 1765500000.25 ", "2025-12-12 08:40:00.250"},
        {"0", "1970-01-01 08:00:00.000"},
        {"-0.5", "1970-01-01 07:59:59.500"},
        {"", ""},
        {"abc", ""},
        {"86399xyz", ""},
        {"1e100", ""},
        {"nan", ""},
        {"inf", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateExtension::fromSecondsText(QString::fromLatin1(c.text)).toString("yyyy-MM-dd HH:mm:ss.zzz"),
                  QString::fromLatin1(c.shown))
            << c.text;
    }
}

TEST(StringExtensionTest, TextSizes)
{
    const ui::Font font = ui::Font::systemFont(14);
    // line is the height of one line in this font and is the unit of the expected heights.
    const double line = ui::sizeOfText(QStringLiteral("麦"), font).height;  // one line
    ASSERT_GT(line, 0);
    const QString longText = QStringLiteral("玉米叶片出现黄色斑点，逐渐扩大并连成一片，请问是什么病害？");
    const ui::Size unbounded = StringExtension::sizeWithFont(longText, font);

    // maxW limits the width, with ui::kUnbounded allowing any width. For the one-line cases, the
    // 14 * n + 1 upper bound allows n characters of the 14-point size plus one point.
    struct Case {
        const char* label;
        QString text;
        double maxW;
        double minWidth, maxWidth;  // bounds of the width
        double lines;               // height in lines; -1: several (wrapped)
    } cases[] = {
        {"empty", QString(), ui::kUnbounded, 0, 0, 0},
        {"one line", QStringLiteral("小麦锈病"), ui::kUnbounded, 1, 14 * 4 + 1, 1},
        {"line break", QStringLiteral("小麦\n锈病"), ui::kUnbounded, 1, 14 * 2 + 1, 2},
        {"unbounded long", longText, ui::kUnbounded, 300, 1e6, 1},
        {"wrapped at 100", longText, 100, 1, 100, -1},
        {"wider than the text", longText, unbounded.width + 50, unbounded.width, unbounded.width, 1},
    };
    for (const auto& c : cases) {
        const ui::Size s = StringExtension::sizeWithFont(c.text, font, c.maxW);
        EXPECT_GE(s.width, c.minWidth) << c.label;
        EXPECT_LE(s.width, c.maxWidth) << c.label;
        if (c.lines >= 0) {
            EXPECT_DOUBLE_EQ(s.height, c.lines * line) << c.label;
        } else {
            // Wrapped text needs at least as many lines as the unbounded width divided by 100,
            // rounded up. The epsilon absorbs floating-point rounding.
            EXPECT_GE(s.height, std::ceil(unbounded.width / c.maxW) * line - 1e-9) << c.label;
            // Adding 0.5 before fmod turns a whole number of lines into exactly 0.5: 3 lines give
            // fmod(3.5, 1) = 0.5. A fractional height moves away from 0.5.
            EXPECT_NEAR(std::fmod(s.height / line + 0.5, 1.0), 0.5, 1e-6) << c.label;  // whole lines
        }
    }
}

// A 40-pixel square with a border of 5 grows to 40 + 2 × 5 = 50 per side. px turns point positions
// into pixels through the image's scale.
TEST(ImageToolTest, RoundImageWithBorder)
{
    QImage blue(40, 40, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const ui::Image out = ImageTool::imageWithImage(ui::Image(blue), 5, ui::Color::redColor());
    ASSERT_DOUBLE_EQ(out.size().width, 50.0);
    ASSERT_DOUBLE_EQ(out.size().height, 50.0);
    auto px = [&](double x, double y) {
        return out.qimage().pixelColor(qRound(x * out.scale()), qRound(y * out.scale()));
    };
    EXPECT_EQ(px(25, 25), QColor(Qt::blue));  // centre: the picture
    EXPECT_EQ(px(25, 2), QColor(Qt::red));    // top ring
    // A corner lies outside the round picture and stays fully transparent.
    EXPECT_EQ(px(1, 1).alpha(), 0);           // corner outside the disc

    QImage wide(60, 30, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    // With no border, a 60 by 30 picture is cut to a disc of its shorter side, 30.
    const ui::Image round = ImageTool::imageWithImage(ui::Image(wide), 0, ui::Color::redColor());
    EXPECT_DOUBLE_EQ(round.size().width, 30.0);  // the shorter side
    // A null image gives a null result.
    EXPECT_TRUE(ImageTool::imageWithImage(ui::Image(), 2, ui::Color::redColor()).isNull());

    // The colour image is a single pixel of exactly the given colour.
    const ui::Image dot = Tools::createImageWithColor(ui::Color::rgb(10, 20, 30));
    EXPECT_EQ(dot.size(), ui::Size(1, 1));
    EXPECT_EQ(dot.qimage().pixelColor(0, 0), QColor(10, 20, 30));
}

// A map opens with "{" and puts each entry on its own tab-indented line as "key = value". A list
// puts its items on lines joined by commas. A list nested in a map gets no extra indent.
TEST(LogTextTest, DictionaryAndArrayTexts)
{
    EXPECT_EQ(LogText::describe(QVariantMap()), "{\n}");
    EXPECT_EQ(LogText::describe(QVariantList()), "[\n]");
    EXPECT_EQ(LogText::describe(QVariantMap{{"uid", 12}}), "{\n\tuid = 12\n}");
    EXPECT_EQ(LogText::describe(QVariantList{"a", "b"}), "[\na,\nb\n]");
    EXPECT_EQ(LogText::describe(QVariantMap{{"k", QVariantList{1}}}), "{\n\tk = [\n1\n]\n}");
}

}  // namespace
