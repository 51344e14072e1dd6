#pragma once
// A multi-line, scrolling text input. Typing calls the delegate's textViewDidChange
// and posts TextView::TextDidChangeNotification (object: the TextView*) through
// pf::NotificationCenter; setText() does neither. The view's own draw() (and its
// background) shows behind the text, so a subclass can draw a placeholder there.
// The text starts 5 points from the left and 8 from the top.

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QTextCursor;

namespace ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual void textViewDidBeginEditing(TextView*) { }
    virtual void textViewDidEndEditing(TextView*) { }
    virtual void textViewDidChange(TextView*) { }
    // Text typed, pasted or inserted past the maximum length was cut.
    virtual void textViewDidCutText(TextView*) { }
    // The return key was pressed: true (the default) puts a line break in; false leaves
    // the key to the delegate (an input whose return key sends). Shift+Return always
    // breaks the line.
    virtual bool textViewShouldReturn(TextView*) { return true; }
};

// The standard commands of a text view's edit menu.
enum class EditAction { Cut, Copy, Paste, Select, SelectAll };

class TextView : public View {
public:
    static inline const QString TextDidChangeNotification = QStringLiteral("TextViewTextDidChangeNotification");
    static inline const QString TextDidBeginEditingNotification =
        QStringLiteral("TextViewTextDidBeginEditingNotification");
    static inline const QString TextDidEndEditingNotification = QStringLiteral("TextViewTextDidEndEditingNotification");

    explicit TextView(QWidget* parent = nullptr);
    explicit TextView(const Rect& frame, QWidget* parent = nullptr);
    ~TextView() override;

    QString text() const;
    virtual void setText(const QString& text);  // no delegate call, no notification
    Font font() const { return font_; }
    virtual void setFont(const Font& font);  // default: system 12
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    // At most this many UTF-16 units (0, the default: any). What would go past it is cut
    // before it reaches the editor, only between characters as a reader sees them (an
    // emoji with its joined parts, a flag, a letter with its accents stay whole or out): a
    // paste, a drop, an input method's text, a key or insertText keeps what fits and tells
    // the delegate (textViewDidCutText); setText keeps the start quietly. A shorter
    // maximum leaves the text there as it is.
    int maximumLength() const { return maxLength_; }
    void setMaximumLength(int length) { maxLength_ = std::max(0, length); }
    // Shown (an info message) whenever a cut happens, before the delegate hears of it.
    void setCutNotice(const QString& notice) { cutNotice_ = notice; }
    // UTF-16 units held; unlike text().size() it copies nothing.
    int length() const;

    void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The edit menu a long press (a right click on the desktop) brings up: the shared
    // EditMenu with the standard commands the owner allows (default: all).
    void setCanPerformAction(std::function<bool(EditAction)> allow) { canPerform_ = std::move(allow); }
    bool canPerformAction(EditAction action) const { return !canPerform_ || canPerform_(action); }
    // Shows that menu over the view; false (nothing shown) when no command is allowed.
    bool showEditMenu();
    bool hasSelectedText() const;
    // What a key of an on-screen board does, as typed: `text` replaces the selection or
    // goes in at the cursor; deleteBackward removes the selection or the one character
    // (an emoji with its modifiers counts as one) before the cursor.
    void insertText(const QString& text);
    // What the paste key and the menu's paste do: the clipboard's text, as insertText.
    void paste();
    void deleteBackward();
    // An input method's composition at the cursor (shown, not in the text yet) goes into
    // the text, as the input method would commit it.
    void endComposition();
    // The lines the text takes `width` points wide, wrapped as the editor shows it (its
    // own layout, emoji drawn as pictures), counted up to `atMost`; an empty text is one.
    int lineCount(double width, int atMost);
    // The cursor's place in text() (UTF-16 units).
    int cursorPosition() const;
    void setCursorPosition(int position);

    // The Qt editor inside (tests type into it through the screen-test helper). Its
    // document holds each colour emoji as one object character drawn from a picture, so
    // its positions are text() positions only where no emoji comes before.
    QPlainTextEdit* editor() const { return edit_; }

    void layoutSubviews() override;

private:
    void applyStyle();
    void userChangedText();
    // What of `text` fits in place of `removed` units, after the text before document
    // position `at`: whole graphemes only; `cut` tells whether any was left out.
    QString fitted(const QString& text, bool* cut, int removed, int at) const;
    int selectedLength(const QTextCursor& cursor) const;
    void tellCut();
    // Puts what fits of `text` in place of the selection, its emoji as pictures.
    void put(const QString& text, bool* cut);
    // The same with `cursor` (of the document) in one undo step; the graphemes around
    // are drawn as setText would (an emoji whose parts now meet becomes one picture) and
    // `cursor` ends where the editor's goes.
    void putAt(QTextCursor& cursor, const QString& text, bool* cut);
    // Removes `cursor`'s selection, the graphemes around drawn as above.
    void removeAt(QTextCursor& cursor);
    // Removes the selection, or else the text from the cursor to `position` (none: -1).
    void removeTo(int position);
    void deleteForward();
    // Copies the selection and removes it.
    void cutSelection();
    // Draws the graphemes around the cursor as setText would, after an edit of Qt's.
    void settleAtCursor(bool joinPrevious);
    // Between positions in the editor's document and in text().
    int textPosition(int documentPosition) const;
    int documentPosition(int textPosition) const;

    friend class LimitedPlainTextEdit;

    QPlainTextEdit* edit_;
    std::unique_ptr<QObject> focusWatch_;  // stops before the View base goes
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true;
    bool settingText_ = false;
    int maxLength_ = 0;
    bool pictures_ = false;  // the document may hold pictures (set until setText has none)
    QString cutNotice_;
    std::weak_ptr<TextViewDelegate> delegate_;
    std::function<bool(EditAction)> canPerform_;
};

}  // namespace ui
