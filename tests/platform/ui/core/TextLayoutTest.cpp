#include "platform/ui/TextLayout.h"

#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextRender.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace ui;

namespace {

// Re-laid out at its widest line's width, this text breaks one word earlier (the "ff"
// at the end of its first line overhangs its advance) and needs a third line.
const QString kOverhangingTitle =
    QStringLiteral("两遍 Tebuconazole ，小麦还是不行 Rhizoff 玉米霜霉病不行玉米还是玉米不行 Affirm");

// What a label draws of `text` laid out at `width`, cut to `size` (the text is
// left-aligned and centred in the same height).
QImage drawnAt(const QString& text, const Font& font, double width, double height, const QSize& size)
{
    Label l({0, 0, width, height});
    l.setFont(font);
    l.setNumberOfLines(0);
    l.setText(text);
    return renderImage(&l).copy(0, 0, size.width(), size.height());
}

}  // namespace

// One layout per text, font, width and line limit, the lines sizeOfText measures.
TEST(TextLayoutCache, OneLayoutPerKey)
{
    const Font f = Font::systemFont(16);
    const QString text = QStringLiteral("小麦叶片上出现黄色条纹状的小疱，是不是得了条锈病？");
    const TextLayoutPtr first = TextLayout::make(text, f, 200);
    EXPECT_EQ(TextLayout::make(text, f, 200), first);
    const auto expected = detail::layoutText(text, f, 200, 0);
    ASSERT_EQ(first->lines().lines.size(), expected.lines.size());
    EXPECT_GT(expected.lines.size(), 1u);
    for (std::size_t i = 0; i < expected.lines.size(); ++i)
        EXPECT_EQ(first->lines().lines[i].text, expected.lines[i].text);
    EXPECT_EQ(first->size(), sizeOfText(text, f, 200));

    struct Case {
        const char* name;
        QString text;
        Font font;
        double width;
        int maxLines;
    } others[] = {
        {"other text", text + "?", f, 200, 0},
        {"other size", text, Font::systemFont(15), 200, 0},
        {"bold", text, Font::boldSystemFont(16), 200, 0},
        {"other width", text, f, 201, 0},
        {"line limit", text, f, 200, 1},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        const TextLayoutPtr other = TextLayout::make(c.text, c.font, c.width, c.maxLines);
        EXPECT_NE(other, first);
        EXPECT_EQ(other->size(), sizeOfText(c.text, c.font, c.width, c.maxLines));
        EXPECT_EQ(other->text(), c.text);
        EXPECT_EQ(other->font(), c.font);
    }
}

// The cache stays bounded; a layout used again and again stays in it.
TEST(TextLayoutCache, KeepsWhatIsUsedAndDropsTheRest)
{
    const Font f = Font::systemFont(14);
    const TextLayoutPtr used = TextLayout::make(QStringLiteral("常用的标题"), f, 300);
    const TextLayoutPtr once = TextLayout::make(QStringLiteral("只用一次的标题"), f, 300);
    for (int i = 0; i < 3 * TextLayout::kCacheLimit; ++i) {
        TextLayout::make(QStringLiteral("标题 %1").arg(i), f, 300);
        if (i % 100 == 0) {
            EXPECT_EQ(TextLayout::make(QStringLiteral("常用的标题"), f, 300), used) << i;
        }
    }
    // Held here, so its address cannot come back: a new object means it was dropped.
    EXPECT_NE(TextLayout::make(QStringLiteral("只用一次的标题"), f, 300), once);
}

// The widths whose box shows the measured lines: from the widest line to the width
// laid out at.
TEST(TextLayoutCache, WidthsALayoutServes)
{
    const Font f = Font::systemFont(16);
    const TextLayoutPtr wrapped = TextLayout::make(kOverhangingTitle, f, 325);
    const TextLayoutPtr cut = TextLayout::make(kOverhangingTitle, f, 325, 1);
    ASSERT_TRUE(cut->lines().truncated);
    const double w = wrapped->size().width;
    struct Case {
        const char* name;
        TextLayoutPtr layout;
        double width;
        bool serves;
    } cases[] = {
        {"width laid out at", wrapped, 325, true},
        {"widest line", wrapped, w, true},
        {"between", wrapped, (w + 325) / 2, true},
        {"narrower than a line", wrapped, w - 0.5, false},
        {"wider than laid out at", wrapped, 326, false},
        {"unbounded", wrapped, kUnbounded, false},
        {"cut, width laid out at", cut, 325, true},
        {"cut, its line", cut, cut->size().width, true},
        {"cut, wider", cut, 400, false},
        {"empty text", TextLayout::make(QString(), f, 325), 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout->serves(c.width), c.serves) << c.name;
}

// A label given a layout draws its lines, even in a box only as wide as the widest
// line, where laying the text out again would wrap it onto one line more than measured.
TEST(TextLayoutCache, LabelDrawsTheLinesItWasGiven)
{
    const Font f = Font::systemFont(16);
    const TextLayoutPtr layout = TextLayout::make(kOverhangingTitle, f, 325);
    const Size measured = layout->size();
    ASSERT_GT(detail::layoutText(kOverhangingTitle, f, measured.width, 0).lines.size(), layout->lines().lines.size());

    Label label;
    label.setNumberOfLines(1);
    label.setTextLayout(layout);
    label.setFrame({0, 0, measured.width, measured.height});
    EXPECT_EQ(label.text(), kOverhangingTitle);
    EXPECT_EQ(label.font(), f);
    EXPECT_EQ(label.numberOfLines(), 0);
    EXPECT_EQ(label.textLayout(), layout);
    EXPECT_EQ(label.sizeThatFits({325, 0}), Size(std::ceil(measured.width), std::ceil(measured.height)));
    const QImage drawn = renderImage(&label);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn, drawnAt(kOverhangingTitle, f, 325, measured.height, drawn.size()));

    // The same text set as plain text is laid out at the box's width again.
    Label plain;
    plain.setFont(f);
    plain.setNumberOfLines(0);
    plain.setText(kOverhangingTitle);
    plain.setFrame(label.frame());
    EXPECT_NE(renderImage(&plain), drawn);

    // Anything set after the layout drops it; the same text or font keeps it.
    label.setText(kOverhangingTitle);
    label.setFont(f);
    EXPECT_EQ(label.textLayout(), layout);
    label.setFont(Font::systemFont(15));
    EXPECT_EQ(label.textLayout(), nullptr);
    label.setTextLayout(layout);
    label.setText(QStringLiteral("别的"));
    EXPECT_EQ(label.textLayout(), nullptr);
    label.setTextLayout(layout);
    label.setNumberOfLines(2);
    EXPECT_EQ(label.textLayout(), nullptr);
    EXPECT_EQ(label.sizeThatFits({325, 0}).height, std::ceil(2 * f.lineHeight()));
}

// Lines are painted from the glyphs their layout shaped: the picture is the one the
// line's text draws, for words, emoji and both, at every alignment.
TEST(TextLayoutDrawing, KeptGlyphsDrawWhatTheTextDraws)
{
    const Font f = Font::systemFont(15);
    const struct {
        const char* name;
        QString text;
        Qt::Alignment align;
    } cases[] = {
        {"words", QStringLiteral("下周镇上有测土配方施肥的讲座 wheat and corn, 要不要一起去听听？"), Qt::AlignLeft},
        {"emoji", QStringLiteral("🌾🌽😀👍🏽👨‍👩‍👧").repeated(4), Qt::AlignLeft},
        {"both, centred", QStringLiteral("玉米🌽长势😀不错 fine 👍🏽"), Qt::AlignHCenter},
        {"line breaks, right", QStringLiteral("第一行🌾\n\n第三行 right"), Qt::AlignRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::TextLines kept = detail::layoutText(c.text, f, 150, 0);
        ASSERT_FALSE(kept.lines.empty());
        detail::TextLines fromText = kept;
        for (auto& line : fromText.lines) {
            EXPECT_TRUE(line.text.isEmpty() || !line.runs.isEmpty()) << "line without its glyphs";
            line.runs.clear();
        }
        auto paint = [&](const detail::TextLines& lines) {
            QImage image(160, int(std::ceil(kept.size.height)) + 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            detail::drawLines(p, Rect(2, 2, 150, kept.size.height), lines, f, Color::blackColor(), c.align);
            return image;
        };
        const QImage a = paint(kept), b = paint(fromText);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QColor pa = a.pixelColor(x, y), pb = b.pixelColor(x, y);
                if (std::abs(pa.red() - pb.red()) + std::abs(pa.green() - pb.green()) +
                        std::abs(pa.blue() - pb.blue()) >
                    24)
                    ++differing;
            }
        EXPECT_LE(differing, a.width() * a.height() / 200) << "of " << a.width() * a.height();
    }
}
