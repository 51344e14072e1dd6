#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/EditorFocus.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace ui {

TextView::TextView(QWidget* parent) : View(parent), edit_(new QPlainTextEdit(this)) {
    setBackgroundColor(Color::whiteColor());
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->document()->setDocumentMargin(0);
    edit_->setContentsMargins(5, 8, 5, 8);
    edit_->viewport()->setAutoFillBackground(false);
    setFocusProxy(edit_);  // focus given to the input lands in its editor
    focusWatch_ = detail::followEditorFocus(this, edit_, edit_->viewport());
    QObject::connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_) userChangedText();
    });
    edit_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit_, &QWidget::customContextMenuRequested, this, [this] { showEditMenu(); });
    applyStyle();
}

bool TextView::hasSelectedText() const { return edit_->textCursor().hasSelection(); }

bool TextView::showEditMenu() {
    const struct {
        EditAction action;
        const char* title;
        void (QPlainTextEdit::*run)();
    } commands[] = {
        {EditAction::Cut, "剪切", &QPlainTextEdit::cut},
        {EditAction::Copy, "拷贝", &QPlainTextEdit::copy},
        {EditAction::Paste, "粘贴", &QPlainTextEdit::paste},
        {EditAction::Select, "选择", nullptr},
        {EditAction::SelectAll, "全选", &QPlainTextEdit::selectAll},
    };
    std::vector<MenuItem> items;
    QPointer<QPlainTextEdit> edit = edit_;
    for (const auto& c : commands) {
        if (!canPerformAction(c.action)) continue;
        auto run = c.run;
        items.push_back({QString::fromUtf8(c.title), [edit, run, action = c.action] {
                             if (!edit) return;
                             if (run) {
                                 (edit->*run)();
                             } else if (action == EditAction::Select) {
                                 QTextCursor cursor = edit->textCursor();
                                 cursor.select(QTextCursor::WordUnderCursor);
                                 edit->setTextCursor(cursor);
                             }
                         }});
    }
    if (items.empty()) return false;
    EditMenu& menu = EditMenu::shared();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(frame(), superview());
    menu.setMenuVisible(true, true);
    return true;
}

TextView::TextView(const Rect& frame, QWidget* parent) : TextView(parent) { setFrame(frame); }

TextView::~TextView() = default;  // the view base lets go of the first responder

QString TextView::text() const { return edit_->toPlainText(); }

void TextView::setText(const QString& text) {
    settingText_ = true;
    edit_->setPlainText(text);
    // As on the phone the insertion point ends up after the text: keys typed next follow it.
    edit_->moveCursor(QTextCursor::End);
    settingText_ = false;
    update();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    applyStyle();
    update();
}

void TextView::setTextColor(const Color& c) {
    textColor_ = c;
    applyStyle();
}

void TextView::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    applyStyle();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    edit_->setReadOnly(!editable);
    if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::applyStyle() {
    settingText_ = true;
    edit_->setFont(font_.toQFont());
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColor_.toQColor());
    edit_->setPalette(pal);
    Qt::Alignment a = Qt::AlignLeft;
    if (alignment_ == TextAlignment::Center) a = Qt::AlignHCenter;
    else if (alignment_ == TextAlignment::Right) a = Qt::AlignRight;
    QTextOption opt = edit_->document()->defaultTextOption();
    opt.setAlignment(a);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit_->document()->setDefaultTextOption(opt);
    settingText_ = false;
}

void TextView::insertText(const QString& text) {
    if (text.isEmpty()) return;
    QTextCursor cursor = edit_->textCursor();
    cursor.insertText(text);
    edit_->setTextCursor(cursor);
}

void TextView::deleteBackward() {
    QTextCursor cursor = edit_->textCursor();
    if (!cursor.hasSelection()) {
        // One character as the reader sees it: a pair of surrogates, an emoji with its
        // skin tone or joined parts.
        const QString all = text();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
        finder.setPosition(cursor.position());
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0) return;
        cursor.setPosition(int(previous), QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    edit_->setTextCursor(cursor);
}

int TextView::cursorPosition() const { return edit_->textCursor().position(); }

void TextView::setCursorPosition(int position) {
    QTextCursor cursor = edit_->textCursor();
    cursor.setPosition(std::clamp(position, 0, int(text().size())));
    edit_->setTextCursor(cursor);
}

void TextView::userChangedText() {
    update();
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock()) d->textViewDidChange(this);
    if (!self) return;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidChangeNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!View::becomeFirstResponder()) return false;
    edit_->setFocus(Qt::OtherFocusReason);
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(this);
    if (!self) return true;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidBeginEditingNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    View::resignFirstResponder();
    edit_->clearFocus();
    QPointer<TextView> self(this);
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(this);
    if (!self) return true;
    pf::NotificationCenter::defaultCenter().postNotificationName(TextDidEndEditingNotification,
                                                                 QVariant::fromValue(static_cast<QObject*>(this)));
    return true;
}

void TextView::layoutSubviews() {
    View::layoutSubviews();
    edit_->setGeometry(0, 0, int(width() + 0.5), int(height() + 0.5));
}

} // namespace ui
