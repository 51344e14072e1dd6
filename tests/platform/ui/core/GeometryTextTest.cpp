#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ui;

TEST(Geometry, RectEdgesInsetsAndIntersection) {
    const Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.maxY(), 70);
    EXPECT_EQ(r.center(), Point(60, 45));
    EXPECT_EQ(r.inset({5, 10, 15, 20}), Rect(20, 25, 70, 30));
    EXPECT_TRUE(r.contains({10, 20}));
    EXPECT_FALSE(r.contains({110, 20}));  // right edge is outside
    EXPECT_EQ(r.intersected({100, 60, 50, 50}), Rect(100, 60, 10, 10));
    EXPECT_TRUE(r.intersected({200, 0, 5, 5}).isEmpty());
}

// Each accessor replaces one component and keeps the others.
TEST(Geometry, FrameAccessorsChangeOneComponent) {
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        Rect expected;
    };
    const Case cases[] = {
        {"setX", [](View& v) { v.setX(5); }, {5, 20, 100, 50}},
        {"setY", [](View& v) { v.setY(7.5); }, {10, 7.5, 100, 50}},
        {"setWidth", [](View& v) { v.setWidth(30); }, {10, 20, 30, 50}},
        {"setHeight", [](View& v) { v.setHeight(12.25); }, {10, 20, 100, 12.25}},
        {"setSize", [](View& v) { v.setSize({1, 2}); }, {10, 20, 1, 2}},
        {"setOrigin", [](View& v) { v.setOrigin({3, 4}); }, {3, 4, 100, 50}},
        {"setCenterX", [](View& v) { v.setCenterX(0); }, {-50, 20, 100, 50}},
        {"setCenterY", [](View& v) { v.setCenterY(100); }, {10, 75, 100, 50}},
    };
    for (const auto& c : cases) {
        View v(Rect(10, 20, 100, 50));
        c.change(v);
        EXPECT_EQ(v.frame(), c.expected) << c.name;
    }
}

TEST(Geometry, FractionalFrameIsKeptExactlyAndWidgetFollowsRounded) {
    View parent(Rect(0, 0, 375, 667));
    auto* v = new View(Rect(10.4, 20.6, 100.2, 49.7));
    parent.addSubview(v);
    EXPECT_EQ(v->frame(), Rect(10.4, 20.6, 100.2, 49.7));
    EXPECT_EQ(v->geometry(), QRect(10, 21, 101, 49));
    // Bounds keep the centre when the size changes.
    v->setBounds({0, 0, 20, 20});
    EXPECT_DOUBLE_EQ(v->centerX(), 10.4 + 100.2 / 2);
    EXPECT_DOUBLE_EQ(v->width(), 20);
}

TEST(Fonts, OneFamilyEverywhere) {
    const QFont f = Font::systemFont(15).toQFont();
    EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(kFontFamily));
    EXPECT_EQ(f.pixelSize(), 15);
    EXPECT_TRUE(Font::boldSystemFont(16).toQFont().bold());
    EXPECT_GT(Font::systemFont(15).lineHeight(), 15);
}

TEST(TextMeasuring, EmptyTextIsZero) {
    EXPECT_EQ(sizeOfText("", Font::systemFont(15)), Size(0, 0));
    EXPECT_EQ(sizeOfText("", Font::systemFont(15), 100), Size(0, 0));
}

TEST(TextMeasuring, LineBreaksMakeLines) {
    const Font f = Font::systemFont(15);
    const double line = f.lineHeight();
    const Size one = sizeOfText("农业", f);
    EXPECT_NEAR(one.height, line, 0.01);
    const Size two = sizeOfText("农业\n资讯", f);
    EXPECT_NEAR(two.height, 2 * line, 0.01);
    EXPECT_NEAR(two.width, one.width, 0.01);  // both lines are two characters
    EXPECT_NEAR(sizeOfText("a\r\nb\rc", f).height, 3 * line, 0.01);
    // A trailing line break starts an empty last line.
    EXPECT_NEAR(sizeOfText("农业\n", f).height, 2 * line, 0.01);
}

TEST(TextMeasuring, WrapsWithinMaximumWidth) {
    const Font f = Font::systemFont(14);
    const QString chinese = QString::fromUtf8("今天的玉米价格比昨天上涨了两毛钱，大家可以关注一下");
    const Size unbounded = sizeOfText(chinese, f);
    EXPECT_NEAR(unbounded.height, f.lineHeight(), 0.01);
    for (double maxW : {200.0, 120.0, 57.0}) {
        const Size s = sizeOfText(chinese, f, maxW);
        EXPECT_LE(s.width, maxW) << maxW;
        const int lines = int(std::lround(s.height / f.lineHeight()));
        EXPECT_GE(lines, int(std::ceil(unbounded.width / maxW))) << maxW;
    }
    // Latin words wrap at spaces; a word wider than the line is cut anywhere.
    const Size words = sizeOfText("alpha beta gamma", f, sizeOfText("alpha beta", f).width + 1);
    EXPECT_NEAR(words.height, 2 * f.lineHeight(), 0.01);
    const Size longWord = sizeOfText("abcdefghijklmnopqrstuvwxyz", f, 40);
    EXPECT_LE(longWord.width, 40);
    EXPECT_GT(longWord.height, 2 * f.lineHeight());
}

TEST(TextMeasuring, MeasuresAlikeEveryTime) {
    const Font f = Font::systemFont(13);
    const Size a = sizeOfText("问答 question 123", f, 80);
    const Size b = sizeOfText("问答 question 123", f, 80);
    EXPECT_EQ(a, b);
    // Not rounded: unhinted advances are fractional for Latin text.
    EXPECT_NE(sizeOfText("question", f).width, std::floor(sizeOfText("question", f).width));
}

TEST(LabelFit, SizeThatFitsFollowsNumberOfLines) {
    Label l;
    l.setFont(Font::systemFont(15));
    l.setText("第一行很长很长很长很长很长很长很长很长很长\n第二行");
    const double line = Font::systemFont(15).lineHeight();
    l.setNumberOfLines(1);
    Size one = l.sizeThatFits({100, 0});
    EXPECT_EQ(one.height, std::ceil(line));     // one line, cut
    EXPECT_GT(one.width, 100);                  // a one-line label measures unbounded
    l.setNumberOfLines(0);
    Size any = l.sizeThatFits({100, 0});
    EXPECT_LE(any.width, 100);
    EXPECT_GE(any.height, 3 * line);
    l.setNumberOfLines(2);
    EXPECT_EQ(l.sizeThatFits({100, 0}).height, std::ceil(2 * line));
    l.setText("");
    l.sizeToFit();
    EXPECT_EQ(l.size(), Size(0, 0));
}
