#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/EditorFocus.h"
#include "platform/ui/ProgressHUD.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace ui {

namespace {
// At most `count` units of `text` from its start, never half a surrogate pair.
QString wholeLeft(const QString& text, qsizetype count)
{
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}
}  // namespace

// The editor with the view's maximum length: what goes past it is cut before the
// document sees it, so a long paste is never laid out.
class LimitedPlainTextEdit : public QPlainTextEdit {
public:
    explicit LimitedPlainTextEdit(TextView* owner) : QPlainTextEdit(owner), owner_(owner) { }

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
        bool cut = false;
        const QString kept = owner_->maxLength_ ? owner_->fitted(e->commitString(), &cut) : QString();
        if (!cut) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent shorter(e->preeditString(), e->attributes());
        shorter.setCommitString(kept, e->replacementStart(), e->replacementLength());
        QPointer<TextView> owner = owner_;
        QPlainTextEdit::inputMethodEvent(&shorter);
        e->accept();
        if (owner)
            owner->tellCut();
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Paste)) {
            e->accept();
            owner_->paste();
            return;
        }
        // A key that would write past the end writes nothing.
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const QString text = enter ? QStringLiteral("\n") : e->text();
        const bool writes = !text.isEmpty() && (enter || text.at(0).isPrint()) &&
                            !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        bool cut = false;
        if (owner_->maxLength_ && writes)
            owner_->fitted(text, &cut);
        if (!cut) {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        e->accept();
        owner_->tellCut();
    }

private:
    TextView* owner_;
};

TextView::TextView(QWidget* parent) : View(parent), edit_(new LimitedPlainTextEdit(this))
{
    setBackgroundColor(Color::whiteColor());
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->document()->setDocumentMargin(0);
    edit_->setContentsMargins(5, 8, 5, 8);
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
        {EditAction::Cut, "剪切", &QPlainTextEdit::cut},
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

QString TextView::text() const { return edit_->toPlainText(); }

int TextView::length() const { return std::max(0, edit_->document()->characterCount() - 1); }

QString TextView::fitted(const QString& text, bool* cut) const
{
    *cut = false;
    if (maxLength_ <= 0)
        return text;
    const QTextCursor cursor = edit_->textCursor();
    const int room = std::max(0, maxLength_ - (length() - (cursor.selectionEnd() - cursor.selectionStart())));
    if (text.size() <= room)
        return text;
    *cut = true;
    return wholeLeft(text, room);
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
    edit_->setPlainText(maxLength_ > 0 && text.size() > maxLength_ ? wholeLeft(text, maxLength_) : text);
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
    const QString kept = fitted(text, &cut);
    QPointer<TextView> self(this);
    if (!kept.isEmpty()) {
        QTextCursor cursor = edit_->textCursor();
        cursor.insertText(kept);
        edit_->setTextCursor(cursor);
    }
    if (cut && self)
        tellCut();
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

void TextView::deleteBackward()
{
    QTextCursor cursor = edit_->textCursor();
    if (!cursor.hasSelection()) {
        // One character as the reader sees it: a pair of surrogates, an emoji with its
        // skin tone or joined parts.
        const QString all = text();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
        finder.setPosition(cursor.position());
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return;
        cursor.setPosition(int(previous), QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    edit_->setTextCursor(cursor);
}

int TextView::cursorPosition() const { return edit_->textCursor().position(); }

void TextView::setCursorPosition(int position)
{
    QTextCursor cursor = edit_->textCursor();
    cursor.setPosition(std::clamp(position, 0, int(text().size())));
    edit_->setTextCursor(cursor);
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
