#pragma once
// The conversation screen's input bar: the growing text input with "发送", the voice
// button and its "按住 说话" hold button, the emoji button and board, the "+" button
// and the plug-in board, and the switching between them (one board at a time; a board
// or the voice mode stands in for the keyboard).
//
// The bar lays out its own views in the screen's view and tells the screen what the user
// did through a small delegate (held weakly):
//
//   bar->load(view(), self);                      // in viewDidLoad
//   const double top = bar->layout(width, height); // where the bar begins; the table above

#include "chatkit/ChatViewsKitEmoji.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextRender.h"
#include "platform/ui/TextView.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>

// What the input bar asks of its screen.
class ChatViewsKitInputBarDelegate {
public:
    virtual ~ChatViewsKitInputBarDelegate() = default;
    // The bar changed height or a board opened or closed; `toNewest` when the newest
    // message should show after the layout.
    virtual void inputBarNeedsLayout(bool toNewest) = 0;
    // The user typed; the input is not empty.
    virtual void inputBarDidType() = 0;
    // "发送" (or the emoji board's): the text, not blank; the input is empty already.
    virtual void inputBarSendText(const QString& text) = 0;
    virtual void inputBarSendVoice(const QByteArray& wave, qint64 seconds) = 0;
    // A plug-in board button: its index in ChatViewsKitPluginBoard::kTitles.
    virtual void inputBarDidChoosePlugin(int index) = 0;
};

class ChatViewsKitInputBar : public ui::TextViewDelegate, public std::enable_shared_from_this<ChatViewsKitInputBar> {
public:
    // The longest text the input holds (UTF-16 units): what a text bubble shows whole, as
    // a bubble lays out no more. A longer paste or draft keeps its start; a paste or a key
    // past it shows kTextCutText.
    static constexpr int kMaxTextLength = ui::detail::kMaxLaidOutCharacters;
    static inline const QString kTextCutText = QStringLiteral("消息最长%1字，超出部分已截去").arg(kMaxTextLength);

    ChatViewsKitInputBar() = default;
    ~ChatViewsKitInputBar() override;

    // Makes the bar's views in `screen` (the bar, then the boards and the recording panel
    // over the screen's other views).
    void load(ui::View* screen, std::weak_ptr<ChatViewsKitInputBarDelegate> delegate);
    // Lays the bar and its boards out at the foot of a screen `width` x `height` (once
    // loaded); returns the bar's top.
    double layout(double width, double height);
    bool isLoaded() const { return bar_; }

    ui::View* barView() const { return bar_; }
    ui::TextView* inputTextView() const { return input_; }
    ui::Button* sendButton() const { return send_; }
    ui::Button* plusButton() const { return plus_; }
    ui::Button* voiceButton() const { return voice_; }
    ChatViewsKitHoldButton* holdButton() const { return hold_; }
    ChatViewsKitPluginBoard* pluginBoard() const { return board_; }
    ChatViewsKitVoiceInput* voiceInput() const { return voiceInput_.get(); }
    ui::Label* recordingHint() const { return recordingHint_; }
    ui::Button* emojiButton() const { return emoji_; }
    ChatViewsKitEmojiBoard* emojiBoard() const { return emojiBoard_; }

    void sendText();
    void togglePluginBoard();
    void toggleVoiceInput();
    void toggleEmojiBoard();

    void textViewDidChange(ui::TextView* textView) override;
    void textViewDidCutText(ui::TextView* textView) override;
    // The input's return key sends, as the phone's send key does; Shift+Return breaks the line.
    bool textViewShouldReturn(ui::TextView* textView) override;

private:
    void relayout(bool toNewest);
    // A board opened (or closed): the keys stay with the input either way.
    void boardToggled(bool open);
    void voiceChanged();

    std::weak_ptr<ChatViewsKitInputBarDelegate> delegate_;
    QPointer<ui::View> bar_;
    QPointer<ui::TextView> input_;
    QPointer<ui::Button> send_;
    QPointer<ui::Button> plus_, voice_;
    QPointer<ChatViewsKitHoldButton> hold_;
    QPointer<ChatViewsKitPluginBoard> board_;
    QPointer<ui::Button> emoji_;
    QPointer<ChatViewsKitEmojiBoard> emojiBoard_;
    QPointer<ui::Label> recordingHint_;
    std::unique_ptr<ChatViewsKitVoiceInput> voiceInput_;
    bool voiceMode_ = false;
};
