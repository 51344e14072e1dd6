#pragma once
// The kit's conversation screen: the messages of one conversation, 20 at a time (older
// ones on pull-down), text bubbles with portraits, notices in grey, time lines, the
// sending spinner and the failed mark (tap: send again), "已读" under own messages the
// peer has read, and a growing input with "发送". A long press on a bubble offers
// 复制, 删除 and, on own messages, 撤回 (within 2 minutes).
//
// Showing the screen marks the conversation read and, in a private chat, tells the
// peer how far the user read. Typing goes out as the user types; the peer's typing
// shows "对方正在输入..." as the title until it ends. The input's text is kept as
// the conversation's draft when the screen goes (an empty input with no draft stored
// saves nothing: a saved draft, even an empty one, gives the conversation a row); what of
// a draft the input cannot hold is kept after it. A screen showing again takes the draft
// if another screen of the conversation saved it meanwhile.

#include "chatkit/ChatViewsKitEmoji.h"
#include "chatkit/ChatViewsKitInputBar.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ChatViewsKit;
class ZVMessage;
class ZVMessageContent;
namespace ui {
class ImageView;
class Label;
class TextLayout;
}  // namespace ui

// A message bubble's picture: a rounded box with a tail towards the sender's portrait.
class ChatViewsKitBubbleView : public ui::View {
public:
    explicit ChatViewsKitBubbleView(QWidget* parent = nullptr);
    bool isOutgoing() const { return outgoing_; }
    void setOutgoing(bool outgoing);
    // Pictures and places show without the box.
    void setPlain(bool plain);
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    bool outgoing_ = false;
    bool plain_ = false;
};

// The small sending spinner beside an own message.
class ChatViewsKitSpinnerView : public ui::View {
public:
    explicit ChatViewsKitSpinnerView(QWidget* parent = nullptr);
    void draw(QPainter& p, const ui::Rect& rect) override;
};

class ChatViewsKitMessageCell : public ui::TableViewCell {
public:
    ChatViewsKitMessageCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    struct Layout {
        double height = 0;
        ui::Rect time, portrait, bubble, text, status, notice, name;
        bool notice_ = false;
        bool showsName = false;  // another member's message in a discussion or group
        bool media = false;
        QString text_;
        // A text bubble's lines: measured here, drawn as they are by the bubble's label.
        std::shared_ptr<const ui::TextLayout> textLayout;
    };
    // Where everything goes for a message in a table `width` wide (notices name people
    // as `kit` knows them).
    static Layout layoutFor(ChatViewsKit& kit, const ZVMessage& message, bool showTime, double width);

    // Shows `message`; `read` puts "已读" under an own message.
    void setMessage(ChatViewsKit& kit, std::shared_ptr<ZVMessage> message, bool showTime, bool showRead, double width);
    std::shared_ptr<ZVMessage> message() const { return message_; }

    ui::Label* timeLabel() const { return time_; }
    ui::Button* portraitButton() const { return portrait_; }
    ui::ImageView* portraitView() const { return portraitImage_; }
    ChatViewsKitBubbleView* bubbleView() const { return bubble_; }
    ui::Label* contentLabel() const { return text_; }
    ui::Label* noticeLabel() const { return notice_; }
    // The sender's name over another member's bubble in a discussion or group.
    ui::Label* nameLabel() const { return name_; }
    ChatViewsKitSpinnerView* spinnerView() const { return spinner_; }
    ui::Button* failedButton() const { return failed_; }
    ui::Label* readLabel() const { return read_; }
    // Pictures, voice, places and files; the red dot of a voice not yet played.
    ChatViewsKitMediaView* mediaView() const { return media_; }
    ui::View* unplayedDot() const { return unplayed_; }
    void setUploadProgress(std::optional<int> percent);

    std::function<void()> onPortraitTap, onFailedTap, onLongPress, onTap;

private:
    std::shared_ptr<ZVMessage> message_;
    ui::Label* time_;
    ui::Button* portrait_;  // over the picture, for the tap
    ui::ImageView* portraitImage_;
    ChatViewsKitBubbleView* bubble_;
    ui::Label* text_;
    ui::Label* notice_;
    ui::Label* name_;
    ChatViewsKitSpinnerView* spinner_;
    ui::Button* failed_;
    ui::Label* read_;
    ChatViewsKitMediaView* media_;
    ui::View* unplayed_;
};

class ChatViewsKitConversationScreen : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ChatViewsKitInputBarDelegate {
public:
    static constexpr int kPageSize = 20;
    static constexpr qint64 kRecallLimitMs = 2 * 60 * 1000;
    static constexpr qint64 kTimeLineGapMs = 3 * 60 * 1000;
    static inline const QString kTypingTitle = QStringLiteral("对方正在输入...");
    // The longest text the input holds and what a cut says (see ChatViewsKitInputBar).
    static constexpr int kMaxTextLength = ChatViewsKitInputBar::kMaxTextLength;
    static inline const QString kTextCutText = ChatViewsKitInputBar::kTextCutText;
    // A text the store refused (a full disk): what it says as the words go back.
    static inline const QString kRefusedToInputText = QStringLiteral("消息未能保存，已放回输入框");
    static inline const QString kRefusedToDraftText = QStringLiteral("消息未能保存，已存为草稿");
    // Back in the input, which cannot hold them all: the rest is in the draft.
    static inline const QString kRefusedBeyondInputText =
        QStringLiteral("消息未能保存，已放回输入框，放不下的部分已存为草稿");
    // A delete the engine refused (a send handed over and not answered yet, or the store's
    // refusal): the bubble stays.
    static inline const QString kDeleteRefusedText = QStringLiteral("消息已发出，无法删除");
    static inline const QString kDeleteFailedText = QStringLiteral("删除失败");
    // A failed message the engine would not delete is not sent a second time.
    static inline const QString kResendRefusedText = QStringLiteral("消息已发出，无法重发");
    // A picture or file the upload host takes nothing that large of: sent again it fails again.
    static inline const QString kTooLargeToUploadText = QStringLiteral("文件太大，超过了上传的大小上限，无法发送");
    static inline const QString kUploadSpaceFullText = QStringLiteral("上传空间已满，文件无法发送");
    static inline const QString kFileChangedText = QStringLiteral("文件在发送前已被改动，与消息不符，未发送");
    // What a failed upload's code says to the person, when it says more than "failed".
    static std::optional<QString> uploadFailureText(int code);

    // `kit`: the kit that makes the screen; names and the engine come from it.
    explicit ChatViewsKitConversationScreen(std::shared_ptr<ChatViewsKit> kit);
    ChatViewsKitConversationScreen(std::shared_ptr<ChatViewsKit> kit, int conversationType, const QString& targetId);
    static std::shared_ptr<ChatViewsKitConversationScreen>
    initWithConversationType(std::shared_ptr<ChatViewsKit> kit, int conversationType, const QString& targetId);
    ~ChatViewsKitConversationScreen() override;
    const std::shared_ptr<ChatViewsKit>& kit() const { return kit_; }

    int conversationType() const { return type_; }
    void setConversationType(int type) { type_ = type; }
    const QString& targetId() const { return targetId_; }
    void setTargetId(const QString& id) { targetId_ = id; }
    // The opener's title; the typing notice shows over it for a while. A private (or
    // system) conversation titled with its peer's id takes the peer's name once known.
    void setTitle(const QString& title) override;
    QString conversationTitle() const { return title_; }

    // A portrait tapped (the user id of the message's sender). The kit does nothing.
    virtual void didTapCellPortrait(const QString& userId);

    // ---- what the screen shows (tests and subclasses) -----------------------------------------
    ui::TableView* conversationMessageTableView() const { return table_; }
    ui::TextView* inputTextView() const { return inputBar_->inputTextView(); }
    ui::Button* sendButton() const { return inputBar_->sendButton(); }
    ui::View* inputBar() const { return inputBar_->barView(); }
    // Oldest first.
    const QList<std::shared_ptr<ZVMessage>>& messages() const { return messages_; }
    bool hasOlderMessages() const { return hasMore_; }

    // ---- actions (what the gestures call) -----------------------------------------------------------
    void loadOlderMessages();
    // The bar button: the conversation's settings.
    void openSettings();
    void sendText() { inputBar_->sendText(); }
    // Words the store refused (a full disk), written in this conversation by the account
    // signed in now: their bubble goes from every screen of the conversation, and they go
    // into the input of the one that shows (what it cannot hold into the draft), else into
    // the draft; the screens not showing take the draft when they show again.
    static void giveBackRefused(ChatViewsKit& kit, int type, const QString& target,
                                const std::shared_ptr<ZVMessage>& message, const QString& words, quint64 order);
    void resendMessage(qint64 messageId);
    // The long-press menu of the row's message.
    void showMenuForRow(int row);
    void deleteMessage(qint64 messageId);
    void recallMessage(qint64 messageId);

    // ---- pictures, voice, places, files ------------------------------------------------------
    ui::Button* plusButton() const { return inputBar_->plusButton(); }
    ui::Button* voiceButton() const { return inputBar_->voiceButton(); }
    ChatViewsKitHoldButton* holdButton() const { return inputBar_->holdButton(); }
    ChatViewsKitPluginBoard* pluginBoard() const { return inputBar_->pluginBoard(); }
    ChatViewsKitVoiceInput* voiceInput() const { return inputBar_->voiceInput(); }
    ui::Label* recordingHint() const { return inputBar_->recordingHint(); }
    void togglePluginBoard() { inputBar_->togglePluginBoard(); }
    void toggleVoiceInput() { inputBar_->toggleVoiceInput(); }
    // The emoji button beside the input and its board (emoji go in at the cursor).
    ui::Button* emojiButton() const { return inputBar_->emojiButton(); }
    ChatViewsKitEmojiBoard* emojiBoard() const { return inputBar_->emojiBoard(); }
    void toggleEmojiBoard() { inputBar_->toggleEmojiBoard(); }
    // The board's buttons: the photo picker (up to 9, "原图" for full size), the
    // camera, the current place, the Documents chooser.
    void choosePictures();
    void takePicture();
    void sendCurrentLocation();
    void chooseFile();
    // Each picture its own message.
    void sendPictures(const std::vector<QImage>& pictures, bool full);
    void sendFile(const QString& path);
    void sendVoice(const QByteArray& wave, qint64 seconds);
    // A name longer than kMaxPlaceName goes out as its start and "…": a place's name is a
    // line a person reads, and a huge one (from a faulty place service) would stall the
    // send, the store and every copy of the message for what no bubble shows.
    void sendPlace(double latitude, double longitude, const QString& name);
    static constexpr int kMaxPlaceName = 256;
    // A bubble tapped: a picture opens the viewer, a voice plays (or stops), a place opens
    // its map, a file downloads (or says where it lies).
    void tapMessage(qint64 messageId);
    std::optional<int> uploadProgress(qint64 messageId) const;

    // Table and input bar.
    int numberOfRowsInSection(ui::TableView*, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    // A message by its id: a portrait or "!" held while an answer reloads the table stays.
    QString keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override;
    void inputBarNeedsLayout(bool toNewest) override;
    void inputBarDidType() override;
    void inputBarSendText(const QString& text) override;
    void inputBarSendVoice(const QByteArray& wave, qint64 seconds) override;
    void inputBarDidChoosePlugin(int index) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void observe();
    void layoutBars();
    void scrollToBottom();
    int indexOf(qint64 messageId) const;
    bool showsTime(int row) const;
    void received(const std::shared_ptr<ZVMessage>& message);
    void markRead();
    void peerRead(qint64 time);
    void reloadFromStore();
    void typingChanged(bool typing);
    // A private (or system) conversation is titled with its peer's name.
    bool titledByPeer() const;
    // Saves `text` and what of the draft the input could not hold as the draft.
    void keepDraft(const QString& text);
    // The draft into the input: as much as it holds, the rest kept beyond it.
    void loadDraft();
    void showDraftText(const QString& whole);
    // The input's text and what of the draft lies beyond it.
    QString inputWhole() const;
    void dropBubble(const std::shared_ptr<ZVMessage>& message);
    void send(std::shared_ptr<ZVMessageContent> content);
    void sendMedia(std::shared_ptr<ZVMessageContent> content);
    void added(const std::shared_ptr<ZVMessage>& sent);
    void playVoice(const std::shared_ptr<ZVMessage>& message);
    void openFile(const std::shared_ptr<ZVMessage>& message);
    void replace(const std::shared_ptr<ZVMessage>& message);

    const std::shared_ptr<ChatViewsKit> kit_;
    int type_ = 1;
    QString targetId_;
    QString title_;
    bool typingShown_ = false;
    QList<std::shared_ptr<ZVMessage>> messages_;
    // Messages the engine kept, by the kept id they were shown with.
    std::map<qint64, std::weak_ptr<ZVMessage>> keptIds_;
    // A row's laid-out height, kept so that a reload lays out only what changed:
    // valid for the message object it was measured on, at that width and time line.
    struct MeasuredRow {
        const ZVMessage* message = nullptr;
        double width = 0;
        bool showsTime = false;
        double height = 0;
    };
    QHash<qint64, MeasuredRow> measured_;
    bool hasMore_ = false;
    bool showing_ = false;  // between its appearing and its disappearing
    // The draft as this screen last read or saved it: another screen of the conversation, or
    // words given back, may have saved another since.
    QString draftSeen_;
    // The draft's part the input cannot hold (from the line break before it, if one), saved
    // after the input's text.
    QString beyond_;
    qint64 lastReceipt_ = 0;
    QPointer<ui::TableView> table_;
    const std::shared_ptr<ChatViewsKitInputBar> inputBar_ = std::make_shared<ChatViewsKitInputBar>();
    QHash<qint64, int> progress_;
    std::shared_ptr<void> locating_;
};
