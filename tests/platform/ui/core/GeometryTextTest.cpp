/*
 * Tests for the layout basics that views and labels build on: Rect arithmetic, View frame
 * accessors and how a fractional frame maps to a widget's integer geometry, the shared font,
 * sizeOfText measuring, and Label fitting. The last two tests call detail::layoutText directly to
 * check the cap on how many characters a label lays out, and the "…" that marks a cut. Each test
 * builds its own values, so they share no state and need no order.
 */
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ui;

TEST(Geometry, RectEdgesInsetsAndIntersection)
{
    const Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.maxY(), 70);
    EXPECT_EQ(r.center(), Point(60, 45));
    // The insets read top, left, bottom, right: x moves by 10 and y by 5, and the width loses 10 +
    // 20 and the height 5 + 15, giving 70 by 30.
    EXPECT_EQ(r.inset({5, 10, 15, 20}), Rect(20, 25, 70, 30));
    EXPECT_TRUE(r.contains({10, 20}));
    // Containment is half-open, so a point on the right edge at x = 110 is outside.
    EXPECT_FALSE(r.contains({110, 20}));  // right edge is outside
    // Only the overlap from 100 to 110 on x and from 60 to 70 on y is shared, so the result is 10
    // by 10.
    EXPECT_EQ(r.intersected({100, 60, 50, 50}), Rect(100, 60, 10, 10));
    EXPECT_TRUE(r.intersected({200, 0, 5, 5}).isEmpty());
}

// Each accessor replaces one component and keeps the others.
TEST(Geometry, FrameAccessorsChangeOneComponent)
{
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        Rect expected;
    };
    // The centre setters move the origin and keep the size: a centre x of 0 with width 100 gives x
    // = -50, and a centre y of 100 with height 50 gives y = 75.
    const Case cases[] = {
        {"setX", [](View& v) { v.setX(5); }, {5, 20, 100, 50}},
        {"setY", [](View& v) { v.setY(7.5); }, {10, 7.5, 100, 50}},
        {"setWidth", [](View& v) { v.setWidth(30); }, {10, 20, 30, 50}},
        {"setHeight", [](View& v) { v.setHeight(12.25); }, {10, 20, 100, 12.25}},
        {"setSize",
         [](View& v) {
             v.setSize({1, 2});
         },
         {10, 20, 1, 2}},
        {"setOrigin",
         [](View& v) {
             v.setOrigin({3, 4});
         },
         {3, 4, 100, 50}},
        {"setCenterX", [](View& v) { v.setCenterX(0); }, {-50, 20, 100, 50}},
        {"setCenterY", [](View& v) { v.setCenterY(100); }, {10, 75, 100, 50}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh view, so no change carries into the next case.
        View v(Rect(10, 20, 100, 50));
        c.change(v);
        EXPECT_EQ(v.frame(), c.expected) << c.name;
    }
}

TEST(Geometry, FractionalFrameIsKeptExactlyAndWidgetFollowsRounded)
{
    View parent(Rect(0, 0, 375, 667));
    auto* v = new View(Rect(10.4, 20.6, 100.2, 49.7));
    parent.addSubview(v);
    EXPECT_EQ(v->frame(), Rect(10.4, 20.6, 100.2, 49.7));
    // The expected rect matches rounding each edge rather than the size. The right edge 110.6
    // rounds to 111, so the width is 111 - 10 = 101. The bottom edge 70.3 rounds to 70, so the
    // height is 70 - 21 = 49.
    EXPECT_EQ(v->geometry(), QRect(10, 21, 101, 49));
    // Bounds keep the centre when the size changes.
    v->setBounds({0, 0, 20, 20});
    // The centre stays at 10.4 + 50.1 = 60.5 even though the width drops to 20.
    EXPECT_DOUBLE_EQ(v->centerX(), 10.4 + 100.2 / 2);
    EXPECT_DOUBLE_EQ(v->width(), 20);
}

TEST(Fonts, OneFamilyEverywhere)
{
    const QFont f = Font::systemFont(15).toQFont();
    // QFontInfo reports the family that was actually matched, so this fails if the font falls back
    // to another family.
    EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(kFontFamily));
    EXPECT_EQ(f.pixelSize(), 15);
    EXPECT_TRUE(Font::boldSystemFont(16).toQFont().bold());
    EXPECT_GT(Font::systemFont(15).lineHeight(), 15);
}

TEST(TextMeasuring, EmptyTextIsZero)
{
    EXPECT_EQ(sizeOfText("", Font::systemFont(15)), Size(0, 0));
    EXPECT_EQ(sizeOfText("", Font::systemFont(15), 100), Size(0, 0));
}

TEST(TextMeasuring, LineBreaksMakeLines)
{
    const Font f = Font::systemFont(15);
    const double line = f.lineHeight();
    const Size one = sizeOfText("农业", f);
    EXPECT_NEAR(one.height, line, 0.01);
    const Size two = sizeOfText("农业\n资讯", f);
    EXPECT_NEAR(two.height, 2 * line, 0.01);
    EXPECT_NEAR(two.width, one.width, 0.01);  // both lines are two characters
    // CR LF counts as one break and a lone CR as another, which gives three lines.
    EXPECT_NEAR(sizeOfText("a\r\nb\rc", f).height, 3 * line, 0.01);
    // A trailing line break starts an empty last line.
    EXPECT_NEAR(sizeOfText("农业\n", f).height, 2 * line, 0.01);
}

TEST(TextMeasuring, WrapsWithinMaximumWidth)
{
    const Font f = Font::systemFont(14);
    const QString chinese = QString::fromUtf8("今天的玉米价格比昨天上涨了两毛钱，大家可以关注一下");
    const Size unbounded = sizeOfText(chinese, f);
    EXPECT_NEAR(unbounded.height, f.lineHeight(), 0.01);
    for (double maxW : {200.0, 120.0, 57.0}) {
        const Size s = sizeOfText(chinese, f, maxW);
        EXPECT_LE(s.width, maxW) << maxW;
        const int lines = int(std::lround(s.height / f.lineHeight()));
        // A single line of the unbounded width needs at least this many wrapped lines at each
        // maximum.
        EXPECT_GE(lines, int(std::ceil(unbounded.width / maxW))) << maxW;
    }
    // Latin words wrap at spaces; a word wider than the line is cut anywhere.
    const Size words = sizeOfText("alpha beta gamma", f, sizeOfText("alpha beta", f).width + 1);
    EXPECT_NEAR(words.height, 2 * f.lineHeight(), 0.01);
    const Size longWord = sizeOfText("abcdefghijklmnopqrstuvwxyz", f, 40);
    EXPECT_LE(longWord.width, 40);
    EXPECT_GT(longWord.height, 2 * f.lineHeight());
}

TEST(TextMeasuring, MeasuresAlikeEveryTime)
{
    const Font f = Font::systemFont(13);
    const Size a = sizeOfText("问答 question 123", f, 80);
    const Size b = sizeOfText("问答 question 123", f, 80);
    EXPECT_EQ(a, b);
    // Not rounded: unhinted advances are fractional for Latin text.
    EXPECT_NE(sizeOfText("question", f).width, std::floor(sizeOfText("question", f).width));
}

TEST(LabelFit, SizeThatFitsFollowsNumberOfLines)
{
    Label l;
    l.setFont(Font::systemFont(15));
    l.setText("第一行很长很长很长很长很长很长很长很长很长\n第二行");
    const double line = Font::systemFont(15).lineHeight();
    l.setNumberOfLines(1);
    Size one = l.sizeThatFits({100, 0});
    // Heights are rounded up to whole units, while a one-line label keeps its full width of more
    // than 100.
    EXPECT_EQ(one.height, std::ceil(line));  // one line, cut
    EXPECT_GT(one.width, 100);               // a one-line label measures unbounded
    l.setNumberOfLines(0);
    Size any = l.sizeThatFits({100, 0});
    EXPECT_LE(any.width, 100);
    // With no line limit the long first line wraps within 100 and the second line follows, so
    // there are at least three lines.
    EXPECT_GE(any.height, 3 * line);
    l.setNumberOfLines(2);
    EXPECT_EQ(l.sizeThatFits({100, 0}).height, std::ceil(2 * line));
    l.setText("");
    l.sizeToFit();
    // Empty text fits to zero, not to one empty line.
    EXPECT_EQ(l.size(), Size(0, 0));
}

#include "platform/ui/TextRender.h"

// Long texts: a label lays out a bounded prefix, stops one line past its limit and
// shows that the text goes on with "…".
TEST(TextMeasuring, LongTextsAreCutToWhatALabelShows)
{
    const Font f = Font::systemFont(15);
    const QString huge = QString(300000, QChar(0x7389));         // one 300,000-character word
    const QString manyLines = QString("行\n").repeated(200000);  // 400,000 characters, short lines
    QString pairs;                                               // a cut must not split a pair
    for (int i = 0; i < 5000; ++i)
        pairs += QString::fromUcs4(U"\U0001F33D");
    struct Case {
        const char* name;
        QString text;
        double width;
        int maxLines;
        std::size_t lines;
    };
    // Each case has more text than the cap, so every one is expected to come back truncated.
    const Case cases[] = {
        {"one line, unbounded", huge, kUnbounded, 1, 1},
        {"one line, narrow", huge, 100, 1, 1},
        {"two lines", huge, 100, 2, 2},
        {"two of many short lines", manyLines, 100, 2, 2},
        // The cap falls after a line break: the empty line after it carries the mark.
        {"any number of lines", manyLines, 100, 0, std::size_t(detail::kMaxLaidOutCharacters / 2 + 1)},
        {"surrogate pairs", pairs, kUnbounded, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tl = detail::layoutText(c.text, f, c.width, c.maxLines);
        EXPECT_LE(tl.laidOut, detail::kMaxLaidOutCharacters);
        EXPECT_EQ(tl.lines.size(), c.lines);
        EXPECT_TRUE(tl.truncated);
        ASSERT_FALSE(tl.lines.empty());
        // The last line must carry the ellipsis whether the cut came from the line limit or from
        // the character cap.
        EXPECT_TRUE(tl.lines.back().text.endsWith(QChar(0x2026))) << tl.lines.back().text.right(5).toStdString();
        EXPECT_LE(tl.size.width, c.width);
        EXPECT_NEAR(tl.size.height, double(c.lines) * f.lineHeight(), 0.01);
        for (const auto& l : tl.lines)
            EXPECT_FALSE(l.text.isEmpty() ? false : l.text.back().isHighSurrogate());
    }
    // A label asked again measures from what it laid out before, and follows a new text.
    Label l;
    l.setText(huge);
    const Size once = l.sizeThatFits({0, 0});
    // A second ask with the same text gives the same size.
    EXPECT_EQ(l.sizeThatFits({0, 0}), once);
    EXPECT_EQ(once.height, std::ceil(l.font().lineHeight()));
    l.setText("短");
    // Setting a new text must drop the earlier measure.
    EXPECT_LT(l.sizeThatFits({0, 0}).width, once.width);
}

// Texts that fit are not touched by the cap.
TEST(TextMeasuring, ShortTextsAreNotMarkedCut)
{
    const Font f = Font::systemFont(15);
    const struct {
        const char* name;
        QString text;
        int maxLines;
        bool truncated;
    } cases[] = {
        {"fits one line", "农业资讯", 1, false},
        {"two lines in two", "农业\n资讯", 2, false},
        {"two lines in one", "农业\n资讯", 1, true},
        {"just under the cap", QString(detail::kMaxLaidOutCharacters, 'a'), 0, false},
        {"just over the cap", QString(detail::kMaxLaidOutCharacters + 1, 'a'), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tl = detail::layoutText(c.text, f, 300, c.maxLines);
        EXPECT_EQ(tl.truncated, c.truncated);
        if (!c.truncated) {
            QString shown;
            for (const auto& l : tl.lines)
                shown += l.text;
            // Joining the lines gives the text back without its breaks, so lines hold no break
            // characters and wrapping drops nothing.
            EXPECT_EQ(shown, QString(c.text).remove('\n'));
        }
    }
}
