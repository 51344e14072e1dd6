// What counts as nothing typed: a text a reader sees nothing of is refused with the form's
// words for an empty text; a text with anything to see goes as it is.
#include "platform/ui/Typed.h"

#include "platform/foundation/Characters.h"
#include "platform/ui/Font.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextRender.h"
#include "tests/support/ui/Ink.h"
#include "tests/support/ui/ScreenTest.h"

#include <QChar>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unicode/uchar.h>
#include <vector>

class TypedTest : public uitest::ScreenTest { };

TEST_F(TypedTest, OnlyATextThatShowsNothingIsRefusedAndSaysTheFormsWords)
{
    auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const struct {
        const char* name;
        QString text;
        bool nothing;
    } rows[] = {
        {"empty", QString(), true},
        {"spaces and a line break", QStringLiteral(" \n\t "), true},
        {"a braille blank", one(0x2800), true},
        {"a lone combining mark", one(0x0301), true},
        {"two combining marks after a space", QStringLiteral(" ") + one(0x0301) + one(0x0308), false},
        {"a Hangul filler and a tag space", one(0x3164) + one(0xE0020), true},
        {"a letter", QStringLiteral("a"), false},
        {"a letter with its accent", QStringLiteral("e") + one(0x0301), false},
        {"a braille dot", one(0x2801), false},
        {"an emoji", one(0x1F33D), false},
        {"words after a zero-width space", one(0x200B) + QStringLiteral("玉米"), false},
        {"a full stop between blanks", one(0x3000) + QStringLiteral("。") + one(0x00A0), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ProgressHUD::reset();
        EXPECT_EQ(ui::nothingTyped(row.text, QStringLiteral("请输入搜索内容!")), row.nothing);
        EXPECT_EQ(ui::ProgressHUD::lastText(), row.nothing ? QStringLiteral("请输入搜索内容!") : QString());
        ui::ProgressHUD::reset();
        EXPECT_EQ(ui::nothingTyped(row.text), row.nothing);
        EXPECT_EQ(ui::ProgressHUD::history().size(), 0u) << "a form with no words says nothing";
    }
}

namespace {

QString one(char32_t c) { return QString::fromUcs4(&c, 1); }

std::string hex(char32_t c) { return QString::number(uint(c), 16).toUpper().rightJustified(4, u'0').toStdString(); }

// Whether `c`, drawn between two blanks in the app's font as a label draws its text, shows
// anything: ink of a glyph of its own, not the box that stands for a character no font has.
bool drawsSomething(char32_t c)
{
    const ui::Font font = ui::Font::systemFont(17);
    auto glyphs = [&font](const QString& text) {
        std::set<quint32> out;
        for (const auto& line : ui::detail::layoutText(text, font, ui::kUnbounded, 1).lines)
            for (const QGlyphRun& run : line.runs)
                for (const quint32 g : run.glyphIndexes())
                    out.insert(g);
        return out;
    };
    const QString text = QStringLiteral(" ") + one(c) + QStringLiteral(" ");
    const std::set<quint32> blanks = glyphs(QStringLiteral("  "));
    bool ownGlyph = false;
    for (const quint32 g : glyphs(text))
        ownGlyph = ownGlyph || (g != 0 && !blanks.count(g));
    if (!ownGlyph)
        return false;
    const ui::detail::TextLines lines = ui::detail::layoutText(text, font, ui::kUnbounded, 1);
    QImage image(80, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        ui::detail::drawLines(p, {0, 0, 80, 40}, lines, font, ui::Color::blackColor(), Qt::AlignLeft);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
                return true;
    return false;
}

bool isMark(char32_t c)
{
    const auto k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining || k == QChar::Mark_Enclosing;
}

}  // namespace

// The drawing is the oracle: each candidate (every assigned control, format character and
// separator, the characters drawn as nothing, the object replacement character, and
// letters, signs and symbols that show) is judged to show nothing exactly when the app's
// font draws nothing for it. A mark is judged by its class: a non-spacing one with nothing
// before it has nothing to sit on, on anything before it (a blank too) it shows; a spacing
// or an enclosing mark shows alone. So is a format character drawn as a sign of its own.
TEST_F(TypedTest, ATextIsJudgedToShowNothingExactlyWhenTheAppsFontDrawsNothingOfIt)
{
    std::vector<char32_t> candidates = {0xFFF9, 0xFFFA, 0xFFFB, 0xFFFC, 0x009C,  0x2800, 0x3164, 0x115F, 0xFFA0,
                                        u'a',   u'中',  u'。',  0x2801, 0x1F33D, 0x05D0, 0x0627, 0xFFFD};
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto k = QChar::category(c);
        if (k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Separator_Space ||
            k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            candidates.push_back(c);
    }
    int wrong = 0;
    std::string seen;
    for (const char32_t c : candidates) {
        // Judged by their class below: drawn on a base, or as a sign of their own where a font has it.
        if (isMark(c) || u_hasBinaryProperty(UChar32(c), UCHAR_PREPENDED_CONCATENATION_MARK))
            continue;
        const bool nothing = pf::showsNothing(one(c));
        if (nothing == drawsSomething(c) && ++wrong <= 40)
            seen += " " + hex(c) + (nothing ? " (judged nothing, drawn)" : " (judged shown, not drawn)");
    }
    EXPECT_EQ(wrong, 0) << seen;
    for (const char32_t mark : {0x0301, 0x0308}) {
        SCOPED_TRACE(hex(mark));
        EXPECT_TRUE(pf::showsNothing(one(mark)));
        EXPECT_FALSE(pf::showsNothing(QStringLiteral("A") + one(mark)));
        EXPECT_FALSE(pf::showsNothing(QStringLiteral(" ") + one(mark)));
    }
    // A spacing mark takes room of its own; a number sign or the end of an ayah is a sign.
    // An enclosing mark draws its enclosure with nothing inside it.
    for (const char32_t shows : {0x0903, 0x1031, 0x0600, 0x06DD, 0x070F, 0x20DD, 0x20DE}) {
        SCOPED_TRACE(hex(shows));
        EXPECT_FALSE(pf::showsNothing(one(shows)));
    }
}

// The ink is the oracle: a text the app's font draws something of is not blank (a mark on a
// space, a spacing mark alone, a format character drawn as a sign), and one it draws nothing
// of is.
TEST_F(TypedTest, ATextTheAppsFontDrawsIsNeverBlank)
{
    auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    const struct {
        const char* name;
        QString text;
    } rows[] = {
        {"an accent typed after a space", QStringLiteral(" ") + one(0x0301)},
        {"two accents after a space", QStringLiteral(" ") + one(0x0301) + one(0x0308)},
        {"a lone visarga", one(0x0903)},
        {"a lone Myanmar vowel sign E", one(0x1031)},
        {"the end of an ayah", one(0x06DD)},
        {"the Syriac abbreviation mark", one(0x070F)},
        {"an Arabic number sign", one(0x0600)},
        {"an enclosing circle after a space", QStringLiteral(" ") + one(0x20DD)},
        {"a lone enclosing circle", one(0x20DD)},
        {"a lone enclosing square", one(0x20DE)},
        {"a letter with its accent", QStringLiteral("e") + one(0x0301)},
        {"a space", QStringLiteral(" ")},
        {"a joiner", one(0x200D)},
        {"a Hangul filler", one(0x3164)},
        {"interlinear annotation marks", one(0xFFF9) + one(0xFFFA) + one(0xFFFB)},
        {"a variation selector after a space", QStringLiteral(" ") + one(0xFE0F)},
        {"a braille blank", one(0x2800)},
    };
    for (const auto& row : rows) {
        const int ink = uitest::inkOf(row.text);
        SCOPED_TRACE(std::string(row.name) + ": " + std::to_string(ink) + " dark pixels");
        EXPECT_EQ(pf::showsNothing(row.text), ink == 0);
        ui::ProgressHUD::reset();
        EXPECT_EQ(ui::nothingTyped(row.text, QStringLiteral("请输入内容")), ink == 0);
    }
}
