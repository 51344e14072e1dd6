// What counts as nothing typed: a text a reader sees nothing of is refused with the form's
// words for an empty text; a text with anything to see goes as it is.
#include "platform/ui/Typed.h"

#include "platform/ui/ProgressHUD.h"
#include "tests/support/ui/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>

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
        {"two combining marks after a space", QStringLiteral(" ") + one(0x0301) + one(0x0308), true},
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
