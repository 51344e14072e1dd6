/*
 * Sizes, plays and draws the media inside chat bubbles (pictures, voice, places and files) and
 * holds the screen's voice and picture parts. `ChatViewsKitMedia` keeps one shared audio player
 * for the process, along with the id of the message it is playing, which the media views read to
 * animate the bubble that is playing. `ChatViewsKitVoiceInput` is a press, move, release recording
 * state machine: `ChatViewsKitHoldButton` feeds it touches, and its `onChange` and send callbacks
 * report back to the input bar. The picture viewer shows the thumbnail first, then a local
 * original or a downloaded one.
 */
#include "chatkit/ChatViewsKitMedia.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitEngine.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "messaging/client/base/ZVUtilities.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/records/ZVMessage.h"
#include "platform/foundation/Characters.h"
#include "platform/media/Photos.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPictureMax = 140, kPlaceholder = 100;
constexpr double kPlaceW = 200, kPlaceMapH = 118, kPlaceNameH = 30;
constexpr double kFileW = 220, kFileH = 72;
constexpr double kVoiceH = 40, kVoiceMinW = 70;

// Returns null when the message holds no content or holds content other than a picture.
const ZVImageMessage* pictureOf(const ZVMessage& m) { return dynamic_cast<const ZVImageMessage*>(m.content.get()); }

}  // namespace

// ---- sizes and the player ------------------------------------------------------------------

ui::Size ChatViewsKitMedia::pictureSize(const QImage& thumbnail)
{
    // A missing or empty thumbnail gets a square placeholder of 100 x 100.
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0)
        return {kPlaceholder, kPlaceholder};
    // The scale fits the picture in a 140 box and never enlarges it. A 280 x 70 thumbnail gives s
    // = min(0.5, 2, 1) = 0.5, which is 140 x 35; the next line raises the short side to 40.
    const double s = std::min({kPictureMax / thumbnail.width(), kPictureMax / thumbnail.height(), 1.0});
    return {std::max(40.0, std::round(thumbnail.width() * s)), std::max(40.0, std::round(thumbnail.height() * s))};
}

double ChatViewsKitMedia::voiceBubbleWidth(qint64 seconds, double tableWidth)
{
    // The widest voice bubble is the table width less both sides' margins, avatars and gaps (2 x
    // 58) and a further 60, but never less than the narrowest. For a 375 table that is 199.
    const double widest = std::max(kVoiceMinW, tableWidth - 2 * (10 + 40 + 8) - 60);
    const double s = std::clamp<double>(seconds, 1, kMaxVoiceMs / 1000);
    // The width grows in a straight line from kVoiceMinW at 1 second to `widest` at the longest
    // voice; a duration out of range is first clamped to that range.
    return std::round(kVoiceMinW + (widest - kVoiceMinW) * (s - 1) / (kMaxVoiceMs / 1000 - 1));
}

std::optional<ui::Size> ChatViewsKitMedia::bubbleSize(const ZVMessage& message, double tableWidth)
{
    const ZVMessageContent* c = message.content.get();
    if (const auto* picture = dynamic_cast<const ZVImageMessage*>(c))
        return pictureSize(picture->thumbnailImage());
    if (const auto* voice = dynamic_cast<const ZVVoiceMessage*>(c))
        return ui::Size{voiceBubbleWidth(voice->duration, tableWidth), kVoiceH};
    if (dynamic_cast<const ZVLocationMessage*>(c))
        return ui::Size{kPlaceW, kPlaceMapH + kPlaceNameH};
    if (dynamic_cast<const ZVFileMessage*>(c))
        return ui::Size{kFileW, kFileH};
    // Content other than these four kinds has no media size here; the caller sizes it another way.
    return std::nullopt;
}

namespace {
// The id of the message the shared player was last started for, or 0. It is cleared on stop and on
// finish.
qint64 playing = 0;
}

pf::AudioPlayer& ChatViewsKitMedia::player()
{
    // One player for the whole process, made on first use, so starting any voice stops the one
    // before it.
    static std::unique_ptr<pf::AudioPlayer> one = pf::makeAudioPlayer();
    return *one;
}

// The player's own state is checked as well, so an id left behind by a player that stopped by
// itself reads as nothing playing.
qint64 ChatViewsKitMedia::playingMessageId() { return player().isPlaying() ? playing : 0; }

void ChatViewsKitMedia::play(qint64 messageId, const QByteArray& wave, std::function<void()> finished,
                             std::function<void()> progressed)
{
    auto& p = player();
    // The current voice stops and the id clears before the new callbacks are set, so nothing
    // reports the old message as playing.
    p.stop();
    playing = 0;
    p.setOnFinished([finished] {
        playing = 0;
        if (finished)
            finished();
    });
    p.setOnProgress([progressed](long long, long long) {
        if (progressed)
            progressed();
    });
    // The message counts as playing only if playback starts; a busy speaker and any other failure
    // each show their own error.
    if (p.play(wave))
        playing = messageId;
    else if (p.error() == pf::AudioError::Busy)
        ui::ProgressHUD::showError(QStringLiteral("扬声器正被其他程序使用"));
    else
        ui::ProgressHUD::showError(QStringLiteral("语音无法播放"));
}

// Waves frame 1 to 3, advancing every 300 ms: positions 0 to 299 ms give 1, 300 ms gives 2, 600 ms
// gives 3 and 900 ms gives 1 again. The result is 0 when nothing plays.
int ChatViewsKitMedia::playingFrame() { return playingMessageId() ? int(player().positionMs() / 300 % 3) + 1 : 0; }

void ChatViewsKitMedia::stopPlaying()
{
    player().stop();
    playing = 0;
}

// ---- the bubble content ----------------------------------------------------------------------

ChatViewsKitMediaView::ChatViewsKitMediaView(QWidget* parent) : ui::View(parent)
{
    setUserInteractionEnabled(false);
    setBackgroundColor(ui::Color::clearColor());
}

void ChatViewsKitMediaView::setMessage(std::shared_ptr<ZVMessage> message, std::optional<int> progress)
{
    message_ = std::move(message);
    progress_ = progress;
    // A view given a message picks up the player's current frame at once, so a reused cell shows
    // the right animation step before the next tick.
    frame_ = message_ && ChatViewsKitMedia::playingMessageId() == message_->messageId
                 ? ChatViewsKitMedia::playingFrame()
                 : 0;
    update();
}

void ChatViewsKitMediaView::setPlayingFrame(int frame)
{
    // Unchanged frames skip the repaint, since progress ticks arrive far more often than the frame
    // changes.
    if (frame_ == frame)
        return;
    frame_ = frame;
    update();
}

// Builds a plain text form of what the view draws, such as "voice 5\" 40% playing 2", from the
// content kind, the progress and the animation frame.
QString ChatViewsKitMediaView::summary() const
{
    if (!message_)
        return {};
    QString s;
    const ZVMessageContent* c = message_->content.get();
    if (const auto* picture = dynamic_cast<const ZVImageMessage*>(c))
        s = picture->thumbnailImage().isNull() ? QStringLiteral("placeholder") : QStringLiteral("picture");
    else if (const auto* voice = dynamic_cast<const ZVVoiceMessage*>(c))
        s = QStringLiteral("voice %1\"").arg(voice->duration);
    else if (const auto* place = dynamic_cast<const ZVLocationMessage*>(c))
        s = QStringLiteral("place ") + place->locationName.value_or(QString());
    else if (const auto* file = dynamic_cast<const ZVFileMessage*>(c))
        s = QStringLiteral("file %1 %2").arg(file->name.value_or(QString()), ChatViewsKitFiles::sizeText(file->size));
    if (progress_)
        s += QStringLiteral(" %1%").arg(*progress_);
    if (frame_ > 0)
        s += QStringLiteral(" playing %1").arg(frame_);
    return s;
}

void ChatViewsKitMediaView::draw(QPainter& p, const ui::Rect&)
{
    if (!message_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, width(), height());
    const bool out = message_->messageDirection == ZVMessage::Send;
    const QColor ink = out ? Qt::white : QColor(40, 40, 40);
    const ZVMessageContent* c = message_->content.get();
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);

    // Clips later drawing to a rectangle with corners of radius 8. It is used for the picture and
    // place bubbles, whose images would otherwise fill the bubble's corners.
    auto roundedClip = [&](const QRectF& r) {
        QPainterPath clip;
        clip.addRoundedRect(r, 8, 8);
        p.setClipPath(clip);
    };

    if (const auto* picture = dynamic_cast<const ZVImageMessage*>(c)) {
        roundedClip(box);
        const QImage thumb = picture->thumbnailImage();
        // A picture with no thumbnail gets a grey card: a frame inset 30% from each side and 33%
        // from top and bottom, with lines from both bottom corners to its center.
        if (thumb.isNull()) {
            p.fillRect(box, QColor(215, 215, 215));
            p.setPen(QPen(QColor(160, 160, 160), 2));
            const QRectF frame =
                box.adjusted(box.width() * 0.3, box.height() * 0.33, -box.width() * 0.3, -box.height() * 0.33);
            p.drawRect(frame);
            p.drawLine(frame.bottomLeft(), frame.center());
            p.drawLine(frame.center(), frame.bottomRight());
        } else {
            p.drawImage(box, thumb);
        }
        // Upload or download progress dims the picture and prints the percentage over it.
        if (progress_) {
            p.fillRect(box, QColor(0, 0, 0, 110));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("%1%").arg(*progress_));
        }
        return;
    }
    if (const auto* voice = dynamic_cast<const ZVVoiceMessage*>(c)) {
        // A speaker with waves, on the sender's side; the length beside it.
        const double cy = box.height() / 2;
        // The speaker sits at the sending side's outer edge: 30 in from the right for sent
        // messages and 18 from the left for received ones.
        const double x = out ? box.width() - 30 : 18;
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        const int dir = out ? -1 : 1;
        for (int i = 0; i < 3; ++i) {
            // Three arcs of radius 4, 9 and 14 share one center. Each sweeps 90 degrees (Qt counts
            // in sixteenths), facing right from -45 degrees for received bubbles and left from 135
            // degrees for sent ones.
            const double r = 4 + i * 5;
            QRectF arc(x - r, cy - r, 2 * r, 2 * r);
            // While playing, arcs at or past the frame are faint: frame 1 lights only the inner
            // arc and frame 3 lights all three. Frame 0, not playing, shows all three.
            p.setOpacity(frame_ > 0 && i >= frame_ ? 0.25 : 1);
            p.drawArc(arc, (dir > 0 ? -45 : 135) * 16, 90 * 16);
        }
        p.setOpacity(1);
        const QRectF label =
            out ? QRectF(10, 0, box.width() - 50, box.height()) : QRectF(44, 0, box.width() - 54, box.height());
        p.drawText(label, (out ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                   QStringLiteral("%1\"").arg(voice->duration));
        return;
    }
    if (const auto* place = dynamic_cast<const ZVLocationMessage*>(c)) {
        roundedClip(box);
        const QRectF map(0, 0, box.width(), kPlaceMapH);
        if (place->thumbnailImage.isNull())
            p.fillRect(map, QColor(215, 215, 215));
        else {
            // The middle of the map, where the pin is, fills the space.
            const QImage& img = place->thumbnailImage;
            // The larger of the two ratios scales the image to cover the map area, and the source
            // rectangle is centered. A 400 x 400 image in a 200 x 118 map gives s = 0.5, a 400 x
            // 236 source and a top offset of 82.
            const double s = std::max(map.width() / img.width(), map.height() / img.height());
            const QSizeF src(map.width() / s, map.height() / s);
            p.drawImage(map, img,
                        QRectF(QPointF((img.width() - src.width()) / 2, (img.height() - src.height()) / 2), src));
        }
        const QRectF nameBox(0, kPlaceMapH, box.width(), kPlaceNameH);
        p.fillRect(nameBox, Qt::white);
        p.setPen(QColor(40, 40, 40));
        font.setPixelSize(13);
        p.setFont(font);
        p.drawText(nameBox.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedName(p.fontMetrics(), place->locationName.value_or(QString()), Qt::ElideRight,
                              int(nameBox.width() - 16)));
        return;
    }
    if (const auto* file = dynamic_cast<const ZVFileMessage*>(c)) {
        // The file-type badge is drawn as a rounded tile, in white on sent bubbles and in blue on
        // received ones.
        const QRectF icon(out ? 12 : 18, 12, 38, 48);
        p.setPen(Qt::NoPen);
        p.setBrush(out ? QColor(255, 255, 255, 220) : QColor(70, 140, 230));
        p.drawRoundedRect(icon, 4, 4);
        p.setPen(out ? QColor(39, 123, 248) : Qt::white);
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        // The badge shows the type cut to four characters and upper-cased, or "BIN" when the
        // message has no type.
        p.drawText(icon, Qt::AlignCenter, pf::cutToCharacters(file->type.value_or(QStringLiteral("bin")), 4).toUpper());
        font.setBold(false);
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(ink);
        const QRectF text(icon.right() + 10, 12, box.width() - icon.right() - 22, 24);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   elidedName(p.fontMetrics(), file->name.value_or(QString()), Qt::ElideMiddle, int(text.width())));
        font.setPixelSize(12);
        p.setFont(font);
        QString under = ChatViewsKitFiles::sizeText(file->size);
        if (progress_)
            under += QStringLiteral("  %1%").arg(*progress_);
        // The second line, 24 below the name, shows the file size, followed by the progress
        // percentage while a transfer runs.
        p.drawText(text.translated(0, 24), Qt::AlignLeft | Qt::AlignVCenter, under);
    }
}

QString ChatViewsKitMediaView::elidedName(const QFontMetrics& fm, const QString& name, Qt::TextElideMode mode,
                                          int width)
{
    // A name longer than a line holds is elided from its start (and, for the middle, its
    // end) alone: what lies between never shows, and the sender chooses its length.
    const qsizetype ends = kNameEnds;
    // A name of more than twice kNameEnds characters keeps only its first kNameEnds and, when
    // eliding the middle, its last kNameEnds; a shorter name is laid out whole.
    QString part = name;
    if (name.size() > 2 * ends)
        part = pf::cutToCharacters(name, ends) + pf::lastCharacters(name, mode == Qt::ElideMiddle ? ends : 0);
    // The length laid out and the text drawn are kept on the view after each call.
    nameLaidOut_ = int(part.size());
    drawnName_ = fm.elidedText(part, mode, width);
    // Characters that take no room may leave the part whole: it still shows as cut.
    if (part.size() < name.size() && drawnName_ == part)
        drawnName_ = fm.elidedText(part, mode, std::max(0, fm.horizontalAdvance(part) - 1));
    return drawnName_;
}

// ---- plug-in board ---------------------------------------------------------------------------------

ChatViewsKitPluginBoard::ChatViewsKitPluginBoard(std::function<void(int)> tapped, QWidget* parent) : ui::View(parent)
{
    setBackgroundColor(ui::Color::rgb(244, 244, 246));
    for (int i = 0; i < kTitles.size(); ++i) {
        auto* b = new ui::Button();
        addSubview(b);
        b->setTitle(kTitles[i]);
        b->setTitleColor(ui::Color::rgb(80, 80, 80));
        b->setBackgroundColor(ui::Color::whiteColor());
        b->setCornerRadius(10);
        b->setBorderWidth(0.5);
        b->setBorderColor(ui::Color::rgb(210, 210, 210));
        // Each button reports its own index in kTitles, and the call is skipped when no callback
        // was given.
        b->addTarget([tapped, i] {
            if (tapped)
                tapped(i);
        });
        buttons_ << b;
    }
}

void ChatViewsKitPluginBoard::layoutSubviews()
{
    // The spacing assumes four 62-wide buttons in a row with equal gaps at both edges and between
    // them. For width 375, gap = (375 - 248) / 5 = 25.4, and button i starts at 25.4 + 87.4 * i.
    const double size = 62, gap = (width() - 4 * size) / 5;
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i])
            buttons_[i]->setFrame(ui::Rect(gap + i * (size + gap), 20, size, size));
}

// ---- voice input ------------------------------------------------------------------------------------

ChatViewsKitVoiceInput::ChatViewsKitVoiceInput(std::unique_ptr<pf::AudioRecorder> recorder,
                                               std::function<void(const QByteArray&, qint64)> send)
    : recorder_(std::move(recorder)), send_(std::move(send))
{
    recorder_->setMaxDurationMs(ChatViewsKitMedia::kMaxVoiceMs);
    recorder_->setOnInterrupted([this] { interrupted(); });
    // Every tick stores the input level. Reaching the longest allowed duration ends and sends the
    // recording in place of an ordinary change notice.
    recorder_->setOnTick([this](long long elapsed, double level) {
        level_ = level;
        if (elapsed >= ChatViewsKitMedia::kMaxVoiceMs)
            finish(true);  // the longest voice goes out as it is
        else if (onChange)
            onChange();
    });
}

ChatViewsKitVoiceInput::~ChatViewsKitVoiceInput()
{
    // The callbacks are cleared before cancelling, so nothing from the recorder reaches this
    // object's members while it is destroyed.
    recorder_->setOnTick({});
    recorder_->setOnInterrupted({});
    recorder_->cancel();
}

void ChatViewsKitVoiceInput::press()
{
    // Any voice that is playing stops before recording starts.
    ChatViewsKitMedia::stopPlaying();
    // If recording cannot start, an error shows (busy, or any other failure) and the hint, the
    // zone and onChange are left as they were.
    if (!recorder_->start()) {
        ui::ProgressHUD::showError(recorder_->error() == pf::AudioError::Busy ? kBusy : kFailed);
        return;
    }
    cancelZone_ = false;
    hint_ = kSlideUp;
    if (onChange)
        onChange();
}

void ChatViewsKitVoiceInput::move(bool inCancelZone)
{
    // Moves count only while recording, so a drag after a failed press or after the maximum length
    // changes nothing.
    if (!recorder_->isRecording())
        return;
    cancelZone_ = inCancelZone;
    hint_ = inCancelZone ? kReleaseToCancel : kSlideUp;
    if (onChange)
        onChange();
}

void ChatViewsKitVoiceInput::release()
{
    // Releasing in the cancel zone discards the recording; releasing anywhere else sends it. A
    // release while not recording does nothing.
    if (recorder_->isRecording())
        finish(!cancelZone_);
}

void ChatViewsKitVoiceInput::finish(bool send)
{
    // The hint is cleared first, so the onChange at the end hides the recording panel whichever
    // way the recording ends.
    hint_.clear();
    level_ = 0;
    if (!send) {
        recorder_->cancel();
    } else {
        // Elapsed time is capped at the maximum, since the tick that ends a full-length recording
        // may report a little past it.
        const long long elapsed = std::min(recorder_->elapsedMs(), ChatViewsKitMedia::kMaxVoiceMs);
        if (elapsed < ChatViewsKitMedia::kMinVoiceMs) {
            recorder_->cancel();
            ui::ProgressHUD::showInfo(kTooShort);
        } else {
            const QByteArray wave = recorder_->stop();
            if (!wave.isEmpty() && send_)
                send_(wave, std::max<qint64>(1, (elapsed + 500) / 1000));
        }
    }
    if (onChange)
        onChange();
}

void ChatViewsKitVoiceInput::interrupted()
{
    hint_.clear();
    level_ = 0;
    // An interrupted recording still sends what it holds when that meets the minimum length, and
    // the error shows either way.
    const long long elapsed = recorder_->elapsedMs();
    const QByteArray wave = recorder_->stop();
    if (elapsed >= ChatViewsKitMedia::kMinVoiceMs && !wave.isEmpty() && send_)
        send_(wave, std::max<qint64>(1, (elapsed + 500) / 1000));
    ui::ProgressHUD::showError(kFailed);
    if (onChange)
        onChange();
}

// ---- hold button ----------------------------------------------------------------------------------

ChatViewsKitHoldButton::ChatViewsKitHoldButton(ChatViewsKitVoiceInput* input, QWidget* parent)
    : ui::View(parent), input_(input)
{
    setBackgroundColor(ui::Color::whiteColor());
    setCornerRadius(5);
    setBorderWidth(0.5);
    setBorderColor(ui::Color::rgb(200, 200, 200));
}

void ChatViewsKitHoldButton::touchesBegan(const ui::Touch&)
{
    input_->press();
    update();
}

// A touch more than 40 points above the button's top edge is in the cancel zone.
void ChatViewsKitHoldButton::touchesMoved(const ui::Touch& t) { input_->move(t.location.y < -40); }

void ChatViewsKitHoldButton::touchesEnded(const ui::Touch&)
{
    input_->release();
    update();
}

void ChatViewsKitHoldButton::touchesCancelled(const ui::Touch&)
{
    // A cancelled touch is first moved into the cancel zone, so the release after it discards the
    // recording rather than sending it.
    input_->move(true);
    input_->release();
    update();
}

void ChatViewsKitHoldButton::draw(QPainter& p, const ui::Rect&)
{
    // While recording, the button is shaded and shows the release prompt in place of the hold
    // prompt.
    if (input_->isRecording())
        p.fillRect(QRectF(0, 0, width(), height()), QColor(225, 225, 225));
    p.setPen(QColor(60, 60, 60));
    QFont f = p.font();
    f.setPixelSize(15);
    p.setFont(f);
    p.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter,
               input_->isRecording() ? ChatViewsKitVoiceInput::kRelease : ChatViewsKitVoiceInput::kHold);
}

// ---- picture viewer -------------------------------------------------------------------------------------

ChatViewsKitPictureViewer::ChatViewsKitPictureViewer(std::shared_ptr<ChatViewsKit> kit,
                                                     std::shared_ptr<ZVMessage> message)
    : kit_(std::move(kit)), message_(std::move(message))
{
    setTitle(QStringLiteral("图片"));
    setHidesBottomBarWhenPushed(true);
}

void ChatViewsKitPictureViewer::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::blackColor());
    const double w = view()->width(), h = view()->height();
    // The image fills the space between a 64-high top and a 50-high strip at the foot, where the
    // status label sits.
    image_ = new ui::ImageView(ui::Rect(0, 64, w, h - 64 - 50), view());
    image_->setContentMode(ui::ContentMode::ScaleAspectFit);
    status_ = new ui::Label(ui::Rect(0, h - 44, w, 36), view());
    status_->setTextColor(ui::Color::whiteColor());
    status_->setTextAlignment(ui::TextAlignment::Center);
    status_->setFont(ui::Font::systemFont(13));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("保存"), ui::guard(this, &ChatViewsKitPictureViewer::save)));
    const auto* picture = message_ ? pictureOf(*message_) : nullptr;
    if (!picture)
        return;
    // The thumbnail shows at once, marked as not the original, so the viewer is never empty while
    // the original loads.
    show(picture->thumbnailImage(), false);
    // An own picture keeps its local copy (the path corrected under this home).
    const QString local = picture->imageUrl().value_or(QString());
    if (ZVUtilities::isLocalPath(local)) {
        // The local file is used only if it exists and decodes; otherwise the original is
        // downloaded.
        const QImage original = QFileInfo(local).isFile() ? QImage(local) : QImage();
        if (!original.isNull()) {
            show(original, true);
            return;
        }
    }
    status_->setText(QStringLiteral("正在加载原图…"));
    // Download progress, completion and failure each update the status. Completion replaces the
    // thumbnail with the original and clears the status, or reports an image that cannot be
    // decoded.
    kit_->engine().downloadMediaMessage(message_->messageId,
                                        ui::guard(this,
                                                  [](ChatViewsKitPictureViewer* self, int percent) {
                                                      if (self->status_)
                                                          self->status_->setText(
                                                              QStringLiteral("正在加载原图… %1%").arg(percent));
                                                  }),
                                        ui::guard(this,
                                                  [](ChatViewsKitPictureViewer* self, const QString& path) {
                                                      const QImage original(path);
                                                      if (original.isNull()) {
                                                          self->status_->setText(QStringLiteral("原图无法显示"));
                                                          return;
                                                      }
                                                      self->show(original, true);
                                                      self->status_->setText(QString());
                                                  }),
                                        ui::guard(this, [](ChatViewsKitPictureViewer* self, int) {
                                            if (self->status_)
                                                self->status_->setText(QStringLiteral("原图加载失败"));
                                        }));
}

void ChatViewsKitPictureViewer::show(const QImage& image, bool original)
{
    shown_ = image;
    original_ = original;
    if (image_)
        image_->setImage(image.isNull() ? ui::Image::named(ChatViewsKit::kPlaceholderImage) : ui::Image(image));
}

void ChatViewsKitPictureViewer::save()
{
    // Saves whatever is showing, which is the thumbnail until the original arrives. Having nothing
    // to show and a failed save give the same error.
    if (shown_.isNull() || !pf::PhotoLibrary::shared().saveImage(shown_)) {
        ui::ProgressHUD::showError(QStringLiteral("保存失败"));
        return;
    }
    ui::ProgressHUD::showSuccess(QStringLiteral("已保存到相册"));
}
