// What shows nothing to a reader, judged by the class of each character: every assigned
// control, format character, separator and non-spacing mark alone (a mark with nothing
// before it), and the object replacement character; a letter, a digit, a sign, a symbol, a
// spacing or enclosing mark and a format character drawn as a sign show, and so does a mark
// after a blank and a text in which one comes before the rest.
#include "platform/foundation/Characters.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

QString one(char32_t c) { return QString::fromUcs4(&c, 1); }

std::string hex(char32_t c) { return QString::number(uint(c), 16).toUpper().rightJustified(4, u'0').toStdString(); }

// Format characters drawn as a sign of their own, before the digits they stand over.
bool drawnAsASign(char32_t c)
{
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2 ||
           c == 0x110BD || c == 0x110CD;
}

// Marks drawn as nothing wherever they stand: the variation selectors, the Mongolian free
// variation selectors, the combining grapheme joiner and the Khmer inherent vowels.
bool markDrawnAsNothing(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) ||
           c == 0x180F || c == 0x034F || c == 0x17B4 || c == 0x17B5;
}

bool isMarkThatSits(char32_t c) { return QChar::category(c) == QChar::Mark_NonSpacing && !markDrawnAsNothing(c); }

bool ofTheClassesThatShowNothing(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
        return true;
    case QChar::Other_Format:
        return !drawnAsASign(c);
    default:
        return c == 0xFFFC;
    }
}

// The separator drawn with a glyph: a stroke between Ogham words.
constexpr char32_t kOghamSpaceMark = 0x1680;
// Letters and symbols drawn as nothing: the Hangul fillers and the braille blank.
const std::set<char32_t> kDrawnAsNothing = {0x115F, 0x1160, 0x3164, 0xFFA0, 0x2800};

}  // namespace

TEST(CharactersTest, EveryControlFormatSeparatorAndLoneMarkShowsNothingByItsClassAndASpacingOrEnclosingMarkShows)
{
    int judged = 0;
    std::string wrong;
    int wrongCount = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (QChar::isSurrogate(c) || QChar::category(c) == QChar::Other_NotAssigned ||
            QChar::category(c) == QChar::Other_PrivateUse)
            continue;
        const bool nothing = ofTheClassesThatShowNothing(c) ? c != kOghamSpaceMark : kDrawnAsNothing.count(c) > 0;
        // A mark sits on a blank before it and shows.
        const bool nothingAfterABlank = nothing && !isMarkThatSits(c);
        ++judged;
        // Alone, twice, after a blank, after a line's break; and after a letter, which shows.
        const bool ok = pf::showsNothing(one(c)) == nothing && pf::showsNothing(one(c) + one(c)) == nothing &&
                        pf::showsNothing(QStringLiteral(" ") + one(c)) == nothingAfterABlank &&
                        pf::showsNothing(QStringLiteral(" \n") + one(c)) == nothing &&
                        !pf::showsNothing(QStringLiteral("a") + one(c)) &&
                        !pf::showsNothing(one(c) + QStringLiteral("中"));
        if (!ok && ++wrongCount <= 40)
            wrong += " " + hex(c);
    }
    EXPECT_GT(judged, 100000);
    EXPECT_EQ(wrongCount, 0) << "judged wrongly:" << wrong;
}

TEST(CharactersTest, TheCharactersSeenToShowNothingAreJudgedSo)
{
    const struct {
        const char* name;
        QString text;
        bool nothing;
    } rows[] = {
        {"empty", QString(), true},
        {"interlinear annotation marks", one(0xFFF9) + one(0xFFFA) + one(0xFFFB), true},
        {"the object replacement character", one(0xFFFC), true},
        {"a lone enclosing circle", one(0x20DD), false},
        {"a lone enclosing square", one(0x20DE), false},
        {"a C1 control", one(0x009C), true},
        {"a lone spacing mark", one(0x0903), false},
        {"a lone Myanmar vowel sign E", one(0x1031), false},
        {"an accent typed after a space", QStringLiteral(" ") + one(0x0301), false},
        {"an accent at a line's start", QStringLiteral("\n") + one(0x0301), true},
        {"an enclosing circle after a space", QStringLiteral(" ") + one(0x20DD), false},
        {"a variation selector after a space", QStringLiteral(" ") + one(0xFE0F), true},
        {"the end of an ayah", one(0x06DD), false},
        {"the Syriac abbreviation mark", one(0x070F), false},
        {"an enclosing circle round a letter", QStringLiteral("A") + one(0x20DD), false},
        {"a keycap", QStringLiteral("1") + one(0xFE0F) + one(0x20E3), false},
        {"a letter inside the annotation", one(0xFFF9) + QStringLiteral("玉米") + one(0xFFFB), false},
        {"an Ogham space mark", one(0x1680), false},
        {"an Arabic number sign with nothing after it", one(0x0600), false},
        {"the replacement character", one(0xFFFD), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pf::showsNothing(row.text), row.nothing);
    }
}
