#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/EditorFocus.h"
#include "platform/ui/Graphemes.h"
#include "platform/ui/InlineEmoji.h"
#include "platform/ui/ProgressHUD.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ui {

namespace {
// As QTextDocument::toPlainText gives the document's text: a no-break space as a space,
// a line separator as a line break.
void asPlainText(QString& text)
{
    for (QChar& c : text) {
        if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
    }
}
}  // namespace

// The editor with the view's maximum length: what goes past it is cut before the
// document sees it, so a long paste is never laid out.
class LimitedPlainTextEdit : public QPlainTextEdit {
public:
    // The text's insets are the viewport's: the editor's contents margins move nothing.
    explicit LimitedPlainTextEdit(TextView* owner) : QPlainTextEdit(owner), owner_(owner)
    {
        setViewportMargins(5, 8, 5, 8);
    }

    void endComposition()
    {
        if (composing())
            commitComposition();
    }

protected:
    // A drop or a middle-click paste: its text, read once, goes in as typed text; Qt's
    // data object is never handed on.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source)
            return;
        QPointer<TextView> owner = owner_;
        const QString text = source->text();
        if (owner && owner->isEditable())
            owner->insertText(text);
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        QPointer<LimitedPlainTextEdit> self(this);
        takeInputMethodEvent(e);
        if (!self)
            return;
        if (composing())
            detail::holdComposition(this, [this] { endComposition(); });
        else
            detail::dropComposition(this);
    }

    void takeInputMethodEvent(QInputMethodEvent* e)
    {
        if (owner_->pictures_ || detail::mayHoldEmoji(e->commitString())) {
            commitWithPictures(e);
            return;
        }
        bool cut = false;
        QString kept;
        if (owner_->maxLength_) {
            // Qt takes the selection out, then the range to replace next to the cursor.
            const QTextCursor c = textCursor();
            const int selected = c.selectionEnd() - c.selectionStart();
            const int rest = document()->characterCount() - 1 - selected;
            const int from = std::clamp(c.selectionStart() + e->replacementStart(), 0, rest);
            const int to = std::clamp(from + e->replacementLength(), from, rest);
            kept = owner_->fitted(e->commitString(), &cut, selected + (to - from), from);
        }
        QPointer<TextView> owner = owner_;
        if (!cut) {
            QPlainTextEdit::inputMethodEvent(e);
        } else {
            QInputMethodEvent shorter(e->preeditString(), e->attributes());
            shorter.setCommitString(kept, e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&shorter);
            e->accept();
        }
        // The text put in may join what follows it (a mark after it).
        const bool edited = !e->commitString().isEmpty() || e->replacementLength();
        if (owner && edited && e->preeditString().isEmpty())
            owner->settleAtCursor(true);
        if (owner && cut)
            owner->tellCut();
    }

    // The input method reads and places the real text: positions and texts it is given
    // or asked for are the text's, not the document's.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        QVariant v = QPlainTextEdit::inputMethodQuery(query);
        if (!owner_->pictures_)
            return v;
        const QTextDocument* doc = document();
        const QTextCursor cursor = textCursor();
        const QTextBlock block = cursor.block();
        const int blockStart = owner_->textPosition(block.position());
        switch (query) {
        case Qt::ImCursorPosition:
            return owner_->textPosition(cursor.position()) - blockStart;
        case Qt::ImAnchorPosition:
            return owner_->textPosition(cursor.anchor()) - blockStart;
        case Qt::ImAbsolutePosition:
            return owner_->textPosition(cursor.position());
        case Qt::ImSurroundingText:
            return detail::realText(doc, block.position(), block.position() + block.length() - 1, QLatin1Char('\n'));
        case Qt::ImCurrentSelection:
            return detail::realText(doc, cursor.selectionStart(), cursor.selectionEnd(), QChar::ParagraphSeparator);
        case Qt::ImTextBeforeCursor: {
            const int from = std::max(0, cursor.position() - int(v.toString().size()));
            return detail::realText(doc, from, cursor.position(), QLatin1Char('\n'));
        }
        case Qt::ImTextAfterCursor:
            return detail::realText(doc, cursor.position(), cursor.position() + int(v.toString().size()),
                                    QLatin1Char('\n'));
        default:
            return v;
        }
    }

    // Copy, cut and drag give the real characters.
    QMimeData* createMimeDataFromSelection() const override
    {
        if (!owner_->pictures_)
            return QPlainTextEdit::createMimeDataFromSelection();
        const QTextCursor cursor = textCursor();
        QString text = detail::realText(document(), cursor.selectionStart(), cursor.selectionEnd(), QLatin1Char('\n'));
        asPlainText(text);
        auto* data = new QMimeData;
        data->setText(text);
        return data;
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Paste)) {
            e->accept();
            owner_->paste();
            return;
        }
        // The backspace and delete keys take a character as the reader sees it, and a
        // deletion or a cut that brings an emoji's parts together makes one picture of
        // them, in one undo step.
        if (!isReadOnly()) {
            if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
                e->accept();
                owner_->deleteBackward();
                return;
            }
            if (e->matches(QKeySequence::Delete)) {
                e->accept();
                owner_->deleteForward();
                return;
            }
            if (e->matches(QKeySequence::Cut)) {
                e->accept();
                owner_->cutSelection();
                return;
            }
        }
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // A return an input method passes on while it composes ends the composition: what
        // it shows goes into the text, and the key does nothing more (no line, no send).
        if (enter && !isReadOnly() && composing()) {
            e->accept();
            commitComposition();
            return;
        }
        if (enter && !isReadOnly() && !(e->modifiers() & Qt::ShiftModifier))
            if (auto d = owner_->delegate_.lock(); d && !d->textViewShouldReturn(owner_)) {
                e->accept();
                return;
            }
        // A key that would write past the end writes nothing.
        const QString text = enter ? QStringLiteral("\n") : e->text();
        const bool writes = detail::keyWrites(e, true);
        // An emoji's key too: what does not fit whole leaves the selection as it is.
        bool cut = false;
        if (owner_->maxLength_ && writes)
            owner_->fitted(text, &cut, owner_->selectedLength(textCursor()), textCursor().selectionStart());
        if (cut) {
            e->accept();
            owner_->tellCut();
            return;
        }
        if (writes && detail::mayHoldEmoji(text)) {
            e->accept();
            owner_->insertText(text);
            return;
        }
        // A key that edits may leave a character to draw anew next to the cursor; one that
        // only moves leaves the text as it is.
        QPointer<TextView> owner = owner_;
        const bool undoing = e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo);
        const int revision = document()->revision();
        QPlainTextEdit::keyPressEvent(e);
        if (owner && !undoing && document()->revision() != revision)
            owner->settleAtCursor(true);
    }

private:
    // The composition an input method shows at the cursor, not in the text yet.
    QString composition() const
    {
        const QTextLayout* layout = textCursor().block().layout();
        return layout ? layout->preeditAreaText() : QString();
    }
    bool composing() const { return !composition().isEmpty(); }

    void commitComposition()
    {
        // The input method commits its own composition where it can; else what shows is
        // put in as it would have, and the input method starts afresh.
        QPointer<LimitedPlainTextEdit> self(this);
        if (hasFocus())
            QGuiApplication::inputMethod()->commit();
        if (!self || !composing())
            return;
        QInputMethodEvent commit;
        commit.setCommitString(composition());
        inputMethodEvent(&commit);
        if (self)
            QGuiApplication::inputMethod()->reset();
    }

    // An input method's text with an emoji, or any edit while the document holds
    // pictures: the replaced range is mapped to the document and the text goes in as
    // insertText puts it; Qt is left the preedit alone.
    void commitWithPictures(QInputMethodEvent* e)
    {
        QPointer<TextView> owner = owner_;
        QTextDocument* doc = document();
        QTextCursor cursor = textCursor();
        bool cut = false;
        const QString commit = e->commitString();
        if (!commit.isEmpty() || e->replacementLength()) {
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            if (e->replacementStart() || e->replacementLength()) {
                const int at = owner_->textPosition(cursor.position()) + e->replacementStart();
                cursor.setPosition(detail::documentPosition(doc, at));
                cursor.setPosition(detail::documentPosition(doc, at + e->replacementLength()), QTextCursor::KeepAnchor);
            }
            // The replaced range goes even when nothing of the text fits.
            if (!commit.isEmpty())
                owner_->putAt(cursor, commit, &cut);
            else
                owner_->removeAt(cursor);
            cursor.endEditBlock();
            setTextCursor(cursor);
        }
        if (!owner)
            return;
        // Selections the input method asks for are in the text's positions, from the
        // paragraph's start.
        QList<QInputMethodEvent::Attribute> attributes = e->attributes();
        const QTextBlock block = textCursor().block();
        const int blockStart = owner_->textPosition(block.position());
        for (auto& a : attributes) {
            if (a.type != QInputMethodEvent::Selection)
                continue;
            const int from = detail::documentPosition(doc, blockStart + a.start);
            const int to = detail::documentPosition(doc, blockStart + a.start + a.length);
            a.start = from - block.position();
            a.length = to - from;
        }
        QInputMethodEvent rest(e->preeditString(), attributes);
        QPlainTextEdit::inputMethodEvent(&rest);
        e->accept();
        if (cut && owner)
            owner->tellCut();
    }

    TextView* owner_;
};

TextView::TextView(QWidget* parent) : View(parent), edit_(new LimitedPlainTextEdit(this))
{
    auto* doc = new QTextDocument(edit_);
    doc->setDocumentLayout(new detail::PictureDocumentLayout(doc));
    edit_->setDocument(doc);
    setBackgroundColor(Color::whiteColor());
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->document()->setDocumentMargin(0);
    edit_->viewport()->setAutoFillBackground(false);
    setFocusProxy(edit_);  // focus given to the input lands in its editor
    focusWatch_ = detail::followEditorFocus(this, edit_, edit_->viewport());
    // Each paragraph keeps its shaped glyphs, so that moving the cursor, measuring and
    // painting after an edit read them rather than shape the paragraph again (a long
    // paragraph of emoji costs a frame and more to shape).
    QObject::connect(edit_->document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        for (QTextBlock b = edit_->document()->findBlock(from); b.isValid() && b.position() <= from + added;
             b = b.next())
            if (QTextLayout* layout = b.layout())
                layout->setCacheEnabled(true);
    });
    QObject::connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_)
            userChangedText();
    });
    edit_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit_, &QWidget::customContextMenuRequested, this, [this] { showEditMenu(); });
    applyStyle();
}

bool TextView::hasSelectedText() const { return edit_->textCursor().hasSelection(); }

bool TextView::showEditMenu()
{
    const struct {
        EditAction action;
        const char* title;
        void (QPlainTextEdit::*run)();
    } commands[] = {
        {EditAction::Cut, "剪切", nullptr},
        {EditAction::Copy, "拷贝", &QPlainTextEdit::copy},
        {EditAction::Paste, "粘贴", nullptr},
        {EditAction::Select, "选择", nullptr},
        {EditAction::SelectAll, "全选", &QPlainTextEdit::selectAll},
    };
    std::vector<MenuItem> items;
    QPointer<QPlainTextEdit> edit = edit_;
    QPointer<TextView> self(this);
    for (const auto& c : commands) {
        if (!canPerformAction(c.action))
            continue;
        auto run = c.run;
        items.push_back({QString::fromUtf8(c.title), [edit, self, run, action = c.action] {
                             if (!edit || !self)
                                 return;
                             if (run) {
                                 (edit->*run)();
                             } else if (action == EditAction::Cut) {
                                 self->cutSelection();
                             } else if (action == EditAction::Paste) {
                                 self->paste();
                             } else if (action == EditAction::Select) {
                                 QTextCursor cursor = edit->textCursor();
                                 cursor.select(QTextCursor::WordUnderCursor);
                                 edit->setTextCursor(cursor);
                             }
                         }});
    }
    if (items.empty())
        return false;
    EditMenu& menu = EditMenu::shared();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(frame(), superview());
    menu.setMenuVisible(true, true);
    return true;
}

TextView::TextView(const Rect& frame, QWidget* parent) : TextView(parent) { setFrame(frame); }

TextView::~TextView() = default;  // the view base lets go of the first responder

QString TextView::text() const
{
    if (!pictures_)
        return edit_->toPlainText();
    const QTextDocument* doc = edit_->document();
    QString text = detail::realText(doc, 0, doc->characterCount() - 1, QLatin1Char('\n'));
    asPlainText(text);
    return text;
}

int TextView::length() const { return textPosition(std::max(0, edit_->document()->characterCount() - 1)); }

int TextView::textPosition(int documentPosition) const
{
    return pictures_ ? detail::textPosition(edit_->document(), documentPosition) : documentPosition;
}

int TextView::selectedLength(const QTextCursor& cursor) const
{
    return cursor.hasSelection() ? textPosition(cursor.selectionEnd()) - textPosition(cursor.selectionStart()) : 0;
}

QString TextView::fitted(const QString& text, bool* cut, int removed, int at) const
{
    *cut = false;
    if (maxLength_ <= 0)
        return text;
    const int room = std::max(0, maxLength_ - (length() - removed));
    if (text.size() <= room)
        return text;
    *cut = true;
    const QTextDocument* doc = edit_->document();
    const QString before = detail::realText(doc, detail::graphemeSafeStart(doc, at), at, QLatin1Char('\n'));
    return text.left(detail::wholeGraphemes(before, text, room));
}

void TextView::tellCut()
{
    if (!cutNotice_.isEmpty())
        ProgressHUD::showInfo(cutNotice_);
    if (auto d = delegate_.lock())
        d->textViewDidCutText(this);
}

void TextView::setText(const QString& text)
{
    settingText_ = true;
    const QString kept =
        maxLength_ > 0 && text.size() > maxLength_ ? text.left(detail::wholeGraphemes({}, text, maxLength_)) : text;
    pictures_ = false;
    if (!detail::mayHoldEmoji(kept)) {
        edit_->setPlainText(kept);
    } else {
        edit_->setPlainText(QString());
        QTextDocument* doc = edit_->document();
        doc->setUndoRedoEnabled(false);  // as setPlainText: nothing to undo
        QTextCursor cursor(doc);
        pictures_ = detail::insertWithPictures(cursor, kept);
        doc->setUndoRedoEnabled(true);
    }
    // As on the phone the insertion point ends up after the text: keys typed next follow it.
    edit_->moveCursor(QTextCursor::End);
    settingText_ = false;
    update();
}

void TextView::setFont(const Font& font)
{
    font_ = font;
    applyStyle();
    update();
}

void TextView::setTextColor(const Color& c)
{
    textColor_ = c;
    applyStyle();
}

void TextView::setTextAlignment(TextAlignment a)
{
    alignment_ = a;
    applyStyle();
}

void TextView::setEditable(bool editable)
{
    editable_ = editable;
    edit_->setReadOnly(!editable);
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

void TextView::applyStyle()
{
    settingText_ = true;
    edit_->setFont(font_.toQFont());
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColor_.toQColor());
    edit_->setPalette(pal);
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment_ == TextAlignment::Center)
        a = Qt::AlignHCenter;
    else if (alignment_ == TextAlignment::Right)
        a = Qt::AlignRight;
    QTextOption opt = edit_->document()->defaultTextOption();
    opt.setAlignment(a);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit_->document()->setDefaultTextOption(opt);
    settingText_ = false;
}

void TextView::insertText(const QString& text)
{
    if (text.isEmpty())
        return;
    bool cut = false;
    QPointer<TextView> self(this);
    put(text, &cut);
    if (cut && self)
        tellCut();
}

void TextView::put(const QString& text, bool* cut)
{
    QTextCursor cursor = edit_->textCursor();
    putAt(cursor, text, cut);
    edit_->setTextCursor(cursor);
}

// Edits here go through a cursor of the document alone: the editor's own cursor is set
// once they end, as it reads the layout, which an open edit leaves stale.
void TextView::putAt(QTextCursor& cursor, const QString& text, bool* cut)
{
    const int from = cursor.selectionStart();
    const QString kept = fitted(text, cut, selectedLength(cursor), from);
    if (kept.isEmpty()) {
        // The selection goes even when nothing of the text fits, as a typed key replaces it.
        if (cursor.hasSelection())
            removeAt(cursor);
        return;
    }
    cursor.beginEditBlock();
    if (detail::mayHoldEmoji(kept)) {
        if (detail::insertWithPictures(cursor, kept))
            pictures_ = true;
    } else {
        cursor.insertText(kept);
    }
    int at = cursor.position();
    detail::settlePictures(edit_->document(), from, at, &at, &pictures_, false);
    cursor.setPosition(at);
    cursor.endEditBlock();
}

void TextView::removeAt(QTextCursor& cursor)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    int at = cursor.position();
    detail::settlePictures(edit_->document(), at, at, &at, &pictures_, false);
    cursor.setPosition(at);
    cursor.endEditBlock();
}

void TextView::removeTo(int position)
{
    QTextCursor cursor = edit_->textCursor();
    if (!cursor.hasSelection() && position < 0)
        return;
    cursor.beginEditBlock();  // an undo puts the cursor back here
    if (!cursor.hasSelection())
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    removeAt(cursor);
    cursor.endEditBlock();
    edit_->setTextCursor(cursor);
}

void TextView::settleAtCursor(bool joinPrevious)
{
    QTextCursor cursor = edit_->textCursor();
    int at = cursor.position();
    if (detail::settlePictures(edit_->document(), at, at, &at, &pictures_, joinPrevious) && !cursor.hasSelection()) {
        cursor.setPosition(at);
        edit_->setTextCursor(cursor);
    }
}

void TextView::paste()
{
    if (!editable_)
        return;
    // One copy of the clipboard's text, then no more of the clipboard: a large text from
    // another program arrives in pieces, and the clipboard's data object can be replaced
    // or gone by the time it has.
    QPointer<TextView> self(this);
    const QString text = QGuiApplication::clipboard()->text();
    if (self)
        insertText(text);
}

void TextView::endComposition() { static_cast<LimitedPlainTextEdit*>(edit_)->endComposition(); }

void TextView::deleteBackward()
{
    // One character as the reader sees it: a pair of surrogates, an emoji with its skin
    // tone or joined parts, a flag.
    const QTextCursor cursor = edit_->textCursor();
    removeTo(cursor.hasSelection() ? -1 : detail::previousGrapheme(edit_->document(), cursor.position()));
}

void TextView::deleteForward()
{
    const QTextCursor cursor = edit_->textCursor();
    removeTo(cursor.hasSelection() ? -1 : detail::nextGrapheme(edit_->document(), cursor.position()));
}

void TextView::cutSelection()
{
    if (!editable_ || !hasSelectedText())
        return;
    edit_->copy();
    removeTo(-1);
}

int TextView::cursorPosition() const { return textPosition(edit_->textCursor().position()); }

void TextView::setCursorPosition(int position)
{
    QTextCursor cursor = edit_->textCursor();
    int at = documentPosition(std::clamp(position, 0, length()));
    // Inside a character (a surrogate pair, a flag, a joined emoji): at its start, so that
    // a key typed next goes in beside it.
    const int start = detail::previousGrapheme(edit_->document(), at);
    if (start >= 0 && detail::nextGrapheme(edit_->document(), start) > at)
        at = start;
    cursor.setPosition(at);
    edit_->setTextCursor(cursor);
}

int TextView::lineCount(double width, int atMost)
{
    atMost = std::max(1, atMost);
    QTextDocument* doc = edit_->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // The editor's own lines when it wraps at that width (a shown editor, once sized);
    // else a copy laid out at it.
    std::unique_ptr<QTextDocument> copy;
    if (layout->documentSize().width() != width) {
        copy = detail::measuringCopy(doc, width);
        doc = copy.get();
        layout = doc->documentLayout();
    }
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && lines < atMost; b = b.next()) {
        layout->blockBoundingRect(b);  // lays the paragraph out unless it is
        lines += std::max(1, b.layout()->lineCount());
    }
    return std::clamp(lines, 1, atMost);
}

int TextView::documentPosition(int textPosition) const
{
    return pictures_ ? detail::documentPosition(edit_->document(), textPosition) : textPosition;
}

void TextView::userChangedText()
{
    update();
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock())
        d->textViewDidChange(this);
    if (!self)
        return;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidChangeNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
}

bool TextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!View::becomeFirstResponder())
        return false;
    edit_->setFocus(Qt::OtherFocusReason);
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock())
        d->textViewDidBeginEditing(this);
    if (!self)
        return true;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidBeginEditingNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
    return true;
}

bool TextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    View::resignFirstResponder();
    edit_->clearFocus();
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock())
        d->textViewDidEndEditing(this);
    if (!self)
        return true;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidEndEditingNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
    return true;
}

void TextView::layoutSubviews()
{
    View::layoutSubviews();
    edit_->setGeometry(0, 0, int(width() + 0.5), int(height() + 0.5));
}

}  // namespace ui
