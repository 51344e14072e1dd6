#pragma once
// Pictures, voice, places and files in the conversation screen:
// - the bubble content of each kind (drawn by one view) and its size;
// - the plug-in board under "+": "照片", "拍摄", "位置", "文件";
// - the voice recorder behind "按住 说话": under 1 s nothing is sent ("说话时间太短"),
//   sliding up cancels ("松开手指，取消发送"), at 60 s the recording ends and goes out; a
//   microphone that goes away mid-recording sends what it heard and says "无法录音";
// - the one voice player of the kit (one voice at a time), the playing bubble's waves in turn;
// - the full-screen picture viewer, which downloads the original and saves it to the album.

#include "platform/media/Audio.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QFontMetrics>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ChatViewsKit;
class ZVMessage;
class ZVMessageContent;

class ChatViewsKitMedia {
public:
    static constexpr long long kMinVoiceMs = 1000;
    static constexpr long long kMaxVoiceMs = 60000;
    static constexpr int kMaxPictures = 9;

    // The bubble's size for a picture, voice, place or file message; none for others.
    static std::optional<ui::Size> bubbleSize(const ZVMessage& message, double tableWidth);
    // A voice bubble grows with the recording: 70 points at 1 s up to the widest at 60 s.
    static double voiceBubbleWidth(qint64 seconds, double tableWidth);
    // The size a picture shows at in its bubble (the placeholder's when there is none).
    static ui::Size pictureSize(const QImage& thumbnail);

    // The kit's one player: a new voice stops the one playing.
    static pf::AudioPlayer& player();
    // The id of the voice message playing (0 for none).
    static qint64 playingMessageId();
    // `progressed` comes every 100 ms while it plays.
    static void play(qint64 messageId, const QByteArray& wave, std::function<void()> finished,
                     std::function<void()> progressed = {});
    static void stopPlaying();
    // How many of the speaker's three waves the playing bubble shows: 1, 2, 3 in turn, a
    // step every 300 ms of sound; 0 when nothing plays.
    static int playingFrame();
};

// What a media bubble shows, drawn in one view: a picture (or a grey placeholder) with
// the upload's percent over it, a voice's length, a map with the place's name, a file's
// name, size and type.
class ChatViewsKitMediaView : public ui::View {
public:
    explicit ChatViewsKitMediaView(QWidget* parent = nullptr);
    void setMessage(std::shared_ptr<ZVMessage> message, std::optional<int> progress);
    // The waves of a playing voice (ChatViewsKitMedia::playingFrame; 0: not playing).
    void setPlayingFrame(int frame);
    // What the view shows, for tests: "picture", "placeholder", "voice 5\"", "place <name>",
    // "file <name> <size>", plus " 40%" while uploading and " playing 2" while playing.
    QString summary() const;
    // The longest part of a place's or file's name handed to the elider: the bubble
    // shows one line of it, so no more than fills that line is ever laid out.
    static constexpr int kNameEnds = 256;
    // The name the last paint drew, and how many characters of it were laid out.
    const QString& drawnName() const { return drawnName_; }
    int nameLaidOut() const { return nameLaidOut_; }
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    QString elidedName(const QFontMetrics& fm, const QString& name, Qt::TextElideMode mode, int width);

    std::shared_ptr<ZVMessage> message_;
    std::optional<int> progress_;
    int frame_ = 0;
    QString drawnName_;
    int nameLaidOut_ = 0;
};

// The plug-in board's four buttons.
class ChatViewsKitPluginBoard : public ui::View {
public:
    static inline const QStringList kTitles = {QStringLiteral("照片"), QStringLiteral("拍摄"), QStringLiteral("位置"),
                                               QStringLiteral("文件")};
    static constexpr double kHeight = 110;
    explicit ChatViewsKitPluginBoard(std::function<void(int index)> tapped, QWidget* parent = nullptr);
    ui::Button* button(int index) const { return buttons_.value(index); }
    void layoutSubviews() override;

private:
    QList<QPointer<ui::Button>> buttons_;
};

// "按住 说话": records while held. The screen forwards the touch; the recording goes
// to `send` (WAVE, seconds) when it is long enough and not cancelled.
class ChatViewsKitVoiceInput {
public:
    static inline const QString kHold = QStringLiteral("按住 说话");
    static inline const QString kRelease = QStringLiteral("松开 结束");
    static inline const QString kSlideUp = QStringLiteral("手指上滑，取消发送");
    static inline const QString kReleaseToCancel = QStringLiteral("松开手指，取消发送");
    static inline const QString kTooShort = QStringLiteral("说话时间太短");
    static inline const QString kFailed = QStringLiteral("无法录音");
    static inline const QString kBusy = QStringLiteral("麦克风正被其他程序使用");

    ChatViewsKitVoiceInput(std::unique_ptr<pf::AudioRecorder> recorder,
                           std::function<void(const QByteArray& wave, qint64 seconds)> send);
    ~ChatViewsKitVoiceInput();
    void press();
    // Whether the finger is now above the button (the cancel zone).
    void move(bool inCancelZone);
    void release();
    bool isRecording() const { return recorder_->isRecording(); }
    // What the recording panel says now (empty when nothing is recorded).
    QString hint() const { return hint_; }
    double level() const { return level_; }
    std::function<void()> onChange;

private:
    void finish(bool send);
    // The microphone went away: what it heard goes out when long enough.
    void interrupted();

    std::unique_ptr<pf::AudioRecorder> recorder_;
    std::function<void(const QByteArray&, qint64)> send_;
    bool cancelZone_ = false;
    QString hint_;
    double level_ = 0;
};

// The "按住 说话" button: touches go to the voice input; a finger more than 40 points
// above the button is in the cancel zone.
class ChatViewsKitHoldButton : public ui::View {
public:
    explicit ChatViewsKitHoldButton(ChatViewsKitVoiceInput* input, QWidget* parent = nullptr);
    void touchesBegan(const ui::Touch& t) override;
    void touchesMoved(const ui::Touch& t) override;
    void touchesEnded(const ui::Touch& t) override;
    void touchesCancelled(const ui::Touch& t) override;
    void draw(QPainter& p, const ui::Rect& rect) override;

private:
    ChatViewsKitVoiceInput* input_;
};

// A picture full screen: the thumbnail at once, the original when downloaded; "保存"
// puts what shows into the album.
class ChatViewsKitPictureViewer : public ui::ViewController {
public:
    ChatViewsKitPictureViewer(std::shared_ptr<ChatViewsKit> kit, std::shared_ptr<ZVMessage> message);
    ui::ImageView* imageView() const { return image_; }
    ui::Label* statusLabel() const { return status_; }
    bool hasOriginal() const { return original_; }
    void save();

protected:
    void viewDidLoad() override;

private:
    void show(const QImage& image, bool original);

    const std::shared_ptr<ChatViewsKit> kit_;
    std::shared_ptr<ZVMessage> message_;
    QImage shown_;
    bool original_ = false;
    QPointer<ui::ImageView> image_;
    QPointer<ui::Label> status_;
};
