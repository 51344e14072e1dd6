// A text view holding emoji: what it says of its text, cursor, selection, copies and
// undo is the real text's, what it draws is what the plain editor draws, and no colour
// emoji is shaped when its paragraph is laid out again. Edited, it holds what a plain
// text edited by the same keys holds, and draws one picture per character as a reader
// sees it (flags paired from the start of their run); a maximum cuts between such
// characters, in text views and one-line fields.
#include "platform/ui/EditMenu.h"
#include "platform/ui/Font.h"
#include "platform/ui/InlineEmoji.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/support/ui/ScreenTest.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGlyphRun>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <unicode/ubrk.h>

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
// A plain editor with the view's insets (the viewport's margins, as the view sets them).
class InsetPlainTextEdit : public QPlainTextEdit {
public:
    InsetPlainTextEdit() { setViewportMargins(5, 8, 5, 8); }
};

void setUpAsTheView(QPlainTextEdit& e, const Font& font, const QSize& size)
{
    e.setFrameShape(QFrame::NoFrame);
    e.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e.document()->setDocumentMargin(0);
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
        InsetPlainTextEdit plain;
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
        InsetPlainTextEdit empty;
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

namespace {

QString u(const char32_t* s) { return QString::fromUcs4(s); }

const QString farmer = woman + zwj + wheat;
const QString riU = u(U"\U0001F1FA"), riS = u(U"\U0001F1F8"), riC = u(U"\U0001F1E8"), riN = u(U"\U0001F1F3");
const QString us = riU + riS, cn = riC + riN;
const QString keycap = u(U"1\uFE0F\u20E3");
const QString rainbow = u(U"\U0001F3F3\uFE0F\u200D\U0001F308");
const QString scotland = u(U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");
const QString accented = u(U"e\u0301");

// Where the graphemes of `text` start, and its end, by ICU's own iterator.
QList<int> edgesOf(const QString& text)
{
    QList<int> edges{0};
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it =
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it))
        if (at > 0)
            edges.append(at);
    ubrk_close(it);
    return edges;
}

// The real text of each picture the view's editor draws, in order.
QStringList picturesOf(TextView* v)
{
    const QTextDocument* doc = v->editor()->document();
    QStringList pictures;
    for (int p = 0; p < doc->characterCount() - 1; ++p)
        if (doc->characterAt(p) == QChar::ObjectReplacementCharacter)
            pictures << detail::realText(doc, p, p + 1, QLatin1Char('\n'));
    return pictures;
}

// One key of an emoji board: the whole emoji in one key.
void keyWith(QWidget* target, const QString& text) { key(target, Qt::Key_unknown, Qt::NoModifier, text); }

void commit(QWidget* target, const QString& text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent e;
    e.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(target, &e);
}

// A plain text with a cursor, edited a reader's character at a time.
struct PlainText {
    QString text;
    int cursor = 0;
    int maximum = 0;  // 0: any length

    QList<int> edges() const { return edgesOf(text); }
    // A cursor inside a character goes to its end.
    void settle()
    {
        const QList<int> e = edges();
        if (!e.contains(cursor))
            cursor = *std::upper_bound(e.begin(), e.end(), cursor);
    }
    // What of `s` goes in at the cursor: all of it, or under the maximum the longest
    // start of it that ends between two characters of the text it makes.
    QString fitting(const QString& s) const
    {
        const int room = maximum ? maximum - int(text.size()) : int(s.size());
        if (room >= s.size())
            return s;
        const QList<int> e = edgesOf(text.left(cursor) + s);
        int kept = std::max(0, room);
        while (kept > 0 && !e.contains(cursor + kept))
            --kept;
        return s.left(kept);
    }
    // A key's text goes in whole or not at all.
    bool fits(const QString& s) const { return fitting(s) == s; }
    void insert(const QString& s)
    {
        const QString kept = fitting(s);
        text.insert(cursor, kept);
        cursor += int(kept.size());
        settle();
    }
    void backspace()
    {
        const QList<int> e = edges();
        const auto at = std::lower_bound(e.begin(), e.end(), cursor);
        if (at == e.begin())
            return;
        const int from = *(at - 1);
        text.remove(from, cursor - from);
        cursor = from;
        settle();
    }
    void deleteForward()
    {
        const QList<int> e = edges();
        const auto at = std::upper_bound(e.begin(), e.end(), cursor);
        if (at == e.end())
            return;
        text.remove(cursor, *at - cursor);
        settle();
    }
    void left()
    {
        const QList<int> e = edges();
        const auto at = std::lower_bound(e.begin(), e.end(), cursor);
        if (at != e.begin())
            cursor = *(at - 1);
    }
    void right()
    {
        const QList<int> e = edges();
        const auto at = std::upper_bound(e.begin(), e.end(), cursor);
        if (at != e.end())
            cursor = *at;
    }
};

// A multi-line view or a one-line field, edited through what both offer.
class Editing {
public:
    virtual ~Editing() = default;
    virtual const char* name() const = 0;
    virtual bool isView() const = 0;
    virtual QWidget* editor() const = 0;
    virtual QString text() const = 0;
    virtual int cursor() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setCursor(int position) = 0;
    virtual void setMaximum(int length) = 0;
    // Text put in at the cursor: the view's insertText, a paste into a field.
    virtual void insert(const QString& text) = 0;
    virtual void paste() = 0;
    virtual void deleteBackward() = 0;
    virtual void becomeFirstResponder() = 0;
};

class ViewEditing : public Editing {
public:
    explicit ViewEditing(TextView* v) : v_(v) { }
    const char* name() const override { return "text view"; }
    bool isView() const override { return true; }
    QWidget* editor() const override { return v_->editor(); }
    QString text() const override { return v_->text(); }
    int cursor() const override { return v_->cursorPosition(); }
    void setText(const QString& text) override { v_->setText(text); }
    void setCursor(int position) override { v_->setCursorPosition(position); }
    void setMaximum(int length) override { v_->setMaximumLength(length); }
    void insert(const QString& text) override { v_->insertText(text); }
    void paste() override { v_->paste(); }
    void deleteBackward() override { v_->deleteBackward(); }
    void becomeFirstResponder() override { v_->becomeFirstResponder(); }
    TextView* view() const { return v_; }

private:
    TextView* v_;
};

class FieldEditing : public Editing {
public:
    explicit FieldEditing(TextField* f) : f_(f) { }
    const char* name() const override { return "one-line field"; }
    bool isView() const override { return false; }
    QWidget* editor() const override { return f_->editor(); }
    QString text() const override { return f_->text(); }
    int cursor() const override { return f_->editor()->cursorPosition(); }
    void setText(const QString& text) override { f_->setText(text); }
    void setCursor(int position) override { f_->editor()->setCursorPosition(position); }
    void setMaximum(int length) override { f_->setMaximumLength(length); }
    void insert(const QString& text) override
    {
        Pasteboard::generalPasteboard().setString(text);
        paste();
    }
    void paste() override { key(f_->editor(), Qt::Key_V, Qt::ControlModifier); }
    void deleteBackward() override { key(f_->editor(), Qt::Key_Backspace); }
    void becomeFirstResponder() override { f_->becomeFirstResponder(); }

private:
    TextField* f_;
};

}  // namespace

class EmojiEditingTest : public uitest::ScreenTest {
protected:
    TextView* makeView()
    {
        auto* v = new TextView(Rect(10, 100, 300, 120));
        v->setFont(Font::systemFont(15));
        window()->addSubview(v);
        v->becomeFirstResponder();
        return v;
    }
    // What setting the text whole draws: the pictures an edit must leave.
    QStringList picturesSetWhole(const QString& text)
    {
        if (!reference_) {
            reference_ = new TextView(Rect(0, 0, 300, 120));
            reference_->setFont(Font::systemFont(15));
            window()->addSubview(reference_);
        }
        reference_->setText(text);
        return picturesOf(reference_);
    }

    // A view and a one-line field, each ready to take keys.
    std::vector<std::unique_ptr<Editing>> bothKinds()
    {
        std::vector<std::unique_ptr<Editing>> kinds;
        kinds.push_back(std::make_unique<ViewEditing>(makeView()));
        auto* f = new TextField(Rect(10, 300, 300, 40));
        f->setFont(Font::systemFont(15));
        window()->addSubview(f);
        f->becomeFirstResponder();
        kinds.push_back(std::make_unique<FieldEditing>(f));
        return kinds;
    }

private:
    TextView* reference_ = nullptr;
};

// Flags and joined emoji typed, committed, inserted or pasted next to others keep the
// text as written, draw one picture per character, stop the cursor only between
// characters and are deleted, selected and cut whole, in a text view and in a one-line
// field alike; keys that write nothing change nothing.
TEST_F(EmojiEditingTest, SequencesKeepTheTextAndDrawItsCharacters)
{
    struct Row {
        const char* name;
        QString before;
        int cursor;  // -1: at the end
        std::function<void(Editing&)> act;
        QString after;
        int cursorAfter;
        QStringList pictures;
        bool lines = false;  // a text view's alone: it breaks lines
    };
    const Row rows[] = {
        {"an input method commits an emoji, then two flags",
         "",
         -1,
         [&](Editing& t) {
             commit(t.editor(), wheat);
             commit(t.editor(), us);
             commit(t.editor(), cn);
         },
         wheat + us + cn,
         10,
         {wheat, us, cn}},
        {"three board keys",
         "",
         -1,
         [&](Editing& t) {
             keyWith(t.editor(), wheat);
             keyWith(t.editor(), us);
             keyWith(t.editor(), cn);
         },
         wheat + us + cn,
         10,
         {wheat, us, cn}},
        {"three insertions",
         "",
         -1,
         [](Editing& t) {
             t.insert(wheat);
             t.insert(us);
             t.insert(cn);
         },
         wheat + us + cn,
         10,
         {wheat, us, cn}},
        {"a flag key after an emoji and a flag",
         "好" + thumb + cn,
         -1,
         [&](Editing& t) { keyWith(t.editor(), us); },
         "好" + thumb + cn + us,
         11,
         {thumb, cn, us}},
        {"then a left arrow only moves",
         "好" + thumb + cn,
         -1,
         [&](Editing& t) {
             keyWith(t.editor(), us);
             key(t.editor(), Qt::Key_Left);
         },
         "好" + thumb + cn + us,
         7,
         {thumb, cn, us}},
        {"a flag after a lone indicator pairs from the run's start",
         riN,
         -1,
         [](Editing& t) { t.insert(cn); },
         riN + cn,
         6,
         {riN + riC, riN}},
        {"a lone indicator before two flags pairs them anew",
         us + cn,
         0,
         [](Editing& t) { t.insert(riN); },
         riN + us + cn,
         4,
         {riN + riU, riS + riC, riN}},
        {"the delete key takes a pair whole",
         riN + us + cn,
         0,
         [&](Editing& t) { key(t.editor(), Qt::Key_Delete); },
         riS + riC + riN,
         0,
         {riS + riC, riN}},
        {"deleting what parts two runs pairs them anew",
         us + riC + "x" + riN + us,
         7,
         [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); },
         us + cn + us,
         8,
         {us, cn, us}},
        {"a paste of an emoji and two flags",
         "",
         -1,
         [](Editing& t) {
             Pasteboard::generalPasteboard().setString(wheat + us + cn);
             t.paste();
         },
         wheat + us + cn,
         10,
         {wheat, us, cn}},
        {"whose flags the cursor steps over whole",
         "",
         -1,
         [&](Editing& t) {
             Pasteboard::generalPasteboard().setString(wheat + us + cn);
             key(t.editor(), Qt::Key_V, Qt::ControlModifier);
             key(t.editor(), Qt::Key_Left);
             key(t.editor(), Qt::Key_Left);
         },
         wheat + us + cn,
         2,
         {wheat, us, cn}},
        {"set whole after a star",
         "",
         -1,
         [](Editing& t) { t.setText(star + us + cn); },
         star + us + cn,
         9,
         {star, us, cn}},
        {"the backspace takes the last flag after a family",
         "b" + family + cn + us,
         -1,
         [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); },
         "b" + family + cn,
         13,
         {family, cn}},
        {"deleteBackward too",
         "b" + family + cn + us,
         -1,
         [](Editing& t) { t.deleteBackward(); },
         "b" + family + cn,
         13,
         {family, cn}},
        {"a flag typed before a joined emoji",
         farmer,
         0,
         [](Editing& t) { t.insert(us); },
         us + farmer,
         4,
         {us, farmer}},
        {"a lone indicator after a flag stays apart",
         cn,
         -1,
         [&](Editing& t) { commit(t.editor(), riU); },
         cn + riU,
         6,
         {cn, riU}},
        {"and pairs with the next one",
         cn + riU,
         -1,
         [&](Editing& t) { commit(t.editor(), riS); },
         cn + us,
         8,
         {cn, us}},
        {"an input method replaces a flag by another",
         wheat + us + cn,
         6,
         [&](Editing& t) { commit(t.editor(), cn, -4, 4); },
         wheat + cn + cn,
         6,
         {wheat, cn, cn}},
        {"a line break parts two indicators",
         us + riC,
         -1,
         [&](Editing& t) {
             key(t.editor(), Qt::Key_Return, Qt::NoModifier, "\r");
             t.insert(riN + riC + riN);
         },
         us + riC + "\n" + riN + riC + riN,
         13,
         {us, riC, riN + riC, riN},
         true},
        {"the backspace takes the last flag after a star",
         star + us + cn,
         -1,
         [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); },
         star + us,
         5,
         {star, us}},
        {"home, right and delete take the first flag whole",
         star + us + cn,
         -1,
         [&](Editing& t) {
             key(t.editor(), Qt::Key_Home);
             key(t.editor(), Qt::Key_Right);
             key(t.editor(), Qt::Key_Delete);
         },
         star + cn,
         1,
         {star, cn}},
        {"the backspace takes a toned emoji whole",
         "a" + thumb + tone,
         -1,
         [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); },
         "a",
         1,
         {}},
        {"and a family", "a" + family, -1, [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); }, "a", 1, {}},
        {"and a joined flag", "a" + rainbow, -1, [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); }, "a", 1, {}},
        {"and a keycap", "a" + keycap, -1, [&](Editing& t) { key(t.editor(), Qt::Key_Backspace); }, "a", 1, {}},
        {"a flag selected backwards and cut",
         wheat + us + cn,
         -1,
         [&](Editing& t) {
             key(t.editor(), Qt::Key_Left, Qt::ShiftModifier);
             key(t.editor(), Qt::Key_X, Qt::ControlModifier);
             EXPECT_EQ(Pasteboard::generalPasteboard().string(), cn);
         },
         wheat + us,
         6,
         {wheat, us}},
        {"a key where the cursor was put inside a flag goes before it",
         wheat + us,
         -1,
         [&](Editing& t) {
             t.setCursor(4);
             keyWith(t.editor(), "x");
         },
         wheat + "x" + us,
         3,
         {wheat, us}},
        {"a skin tone typed before an emoji it cannot join",
         thumb,
         0,
         [](Editing& t) { t.insert(tone); },
         tone + thumb,
         2,
         {tone, thumb}},
        // A maximum set while editing, lower than the text or higher than any before,
        // leaves the text and the cursor as they are.
        {"a maximum far under the text set while editing",
         QString(70, 'a') + us,
         1,
         [](Editing& t) { t.setMaximum(2); },
         QString(70, 'a') + us,
         1,
         {us}},
        {"a maximum under the text set while editing",
         wheat + "abcdef",
         2,
         [](Editing& t) { t.setMaximum(3); },
         wheat + "abcdef",
         2,
         {wheat}},
        {"then the same text set by code is cut",
         wheat + "abcdef",
         2,
         [](Editing& t) {
             t.setMaximum(3);
             t.setText(wheat + "abcdef");
         },
         wheat + "a",
         3,
         {wheat}},
        {"a maximum raised while editing",
         wheat + "abcdef",
         2,
         [](Editing& t) { t.setMaximum(40000); },
         wheat + "abcdef",
         2,
         {wheat}},
        // At the maximum, a key that does not fit whole over a selection writes nothing and
        // leaves the selection as it is.
        {"a key that does not fit over a selection",
         "abcd",
         -1,
         [&](Editing& t) {
             t.setMaximum(4);
             key(t.editor(), Qt::Key_Left, Qt::ShiftModifier);
             keyWith(t.editor(), accented);
             EXPECT_EQ(t.text(), "abcd");
             key(t.editor(), Qt::Key_Backspace);
         },
         "abc",
         3,
         {}},
        {"nor an emoji's key",
         "abc" + star,
         -1,
         [&](Editing& t) {
             t.setMaximum(4);
             key(t.editor(), Qt::Key_Left, Qt::ShiftModifier);
             keyWith(t.editor(), wheat);
             EXPECT_EQ(t.text(), "abc" + star);
             key(t.editor(), Qt::Key_Backspace);
         },
         "abc",
         3,
         {}},
    };
    for (const auto& kind : bothKinds()) {
        Editing& t = *kind;
        t.becomeFirstResponder();
        for (const Row& r : rows) {
            if (r.lines && !t.isView())
                continue;
            SCOPED_TRACE(std::string(r.name) + " in a " + t.name());
            t.setMaximum(0);
            t.setText(r.before);
            t.setCursor(r.cursor < 0 ? int(r.before.size()) : r.cursor);
            r.act(t);
            EXPECT_EQ(t.text(), r.after);
            EXPECT_EQ(t.cursor(), r.cursorAfter);
            auto* view = t.isView() ? static_cast<ViewEditing&>(t).view() : nullptr;
            if (view) {
                EXPECT_EQ(picturesOf(view), r.pictures);
            }
            // The cursor stops between characters only, both ways, and keys that write
            // nothing leave the text and its pictures as they are.
            const QList<int> edges = edgesOf(r.after);
            t.setCursor(0);
            QList<int> stops{0};
            for (int i = 0; i < r.after.size() && stops.back() < r.after.size(); ++i) {
                key(t.editor(), Qt::Key_Right);
                stops.append(t.cursor());
            }
            EXPECT_EQ(stops, edges);
            QList<int> back{t.cursor()};
            for (int i = 0; i < r.after.size() && back.front() > 0; ++i) {
                key(t.editor(), Qt::Key_Left);
                back.prepend(t.cursor());
            }
            EXPECT_EQ(back, edges);
            for (const int k : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Escape, Qt::Key_Shift})
                key(t.editor(), k);
            key(t.editor(), Qt::Key_Left, Qt::ShiftModifier);
            key(t.editor(), Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(t.text(), r.after);
            if (view) {
                EXPECT_EQ(picturesOf(view), r.pictures);
            }
        }
    }
}

// Random edits by every way a text comes in, moves or goes, with or without a maximum (also
// one set midway), in a text view and in a one-line field (Home where the view takes a line break),
// checked after each step against a plain text edited the same way: the text, the
// cursor, and for the view the pictures setting that text whole would draw.
TEST_F(EmojiEditingTest, RandomEditsHoldWhatAPlainTextHolds)
{
    const QString tokens[] = {"a",  "好", " ",   "1",    accented, wheat,    star, thumb,
                              tone, man,  woman, family, farmer,   riU,      riS,  riC,
                              riN,  us,   cn,    keycap, rainbow,  scotland, zwj,  u(U"\uFE0F")};
    for (const auto& kind : bothKinds()) {
        Editing& t = *kind;
        t.becomeFirstResponder();
        std::mt19937 random(20261214);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        int steps = 0;
        for (int sequence = 0; sequence < 150; ++sequence) {
            PlainText plain;
            plain.maximum = pick(2) ? 0 : 6 + pick(20);
            t.setMaximum(plain.maximum);
            t.setText(QString());
            QStringList done{QString(t.name()), "maximum " + QString::number(plain.maximum)};
            for (int step = 0; step < 40; ++step, ++steps) {
                QString token = tokens[pick(int(std::size(tokens)))];
                const int op = pick(14);
                QString what;
                switch (op) {
                case 0:
                    what = "insert " + token;
                    t.insert(token);
                    plain.insert(token);
                    break;
                case 1:
                    what = "key " + token;
                    keyWith(t.editor(), token);
                    if (plain.fits(token))
                        plain.insert(token);
                    break;
                case 2:
                    what = "input method " + token;
                    commit(t.editor(), token);
                    plain.insert(token);
                    break;
                case 3: {
                    const QString two = token + tokens[pick(int(std::size(tokens)) - 2)];
                    what = "paste " + two;
                    Pasteboard::generalPasteboard().setString(two);
                    key(t.editor(), Qt::Key_V, Qt::ControlModifier);
                    plain.insert(two);
                    break;
                }
                case 4:
                    what = "backspace";
                    key(t.editor(), Qt::Key_Backspace);
                    plain.backspace();
                    break;
                case 5:
                    what = "deleteBackward";
                    t.deleteBackward();
                    plain.backspace();
                    break;
                case 6:
                    what = "delete";
                    key(t.editor(), Qt::Key_Delete);
                    plain.deleteForward();
                    break;
                case 7:
                    what = "left";
                    key(t.editor(), Qt::Key_Left);
                    plain.left();
                    break;
                case 8:
                    what = "right";
                    key(t.editor(), Qt::Key_Right);
                    plain.right();
                    break;
                case 9: {
                    const QList<int> edges = plain.edges();
                    plain.cursor = edges[pick(int(edges.size()))];
                    what = "cursor to " + QString::number(plain.cursor);
                    t.setCursor(plain.cursor);
                    break;
                }
                case 10:
                    if (t.isView()) {
                        what = "return";
                        key(t.editor(), Qt::Key_Return, Qt::NoModifier, "\r");
                        plain.insert("\n");
                    } else {
                        what = "home";
                        key(t.editor(), Qt::Key_Home);
                        plain.cursor = 0;
                    }
                    break;
                case 11: {
                    // A few characters selected backwards, then replaced, taken or cut.
                    const int count = 1 + pick(3);
                    for (int i = 0; i < count; ++i)
                        key(t.editor(), Qt::Key_Left, Qt::ShiftModifier);
                    const int end = plain.cursor;
                    for (int i = 0; i < count; ++i)
                        plain.left();
                    PlainText without = plain;
                    without.text.remove(plain.cursor, end - plain.cursor);
                    switch (pick(3)) {
                    case 0:
                        // A field has no insertText: a key replaces its selection, or else
                        // (not fitting whole) leaves it, and it is let go.
                        what = QString("%1 selected, then %2").arg(count).arg(token);
                        if (t.isView() || without.fits(token)) {
                            if (t.isView())
                                t.insert(token);
                            else
                                keyWith(t.editor(), token);
                            plain = without;
                            plain.insert(token);
                        } else {
                            keyWith(t.editor(), token);
                            what += " (no room)";
                            t.setCursor(plain.cursor);
                        }
                        break;
                    case 1:
                        what = QString("%1 selected, then backspace").arg(count);
                        key(t.editor(), Qt::Key_Backspace);
                        plain = without;
                        plain.settle();
                        break;
                    default:
                        what = QString("%1 selected, then cut").arg(count);
                        key(t.editor(), Qt::Key_X, Qt::ControlModifier);
                        plain = without;
                        plain.settle();
                        break;
                    }
                    break;
                }
                case 12:
                    // Set while editing: the text and the cursor stay, longer or not.
                    plain.maximum = pick(2) ? 0 : 6 + pick(20);
                    what = "maximum " + QString::number(plain.maximum);
                    t.setMaximum(plain.maximum);
                    break;
                default: {
                    what = "setText";
                    t.setText(plain.text);
                    // Code's text keeps its start that fits, between characters.
                    const QList<int> edges = plain.edges();
                    if (plain.maximum && plain.text.size() > plain.maximum)
                        plain.text.truncate(*(std::upper_bound(edges.begin(), edges.end(), plain.maximum) - 1));
                    plain.cursor = int(plain.text.size());
                    break;
                }
                }
                done << what;
                ASSERT_EQ(t.text(), plain.text) << done.join(" | ").toStdString();
                ASSERT_EQ(t.cursor(), plain.cursor) << done.join(" | ").toStdString();
                if (t.isView()) {
                    ASSERT_EQ(picturesOf(static_cast<ViewEditing&>(t).view()), picturesSetWhole(plain.text))
                        << done.join(" | ").toStdString();
                }
            }
        }
        EXPECT_EQ(steps, 6000);
    }
}

// A maximum cuts between characters as a reader sees them: of an emoji, a flag or an
// accented letter that would go past it nothing is kept, in a text view and in a
// one-line field, however the text comes; the notice is shown as for any cut, and code's
// own text is cut quietly.
TEST_F(EmojiEditingTest, AMaximumKeepsWholeCharacters)
{
    struct Kind {
        const char* name;
        QString character;
    };
    const Kind kinds[] = {{"a family", family},          {"a joined pair", farmer}, {"a flag", us},
                          {"a skin tone", thumb + tone}, {"a keycap", keycap},      {"a joined flag", rainbow},
                          {"a tag flag", scotland},      {"an accent", accented}};
    enum class Way { Paste, InputMethod, Key, InsertText, SetText };
    const std::pair<Way, const char*> ways[] = {{Way::Paste, "paste"},
                                                {Way::InputMethod, "input method"},
                                                {Way::Key, "key"},
                                                {Way::InsertText, "insertText"},
                                                {Way::SetText, "setText"}};
    auto* v = makeView();
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setCutNotice("太长");
    v->setCutNotice("太长");
    const QString before = "ab";
    for (const Kind& kind : kinds) {
        const QString text = kind.character + kind.character;
        const int size = int(kind.character.size());
        for (const auto& [way, wayName] : ways) {
            // Room for the first character whole and for each part of the second.
            for (int room = size; room < 2 * size; ++room) {
                SCOPED_TRACE(std::string(kind.name) + " by " + wayName + ", room " + std::to_string(room));
                const QString expected = before + kind.character;
                const bool quiet = way == Way::SetText;
                // A key carries one character: the first is there already.
                const QString start = way == Way::Key ? expected : before;
                // A text view.
                v->setMaximumLength(0);
                v->setText(start);
                v->setMaximumLength(int(before.size()) + room);
                ProgressHUD::reset();
                switch (way) {
                case Way::Paste:
                    Pasteboard::generalPasteboard().setString(text);
                    key(v->editor(), Qt::Key_V, Qt::ControlModifier);
                    break;
                case Way::InputMethod:
                    commit(v->editor(), text);
                    break;
                case Way::Key:
                    keyWith(v->editor(), kind.character);
                    break;
                case Way::InsertText:
                    v->insertText(text);
                    break;
                case Way::SetText:
                    v->setText(before + text);
                    break;
                }
                EXPECT_EQ(v->text(), expected) << "text view";
                EXPECT_EQ(v->cursorPosition(), expected.size()) << "text view";
                EXPECT_EQ(ProgressHUD::lastText(), quiet ? QString() : QString("太长")) << "text view";
                if (way == Way::InsertText)
                    continue;
                // A one-line field.
                f->setMaximumLength(0);
                f->setText(start);
                f->setMaximumLength(int(before.size()) + room);
                f->becomeFirstResponder();
                f->editor()->end(false);
                ProgressHUD::reset();
                switch (way) {
                case Way::Paste:
                    Pasteboard::generalPasteboard().setString(text);
                    key(f->editor(), Qt::Key_V, Qt::ControlModifier);
                    break;
                case Way::InputMethod:
                    commit(f->editor(), text);
                    break;
                case Way::Key:
                    keyWith(f->editor(), kind.character);
                    break;
                default:
                    f->setText(before + text);
                    break;
                }
                EXPECT_EQ(f->text(), expected) << "one-line field";
                EXPECT_EQ(ProgressHUD::lastText(), quiet ? QString() : QString("太长")) << "one-line field";
            }
        }
    }
    // A maximum lowered under the text there: what is deleted from it is no cut.
    for (const bool field : {false, true}) {
        SCOPED_TRACE(field ? "one-line field" : "text view");
        QWidget* editor = field ? static_cast<QWidget*>(f->editor()) : v->editor();
        if (field) {
            f->setMaximumLength(0);
            f->setText("abcdef");
            f->becomeFirstResponder();
            f->setMaximumLength(3);
        } else {
            v->setMaximumLength(0);
            v->setText("abcdef");
            v->becomeFirstResponder();
            v->setMaximumLength(3);
        }
        ProgressHUD::reset();
        key(editor, Qt::Key_Backspace);
        EXPECT_EQ(field ? f->text() : v->text(), "abcde");
        EXPECT_EQ(ProgressHUD::lastText(), QString());
    }

    // A flag's second half after its first, lone one, is whole with it.
    v->setMaximumLength(0);
    v->setText(riU);
    v->setMaximumLength(4);
    v->insertText(riS + riC);
    EXPECT_EQ(v->text(), us);
    EXPECT_EQ(picturesOf(v), QStringList{us});
}

// An input method's text replacing part of a full text has the replaced part's room;
// a deletion that joins two parts of an emoji is one undo step, which brings back what
// was there.
TEST_F(EmojiEditingTest, ReplacementsAtTheMaximumAndUndoOfJoiningDeletions)
{
    struct Row {
        const char* name;
        QString before;
        int cursor;
        int maximum;
        std::function<void(TextView*)> act;
        QString after;
        QStringList pictures;
        bool told;
    };
    auto editorOf = [](TextView* v) { return v->editor(); };
    const Row rows[] = {
        {"replacing the last letter by two",
         "abcdefgh",
         8,
         8,
         [&](TextView* v) { commit(editorOf(v), "XY", -1, 1); },
         "abcdefgX",
         {},
         true},
        {"replacing it by one",
         "abcdefgh",
         8,
         8,
         [&](TextView* v) { commit(editorOf(v), "X", -1, 1); },
         "abcdefgX",
         {},
         false},
        {"replacing an emoji by letters",
         "abcde" + wheat,
         7,
         8,
         [&](TextView* v) { commit(editorOf(v), "XYZW", -2, 2); },
         "abcdeXYZ",
         {},
         true},
        {"replacing letters by a flag",
         "abcdefgh",
         8,
         8,
         [&](TextView* v) { commit(editorOf(v), us, -4, 4); },
         "abcd" + us,
         {us},
         false},
        {"the backspace joins, one undo parts again",
         man + zwj + "a" + woman,
         4,
         0,
         [&](TextView* v) {
             key(editorOf(v), Qt::Key_Backspace);
             EXPECT_EQ(picturesOf(v), QStringList{man + zwj + woman});
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         man + zwj + "a" + woman,
         {man + zwj, woman},
         false},
        {"the delete key too",
         man + zwj + "a" + woman,
         3,
         0,
         [&](TextView* v) {
             key(editorOf(v), Qt::Key_Delete);
             EXPECT_EQ(picturesOf(v), QStringList{man + zwj + woman});
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         man + zwj + "a" + woman,
         {man + zwj, woman},
         false},
        {"deleteBackward too",
         man + zwj + "a" + woman,
         4,
         0,
         [&](TextView* v) {
             v->deleteBackward();
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         man + zwj + "a" + woman,
         {man + zwj, woman},
         false},
        {"a cut from the menu too",
         man + zwj + "a" + woman,
         4,
         0,
         [&](TextView* v) {
             key(editorOf(v), Qt::Key_Left, Qt::ShiftModifier);
             ASSERT_TRUE(v->showEditMenu());
             ASSERT_TRUE(EditMenu::shared().chooseItem(QString::fromUtf8("剪切")));
             EXPECT_EQ(picturesOf(v), QStringList{man + zwj + woman});
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         man + zwj + "a" + woman,
         {man + zwj, woman},
         false},
        {"a cut by its key too",
         man + zwj + "a" + woman,
         4,
         0,
         [&](TextView* v) {
             key(editorOf(v), Qt::Key_Left, Qt::ShiftModifier);
             key(editorOf(v), Qt::Key_X, Qt::ControlModifier);
             EXPECT_EQ(picturesOf(v), QStringList{man + zwj + woman});
             EXPECT_EQ(Pasteboard::generalPasteboard().string(), "a");
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         man + zwj + "a" + woman,
         {man + zwj, woman},
         false},
        {"a second undo takes back what came before",
         "",
         0,
         0,
         [&](TextView* v) {
             v->insertText(man + zwj + "a" + woman);
             v->setCursorPosition(4);
             key(editorOf(v), Qt::Key_Backspace);
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
             key(editorOf(v), Qt::Key_Z, Qt::ControlModifier);
         },
         "",
         {},
         false},
    };
    struct Cuts : TextViewDelegate {
        void textViewDidCutText(TextView*) override { ++cuts; }
        int cuts = 0;
    };
    auto* v = makeView();
    auto cuts = std::make_shared<Cuts>();
    v->setDelegate(cuts);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        v->setMaximumLength(0);
        v->setText(r.before);
        v->setMaximumLength(r.maximum);
        v->setCursorPosition(r.cursor);
        cuts->cuts = 0;
        r.act(v);
        EXPECT_EQ(v->text(), r.after);
        EXPECT_EQ(picturesOf(v), r.pictures);
        EXPECT_EQ(cuts->cuts, r.told ? 1 : 0);
    }
    // The same replacement in a one-line field.
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setText("abcdefgh");
    f->setMaximumLength(8);
    f->becomeFirstResponder();
    f->editor()->end(false);
    commit(f->editor(), "XY", -1, 1);
    EXPECT_EQ(f->text(), "abcdefgX");
}

// A key, a paste or an input method's text over a selection in a one-line field replaces
// whole characters, also when the new one starts with the same units as the old (two
// emoji of one block, two flags): the delegate is offered that range, and at a maximum
// what does not fit leaves none of its parts behind, nor of the old; a key that does not
// fit leaves the selection as it is.
TEST_F(EmojiEditingTest, AFieldsEditReplacesWholeCharacters)
{
    struct Gate : TextFieldDelegate {
        bool textFieldShouldChangeCharacters(TextField*, int location, int length, const QString& text) override
        {
            asked = {location, length};
            replacement = text;
            return true;
        }
        void textFieldDidCutText(TextField*) override { ++cuts; }
        std::pair<int, int> asked;
        QString replacement;
        int cuts = 0;
    };
    struct Row {
        const char* name;
        QString before;  // its last character is selected
        int maximum;
        QString typed;
        QString after;
    };
    const Row rows[] = {
        {"a joined emoji over an emoji at the maximum", "ab" + thumb, 4, farmer, "ab"},
        {"a family over an emoji", "a" + thumb, 3, family, "a"},
        {"a flag over a lone indicator", "a" + riU, 3, cn, "a"},
        {"a toned emoji over the emoji it starts with", "a" + thumb, 3, thumb + tone, "a"},
        {"the same without a maximum", "a" + thumb, 0, thumb + tone, "a" + thumb + tone},
        {"a flag over a lone indicator without one", "a" + riU, 0, cn, "a" + cn},
    };
    enum class Way { Key, Paste, InputMethod };
    const std::pair<Way, const char*> ways[] = {
        {Way::Key, "key"}, {Way::Paste, "paste"}, {Way::InputMethod, "input method"}};
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setCutNotice("太长");
    auto gate = std::make_shared<Gate>();
    f->setDelegate(gate);
    f->becomeFirstResponder();
    for (const Row& r : rows) {
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(r.name) + " by " + wayName);
            f->setMaximumLength(0);
            f->setText(r.before);
            f->setMaximumLength(r.maximum);
            f->editor()->end(false);
            key(f->editor(), Qt::Key_Left, Qt::ShiftModifier);
            ASSERT_EQ(f->editor()->selectionStart(), int(r.before.size()) - 2);
            *gate = Gate();
            ProgressHUD::reset();
            switch (way) {
            case Way::Key:
                keyWith(f->editor(), r.typed);
                break;
            case Way::Paste:
                Pasteboard::generalPasteboard().setString(r.typed);
                key(f->editor(), Qt::Key_V, Qt::ControlModifier);
                break;
            case Way::InputMethod:
                commit(f->editor(), r.typed);
                break;
            }
            const int location = int(r.before.size()) - 2;
            const bool cut = r.after.size() < location + r.typed.size();
            EXPECT_EQ(gate->cuts, cut ? 1 : 0);
            EXPECT_EQ(ProgressHUD::lastText(), cut ? QString("太长") : QString());
            if (cut && way == Way::Key) {
                // A key goes in whole or not at all: the selection stays.
                EXPECT_EQ(f->text(), r.before);
                EXPECT_EQ(f->editor()->selectionStart(), location);
                EXPECT_EQ(f->editor()->selectedText().size(), 2);
                EXPECT_EQ(gate->asked, std::make_pair(0, 0)) << "not asked";
                continue;
            }
            EXPECT_EQ(f->text(), r.after);
            EXPECT_EQ(f->editor()->cursorPosition(), r.after.size());
            EXPECT_FALSE(f->editor()->hasSelectedText());
            EXPECT_EQ(gate->asked, std::make_pair(location, 2));
            EXPECT_EQ(gate->replacement, r.after.mid(location));
        }
    }
    // An input method's replacement reaching into a character replaces all of it.
    f->setMaximumLength(0);
    for (const int length : {1, 3}) {
        SCOPED_TRACE("replacing " + std::to_string(length) + " units back");
        f->setText("a" + wheat + cn);
        f->editor()->end(false);
        commit(f->editor(), "x", -length, length);
        EXPECT_EQ(f->text(), "a" + wheat + "x");
    }
    f->setText("a" + wheat + "b");
    f->editor()->setCursorPosition(1);
    commit(f->editor(), "x", 0, 1);
    EXPECT_EQ(f->text(), "axb");
}

// A secure field draws one bullet per character and stops its cursor once per character;
// a key, the backspace and the delete key at any stop act on whole characters, and what
// is typed, committed, pasted or cut at the maximum is the real text, also to the
// delegate and to those told of the change.
TEST_F(EmojiEditingTest, ASecureFieldHasABulletAndAStopPerCharacter)
{
    struct Gate : TextFieldDelegate {
        bool textFieldShouldChangeCharacters(TextField*, int location, int length, const QString& text) override
        {
            asked = {location, length};
            replacement = text;
            return true;
        }
        std::pair<int, int> asked;
        QString replacement;
    };
    const QString secret = "ab" + wheat + cn + "cd";  // 10 units, 6 characters
    const QList<int> edges = edgesOf(secret);
    const int characters = int(edges.size()) - 1;
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setSecureTextEntry(true);
    auto gate = std::make_shared<Gate>();
    f->setDelegate(gate);
    QStringList told;
    f->addTarget([&](Control*) { told << f->text(); }, ControlEvent::EditingChanged);
    f->becomeFirstResponder();
    f->setText(secret);
    EXPECT_EQ(f->text(), secret);
    const QString shown = f->editor()->displayText();
    EXPECT_EQ(shown.size(), characters);
    EXPECT_EQ(shown, QString(characters, shown.isEmpty() ? QChar() : shown.front())) << "one bullet each";

    // From the end, each Left passes one character.
    int lefts = 0;
    while (f->editor()->cursorPosition() > 0 && lefts <= secret.size()) {
        key(f->editor(), Qt::Key_Left);
        ++lefts;
    }
    EXPECT_EQ(lefts, characters);

    auto toStop = [&](int stop) {
        f->setText(secret);
        f->editor()->end(false);
        for (int i = characters; i > stop; --i)
            key(f->editor(), Qt::Key_Left);
    };
    for (int stop = 0; stop <= characters; ++stop) {
        SCOPED_TRACE("at stop " + std::to_string(stop));
        const int at = edges[stop];
        toStop(stop);
        keyWith(f->editor(), "x");
        EXPECT_EQ(f->text(), secret.left(at) + "x" + secret.mid(at));
        EXPECT_EQ(gate->asked, std::make_pair(at, 0));
        toStop(stop);
        key(f->editor(), Qt::Key_Backspace);
        const int before = edges[std::max(0, stop - 1)];
        EXPECT_EQ(f->text(), secret.left(before) + secret.mid(at));
        if (stop > 0) {
            EXPECT_EQ(gate->asked, std::make_pair(before, at - before));
        }
        toStop(stop);
        key(f->editor(), Qt::Key_Delete);
        const int after = edges[std::min(characters, stop + 1)];
        EXPECT_EQ(f->text(), secret.left(at) + secret.mid(after));
        EXPECT_EQ(f->editor()->displayText().size(), characters - (after > at ? 1 : 0));
    }

    // Keys, an input method and a paste bring real characters; a maximum cuts whole ones.
    f->setText(QString());
    told.clear();
    keyWith(f->editor(), wheat);
    keyWith(f->editor(), "a");
    commit(f->editor(), us);
    Pasteboard::generalPasteboard().setString(cn + "好");
    key(f->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f->text(), wheat + "a" + us + cn + "好");
    EXPECT_EQ(f->editor()->displayText().size(), 5);
    EXPECT_EQ(told, (QStringList{wheat, wheat + "a", wheat + "a" + us, wheat + "a" + us + cn + "好"}));
    f->setText(QString());
    f->setMaximumLength(5);
    Pasteboard::generalPasteboard().setString(wheat + cn);
    key(f->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f->text(), wheat);
    f->setText(wheat + cn);
    EXPECT_EQ(f->text(), wheat) << "code's text is cut too";
    EXPECT_EQ(f->editor()->displayText().size(), 1);

    // All of it selected and deleted, or cleared by its button, it is gone.
    f->setMaximumLength(0);
    f->setClearButtonMode(TextFieldViewMode::WhileEditing);
    for (const bool byButton : {false, true}) {
        f->setText(secret);
        if (byButton) {
            auto* clear = f->editor()->findChild<QToolButton*>();
            ASSERT_TRUE(clear);
            QTest::mouseClick(clear, Qt::LeftButton);
        } else {
            f->editor()->selectAll();
            key(f->editor(), Qt::Key_Backspace);
        }
        EXPECT_EQ(f->text(), QString());
        keyWith(f->editor(), "z");
        EXPECT_EQ(f->text(), "z");
    }

    // Shown again, the field holds the secret as it is.
    f->setMaximumLength(0);
    f->setText(secret);
    f->setSecureTextEntry(false);
    EXPECT_EQ(f->editor()->text(), secret);
    EXPECT_EQ(f->text(), secret);
}

namespace {

// The menu a right click (a long press) brings up over a field; null when none shows.
QMenu* menuOf(TextField* f)
{
    QLineEdit* e = f->editor();
    const QPoint at(e->width() / 2, e->height() / 2);
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, e->mapToGlobal(at));
    QApplication::sendEvent(e, &ask);
    for (QMenu* m : e->findChildren<QMenu*>())
        if (m->isVisible())
            return m;
    return nullptr;
}

// What a menu offers: its commands' names, separators left out.
QStringList commandsOf(const QMenu* m)
{
    QStringList names;
    for (const QAction* a : m->actions())
        if (!a->isSeparator())
            names << a->objectName();
    return names;
}

}  // namespace

// A bullet is a character of the secret like any other: typed, pasted, committed or chosen
// from the menu over a selection of as many characters or more, or put by an input method
// in place of the character before the cursor, it replaces what was selected in the
// secret; a drop goes where it is dropped, whatever was selected before. The menu keeps
// Paste, Delete and Select All, and neither it nor a key undoes: an undo would bring back
// bullets, not what they stood for.
TEST_F(EmojiEditingTest, ABulletIsACharacterOfTheSecretLikeAnyOther)
{
    const QString dot(QChar(0x2022));
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setSecureTextEntry(true);
    f->becomeFirstResponder();
    QStringList told;
    f->addTarget([&](Control*) { told << f->text(); }, ControlEvent::EditingChanged);
    auto byMenu = [&](const char* command) {
        QMenu* menu = menuOf(f);
        ASSERT_TRUE(menu);
        QAction* chosen = menu->findChild<QAction*>(QString::fromLatin1(command));
        ASSERT_TRUE(chosen && menu->actions().contains(chosen)) << command;
        chosen->trigger();
        delete menu;
    };
    auto paste = [&](const QString& text) {
        Pasteboard::generalPasteboard().setString(text);
        key(f->editor(), Qt::Key_V, Qt::ControlModifier);
    };
    struct Row {
        const char* name;
        QString before;
        int at;        // characters passed from the start
        int selected;  // then characters selected
        std::function<void()> act;
        QString after;
    };
    const Row rows[] = {
        {"typed over one", "ab", 0, 1, [&] { keyWith(f->editor(), dot); }, dot + "b"},
        {"typed over one at the end", "ab", 1, 1, [&] { keyWith(f->editor(), dot); }, "a" + dot},
        {"typed over two", "abc", 1, 2, [&] { keyWith(f->editor(), dot); }, "a" + dot},
        {"typed over an emoji", "a" + wheat + "b", 1, 1, [&] { keyWith(f->editor(), dot); }, "a" + dot + "b"},
        {"pasted over one", "ab", 0, 1, [&] { paste(dot); }, dot + "b"},
        {"two pasted over two", "abc", 0, 2, [&] { paste(dot + dot); }, dot + dot + "c"},
        {"pasted over two", "abc", 1, 2, [&] { paste(dot); }, "a" + dot},
        {"committed over one", "ab", 0, 1, [&] { commit(f->editor(), dot); }, dot + "b"},
        {"two committed over two", "abc", 1, 2, [&] { commit(f->editor(), dot + dot); }, "a" + dot + dot},
        {"committed in place of the one before the cursor", "ab", 2, 0, [&] { commit(f->editor(), dot, -1, 1); },
         "a" + dot},
        {"pasted from the menu over one", "ab", 0, 1,
         [&] {
             Pasteboard::generalPasteboard().setString(dot);
             byMenu("edit-paste");
         },
         dot + "b"},
        {"the menu's delete", "abc", 1, 1, [&] { byMenu("edit-delete"); }, "ac"},
        {"all selected from the menu, then typed over", "ab", 2, 0,
         [&] {
             byMenu("select-all");
             keyWith(f->editor(), dot);
         },
         dot},
        {"dropped at the end, the first selected", "abc", 0, 1,
         [&] {
             QMimeData data;
             data.setText(dot);
             QLineEdit* e = f->editor();
             const QPoint end(e->width() - 2, e->height() / 2);
             QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(e, &enter);
             QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(e, &drop);
         },
         "abc" + dot},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        f->setText(r.before);
        key(f->editor(), Qt::Key_Home);
        for (int i = 0; i < r.at; ++i)
            key(f->editor(), Qt::Key_Right);
        for (int i = 0; i < r.selected; ++i)
            key(f->editor(), Qt::Key_Right, Qt::ShiftModifier);
        told.clear();
        r.act();
        EXPECT_EQ(f->text(), r.after);
        EXPECT_EQ(f->editor()->text().size(), edgesOf(r.after).size() - 1) << "a bullet per character";
        EXPECT_EQ(told.value(told.size() - 1), r.after) << "those told read the secret";
    }

    // Return and the focus going check the text, and change nothing.
    f->setText("ab");
    f->editor()->setSelection(0, 1);
    key(f->editor(), Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(f->text(), "ab");
    EXPECT_TRUE(f->editor()->hasAcceptableInput());
    EXPECT_EQ(f->text(), "ab");

    // The menu: paste, delete and select all; no undo, redo, copy or cut.
    QMenu* menu = menuOf(f);
    ASSERT_TRUE(menu);
    EXPECT_EQ(commandsOf(menu), (QStringList{"edit-paste", "edit-delete", "select-all"}));
    delete menu;
    // Nor by keys: each edit stays as made.
    f->setText("ab");
    f->editor()->end(false);
    keyWith(f->editor(), dot);
    keyWith(f->editor(), "c");
    f->editor()->selectAll();
    key(f->editor(), Qt::Key_Delete);
    keyWith(f->editor(), dot);
    for (const QKeySequence::StandardKey k : {QKeySequence::Undo, QKeySequence::Redo}) {
        QTest::keySequence(f->editor(), k);
        EXPECT_EQ(f->text(), dot);
        EXPECT_EQ(f->editor()->text().size(), 1);
    }
    // A field shown in clear keeps the whole menu, undo first.
    f->setSecureTextEntry(false);
    menu = menuOf(f);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().value(0)->text().startsWith("&Undo"));
    delete menu;
}

// A secret copies nothing out, so every key the platform binds to cut changes nothing:
// the text and its selection stay.
TEST_F(EmojiEditingTest, KeysThatCutLeaveASecretAsItIs)
{
    auto* f = new TextField(Rect(10, 300, 300, 40));
    window()->addSubview(f);
    f->setSecureTextEntry(true);
    f->becomeFirstResponder();
    const QList<QKeySequence> cuts = QKeySequence::keyBindings(QKeySequence::Cut);
    ASSERT_FALSE(cuts.isEmpty());
    for (const QKeySequence& cut : cuts) {
        SCOPED_TRACE(cut.toString().toStdString());
        Pasteboard::generalPasteboard().setString("kept");
        f->setText("a" + wheat + "c");
        f->editor()->setSelection(1, 1);
        QTest::keySequence(f->editor(), cut);
        EXPECT_EQ(f->text(), "a" + wheat + "c");
        EXPECT_EQ(f->editor()->selectionLength(), 1);
        EXPECT_EQ(Pasteboard::generalPasteboard().string(), "kept");
    }
}

// A tap anywhere along a one-line field puts its cursor between characters.
TEST_F(EmojiEditingTest, ATapInAFieldPutsTheCursorBetweenCharacters)
{
    const QString text = star + us + cn + " ab " + star + family + us + "好 " + thumb + tone + cn;
    const QList<int> edges = edgesOf(text);
    auto* f = new TextField(Rect(10, 300, 360, 40));
    f->setFont(Font::systemFont(15));
    window()->addSubview(f);
    f->becomeFirstResponder();
    f->setText(text);
    f->layoutIfNeeded();
    QLineEdit* e = f->editor();
    for (int x = 0; x < e->width(); x += 2) {
        QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, QPoint(x, e->height() / 2));
        EXPECT_TRUE(edges.contains(e->cursorPosition())) << "a tap at " << x << " put it at " << e->cursorPosition();
    }
}
