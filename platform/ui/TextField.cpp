#include "platform/ui/TextField.h"

#include "platform/foundation/Characters.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditorFocus.h"
#include "platform/ui/Graphemes.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ui {

namespace detail {

// Where `before` became `after`: the range of `before` replaced and what replaced it.
// An edit ends at the cursor, so what follows the cursor is the old text's end; that
// places an edit among equal characters (one more "0" typed inside "000") where it
// happened rather than at the run's end.
struct EditRange {
    int location = 0;
    int length = 0;
    QString replacement;
};

EditRange editRange(const QString& before, const QString& after, int cursor, std::pair<int, int> selected)
{
    const int shorter = int(std::min(before.size(), after.size()));
    int tail = int(after.size()) - cursor;
    if (tail < 0 || tail > shorter || !before.endsWith(QStringView(after).right(tail))) {
        tail = 0;
        while (tail < shorter && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
    }
    int head = 0;
    while (head < shorter - tail && before[head] == after[head])
        ++head;
    // Characters can share their first units (two emoji of one block, two flags, an
    // emoji and that emoji toned): the edit takes the selection it replaced and the old
    // text's characters it touches whole.
    int from = head, to = int(before.size()) - tail;
    if (selected.first >= 0 && selected.second <= before.size()) {
        from = std::min(from, selected.first);
        to = std::max(to, selected.second);
    }
    from = int(pf::characterEdgeAtOrBefore(before, from));
    to = int(pf::characterEdgeAtOrAfter(before, to));
    EditRange r;
    r.location = from;
    r.length = to - from;
    r.replacement = after.mid(from, after.size() - (before.size() - to) - from);
    return r;
}

// The editor's one validator: the characters the keyboard type lets in, then the
// delegate's word on the edit.
class EditGate : public QValidator {
public:
    EditGate(TextField* field, QObject* parent) : QValidator(parent), field_(field) { }

    // The characters the keyboard types (empty: any), and whether the spaces and dashes
    // a pasted number carries are dropped rather than refusing it.
    void setAllowed(const QString& chars, bool dropsSeparators)
    {
        allowed_ = chars;
        dropsSeparators_ = dropsSeparators;
    }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    // The text before the next edit (code-set text included).
    void remember(const QString& text)
    {
        before_ = text;
        givenBack_ = false;
    }
    void setFromCode(bool fromCode) { fromCode_ = fromCode; }
    // Whether the edit under way is a key's text: it goes in whole or not at all.
    void setTyping(bool typing) { typing_ = typing; }

    void setMaximum(int length) { max_ = length; }
    int maximum() const { return max_; }
    // The bound the gate keeps: the field's maximum, else Qt's own bound of 32,767 (the
    // editor's is lifted, since it cuts by units, inside a flag or a surrogate pair).
    int bound() const { return max_ > 0 ? max_ : kDefaultMaximum; }
    // The editor's own bound: past the gate's by enough that the gate still sees the
    // characters at its cut whole, and near enough that a pasted megabyte is never laid
    // out before the gate cuts it.
    int editorBound() const { return bound() + kEditorReach; }
    // Whether the edits since the last call were cut.
    bool takeCut() { return std::exchange(cut_, false); }
    // Whether an edit since the last call brought what the keyboard cannot type.
    bool takeRefused() { return std::exchange(refused_, false); }

    // An edit the gate rewrote (separators dropped, a line break made a space, a cut): the
    // rewrite clears the editor's own undo, so the field takes such an edit back itself.
    struct Rewrite {
        QString before;
        QString after;
        int cursorBefore = 0;
        int cursorAfter = 0;
        bool undone = false;  // taken back: what a redo puts again
    };
    // The rewrite that left the text `text`, undone or not as asked, taken.
    std::optional<Rewrite> takeRewrite(const QString& text, bool undone)
    {
        if (!rewrite_ || rewrite_->after != text || rewrite_->undone != undone)
            return std::nullopt;
        return std::exchange(rewrite_, std::nullopt);
    }
    void keepRewrite(Rewrite r) { rewrite_ = std::move(r); }
    void forgetRewrite() { rewrite_.reset(); }

    // What the next edit replaces unless it moves first: the editor's selection, or the
    // range an input method's text replaces ({-1, -1}: none).
    void setSelected(std::pair<int, int> selected) { selected_ = selected; }
    // The editor's selection as it stands ({-1, -1}: none).
    std::pair<int, int> editorSelection() const
    {
        const QLineEdit* e = field_->edit_;
        return e->hasSelectedText() ? std::pair<int, int>(e->selectionStart(), e->selectionEnd())
                                    : std::pair<int, int>(-1, -1);
    }

    // Secure entry: the editor holds one bullet per character of the secret (it draws
    // and steps over what it holds), the edits made to them are made to the secret.
    void setSecure(bool secure)
    {
        secure_ = secure;
        if (!secure)
            secret_.clear();
    }
    const QString& secret() const { return secret_; }
    // Code's text cut to the maximum, between characters (also when the editor holds it
    // already, longer than a maximum set since).
    QString fitted(const QString& text) const
    {
        return text.size() > bound() ? text.left(wholeGraphemes({}, text, bound())) : text;
    }
    // Code's secret, cut to the maximum; returns what the editor is to hold.
    QString keepSecret(const QString& text)
    {
        secret_ = fitted(text);
        return bullets(graphemeBoundaries(secret_));
    }

    State validate(QString& input, int& pos) const override
    {
        if (!secure_)
            return check(input, pos);
        // Qt checks the bullets it was given back once more.
        if (fromCode_ || std::exchange(givenBack_, false))
            return Acceptable;
        // The same bullets are no edit only when nothing was replaced: as many bullets put
        // over as many characters leave them the same (the edit took the selection out),
        // and a check of the text as it stands (the return key, the focus going) leaves
        // the selection where it was.
        if (input == before_ && (selected_.first < 0 || selected_ == editorSelection()))
            return Acceptable;
        const EditRange r = editRange(before_, input, pos);
        const QList<qsizetype> edges = graphemeBoundaries(secret_);
        const qsizetype from = edges.value(r.location, secret_.size());
        const qsizetype to = edges.value(r.location + r.length, secret_.size());
        QString real = secret_.left(from) + r.replacement + secret_.mid(to);
        int realPos = int(from + r.replacement.size());
        // The gate reads the secret as the text before the edit, and what the edit
        // replaced in it as the selection.
        const QString shown = std::exchange(before_, secret_);
        const auto selected = std::exchange(selected_, std::pair<int, int>(int(from), int(to)));
        const State state = check(real, realPos);
        before_ = shown;
        selected_ = selected;
        if (state == Invalid)
            return Invalid;
        secret_ = real;
        const QList<qsizetype> after = graphemeBoundaries(secret_);
        const QString given = std::exchange(input, bullets(after));
        givenBack_ = input != given;
        pos = int(std::lower_bound(after.begin(), after.end(), realPos) - after.begin());
        return Acceptable;
    }

private:
    // Every edit read here is read with the selection it started from.
    EditRange editRange(const QString& before, const QString& after, int cursor) const
    {
        return detail::editRange(before, after, cursor, selected_);
    }

    static QString bullets(const QList<qsizetype>& edges) { return QString(edges.size() - 1, QChar(0x2022)); }

    State check(QString& input, int& pos) const
    {
        const QString entered = input;
        const int enteredPos = pos;
        if (!fromCode_ && input != before_)
            lineBreaksToSpaces(input, pos);
        if (!fromCode_ && !allowed_.isEmpty() && input != before_ && !keepTypeable(input, pos))
            return Invalid;
        if (input.size() > bound() && !cut(input, pos))
            return Invalid;
        if (fromCode_ || input == before_)
            return Acceptable;
        const auto d = delegate_.lock();
        const EditRange r = editRange(before_, input, pos);
        if (d && !d->textFieldShouldChangeCharacters(field_, r.location, r.length, r.replacement))
            return Invalid;
        if (input != entered && !secure_) {
            const EditRange asked = editRange(before_, entered, enteredPos);
            rewrite_ = Rewrite{before_, input, asked.location + asked.length, pos};
        }
        return Acceptable;
    }

    static constexpr int kDefaultMaximum = 32767;
    static constexpr int kEditorReach = 64;

    static bool isLineBreak(QChar c)
    {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
        }
    }

    // A one-line field holds no line break: each one an edit brings (CR LF counted once)
    // becomes a space, as the line shows it.
    void lineBreaksToSpaces(QString& input, int& pos) const
    {
        const EditRange r = editRange(before_, input, pos);
        if (std::none_of(r.replacement.begin(), r.replacement.end(), isLineBreak))
            return;
        QString kept;
        kept.reserve(r.replacement.size());
        for (qsizetype i = 0; i < r.replacement.size(); ++i) {
            const QChar c = r.replacement.at(i);
            if (c == u'\r' && i + 1 < r.replacement.size() && r.replacement.at(i + 1) == u'\n')
                continue;
            kept += isLineBreak(c) ? QChar(u' ') : c;
        }
        input = before_.left(r.location) + kept + before_.mid(r.location + r.length);
        pos = r.location + int(kept.size());
    }

    // A full-width form (what an input method types in full-width mode) as the character
    // it stands for, on the keyboards of digits.
    static QChar narrowed(QChar c)
    {
        return c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E ? QChar(char16_t(c.unicode() - 0xFEE0)) : c;
    }

    // A Chinese mobile number with its country code, "+86" or "0086", as the number alone:
    // the forms take the 11 digits.
    static void dropChineseCountryCode(QString& number)
    {
        for (const QLatin1String code : {QLatin1String("+86"), QLatin1String("0086")}) {
            const qsizetype rest = number.size() - code.size();
            if (rest == 11 && number.startsWith(code) && number.at(code.size()) == u'1' &&
                std::all_of(number.begin() + code.size(), number.end(), [](QChar c) { return c.isDigit(); })) {
                number.remove(0, code.size());
                return;
            }
        }
    }

    static bool isSeparator(QChar c)
    {
        // A number copied from a contact or a message comes with spaces, dashes and
        // invisible direction marks between its digits.
        return c.isSpace() || c.category() == QChar::Punctuation_Dash || c.category() == QChar::Other_Format;
    }

    // The edit's text without the separators the keyboard drops; false when nothing is
    // left to change or the edit brings what the keyboard cannot type (refused whole).
    bool keepTypeable(QString& input, int& pos) const
    {
        const EditRange r = editRange(before_, input, pos);
        QString kept;
        for (QChar c : r.replacement) {
            if (dropsSeparators_ && isSeparator(c))
                continue;
            if (!allowed_.contains(c))
                c = narrowed(c);
            if (!allowed_.contains(c)) {
                refused_ = true;
                return false;
            }
            kept += c;
        }
        if (dropsSeparators_)
            dropChineseCountryCode(kept);
        if (kept == r.replacement)
            return true;
        if (kept.isEmpty() && r.length == 0)
            return false;  // only separators typed: nothing changes, quietly
        input = before_.left(r.location) + kept + before_.mid(r.location + r.length);
        pos = r.location + int(kept.size());
        return true;
    }

    // Keeps of the edit what fits: code's text keeps its start; an edit keeps the start
    // of what it put in, the old text around it staying whole. A key's text that does not
    // fit whole is refused (false), as the multi-line view refuses it.
    bool cut(QString& input, int& pos) const
    {
        if (fromCode_) {
            input.truncate(wholeGraphemes({}, input, bound()));
            pos = std::min(pos, int(input.size()));
            return true;
        }
        const EditRange r = editRange(before_, input, pos);
        const int room = std::max(0, bound() - int(before_.size() - r.length));
        const QString kept =
            r.replacement.left(wholeGraphemes(QStringView(before_).left(r.location), r.replacement, room));
        // A deletion from a text longer than a maximum set since leaves nothing out.
        if (kept.size() == r.replacement.size())
            return true;
        cut_ = true;
        if (typing_)
            return false;
        input = before_.left(r.location) + kept + before_.mid(r.location + r.length);
        pos = r.location + int(kept.size());
        return true;
    }

    TextField* field_;
    QString allowed_;
    bool dropsSeparators_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
    mutable QString before_;
    bool fromCode_ = false;
    bool typing_ = false;
    bool secure_ = false;
    mutable QString secret_;
    mutable bool givenBack_ = false;  // the editor was given bullets of an edit, to check again
    mutable std::pair<int, int> selected_{-1, -1};
    int max_ = 0;
    mutable bool cut_ = false;
    mutable bool refused_ = false;
    mutable std::optional<Rewrite> rewrite_;
};

}  // namespace detail

namespace {

// The edge of a character at or before `at`, and at or after it.
int edgeAtOrBefore(QStringView text, int at) { return int(pf::characterEdgeAtOrBefore(text, at)); }

int edgeAtOrAfter(QStringView text, int at) { return int(pf::characterEdgeAtOrAfter(text, at)); }

bool takesInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The line editor that moves, selects and deletes by characters as a reader sees them
// (Qt's own rule parts flags and joined emoji), and that, once an event (a key, a
// paste, a drop, an input method's text) has been taken, says whether what it brought
// was cut.
class LimitedLineEdit : public QLineEdit {
public:
    LimitedLineEdit(TextField* owner) : QLineEdit(owner), owner_(owner) { }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && takeBackRewrite(static_cast<QKeyEvent*>(e)))
            return true;
        if (dragsList(e))
            return true;
        QPointer<TextField> owner = owner_;
        const bool input = takesInput(e->type());
        // A cursor or selection put inside a character from code is widened first: a key
        // typed there lands between characters.
        if (input)
            keepToEdges(false);
        const QString was = input ? text() : QString();
        const int at = cursorPosition(), selected = selectionLength();
        if (input && owner && owner->gate_) {
            owner->gate_->setSelected(owner->gate_->editorSelection());
            owner->gate_->setTyping(e->type() == QEvent::KeyPress && detail::keyWrites(static_cast<QKeyEvent*>(e)));
        }
        const bool taken = QLineEdit::event(e);
        if (!owner)
            return taken;
        if (input && owner->gate_) {
            owner->gate_->setSelected(owner->gate_->editorSelection());
            owner->gate_->setTyping(false);
        }
        if (input && (at != cursorPosition() || selected != selectionLength() || e->type() != QEvent::MouseMove))
            keepToEdges(text() != was);
        if (owner->gate_ && owner->gate_->takeRefused() && !owner->refusedNotice_.isEmpty())
            ProgressHUD::showInfo(owner->refusedNotice_);
        if (owner && owner->gate_ && owner->gate_->takeCut())
            owner->tellCut();
        return taken;
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        composing_ = !e->preeditString().isEmpty();
        composition_ = e->preeditString();
        if (composing_)
            detail::holdComposition(this, [this] { commitComposition(); });
        else
            detail::dropComposition(this);
        if (!e->replacementStart() && !e->replacementLength()) {
            QLineEdit::inputMethodEvent(e);
            return;
        }
        // A secret's edit is read as one range of bullets: a selection goes first, as its
        // own edit, when the input method's text replaces a range beside it.
        if (owner_->secure_ && hasSelectedText() && !isReadOnly())
            del();
        // The range an input method replaces (next to the cursor, once the selection is
        // out) takes the characters it reaches into whole.
        const QString t = text();
        const int at = hasSelectedText() ? selectionStart() : cursorPosition();
        const QString rest = hasSelectedText() ? t.left(at) + t.mid(selectionEnd()) : t;
        const int from = std::clamp(at + e->replacementStart(), 0, int(rest.size()));
        const int to = std::clamp(from + e->replacementLength(), from, int(rest.size()));
        const int wideFrom = edgeAtOrBefore(rest, from), wideTo = edgeAtOrAfter(rest, to);
        // The gate reads that range as replaced, also by the same bullets.
        if (!hasSelectedText() && wideTo > wideFrom)
            owner_->gate_->setSelected({wideFrom, wideTo});
        if (wideFrom == from && wideTo == to) {
            QLineEdit::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent whole(e->preeditString(), e->attributes());
        whole.setCommitString(e->commitString(), wideFrom - at, wideTo - wideFrom);
        QLineEdit::inputMethodEvent(&whole);
        e->setAccepted(whole.isAccepted());
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // The editor's undo would bring back bullets, not what they stood for; a cut copies
        // nothing out of a secret, so it would only delete.
        if (owner_->secure_ &&
            (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) || e->matches(QKeySequence::Cut))) {
            e->accept();
            return;
        }
        // A return an input method passes on while it composes ends the composition: what
        // it shows goes into the text, and the key does nothing more.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && composing_ && !isReadOnly()) {
            e->accept();
            commitComposition();
            return;
        }
        if (!byCharacters(e))
            QLineEdit::keyPressEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        if (!owner_->secure_) {
            QLineEdit::contextMenuEvent(e);
            return;
        }
        // A password manager's user pastes from here. Copy and cut are off; undo and redo
        // would bring back bullets, not what they stood for.
        auto* menu = new QMenu(this);
        const auto add = [&](const char* name, const char* title, QKeySequence::StandardKey key, bool enabled,
                             void (LimitedLineEdit::*run)()) {
            QString text = QCoreApplication::translate("QLineEdit", title);
            if (const QKeySequence keys(key); !keys.isEmpty())
                text += u'\t' + keys.toString(QKeySequence::NativeText);
            QAction* a = menu->addAction(text, this, run);
            a->setObjectName(QLatin1String(name));
            a->setEnabled(enabled);
        };
        const bool editable = !isReadOnly();
        add("edit-paste", "&Paste", QKeySequence::Paste, editable && !QGuiApplication::clipboard()->text().isEmpty(),
            &LimitedLineEdit::paste);
        add("edit-delete", "Delete", QKeySequence::UnknownKey, editable && hasSelectedText(),
            &LimitedLineEdit::deleteSelection);
        menu->addSeparator();
        add("select-all", "Select All", QKeySequence::SelectAll, !text().isEmpty() && selectionLength() < text().size(),
            &LimitedLineEdit::selectAll);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        e->accept();
    }

public:
    void endComposition()
    {
        if (composing_ && !isReadOnly())
            commitComposition();
    }

    // Code's text replaces a composition too: the input method starts afresh.
    void forgetComposition()
    {
        if (!composing_)
            return;
        QInputMethodEvent none;
        inputMethodEvent(&none);
        if (hasFocus())
            QGuiApplication::inputMethod()->reset();
    }

protected:
    // The keys going elsewhere end the composition (a menu over the field or another
    // window keeps it): what shows goes into the text.
    void focusOutEvent(QFocusEvent* e) override
    {
        if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
            endComposition();
        QLineEdit::focusOutEvent(e);
    }

private:
    void commitComposition()
    {
        // The input method commits its own composition where it can; else what shows is
        // put in as it would have, and the input method starts afresh.
        QPointer<LimitedLineEdit> self(this);
        if (hasFocus())
            QGuiApplication::inputMethod()->commit();
        if (!self || !composing_)
            return;
        QInputMethodEvent commit;
        commit.setCommitString(composition_);
        inputMethodEvent(&commit);
        if (self)
            QGuiApplication::inputMethod()->reset();
    }

    void deleteSelection()
    {
        if (hasSelectedText())
            del();
    }

    // Undo and redo of an edit the gate rewrote, once the editor has none of its own to
    // take (the rewrite cleared them); whether the key was taken.
    bool takeBackRewrite(QKeyEvent* key)
    {
        const bool undo = key->matches(QKeySequence::Undo);
        if (owner_->secure_ || isReadOnly() || !(undo || key->matches(QKeySequence::Redo)) ||
            (undo ? isUndoAvailable() : isRedoAvailable()))
            return false;
        auto r = owner_->gate_->takeRewrite(text(), !undo);
        if (!r)
            return false;
        owner_->gate_->setFromCode(true);
        setText(r->before);
        owner_->gate_->setFromCode(false);
        setCursorPosition(r->cursorBefore);
        owner_->gate_->keepRewrite({r->after, r->before, r->cursorAfter, r->cursorBefore, undo});
        key->accept();
        emit textEdited(text());  // as the editor's own undo tells it
        return true;
    }

    // Takes the keys that move over, select or delete characters or words; false for
    // the others.
    bool byCharacters(QKeyEvent* e)
    {
        const int forward = layoutDirection() == Qt::LeftToRight ? 1 : -1;
        if (e->matches(QKeySequence::MoveToPreviousChar) || e->matches(QKeySequence::SelectPreviousChar)) {
            step(-forward, e->matches(QKeySequence::SelectPreviousChar));
        } else if (e->matches(QKeySequence::MoveToNextChar) || e->matches(QKeySequence::SelectNextChar)) {
            step(forward, e->matches(QKeySequence::SelectNextChar));
        } else if (e->matches(QKeySequence::MoveToPreviousWord) || e->matches(QKeySequence::SelectPreviousWord) ||
                   e->matches(QKeySequence::MoveToNextWord) || e->matches(QKeySequence::SelectNextWord)) {
            // Qt's word edges, then out to the edge of the character they fell in, the way
            // the cursor went.
            const int from = cursorPosition();
            QLineEdit::keyPressEvent(e);
            const QString t = text();
            const int to = cursorPosition();
            const int edge = to < from ? edgeAtOrBefore(t, to) : edgeAtOrAfter(t, to);
            if (edge != to)
                moveTo(edge, hasSelectedText());
            return true;
        } else if (isReadOnly()) {
            return false;
        } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
            remove(-1);
        } else if (e->matches(QKeySequence::Delete)) {
            remove(1);
        } else if (e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord)) {
            if (!hasSelectedText()) {
                if (e->matches(QKeySequence::DeleteStartOfWord))
                    cursorWordBackward(true);
                else
                    cursorWordForward(true);
                keepToEdges(false);
            }
            if (hasSelectedText())
                del();
        } else {
            return false;
        }
        e->accept();
        return true;
    }

    // The other end of the selection; the cursor when nothing is selected.
    int anchor() const
    {
        if (!hasSelectedText())
            return cursorPosition();
        return cursorPosition() == selectionStart() ? selectionEnd() : selectionStart();
    }

    void moveTo(int position, bool select)
    {
        const int from = anchor();
        if (select && position != from)
            setSelection(from, position - from);
        else
            setCursorPosition(position);
    }

    // One character on (1) or back (-1); unselecting, the cursor goes to the selection's
    // end on that side.
    void step(int direction, bool select)
    {
        if (!select && hasSelectedText()) {
            setCursorPosition(direction < 0 ? selectionStart() : selectionEnd());
            return;
        }
        const QString t = text();
        const int at = cursorPosition();
        moveTo(direction < 0 ? edgeAtOrBefore(t, std::max(0, at - 1)) : edgeAtOrAfter(t, at + 1), select);
    }

    // The selection, else the character before (-1) or after (1) the cursor.
    void remove(int direction)
    {
        if (!hasSelectedText()) {
            const QString t = text();
            const int at = cursorPosition();
            const int to = direction < 0 ? edgeAtOrBefore(t, std::max(0, at - 1)) : edgeAtOrAfter(t, at + 1);
            if (to == at)
                return;
            setSelection(at, to - at);
        }
        del();
    }

    // Puts a cursor inside a character at its start, or at its end when an edit has
    // just joined it to what follows (as the multi-line view does), and widens a
    // selection to the characters it touches.
    void keepToEdges(bool edited)
    {
        if (composing_)
            return;
        const QString t = text();
        const int at = cursorPosition();
        if (!hasSelectedText()) {
            if (at == 0 || at == t.size())
                return;
            const int edge = edited ? edgeAtOrAfter(t, at) : edgeAtOrBefore(t, at);
            if (edge != at)
                setCursorPosition(edge);
            return;
        }
        const int start = selectionStart(), end = selectionEnd();
        const int from = edgeAtOrBefore(t, start), to = edgeAtOrAfter(t, end);
        if (from == start && to == end)
            return;
        if (at == start)
            setSelection(to, from - to);
        else
            setSelection(from, to - from);
    }

    // A drag that starts on the field inside a list that scrolls that way is the list's, as
    // from a label beside it: the rest of the touch goes to the list.
    bool dragsList(QEvent* e)
    {
        const auto type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (!owner_)
            return false;
        const QPointF local = owner_->mapFromGlobal(me->globalPosition());
        Touch t;
        t.windowLocation = owner_->convertPoint(Point{local.x(), local.y()}, nullptr);
        const auto to = [&t](View* v) {
            Touch out = t;
            out.location = v->convertPointFrom(t.windowLocation, nullptr);
            return out;
        };
        if (type == QEvent::MouseButtonPress) {
            dragTo_ = nullptr;
            down_ = me->button() == Qt::LeftButton;
            pressedAt_ = t.windowLocation;
            return false;
        }
        if (type == QEvent::MouseButtonRelease) {
            down_ = false;
            if (ScrollView* list = std::exchange(dragTo_, nullptr)) {
                list->touchesEnded(to(list));
                return true;
            }
            return false;
        }
        if (dragTo_) {
            dragTo_->touchesMoved(to(dragTo_));
            return true;
        }
        const double mx = t.windowLocation.x - pressedAt_.x, my = t.windowLocation.y - pressedAt_.y;
        if (!down_ || !(me->buttons() & Qt::LeftButton) || std::hypot(mx, my) < kDragSlop)
            return false;
        ScrollView* list = ScrollView::enclosingScrollingAlong(owner_, std::abs(mx) > std::abs(my));
        if (!list)
            return false;
        down_ = false;
        dragTo_ = list;
        Touch start = t;
        start.windowLocation = pressedAt_;
        start.location = list->convertPointFrom(pressedAt_, nullptr);
        list->touchesBegan(start);
        if (dragTo_)
            dragTo_->touchesMoved(to(dragTo_));
        return true;
    }
    static constexpr double kDragSlop = 10;  // as a control's: less is still a press on the field

    TextField* owner_;
    QPointer<ScrollView> dragTo_;
    bool down_ = false;
    Point pressedAt_;
    bool composing_ = false;  // an input method's text is being composed at the cursor
    QString composition_;     // what it shows there
};

TextField::TextField(QWidget* parent) : Control(parent), edit_(new LimitedLineEdit(this)), gate_(nullptr)
{
    gate_ = new detail::EditGate(this, edit_);
    edit_->setFrame(false);
    edit_->setMaxLength(gate_->editorBound());  // the gate keeps the bound, between characters
    edit_->setValidator(gate_);
    setFocusProxy(edit_);  // focus given to the input lands in its editor
    focusWatch_ = detail::followEditorFocus(this, edit_, edit_);
    QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString&) {
        refreshAccessories();
        QPointer<TextField> self(this);
        sendActionsForControlEvents(ControlEvent::EditingChanged);
        if (!self)
            return;
        pf::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("TextFieldTextDidChangeNotification"), QVariant::fromValue(static_cast<QObject*>(this)));
    });
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        gate_->remember(text);
        refreshAccessories();
    });
    // An edit from the menu replaces the selection it was chosen over.
    QObject::connect(edit_, &QLineEdit::selectionChanged, this,
                     [this] { gate_->setSelected(gate_->editorSelection()); });
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (auto d = delegate_.lock())
            d->textFieldShouldReturn(this);
    });
    applyStyle();
}

TextField::TextField(const Rect& frame, QWidget* parent) : TextField(parent) { setFrame(frame); }

TextField::~TextField() = default;  // the view base lets go of the first responder

QString TextField::text() const { return secure_ ? gate_->secret() : edit_->text(); }

void TextField::setText(const QString& text)
{
    static_cast<LimitedLineEdit*>(edit_)->forgetComposition();
    gate_->setFromCode(true);
    edit_->setText(secure_ ? gate_->keepSecret(text) : gate_->fitted(text));
    gate_->setFromCode(false);
    gate_->remember(edit_->text());
    gate_->forgetRewrite();
    fitEditorBound();
}

int TextField::maximumLength() const { return gate_->maximum(); }

void TextField::setMaximumLength(int length)
{
    gate_->setMaximum(std::max(0, length));
    fitEditorBound();
}

// The editor's own bound follows the gate's, but Qt sets its text anew with it (the cursor
// to the end, the undo steps gone, past the bound cut by units): while an edit has any of
// those to lose, a lower bound waits for code's next text (until then a huge paste only
// takes longer to cut), and a higher one, which the gate needs, keeps the cursor and the
// selection. The bound never goes under the text there.
void TextField::fitEditorBound()
{
    const int wanted = std::max(gate_->editorBound(), int(edit_->text().size()));
    if (wanted == edit_->maxLength())
        return;
    const int cursor = edit_->cursorPosition();
    const bool selected = edit_->hasSelectedText();
    const int start = edit_->selectionStart(), end = start + edit_->selectionLength();
    const bool untouched =
        !selected && cursor == edit_->text().size() && !edit_->isUndoAvailable() && !edit_->isRedoAvailable();
    if (wanted < edit_->maxLength() && !untouched)
        return;
    gate_->setFromCode(true);
    edit_->setMaxLength(wanted);
    gate_->setFromCode(false);
    if (selected)
        edit_->setSelection(cursor == start ? end : start, cursor == start ? start - end : end - start);
    else
        edit_->setCursorPosition(cursor);
}

void TextField::tellCut()
{
    if (!cutNotice_.isEmpty())
        ProgressHUD::showInfo(cutNotice_);
    if (auto d = delegate_.lock())
        d->textFieldDidCutText(this);
}

void TextField::setDelegate(std::weak_ptr<TextFieldDelegate> d)
{
    gate_->setDelegate(d);
    delegate_ = std::move(d);
}

QString TextField::placeholder() const { return edit_->placeholderText(); }

void TextField::setPlaceholder(const QString& text) { edit_->setPlaceholderText(text); }

void TextField::setFont(const Font& font)
{
    font_ = font;
    applyStyle();
}

void TextField::setTextColor(const Color& c)
{
    textColor_ = c;
    applyStyle();
}

void TextField::setTextAlignment(TextAlignment a)
{
    alignment_ = a;
    applyStyle();
}

void TextField::setBorderStyle(TextBorderStyle s)
{
    borderStyle_ = s;
    setNeedsLayout();
    update();
}

void TextField::applyStyle()
{
    edit_->setFont(font_.toQFont());
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColor_.toQColor());
    pal.setColor(QPalette::PlaceholderText, Color::white(0.7).toQColor());
    edit_->setPalette(pal);
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment_ == TextAlignment::Center)
        a = Qt::AlignHCenter;
    else if (alignment_ == TextAlignment::Right)
        a = Qt::AlignRight;
    edit_->setAlignment(a | Qt::AlignVCenter);
}

void TextField::setLeftView(View* v)
{
    if (leftView_ == v)
        return;
    if (leftView_)
        leftView_->deleteLater();
    leftView_ = v;
    if (v)
        addSubview(v);
    refreshAccessories();
    setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m)
{
    leftViewMode_ = m;
    refreshAccessories();
    setNeedsLayout();
}

void TextField::setClearButtonMode(TextFieldViewMode m)
{
    clearMode_ = m;
    refreshAccessories();
}

static bool modeShows(TextFieldViewMode m, bool editing)
{
    switch (m) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return editing;
    case TextFieldViewMode::UnlessEditing:
        return !editing;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

bool TextField::isClearButtonVisible() const { return modeShows(clearMode_, isEditing()) && !edit_->text().isEmpty(); }

void TextField::refreshAccessories()
{
    const bool editing = isEditing();
    if (leftView_) {
        const bool show = modeShows(leftViewMode_, editing);
        if (show != !leftView_->isHidden()) {
            leftView_->setHidden(!show);
            setNeedsLayout();
        }
    }
    edit_->setClearButtonEnabled(modeShows(clearMode_, editing));
}

void TextField::setKeyboardType(KeyboardType k)
{
    keyboardType_ = k;
    const QString digits = QStringLiteral("0123456789");
    switch (k) {
    case KeyboardType::PhonePad:
        gate_->setAllowed(digits + QStringLiteral("+*#"), true);
        break;
    case KeyboardType::NumberPad:
        gate_->setAllowed(digits, false);
        break;
    case KeyboardType::DecimalPad:
        gate_->setAllowed(digits + QStringLiteral("."), false);
        break;
    default:
        gate_->setAllowed({}, false);
        break;
    }
}

void TextField::setSecureTextEntry(bool secure)
{
    const QString current = text();
    secure_ = secure;
    gate_->setSecure(secure);
    edit_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    setText(current);
}

void TextField::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    edit_->setEnabled(enabled);
    if (!enabled && isFirstResponder())
        resignFirstResponder();
}

bool TextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!View::becomeFirstResponder())
        return false;
    edit_->setFocus(Qt::OtherFocusReason);
    refreshAccessories();
    QPointer<TextField> self(this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    if (!self)
        return true;
    if (auto d = delegate_.lock())
        d->textFieldDidBeginEditing(this);
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    // The keys leaving end a composition, as the phone's keyboard going down does.
    QPointer<TextField> self(this);
    static_cast<LimitedLineEdit*>(edit_)->endComposition();
    if (!self || !isFirstResponder())
        return true;
    View::resignFirstResponder();
    edit_->clearFocus();
    refreshAccessories();
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    if (!self)
        return true;
    if (auto d = delegate_.lock())
        d->textFieldDidEndEditing(this);
    return true;
}

void TextField::layoutSubviews()
{
    Control::layoutSubviews();
    const Rect b(0, 0, width(), height());
    double left = borderStyle_ == TextBorderStyle::RoundedRect ? 7 : 0;
    if (leftView_ && !leftView_->isHidden()) {
        const Size s = leftView_->size();
        leftView_->setFrame({0, (b.height - s.height) / 2, s.width, s.height});
        left = std::max(left, s.width);
    }
    const double right = borderStyle_ == TextBorderStyle::RoundedRect ? 7 : 0;
    edit_->setGeometry(int(left + 0.5), 0, std::max(0, int(b.width - left - right + 0.5)), int(b.height + 0.5));
}

void TextField::draw(QPainter& p, const Rect& rect)
{
    if (borderStyle_ == TextBorderStyle::RoundedRect) {
        p.setPen(QPen(Color::white(0.8).toQColor(), 0.5));
        p.setBrush(Color::whiteColor().toQColor());
        p.drawRoundedRect(rect.insetBy(0.25, 0.25).toQRectF(), 5, 5);
    } else if (borderStyle_ == TextBorderStyle::Line) {
        p.setPen(QPen(Color::blackColor().toQColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.insetBy(0.5, 0.5).toQRectF());
    }
}

void TextField::touchesBegan(const Touch&)
{
    if (isEnabled())
        becomeFirstResponder();
}

void TextField::touchesEnded(const Touch&) { }

}  // namespace ui
