/*
 * Builds and drives the chat screen's input bar. `load` creates every view once and wires the text
 * view, buttons, voice input and boards back to this object, and `layout` places them for a given
 * screen size. Each toggle changes which board is open, the voice mode or the keyboard, then asks
 * the delegate for a new layout through `relayout`, which calls `layout` again. The bar passes the
 * user's results (text, voice, plug-in choice) to the weakly held delegate and drops them if the
 * delegate is gone.
 */
#include "chatkit/ChatViewsKitInputBar.h"

#include "platform/foundation/Characters.h"
#include "platform/media/Audio.h"
#include "platform/ui/Font.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBarMinHeight = 50;
// Inner input heights: one line's input is kInputMinHeight tall, and the input stops growing at
// kInputMaxHeight.
constexpr double kInputMinHeight = 36, kInputMaxHeight = 96;
// The bubbles' text font: the input grows as its text would.
const ui::Font& inputFont()
{
    static const ui::Font f = ui::Font::systemFont(15);
    return f;
}
const ui::Color kSendBlue = ui::Color::rgb(39, 123, 248);

}  // namespace

ChatViewsKitInputBar::~ChatViewsKitInputBar() = default;

void ChatViewsKitInputBar::load(ui::View* screen, std::weak_ptr<ChatViewsKitInputBarDelegate> delegate)
{
    delegate_ = std::move(delegate);
    // shared_from_this throws std::bad_weak_ptr unless the bar is already owned by a
    // std::shared_ptr, so the bar must be made with std::make_shared before load is called.
    auto self = shared_from_this();
    bar_ = new ui::View();
    bar_->setBackgroundColor(ui::Color::rgb(248, 248, 248));
    bar_->setBorderWidth(0.5);
    bar_->setBorderColor(ui::Color::rgb(210, 210, 210));
    input_ = new ui::TextView();
    input_->setFont(inputFont());
    input_->setBackgroundColor(ui::Color::whiteColor());
    input_->setCornerRadius(5);
    input_->setBorderWidth(0.5);
    input_->setBorderColor(ui::Color::rgb(200, 200, 200));
    input_->setDelegate(self);
    input_->setMaximumLength(kMaxTextLength);
    send_ = new ui::Button();
    send_->setTitle(QStringLiteral("发送"));
    send_->setTitleColor(ui::Color::whiteColor());
    send_->setBackgroundColor(kSendBlue);
    send_->setCornerRadius(5);
    send_->addTarget(ui::guard(this, &ChatViewsKitInputBar::sendText));
    bar_->addSubview(input_);
    bar_->addSubview(send_);
    voice_ = new ui::Button();
    voice_->setTitle(QStringLiteral("语音"));
    voice_->setTitleColor(ui::Color::rgb(80, 80, 80));
    voice_->titleLabel()->setFont(ui::Font::systemFont(13));
    voice_->addTarget(ui::guard(this, &ChatViewsKitInputBar::toggleVoiceInput));
    plus_ = new ui::Button();
    plus_->setTitle(QStringLiteral("+"));
    plus_->setTitleColor(ui::Color::rgb(80, 80, 80));
    plus_->titleLabel()->setFont(ui::Font::systemFont(24));
    plus_->setBorderWidth(1);
    plus_->setBorderColor(ui::Color::rgb(120, 120, 120));
    plus_->setCornerRadius(kInputMinHeight / 2 - 3);
    plus_->addTarget(ui::guard(this, &ChatViewsKitInputBar::togglePluginBoard));
    // The recorder's send callback reaches the delegate only while it is alive; a voice finished
    // after the screen is gone is dropped.
    voiceInput_ = std::make_unique<ChatViewsKitVoiceInput>(pf::makeAudioRecorder(),
                                                           [this](const QByteArray& wave, qint64 seconds) {
                                                               if (auto d = delegate_.lock())
                                                                   d->inputBarSendVoice(wave, seconds);
                                                           });
    voiceInput_->onChange = [this] { voiceChanged(); };
    // The hold button drives voiceInput_ through a raw pointer, so voiceInput_ (owned here) must
    // outlive it. It starts hidden because the bar opens in text mode, and layout swaps it with
    // the input from then on.
    hold_ = new ChatViewsKitHoldButton(voiceInput_.get());
    hold_->setHidden(true);
    bar_->addSubview(voice_);
    bar_->addSubview(plus_);
    bar_->addSubview(hold_);
    // Each later addSubview(screen) puts its view above the bar: the plug-in board, the emoji
    // board and last the recording hint, which sits over everything.
    screen->addSubview(bar_);
    board_ = new ChatViewsKitPluginBoard(ui::guard(this, [](ChatViewsKitInputBar* bar, int index) {
        if (auto d = bar->delegate_.lock())
            d->inputBarDidChoosePlugin(index);
    }));
    board_->setHidden(true);
    screen->addSubview(board_);
    emoji_ = new ui::Button();
    emoji_->setTitle(QStringLiteral("😀"));
    emoji_->setTitleColor(ui::Color::rgb(80, 80, 80));
    emoji_->titleLabel()->setFont(ui::Font::systemFont(22));
    emoji_->addTarget(ui::guard(this, &ChatViewsKitInputBar::toggleEmojiBoard));
    bar_->addSubview(emoji_);
    emojiBoard_ = new ChatViewsKitEmojiBoard();
    emojiBoard_->setHidden(true);
    // The emoji board edits the input in place, so these edits reach textViewDidChange as typing
    // does; its send key takes the same path as the send button.
    emojiBoard_->onEmoji = [this](const QString& e) {
        if (input_)
            input_->insertText(e);
    };
    emojiBoard_->onDelete = [this] {
        if (input_)
            input_->deleteBackward();
    };
    emojiBoard_->onSend = [this] { sendText(); };
    screen->addSubview(emojiBoard_);
    recordingHint_ = new ui::Label();
    recordingHint_->setTextColor(ui::Color::whiteColor());
    recordingHint_->setTextAlignment(ui::TextAlignment::Center);
    recordingHint_->setNumberOfLines(0);
    recordingHint_->setCornerRadius(8);
    recordingHint_->setClipsToBounds(true);
    recordingHint_->setHidden(true);
    screen->addSubview(recordingHint_);
}

void ChatViewsKitInputBar::voiceChanged()
{
    // The hint label is held through a QPointer and reads null once its view is destroyed, so a
    // late recorder tick does nothing.
    if (!recordingHint_)
        return;
    const QString hint = voiceInput_->hint();
    // An empty hint means no recording is in progress, so the panel hides; the red background
    // appears only while the finger is in the cancel zone.
    recordingHint_->setHidden(hint.isEmpty());
    recordingHint_->setText(hint);
    recordingHint_->setBackgroundColor(hint == ChatViewsKitVoiceInput::kReleaseToCancel
                                           ? ui::Color::rgb(200, 60, 50, 0.85)
                                           : ui::Color::rgb(0, 0, 0, 0.6));
    if (hold_)
        hold_->update();
}

double ChatViewsKitInputBar::layout(double w, double height)
{
    const bool plugins = board_ && !board_->isHidden();
    const bool emoji = emojiBoard_ && !emojiBoard_->isHidden();
    // Open boards take their height off the foot of the screen first, so the bar sits right above
    // whichever board is showing.
    const double h =
        height - (plugins ? ChatViewsKitPluginBoard::kHeight : 0) - (emoji ? ChatViewsKitEmojiBoard::kHeight : 0);
    // The fixed widths of the buttons beside the input come off the screen width: for w = 375 the
    // input is 375 - 210 = 165 wide.
    const double textW = w - 80 - 10 - 44 - 40 - 36;
    // The input grows with its text up to its tallest; the lines are the input's own,
    // so a long draft costs no layout of its own here.
    const int tallest = int(std::ceil((kInputMaxHeight - 16) / inputFont().lineHeight()));
    const double textH = input_->lineCount(textW - 10, tallest) * inputFont().lineHeight();
    // 16 is the input's vertical padding. One 18-high row gives 34, which is raised to 36. Five
    // rows give 106, which is capped at 96 and makes the bar 110 tall.
    const double inputH = std::clamp(std::ceil(textH) + 16, kInputMinHeight, kInputMaxHeight);
    const double barH = std::max(kBarMinHeight, inputH + 14);
    bar_->setFrame(ui::Rect(0, h - barH, w, barH));
    // The side buttons are placed from the bar's bottom edge, so they stay on the last line while
    // the input grows upwards.
    voice_->setFrame(ui::Rect(6, barH - 7 - kInputMinHeight, 40, kInputMinHeight));
    input_->setFrame(ui::Rect(50, 7, textW, inputH));
    hold_->setFrame(ui::Rect(50, barH - 7 - kInputMinHeight, textW, kInputMinHeight));
    // Only one of the text input and the hold button shows, as voiceMode_ picks; the voice
    // button's title names the mode it switches to.
    input_->setHidden(voiceMode_);
    hold_->setHidden(!voiceMode_);
    voice_->setTitle(voiceMode_ ? QStringLiteral("键盘") : QStringLiteral("语音"));
    emoji_->setFrame(ui::Rect(w - 70 - 40 - 38, barH - 7 - kInputMinHeight, kInputMinHeight, kInputMinHeight));
    plus_->setFrame(ui::Rect(w - 70 - 40, barH - 7 - kInputMinHeight + 3, kInputMinHeight - 6, kInputMinHeight - 6));
    send_->setFrame(ui::Rect(w - 70, barH - 7 - kInputMinHeight, 60, kInputMinHeight));
    if (board_)
        board_->setFrame(ui::Rect(0, h, w, ChatViewsKitPluginBoard::kHeight));
    if (emojiBoard_)
        emojiBoard_->setFrame(ui::Rect(0, h, w, ChatViewsKitEmojiBoard::kHeight));
    if (recordingHint_)
        recordingHint_->setFrame(ui::Rect((w - 170) / 2, (h - 120) / 2, 170, 120));
    // This is the bar's top edge. With no board open and a 50-high bar on a 667-high screen it
    // returns 617.
    return h - barH;
}

void ChatViewsKitInputBar::relayout(bool toNewest)
{
    if (auto d = delegate_.lock())
        d->inputBarNeedsLayout(toNewest);
}

void ChatViewsKitInputBar::textViewDidChange(ui::TextView*)
{
    // A change of text can change the number of lines and so the bar's height, so every edit
    // relayouts without scrolling to the newest message.
    relayout(false);
    if (input_->length() > 0)
        if (auto d = delegate_.lock())
            d->inputBarDidType();
}

void ChatViewsKitInputBar::textViewDidCutText(ui::TextView*) { ui::ProgressHUD::showInfo(kTextCutText); }

bool ChatViewsKitInputBar::textViewShouldReturn(ui::TextView*)
{
    // Return sends the draft. The false result refuses the key to the text view, so no line break
    // is put into the draft.
    sendText();
    return false;
}

void ChatViewsKitInputBar::sendText()
{
    const QString text = input_ ? input_->text() : QString();
    // A text a reader would see nothing of is not sent, as a blank one is not.
    if (pf::showsNothing(text))
        return;
    // The input is cleared before the delegate hears of the text, so the delegate already finds
    // the input empty.
    input_->setText(QString());
    if (auto d = delegate_.lock())
        d->inputBarSendText(text);
}

void ChatViewsKitInputBar::togglePluginBoard()
{
    if (!board_)
        return;
    board_->setHidden(!board_->isHidden());
    // Opening the plug-in board closes the emoji board; closing it leaves the emoji board as it
    // was, which is already hidden.
    if (emojiBoard_ && !board_->isHidden())
        emojiBoard_->setHidden(true);
    boardToggled(!board_->isHidden());
}

void ChatViewsKitInputBar::toggleEmojiBoard()
{
    if (!emojiBoard_)
        return;
    emojiBoard_->setHidden(!emojiBoard_->isHidden());
    // The emoji board's toggle always closes the plug-in board, so at most one board is open
    // afterwards.
    if (board_)
        board_->setHidden(true);
    boardToggled(!emojiBoard_->isHidden());
}

void ChatViewsKitInputBar::boardToggled(bool open)
{
    if (input_) {
        // Any board toggle leaves voice mode, because the board's content goes into the text
        // input.
        voiceMode_ = false;
        // A board stands in for the on-screen keyboard, but the input keeps the keys: a
        // keyboard's typing goes on into it. Closing the board brings the on-screen one back.
        input_->becomeFirstResponder();
        // The keyboard is hidden only when a board opens and shown only when a board closes, each
        // time only if it is not already in that state.
        if (open && ui::Keyboard::isVisible())
            ui::Keyboard::hide();
        else if (!open && !ui::Keyboard::isVisible())
            ui::Keyboard::show();
    }
    // Scrolling to the newest message keeps the last bubble above the board that just opened or
    // closed.
    relayout(true);
}

void ChatViewsKitInputBar::toggleVoiceInput()
{
    voiceMode_ = !voiceMode_;
    // Switching either way closes both boards. Entering voice mode takes the keys from the input,
    // and leaving it gives them back to the input so the keyboard returns.
    if (board_)
        board_->setHidden(true);
    if (emojiBoard_)
        emojiBoard_->setHidden(true);
    if (input_) {
        if (voiceMode_)
            input_->resignFirstResponder();
        else
            input_->becomeFirstResponder();
    }
    relayout(false);
}
