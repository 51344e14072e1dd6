#pragma once
// A one-line text input; its cursor moves, selects and deletes by characters as a
// reader sees them (a flag, a joined or toned emoji is one). Typing sends
// ControlEvent::EditingChanged (setText() does not); gaining and losing first responder
// send EditingDidBegin/EditingDidEnd.
//
//   phoneField->setLeftView(icon);                 // always shown
//   phoneField->setLeftViewMode(ui::TextFieldViewMode::Always);
//   phoneField->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
//   phoneField->setKeyboardType(ui::KeyboardType::PhonePad);
//   phoneField->addTarget([this] { phoneChanged(); }, ui::ControlEvent::EditingChanged);
//   phoneField->becomeFirstResponder();

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QLineEdit;

namespace ui {

class TextField;

enum class KeyboardType { Default, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, RoundedRect };

// Optional callbacks; held weakly.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void textFieldDidBeginEditing(TextField*) { }
    virtual void textFieldDidEndEditing(TextField*) { }
    // The return key was pressed; the default answer is true.
    virtual bool textFieldShouldReturn(TextField*) { return true; }
    // Asked before a typed, pasted or input-method edit is taken: it replaces `length`
    // characters of the old text from `location` with `replacement`; false refuses it.
    // Text set from code is not asked.
    virtual bool textFieldShouldChangeCharacters(TextField*, int /*location*/, int /*length*/,
                                                 const QString& /*replacement*/)
    {
        return true;
    }
    // Text typed, pasted or inserted past the maximum length was cut.
    virtual void textFieldDidCutText(TextField*) { }
};

namespace detail {
class EditGate;
}
class LimitedLineEdit;

class TextField : public Control {
public:
    explicit TextField(QWidget* parent = nullptr);
    explicit TextField(const Rect& frame, QWidget* parent = nullptr);
    ~TextField() override;

    QString text() const;
    void setText(const QString& text);  // sends no event
    QString placeholder() const;
    void setPlaceholder(const QString& text);
    Font font() const { return font_; }
    void setFont(const Font& font);  // default: system 17
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);  // default: black
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);

    // A view at the left edge (its own width, the field's height); the field
    // takes ownership.
    View* leftView() const { return leftView_; }
    void setLeftView(View* v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    // Whether the clear button shows now (it also needs some text).
    bool isClearButtonVisible() const;

    // Only recorded on the desktop (there is no on-screen keyboard); screens and
    // tests read it back.
    KeyboardType keyboardType() const { return keyboardType_; }
    // What a phone's keyboard of that type lets in, for typed, pasted and input-method
    // text alike: PhonePad digits and + * #, NumberPad digits, DecimalPad digits and
    // "." (their full-width forms taken as these). The phone pad drops the spaces and
    // dashes of a pasted number and keeps its digits, and a Chinese mobile number's "+86"
    // or "0086"; an edit bringing anything else is refused whole and shows the refusal
    // notice (if any). Text set from code is not filtered. On any keyboard a line break
    // an edit brings becomes a space, and an edit rewritten so is still one undo step.
    void setKeyboardType(KeyboardType k);
    void setRefusedNotice(const QString& notice) { refusedNotice_ = notice; }
    // Secure entry shows one bullet per character and offers no copy, cut or undo (its menu
    // keeps paste, delete and select all); text() and the delegate read the real characters,
    // a bullet typed or pasted among them too.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);

    // At most this many UTF-16 units (0, the default: Qt's own bound of 32,767). What would
    // go past it is cut before the line is laid out, only between characters as a reader
    // sees them (an emoji, a flag, an accented letter stay whole or out): a paste, a drop or
    // an input method's text keeps what fits, a key that does not fit whole writes nothing
    // (its selection stays); each shows the cut notice (if any) and tells the delegate
    // (textFieldDidCutText); setText keeps the start quietly. A maximum set while editing
    // leaves the text, the cursor and the selection as they are.
    int maximumLength() const;
    void setMaximumLength(int length);
    void setCutNotice(const QString& notice) { cutNotice_ = notice; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> d);
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The Qt editor inside (tests type into it through the screen-test helper).
    QLineEdit* editor() const { return edit_; }

    void setEnabled(bool enabled) override;
    void layoutSubviews() override;
    void draw(QPainter& p, const Rect& rect) override;
    void touchesBegan(const Touch& t) override;
    void touchesEnded(const Touch& t) override;

private:
    void applyStyle();
    void refreshAccessories();
    void tellCut();
    void fitEditorBound();

    friend class detail::EditGate;
    friend class LimitedLineEdit;

    QLineEdit* edit_;
    detail::EditGate* gate_;               // the editor's validator, owned by the editor
    std::unique_ptr<QObject> focusWatch_;  // stops before the View base goes
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    QPointer<View> leftView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never;
    KeyboardType keyboardType_ = KeyboardType::Default;
    bool secure_ = false;
    QString cutNotice_;
    QString refusedNotice_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace ui
