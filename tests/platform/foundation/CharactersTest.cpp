// What shows nothing to a reader, judged by the class of each character: every assigned
// control, format character, separator and mark alone (a mark with no letter before it),
// and the object replacement character; a letter, a digit, a sign or a symbol shows, and
// so does a text in which one comes before the rest.
#include "platform/foundation/Characters.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

QString one(char32_t c) { return QString::fromUcs4(&c, 1); }

std::string hex(char32_t c) { return QString::number(uint(c), 16).toUpper().rightJustified(4, u'0').toStdString(); }

bool ofTheClassesThatShowNothing(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c == 0xFFFC;
    }
}

// The separator drawn with a glyph: a stroke between Ogham words.
constexpr char32_t kOghamSpaceMark = 0x1680;
// Letters and symbols drawn as nothing: the Hangul fillers and the braille blank.
const std::set<char32_t> kDrawnAsNothing = {0x115F, 0x1160, 0x3164, 0xFFA0, 0x2800};

}  // namespace

TEST(CharactersTest, EveryControlFormatSeparatorAndLoneMarkShowsNothingByItsClass)
{
    int judged = 0;
    std::string wrong;
    int wrongCount = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (QChar::isSurrogate(c) || QChar::category(c) == QChar::Other_NotAssigned ||
            QChar::category(c) == QChar::Other_PrivateUse)
            continue;
        const bool nothing = ofTheClassesThatShowNothing(c) ? c != kOghamSpaceMark : kDrawnAsNothing.count(c) > 0;
        ++judged;
        // Alone, twice, after a blank; and after a letter, which shows.
        const bool ok = pf::showsNothing(one(c)) == nothing && pf::showsNothing(one(c) + one(c)) == nothing &&
                        pf::showsNothing(QStringLiteral(" ") + one(c)) == nothing &&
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
        {"a lone enclosing circle", one(0x20DD), true},
        {"a lone enclosing square", one(0x20DE), true},
        {"a C1 control", one(0x009C), true},
        {"a lone spacing mark", one(0x0903), true},
        {"an enclosing circle round a letter", QStringLiteral("A") + one(0x20DD), false},
        {"a keycap", QStringLiteral("1") + one(0xFE0F) + one(0x20E3), false},
        {"a letter inside the annotation", one(0xFFF9) + QStringLiteral("玉米") + one(0xFFFB), false},
        {"an Ogham space mark", one(0x1680), false},
        {"an Arabic number sign with nothing after it", one(0x0600), true},
        {"the replacement character", one(0xFFFD), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pf::showsNothing(row.text), row.nothing);
    }
}
