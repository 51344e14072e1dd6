// The edges of what a one-line field takes: Qt's bound of 32,767 units kept between
// characters, the digit keyboards' full-width digits and a Chinese number's country code,
// a pasted line break, the undo of an edit the field rewrote; and the multi-line view's
// cursor set inside a character.

#include "platform/ui/EditMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ui;

class FieldEdgesTest : public uitest::ScreenTest {
protected:
    TextField* shownField()
    {
        auto* field = new TextField(Rect(10, 100, 300, 44));
        window()->addSubview(field);
        field->becomeFirstResponder();
        return field;
    }
};

using Entry = std::function<void(TextField*, const QString&)>;

void pasteInto(TextField* f, const QString& text)
{
    Pasteboard::generalPasteboard().setString(text);
    QTest::keySequence(f->editor(), QKeySequence::Paste);
}

void commitInto(TextField* f, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(f->editor(), &e);
}

void typeInto(TextField* f, const QString& text) { uitest::type(f, text); }

// A field with no maximum of its own keeps Qt's bound of 32,767 units, but never ends
// inside a character: a 5 MB paste with a flag, a family or a toned emoji across the
// bound keeps the whole characters before it and says so; code's text the same, quietly.
TEST_F(FieldEdgesTest, AFieldWithoutAMaximumKeepsWholeCharactersAtItsBound)
{
    struct Cuts : TextFieldDelegate {
        void textFieldDidCutText(TextField*) override { ++cuts; }
        int cuts = 0;
    };
    const QString rest = QString("b").repeated(5 * 1024 * 1024);  // 5 MB in UTF-8
    const struct {
        const char* name;
        Entry enter;
        int start;  // units before the character that the bound falls inside
        QString across;
    } rows[] = {
        {"a flag, pasted", pasteInto, 32764, QStringLiteral("🇨🇳")},
        {"a flag between its halves, from an input method", commitInto, 32765, QStringLiteral("🇨🇳")},
        {"a family, pasted", pasteInto, 32762, QStringLiteral("👨‍👩‍👧")},
        {"a toned thumb, from an input method", commitInto, 32765, QStringLiteral("👍🏽")},
        {"a flag, set from code", nullptr, 32764, QStringLiteral("🇨🇳")},
    };
    auto* field = shownField();
    auto cuts = std::make_shared<Cuts>();
    field->setDelegate(cuts);
    ASSERT_EQ(field->maximumLength(), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString kept(row.start, 'a');
        const QString text = kept + row.across + rest;
        field->setText({});
        cuts->cuts = 0;
        if (row.enter)
            row.enter(field, text);
        else
            field->setText(text);
        EXPECT_EQ(field->text().size(), kept.size());
        EXPECT_TRUE(field->text() == kept);
        EXPECT_EQ(cuts->cuts, row.enter ? 1 : 0);
    }
}

// What a phone, number or decimal pad takes, typed, pasted or from an input method: the
// full-width digits an input method types in full-width mode as the digits they are; a
// Chinese number's country code dropped as its separators are.
TEST_F(FieldEdgesTest, DigitPadsTakeFullWidthDigitsAndAChineseNumbersCountryCodeGoes)
{
    const struct {
        const char* name;
        KeyboardType type;
        Entry enter;
        const char* entered;
        const char* kept;
        bool refused;
    } rows[] = {
        {"full-width digits typed", KeyboardType::PhonePad, typeInto, "１３８００００００００", "13800000000", false},
        {"full-width digits from an input method", KeyboardType::PhonePad, commitInto, "１３８ ００００ ００００",
         "13800000000", false},
        {"full-width digits pasted", KeyboardType::PhonePad, pasteInto, "１３８－００００－００００", "13800000000",
         false},
        {"a full-width plus, star and hash", KeyboardType::PhonePad, commitInto, "＊＃＋", "*#+", false},
        {"full-width digits on the number pad", KeyboardType::NumberPad, commitInto, "１２３４", "1234", false},
        {"a full-width point on the decimal pad", KeyboardType::DecimalPad, commitInto, "１．５", "1.5", false},
        {"a full-width letter is still refused", KeyboardType::PhonePad, commitInto, "１３８ａ", "", true},
        {"+86 with spaces, pasted", KeyboardType::PhonePad, pasteInto, "+86 138 0000 0000", "13800000000", false},
        {"+86 with dashes, pasted", KeyboardType::PhonePad, pasteInto, "+86-138-0000-0000", "13800000000", false},
        {"+86 without separators, pasted", KeyboardType::PhonePad, pasteInto, "+8613800000000", "13800000000", false},
        {"0086, pasted", KeyboardType::PhonePad, pasteInto, "0086 138 0000 0000", "13800000000", false},
        {"full-width +86, from an input method", KeyboardType::PhonePad, commitInto, "＋８６ １３８ ００００ ００００",
         "13800000000", false},
        {"another country's code stays", KeyboardType::PhonePad, pasteInto, "+1 415 555 0100", "+14155550100", false},
        {"+86 and no mobile number stays", KeyboardType::PhonePad, pasteInto, "+86 10 8888 0000", "+861088880000",
         false},
        {"+86 and eleven digits that do not start with 1 stays", KeyboardType::PhonePad, pasteInto, "+86 288 8800 0000",
         "+8628888000000", false},
        {"0086 and eleven digits that do not start with 1 stays", KeyboardType::PhonePad, pasteInto,
         "0086 288 8800 0000", "008628888000000", false},
    };
    auto* field = shownField();
    field->setRefusedNotice("只能输入号码");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        field->setKeyboardType(row.type);
        field->setText({});
        ProgressHUD::reset();
        row.enter(field, QString::fromUtf8(row.entered));
        EXPECT_EQ(field->text(), QString::fromUtf8(row.kept));
        EXPECT_EQ(field->editor()->cursorPosition(), field->text().size());
        EXPECT_EQ(ProgressHUD::lastText(), row.refused ? QString("只能输入号码") : QString());
    }
}

// A one-line field holds no line break: each one an edit brings is a space.
TEST_F(FieldEdgesTest, ALineBreakInAOneLineFieldBecomesASpace)
{
    const struct {
        const char* name;
        Entry enter;
        const char* before;
        QString entered;
        const char* kept;
    } rows[] = {
        {"a line feed, pasted", pasteInto, "", "a\nb", "a b"},
        {"CR LF, pasted", pasteInto, "x", "a\r\nb\r\n", "xa b "},
        {"a lone CR and a line separator, pasted", pasteInto, "", QString("a\rb") + QChar(0x2028) + "c", "a b c"},
        {"a paragraph separator from an input method", commitInto, "", QString("a") + QChar(0x2029) + "b", "a b"},
    };
    auto* field = shownField();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        field->setText(QString::fromUtf8(row.before));
        field->editor()->end(false);
        row.enter(field, row.entered);
        EXPECT_EQ(field->text(), QString::fromUtf8(row.kept));
    }
}

// An edit the field rewrote (separators or a country code dropped, a line break made a
// space, a cut at the maximum) is one undo step, as any paste: Ctrl+Z takes it back, a
// redo puts it again, and keys typed after it are undone first.
TEST_F(FieldEdgesTest, OneUndoTakesBackAPasteTheFieldRewrote)
{
    const QString longWord = QString("玉米").repeated(1024);
    const struct {
        const char* name;
        KeyboardType type;
        int maximum;
        const char* before;
        QString pasted;
        QString after;
    } rows[] = {
        {"separators dropped", KeyboardType::PhonePad, 0, "", "138 0000 0000", "13800000000"},
        {"a country code dropped", KeyboardType::PhonePad, 0, "", "+86 138 0000 0000", "13800000000"},
        {"a line break made a space", KeyboardType::Default, 0, "小麦", "锈\n病", "小麦锈 病"},
        {"cut at the maximum", KeyboardType::Default, 10, "小麦", longWord, "小麦" + longWord.left(8)},
    };
    auto* field = shownField();
    const auto press = [field](QKeySequence::StandardKey key) { QTest::keySequence(field->editor(), key); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        field->setKeyboardType(row.type);
        field->setMaximumLength(row.maximum);
        field->setText(QString::fromUtf8(row.before));
        field->editor()->end(false);
        pasteInto(field, row.pasted);
        ASSERT_EQ(field->text(), row.after);
        press(QKeySequence::Undo);
        EXPECT_EQ(field->text(), QString::fromUtf8(row.before));
        press(QKeySequence::Redo);
        EXPECT_EQ(field->text(), row.after);
        press(QKeySequence::Undo);
        EXPECT_EQ(field->text(), QString::fromUtf8(row.before));

        // A key typed after the paste goes first, then the paste.
        pasteInto(field, row.pasted);
        if (row.maximum == 0) {
            uitest::type(field, "9");
            EXPECT_EQ(field->text(), row.after + "9");
            press(QKeySequence::Undo);
            EXPECT_EQ(field->text(), row.after);
        }
        press(QKeySequence::Undo);
        EXPECT_EQ(field->text(), QString::fromUtf8(row.before));
    }
}

// A cursor the multi-line view is given inside a character (the two units of 𝐀, a
// letter and its accent) goes to the character's start, so a key typed next goes
// beside it and takes nothing apart.
TEST_F(FieldEdgesTest, ATextViewsCursorSetInsideACharacterGoesToItsStart)
{
    const QString bold = QString::fromUcs4(U"\U0001D400");  // 𝐀
    const QString accented = QStringLiteral("e\u0301");
    const struct {
        const char* name;
        QString text;
        int set;
        int cursor;
        QString typed;  // after "x" is typed there
    } rows[] = {
        {"inside the first pair", bold + "b" + bold, 1, 0, "x" + bold + "b" + bold},
        {"inside the last pair", bold + "b" + bold, 4, 3, bold + "bx" + bold},
        {"between a letter and its accent", "a" + accented, 2, 1, "ax" + accented},
        {"at an edge it stays", bold + "b", 2, 2, bold + "xb"},
    };
    auto* view = new TextView(Rect(10, 100, 300, 100));
    window()->addSubview(view);
    view->becomeFirstResponder();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view->setText(row.text);
        view->setCursorPosition(row.set);
        EXPECT_EQ(view->cursorPosition(), row.cursor);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(view->editor(), &key);
        EXPECT_EQ(view->text(), row.typed);
    }
}

}  // namespace
