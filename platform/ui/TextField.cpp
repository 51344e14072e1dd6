#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/EditorFocus.h"
#include "platform/ui/Graphemes.h"
#include "platform/ui/ProgressHUD.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QValidator>

#include <algorithm>
#include <limits>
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

EditRange editRange(const QString& before, const QString& after, int cursor)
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
    EditRange r;
    r.location = head;
    r.length = int(before.size()) - tail - head;
    r.replacement = after.mid(head, after.size() - tail - head);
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
    void remember(const QString& text) { before_ = text; }
    void setFromCode(bool fromCode) { fromCode_ = fromCode; }

    void setMaximum(int length) { max_ = length; }
    int maximum() const { return max_; }
    // The bound the gate keeps: the field's maximum, else Qt's own bound of 32,767 (the
    // editor's is lifted, since it cuts by units, inside a flag or a surrogate pair).
    int bound() const { return max_ > 0 ? max_ : kDefaultMaximum; }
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

    State validate(QString& input, int& pos) const override
    {
        const QString entered = input;
        const int enteredPos = pos;
        if (!fromCode_ && input != before_)
            lineBreaksToSpaces(input, pos);
        if (!fromCode_ && !allowed_.isEmpty() && input != before_ && !keepTypeable(input, pos))
            return Invalid;
        if (input.size() > bound())
            cut(input, pos);
        if (fromCode_ || input == before_)
            return Acceptable;
        const auto d = delegate_.lock();
        const EditRange r = editRange(before_, input, pos);
        if (d && !d->textFieldShouldChangeCharacters(field_, r.location, r.length, r.replacement))
            return Invalid;
        if (input != entered) {
            const EditRange asked = editRange(before_, entered, enteredPos);
            rewrite_ = Rewrite{before_, input, asked.location + asked.length, pos};
        }
        return Acceptable;
    }

private:
    static constexpr int kDefaultMaximum = 32767;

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
    // of what it put in, the old text around it staying whole.
    void cut(QString& input, int& pos) const
    {
        if (fromCode_) {
            input.truncate(wholeGraphemes({}, input, bound()));
            pos = std::min(pos, int(input.size()));
            return;
        }
        const EditRange r = editRange(before_, input, pos);
        const int room = std::max(0, bound() - int(before_.size() - r.length));
        const QString kept =
            r.replacement.left(wholeGraphemes(QStringView(before_).left(r.location), r.replacement, room));
        input = before_.left(r.location) + kept + before_.mid(r.location + r.length);
        pos = r.location + int(kept.size());
        cut_ = true;
    }

    TextField* field_;
    QString allowed_;
    bool dropsSeparators_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
    QString before_;
    bool fromCode_ = false;
    int max_ = 0;
    mutable bool cut_ = false;
    mutable bool refused_ = false;
    mutable std::optional<Rewrite> rewrite_;
};

}  // namespace detail

// The line editor that, once an event (a key, a paste, a drop, an input method's text)
// has been taken, says whether what it brought was cut.
class LimitedLineEdit : public QLineEdit {
public:
    LimitedLineEdit(TextField* owner) : QLineEdit(owner), owner_(owner) { }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && takeBackRewrite(static_cast<QKeyEvent*>(e)))
            return true;
        QPointer<TextField> owner = owner_;
        const bool taken = QLineEdit::event(e);
        if (owner && owner->gate_ && owner->gate_->takeRefused() && !owner->refusedNotice_.isEmpty())
            ProgressHUD::showInfo(owner->refusedNotice_);
        if (owner && owner->gate_ && owner->gate_->takeCut())
            owner->tellCut();
        return taken;
    }

private:
    // Undo and redo of an edit the gate rewrote, once the editor has none of its own to
    // take (the rewrite cleared them); whether the key was taken.
    bool takeBackRewrite(QKeyEvent* key)
    {
        const bool undo = key->matches(QKeySequence::Undo);
        if (isReadOnly() || !(undo || key->matches(QKeySequence::Redo)) ||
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

    TextField* owner_;
};

TextField::TextField(QWidget* parent) : Control(parent), edit_(new LimitedLineEdit(this)), gate_(nullptr)
{
    gate_ = new detail::EditGate(this, edit_);
    edit_->setFrame(false);
    edit_->setMaxLength(std::numeric_limits<int>::max());  // the gate keeps the bound, between characters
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
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (auto d = delegate_.lock())
            d->textFieldShouldReturn(this);
    });
    applyStyle();
}

TextField::TextField(const Rect& frame, QWidget* parent) : TextField(parent) { setFrame(frame); }

TextField::~TextField() = default;  // the view base lets go of the first responder

QString TextField::text() const { return edit_->text(); }

void TextField::setText(const QString& text)
{
    gate_->setFromCode(true);
    edit_->setText(text);
    gate_->setFromCode(false);
    gate_->remember(edit_->text());
    gate_->forgetRewrite();
}

int TextField::maximumLength() const { return gate_->maximum(); }

void TextField::setMaximumLength(int length) { gate_->setMaximum(std::max(0, length)); }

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
    secure_ = secure;
    edit_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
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
    View::resignFirstResponder();
    edit_->clearFocus();
    refreshAccessories();
    QPointer<TextField> self(this);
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
