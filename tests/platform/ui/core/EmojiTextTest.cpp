// A text view holding emoji: what it says of its text, cursor, selection, copies and
// undo is the real text's, what it draws is what the plain editor draws, and no colour
// emoji is shaped when its paragraph is laid out again.
#include "platform/ui/EditMenu.h"
#include "platform/ui/Font.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QGlyphRun>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ui;

namespace {

const QString wheat = QString::fromUcs4(U"\U0001F33E");
const QString corn = QString::fromUcs4(U"\U0001F33D");
const QString apple = QString::fromUcs4(U"\U0001F34E");
const QString thumb = QString::fromUcs4(U"\U0001F44D");
const QString tone = QString::fromUcs4(U"\U0001F3FD");
const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 8 units
const QString flag = QString::fromUcs4(U"\U0001F1E8\U0001F1F3");                          // 4 units
const QString star = QString::fromUcs4(U"\u2B50");
const QString man = QString::fromUcs4(U"\U0001F468");
const QString woman = QString::fromUcs4(U"\U0001F469");
const QString zwj = QString(QChar(0x200D));  // 1 unit

// Glyphs of the colour emoji font in the editor's laid-out paragraphs: each one was
// decoded from its picture when the paragraph was shaped.
int colourGlyphsLaidOut(TextView* v)
{
    QTextDocument* doc = v->editor()->document();
    int count = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            for (const QGlyphRun& run : line.glyphRuns(line.textStart(), line.textLength()))
                if (run.rawFont().familyName() == QLatin1String(kEmojiFontFamily))
                    count += int(run.glyphIndexes().size());
        }
    }
    return count;
}

void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(target, &release);
}

QVariant imQuery(QWidget* target, Qt::InputMethodQuery q)
{
    QInputMethodQueryEvent e(q);
    QApplication::sendEvent(target, &e);
    return e.value(q);
}

bool chooseFromMenu(TextView* v, const char* title)
{
    return v->showEditMenu() && EditMenu::shared().chooseItem(QString::fromUtf8(title));
}

// What the view's editor was before its emoji became pictures: a Qt editor set up as
// the view sets its own up.
void setUpAsTheView(QPlainTextEdit& e, const Font& font, const QSize& size)
{
    e.setFrameShape(QFrame::NoFrame);
    e.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e.document()->setDocumentMargin(0);
    e.setContentsMargins(5, 8, 5, 8);
    e.viewport()->setAutoFillBackground(false);
    e.setFont(font.toQFont());
    QPalette pal = e.palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    e.setPalette(pal);
    QTextOption opt = e.document()->defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    e.document()->setDefaultTextOption(opt);
    e.resize(size);
}

QImage drawn(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w->render(&image);
    return image;
}

}  // namespace

class EmojiTextTest : public uitest::ScreenTest { };

// Every way a text comes in, moves or goes out reads the real characters: the text, its
// length, the cursor, a selection copied or cut, a paste, undo, the maximum and its
// notice, an input method's text, replacement and queries. Meanwhile the editor shapes
// no colour emoji: each is one object drawn from a picture.
TEST_F(EmojiTextTest, PositionsCopiesAndUndoReadTheRealText)
{
    struct Cuts : TextViewDelegate {
        void textViewDidCutText(TextView*) override { ++cuts; }
        int cuts = 0;
    };
    struct Row {
        const char* name;
        QString before;
        int cursor;  // in the text; -1: at its end
        std::function<void(TextView*)> act;
        QString after;
        int cursorAfter;
        QString copied = QString();  // what the pasteboard holds after, when checked
        int maximum = 0;
        int cuts = 0;
    };
    auto editor = [](TextView* v) { return v->editor(); };
    const Row rows[] = {
        {"typed key by key", "", -1, [](TextView* v) { uitest::type(v, wheat + "麦" + corn); }, wheat + "麦" + corn, 5},
        {"a board key in the middle", wheat + corn + apple, 2, [](TextView* v) { v->insertText(thumb + tone); },
         wheat + thumb + tone + corn + apple, 6},
        {"setText keeps mixed lines", "", -1,
         [](TextView* v) { v->setText("玉米 wheat " + wheat + "，好" + thumb + tone + "\n第二行" + flag + star); },
         "玉米 wheat " + wheat + "，好" + thumb + tone + "\n第二行" + flag + star, 26},
        {"deleteBackward takes a whole joined emoji", "玉米" + family + "abc", 10,
         [](TextView* v) { v->deleteBackward(); }, "玉米abc", 2},
        {"the backspace key takes a whole flag", flag + flag, -1,
         [&](TextView* v) { key(editor(v), Qt::Key_Backspace); }, flag, 4},
        {"the delete key takes the next whole emoji", wheat + thumb + tone + corn, 2,
         [&](TextView* v) { key(editor(v), Qt::Key_Delete); }, wheat + corn, 2},
        {"the left arrow steps over a whole emoji", "a" + family, -1,
         [&](TextView* v) { key(editor(v), Qt::Key_Left); }, "a" + family, 1},
        {"a cursor put inside an emoji goes to its start", wheat + corn, 2,
         [](TextView* v) { v->setCursorPosition(3); }, wheat + corn, 2},
        {"copy gives the real characters", "玉" + wheat + corn + "米", -1,
         [&](TextView* v) {
             for (int i = 0; i < 3; ++i)
                 key(editor(v), Qt::Key_Left, Qt::ShiftModifier);
             ASSERT_TRUE(v->hasSelectedText());
             ASSERT_TRUE(chooseFromMenu(v, "拷贝"));
         },
         "玉" + wheat + corn + "米", 1, wheat + corn + "米"},
        {"cut gives them and leaves the rest", "玉" + wheat + corn + "米", -1,
         [&](TextView* v) {
             for (int i = 0; i < 3; ++i)
                 key(editor(v), Qt::Key_Left, Qt::ShiftModifier);
             ASSERT_TRUE(chooseFromMenu(v, "剪切"));
         },
         "玉", 1, wheat + corn + "米"},
        {"a paste goes in where the cursor is", wheat + corn, 2,
         [](TextView* v) {
             Pasteboard::generalPasteboard().setString(thumb + tone + "好" + family);
             ASSERT_TRUE(chooseFromMenu(v, "粘贴"));
         },
         wheat + thumb + tone + "好" + family + corn, 15},
        {"undo takes a board key back", wheat, -1,
         [&](TextView* v) {
             v->insertText(corn);
             key(editor(v), Qt::Key_Z, Qt::ControlModifier);
         },
         wheat, 2},
        {"redo puts it back", wheat, -1,
         [&](TextView* v) {
             v->insertText(corn + apple);
             key(editor(v), Qt::Key_Z, Qt::ControlModifier);
             key(editor(v), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         },
         wheat + corn + apple, 6},
        {"undo after a cut brings the emoji back", wheat + corn + apple, -1,
         [&](TextView* v) {
             key(editor(v), Qt::Key_Left, Qt::ShiftModifier);
             ASSERT_TRUE(chooseFromMenu(v, "剪切"));
             key(editor(v), Qt::Key_Z, Qt::ControlModifier);
         },
         wheat + corn + apple, 6},
        {"an input method's text", wheat, -1,
         [&](TextView* v) {
             QInputMethodEvent commit;
             commit.setCommitString(corn + "地");
             QApplication::sendEvent(editor(v), &commit);
         },
         wheat + corn + "地", 5},
        {"an input method replaces the emoji before the cursor", "麦" + wheat + "田", 3,
         [&](TextView* v) {
             QInputMethodEvent commit;
             commit.setCommitString(corn, -2, 2);
             QApplication::sendEvent(editor(v), &commit);
         },
         "麦" + corn + "田", 3},
        {"a skin tone typed after its emoji joins it", "", -1, [](TextView* v) { uitest::type(v, thumb + tone); },
         thumb + tone, 4},
        {"and goes with it", "", -1,
         [](TextView* v) {
             uitest::type(v, "a" + thumb + tone);
             EXPECT_EQ(v->editor()->document()->characterCount() - 1, 2) << "a letter and one picture";
             v->deleteBackward();
         },
         "a", 1},
        {"deleting what parted two joined parts joins them", man + zwj + "a" + woman, 4,
         [](TextView* v) {
             v->deleteBackward();
             EXPECT_EQ(v->editor()->document()->characterCount() - 1, 1) << "one picture";
         },
         man + zwj + woman, 5},
        {"so does the backspace key", man + zwj + "a" + woman, 4,
         [&](TextView* v) {
             key(editor(v), Qt::Key_Backspace);
             EXPECT_EQ(v->editor()->document()->characterCount() - 1, 1) << "one picture";
         },
         man + zwj + woman, 5},
        {"the maximum counts real characters", wheat + wheat + wheat + wheat, -1,
         [](TextView* v) { v->insertText(corn + apple); }, wheat + wheat + wheat + wheat + corn, 10, QString(), 10, 1},
        {"a key past the maximum writes nothing", wheat + wheat + wheat + wheat + "麦", -1,
         [](TextView* v) { uitest::type(v, corn); }, wheat + wheat + wheat + wheat + "麦", 9, QString(), 10, 1},
        {"an input method's emoji past the maximum go nowhere", wheat + wheat + wheat + wheat + "麦", -1,
         [&](TextView* v) {
             QInputMethodEvent commit;
             commit.setCommitString(corn + apple);
             QApplication::sendEvent(editor(v), &commit);
         },
         wheat + wheat + wheat + wheat + "麦", 9, QString(), 10, 1},
        {"a selection makes room", wheat + wheat + wheat + wheat + "麦", -1,
         [&](TextView* v) {
             key(editor(v), Qt::Key_Left, Qt::ShiftModifier);
             key(editor(v), Qt::Key_Left, Qt::ShiftModifier);
             v->insertText(corn + apple);
         },
         wheat + wheat + wheat + corn + apple, 10, QString(), 10, 0},
    };
    auto* v = new TextView(Rect(10, 100, 300, 120));
    v->setFont(Font::systemFont(15));
    window()->addSubview(v);
    auto cuts = std::make_shared<Cuts>();
    v->setDelegate(cuts);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        v->setMaximumLength(r.maximum);
        v->setText(r.before);
        v->becomeFirstResponder();
        v->setCursorPosition(r.cursor < 0 ? int(r.before.size()) : r.cursor);
        ASSERT_EQ(v->cursorPosition(), r.cursor < 0 ? int(r.before.size()) : r.cursor);
        Pasteboard::generalPasteboard().setString("-");
        cuts->cuts = 0;
        ProgressHUD::reset();
        r.act(v);
        EXPECT_EQ(v->text(), r.after);
        EXPECT_EQ(v->length(), r.after.size());
        EXPECT_EQ(v->cursorPosition(), r.cursorAfter);
        if (!r.copied.isNull()) {
            EXPECT_EQ(Pasteboard::generalPasteboard().string(), r.copied);
        }
        EXPECT_EQ(cuts->cuts, r.cuts);
        // The input method reads the cursor's paragraph and place in it.
        const int paragraph = int(r.after.lastIndexOf('\n', std::max(0, r.cursorAfter - 1)) + 1);
        const QString line = r.after.mid(paragraph).section('\n', 0, 0);
        EXPECT_EQ(imQuery(v->editor(), Qt::ImSurroundingText).toString(), line);
        EXPECT_EQ(imQuery(v->editor(), Qt::ImCursorPosition).toInt(), r.cursorAfter - paragraph);
        EXPECT_EQ(colourGlyphsLaidOut(v), 0) << "a colour emoji was shaped";
    }
}

// The view draws its emoji as a Qt editor set up the same way draws the real text: the
// same pixels, wrapped at the same places; selected, an emoji lies under half the
// selection's colour (as Qt draws any selected object).
TEST_F(EmojiTextTest, DrawsWhatThePlainEditorDraws)
{
    // Kept by hand: clang-format breaks a line of emoji anew at every run.
    // clang-format off
    const QString board = QString::fromUtf8("😀😂🥰🤔👍👏🙏💪🎉🔥✨🌈⭐☔⛅🌽🌾🌱🍎🍉🍓🥔🐄🐖🐓🚜🏡💰📦🧺🍵✊");
    // clang-format on
    struct Row {
        const char* name;
        QString text;
        int selectFrom = -1, selectTo = -1;
    };
    const Row rows[] = {
        {"emoji only, wrapping", board + board},
        {"mixed with words", "玉米" + wheat + "abc" + thumb + tone + " de" + flag + family + " wheat " + star + "，好" +
                                 corn + corn + corn + "\n第二行" + wheat + wheat + " wheat " + apple},
        {"each grapheme kind once", thumb + tone + family + flag + star + "x" + wheat},
        {"selected in part", "选中" + board, 4, 20},
    };
    const Font font = Font::systemFont(15);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* v = new TextView(Rect(0, 0, 200, 160));
        v->setFont(font);
        window()->addSubview(v);
        v->setText(r.text);
        QPlainTextEdit plain;
        setUpAsTheView(plain, font, v->editor()->size());
        plain.setPlainText(r.text);
        if (r.selectFrom >= 0) {
            // Both by keys, so both show their cursor at the selection's end.
            QTextCursor c = plain.textCursor();
            c.setPosition(r.selectFrom);
            plain.setTextCursor(c);
            while (plain.textCursor().position() < r.selectTo)
                key(&plain, Qt::Key_Right, Qt::ShiftModifier);
            v->setCursorPosition(r.selectFrom);
            while (v->cursorPosition() < r.selectTo)
                key(v->editor(), Qt::Key_Right, Qt::ShiftModifier);
            ASSERT_TRUE(v->hasSelectedText());
        }
        v->editor()->clearFocus();
        ASSERT_FALSE(v->editor()->hasFocus());
        const QImage own = drawn(v->editor());
        const QImage expected = drawn(&plain);
        ASSERT_EQ(own.size(), expected.size());
        // A selected emoji lies under half the selection's colour, as Qt draws any
        // selected object; every other pixel is the plain editor's.
        const QColor highlight = v->editor()->palette().color(QPalette::Inactive, QPalette::Highlight);
        auto underHighlight = [&](QRgb plainPixel, QRgb ownPixel) {
            auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
            auto half = [](int c, int h) { return (c * 127 + h * 128) / 255; };
            return near(qRed(ownPixel), half(qRed(plainPixel), highlight.red())) &&
                   near(qGreen(ownPixel), half(qGreen(plainPixel), highlight.green())) &&
                   near(qBlue(ownPixel), half(qBlue(plainPixel), highlight.blue()));
        };
        int differing = 0, tinted = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QRgb a = expected.pixel(x, y), b = own.pixel(x, y);
                if (a == b)
                    continue;
                if (r.selectFrom >= 0 && underHighlight(a, b))
                    ++tinted;
                else
                    ++differing;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(tinted > 0, r.selectFrom >= 0);
        QPlainTextEdit empty;
        setUpAsTheView(empty, font, plain.size());
        EXPECT_NE(expected, drawn(&empty)) << "something was drawn";
        EXPECT_EQ(colourGlyphsLaidOut(v), 0);
        delete v;
    }
}

// The lines the view reports are the lines the text measures at that width (what the
// chat input grows by), whether its editor is laid out at that width or not.
TEST_F(EmojiTextTest, LineCountIsWhatTheTextMeasures)
{
    const Font font = Font::systemFont(15);
    const QString texts[] = {
        wheat.repeated(40),
        "玉米" + wheat + "abc" + thumb + tone + " de" + flag + family + " wheat，好" + corn.repeated(12),
        "一\n二\n" + wheat + "\n\n五",
        QString("玉米wheat").repeated(30),
        QString(),
    };
    for (const double width : {155.0, 290.0}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.left(20).toStdString() + " at " + std::to_string(width));
            const int measured =
                std::max(1, int(std::lround(sizeOfText(text, font, width).height / font.lineHeight())));
            auto* shown = new TextView(Rect(0, 0, width + 10, 100));
            shown->setFont(font);
            window()->addSubview(shown);
            shown->setText(text);
            EXPECT_EQ(shown->lineCount(width, 100), measured) << "laid out at its width";
            EXPECT_EQ(shown->lineCount(width, 3), std::min(measured, 3));
            TextView apart(Rect(0, 0, 80, 100));
            apart.setFont(font);
            apart.setText(text);
            EXPECT_EQ(apart.lineCount(width, 100), measured) << "laid out at another width";
            delete shown;
        }
    }
}
