/*
 * Shows one conversation as a table of message bubbles and handles sending, receiving, drafts and
 * media for it. ChatViewsKitMessageCell::layoutFor works out every frame and the row height from a
 * message and a width. heightForRowAtIndexPath caches that height by message id in measured_, and
 * setMessage applies the same layout to the cell's views so the two always agree. The screen keeps
 * messages_ oldest first, loads it from the engine a page at a time, starts listening to kit
 * notifications in viewDidLoad, and reloads the table whenever the list changes. Sends pass
 * guarded callbacks that replace the row when the engine answers; texts the store refused go back
 * to a showing screen's input or to the saved draft, which is split between the input's text and
 * beyond_, the tail that does not fit in the input.
 */
#include "chatkit/ChatViewsKitConversationScreen.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationSettings.h"
#include "chatkit/ChatViewsKitFiles.h"
#include "chatkit/ChatViewsKitMedia.h"
#include "chatkit/ChatViewsKitPickers.h"
#include "chatkit/ChatViewsKitPlace.h"
#include "chatkit/ChatViewsKitText.h"
#include "messaging/client/content/ZVLocationFileMessages.h"
#include "messaging/client/content/ZVMediaMessages.h"
#include "messaging/client/content/ZVTextMessage.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/Location.h"
#include "platform/media/Photos.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Graphemes.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicker.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/TextLayout.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Reuse identifier that viewDidLoad registers and cellForRowAtIndexPath dequeues; both must use
// this same string.
const QString kMessageCellId = QStringLiteral("ChatViewsKitMessageCell");
// Layout metrics in points: avatar side, edge inset, the row offset when a time line is shown, and
// the height kept for a sender name above incoming bubbles.
constexpr double kPortrait = 40;
constexpr double kMargin = 10;
constexpr double kTimeLine = 30;
constexpr double kNameLine = 18;
// Function-local static, so the font is built on the first call and shared after that.
const ui::Font& textFont()
{
    static const ui::Font f = ui::Font::systemFont(15);
    return f;
}
const ui::Font& noticeFont()
{
    static const ui::Font f = ui::Font::systemFont(12);
    return f;
}
// Fill colour for outgoing bubbles.
const ui::Color kBlue = ui::Color::rgb(39, 123, 248);

// Current time in milliseconds since the epoch from the shared clock; recallMessage compares it
// with a message's sentTime.
qint64 nowMs() { return pf::Clock::shared().currentDateTime().toMSecsSinceEpoch(); }

}  // namespace

// ---- pictures ---------------------------------------------------------------------------------

ChatViewsKitBubbleView::ChatViewsKitBubbleView(QWidget* parent) : ui::View(parent) { }

// The setters only store the flag and ask for a repaint; the shape itself is worked out in draw.
void ChatViewsKitBubbleView::setOutgoing(bool outgoing)
{
    outgoing_ = outgoing;
    update();
}

void ChatViewsKitBubbleView::setPlain(bool plain)
{
    plain_ = plain;
    update();
}

// Draws a rounded box with a small tail toward the sender's side. With width 100 and outgoing set,
// the box spans x 0 to 94 and the tail runs from (93,12) to (100,17) and back to (93,22). An
// incoming bubble mirrors this, with its box from x 6 and the tail point at x 0.
void ChatViewsKitBubbleView::draw(QPainter& p, const ui::Rect&)
{
    // Plain bubbles draw nothing, so image and location media fill the frame with no background
    // behind them.
    if (plain_)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), tail = 6;
    QPainterPath path;
    const QRectF box = outgoing_ ? QRectF(0, 0, w - tail, h) : QRectF(tail, 0, w - tail, h);
    path.addRoundedRect(box, 8, 8);
    QPainterPath arrow;
    if (outgoing_) {
        // The tail starts one point inside the box, so the union below leaves no gap between tail
        // and box.
        arrow.moveTo(w - tail - 1, 12);
        arrow.lineTo(w, 17);
        arrow.lineTo(w - tail - 1, 22);
    } else {
        arrow.moveTo(tail + 1, 12);
        arrow.lineTo(0, 17);
        arrow.lineTo(tail + 1, 22);
    }
    // Merging the box and the tail into one outline means the incoming bubble's border is stroked
    // around the whole shape, not across the tail's base.
    path = path.united(arrow);
    // Outgoing bubbles are filled blue with no outline; incoming bubbles are white with a light
    // grey one-point border.
    p.setPen(outgoing_ ? Qt::NoPen : QPen(QColor(220, 220, 220), 1));
    p.setBrush(outgoing_ ? kBlue.toQColor() : QColor(Qt::white));
    p.drawPath(path);
}

ChatViewsKitSpinnerView::ChatViewsKitSpinnerView(QWidget* parent) : ui::View(parent)
{
    // The spinner does not take touches, so they reach the views beneath it.
    setUserInteractionEnabled(false);
}

void ChatViewsKitSpinnerView::draw(QPainter& p, const ui::Rect&)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt takes angles in sixteenths of a degree. The arc starts at 90 degrees and sweeps 270,
    // leaving a quarter gap. It is inset 2 points so the 2-point pen stays inside the bounds.
    p.drawArc(QRectF(2, 2, width() - 4, height() - 4), 90 * 16, 270 * 16);
}

// ---- cell -----------------------------------------------------------------------------------------

ChatViewsKitMessageCell::ChatViewsKitMessageCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    // Every subview is built once here. setMessage later hides, shows and positions them for each
    // message, so a reused cell keeps the same set of views.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clearColor());
    time_ = new ui::Label();
    time_->setFont(noticeFont());
    time_->setTextColor(ui::Color::rgb(150, 150, 150));
    time_->setTextAlignment(ui::TextAlignment::Center);
    portraitImage_ = new ui::ImageView();
    portraitImage_->setCornerRadius(kPortrait / 2);
    portraitImage_->setClipsToBounds(true);
    portraitImage_->setContentMode(ui::ContentMode::ScaleAspectFill);
    // A clear button that setMessage places over portraitImage_ with the same frame, so taps on
    // the avatar reach onPortraitTap.
    portrait_ = new ui::Button();
    portrait_->setBackgroundColor(ui::Color::clearColor());
    // The callback is read at tap time, so the screen can assign a new one each time it configures
    // a reused cell.
    portrait_->addTarget([this] {
        if (onPortraitTap)
            onPortraitTap();
    });
    bubble_ = new ChatViewsKitBubbleView();
    text_ = new ui::Label();
    text_->setFont(textFont());
    text_->setNumberOfLines(0);
    notice_ = new ui::Label();
    notice_->setFont(noticeFont());
    notice_->setTextColor(ui::Color::whiteColor());
    notice_->setBackgroundColor(ui::Color::rgb(200, 200, 200));
    notice_->setCornerRadius(4);
    notice_->setClipsToBounds(true);
    notice_->setTextAlignment(ui::TextAlignment::Center);
    notice_->setNumberOfLines(0);
    spinner_ = new ChatViewsKitSpinnerView();
    failed_ = new ui::Button();
    failed_->setTitle(QStringLiteral("!"));
    failed_->setTitleColor(ui::Color::whiteColor());
    failed_->setBackgroundColor(ui::Color::rgb(240, 60, 50));
    failed_->setCornerRadius(10);
    failed_->addTarget([this] {
        if (onFailedTap)
            onFailedTap();
    });
    name_ = new ui::Label();
    name_->setFont(noticeFont());
    name_->setTextColor(ui::Color::rgb(120, 120, 120));
    contentView()->addSubview(name_);
    read_ = new ui::Label();
    read_->setFont(ui::Font::systemFont(11));
    read_->setTextColor(ui::Color::rgb(150, 150, 150));
    read_->setTextAlignment(ui::TextAlignment::Right);
    // A fixed "read" label; setMessage shows it only for outgoing messages in Read status when the
    // screen asks for it.
    read_->setText(QStringLiteral("已读"));
    for (ui::View* v :
         {static_cast<ui::View*>(time_), static_cast<ui::View*>(portraitImage_), static_cast<ui::View*>(portrait_),
          static_cast<ui::View*>(bubble_), static_cast<ui::View*>(notice_), static_cast<ui::View*>(spinner_),
          static_cast<ui::View*>(failed_), static_cast<ui::View*>(read_)})
        contentView()->addSubview(v);
    // Text and media are children of the bubble, so their frames from layoutFor are relative to
    // the bubble, not the cell.
    bubble_->addSubview(text_);
    media_ = new ChatViewsKitMediaView();
    bubble_->addSubview(media_);
    // A small red dot beside incoming voice bubbles that have not been listened to yet.
    unplayed_ = new ui::View();
    unplayed_->setBackgroundColor(ui::Color::rgb(240, 60, 50));
    unplayed_->setCornerRadius(4);
    unplayed_->setUserInteractionEnabled(false);
    contentView()->addSubview(unplayed_);
    // Tap acts on Ended and long press on Began, so the menu appears while the finger is still
    // down. Both are attached to the bubble only, so touches elsewhere in the row do nothing.
    auto* tap = new ui::TapGestureRecognizer([this](ui::GestureRecognizer* g) {
        if (g->state() == ui::GestureRecognizerState::Ended && onTap)
            onTap();
    });
    ui::addGestureRecognizer(bubble_, tap);
    auto* press = new ui::LongPressGestureRecognizer([this](ui::GestureRecognizer* g) {
        if (g->state() == ui::GestureRecognizerState::Began && onLongPress)
            onLongPress();
    });
    ui::addGestureRecognizer(bubble_, press);
}

// Only computes frames and the height; it touches no view, so heightForRowAtIndexPath can call it
// without a cell. A notice (chatkit::bubbleText sets notice_) gets a centred grey label and no
// avatar or bubble. Every other message gets an avatar on its side and a bubble sized either by
// its media or by its measured text.
ChatViewsKitMessageCell::Layout ChatViewsKitMessageCell::layoutFor(ChatViewsKit& kit, const ZVMessage& message,
                                                                   bool showTime, double width)
{
    Layout l;
    // Content starts 8 points down, or below the 30-point time line when it is shown.
    double top = 8;
    if (showTime) {
        l.time = ui::Rect(0, 6, width, 18);
        top = kTimeLine;
    }
    // The name lookup falls back to the raw user id when the kit has no name for it.
    l.text_ = chatkit::bubbleText(message.objectName.value_or(QString()), message.content.get(), &l.notice_,
                                  [&kit](const QString& id) { return kit.userInfo(id)->name().value_or(id); });
    if (l.notice_) {
        // A notice may be at most width - 80 wide, with 12 points of horizontal padding. With
        // width 375, text wraps at 283. A 100×15 text gives a 112×23 label at x 131.5, and the row
        // is top + 23 + 8 high.
        const double maxW = width - 80;
        const ui::Size s = ui::sizeOfText(l.text_, noticeFont(), maxW - 12);
        const double w = std::ceil(s.width) + 12, h = std::ceil(s.height) + 8;
        l.notice = ui::Rect((width - w) / 2, top, w, h);
        l.height = top + h + 8;
        return l;
    }
    // Direction decides the side: sent messages sit on the right, received ones on the left.
    const bool out = message.messageDirection == ZVMessage::Send;
    // In a discussion or group, whose words these are.
    if (!out && (message.conversationType == ZVConversationType::Discussion ||
                 message.conversationType == ZVConversationType::Group)) {
        // The name spans between the two avatar columns. It starts at 10 + 40 + 10 = 60, and with
        // width 375 it is 255 wide.
        l.name = ui::Rect(kMargin + kPortrait + 10, top, width - 2 * (kMargin + kPortrait + 10), kNameLine - 2);
        l.showsName = true;
    }
    // Only incoming bubbles move down for the name line; the avatar stays at top.
    const double bubbleTop = l.showsName ? top + kNameLine : top;
    // Text wrap width. With width 375 it is 375 - 116 - 40 - 24 = 195 points.
    const double maxText = width - 2 * (kMargin + kPortrait + 8) - 40 - 24;
    // Media messages take their bubble size from ChatViewsKitMedia and get no text layout. Text is
    // measured as a single space when empty, so the bubble keeps one line's height.
    const auto media = ChatViewsKitMedia::bubbleSize(message, width);
    if (!media)
        l.textLayout = ui::TextLayout::make(l.text_.isEmpty() ? QStringLiteral(" ") : l.text_, textFont(), maxText);
    // For media, s is the bubble minus insets. It only sizes the text frame, which setMessage
    // hides for media.
    const ui::Size s = media ? ui::Size{media->width - 30, media->height - 20} : l.textLayout->size();
    // A text bubble is the text width plus 24 of padding plus 6 for the tail, and at least 40
    // high. For example, 100×18 text gives a 130×40 bubble.
    const double bw = media ? media->width : std::ceil(s.width) + 24 + 6;
    const double bh = media ? media->height : std::max(40.0, std::ceil(s.height) + 20);
    l.media = media.has_value();
    // An outgoing bubble ends 4 points left of the right-hand avatar, and its text starts at 12.
    // An incoming bubble's text starts at 18 to clear the tail on the left. The 20×20 status frame
    // for the spinner and failure button sits 6 points left of the bubble, centred on it
    // vertically.
    if (out) {
        l.portrait = ui::Rect(width - kMargin - kPortrait, top, kPortrait, kPortrait);
        l.bubble = ui::Rect(l.portrait.x - 4 - bw, top, bw, bh);
        l.text = ui::Rect(12, 10, std::ceil(s.width) + 1, bh - 20);
        l.status = ui::Rect(l.bubble.x - 26, top + bh / 2 - 10, 20, 20);
    } else {
        l.portrait = ui::Rect(kMargin, top, kPortrait, kPortrait);
        l.bubble = ui::Rect(l.portrait.x + kPortrait + 4, bubbleTop, bw, bh);
        l.text = ui::Rect(18, 10, std::ceil(s.width) + 1, bh - 20);
    }
    // The row covers whichever ends lower, bubble or avatar. It adds 18 points for outgoing rows,
    // which leaves room for the 14-point read label placed 2 points under the bubble, and 8 for
    // all others.
    l.height = std::max(l.bubble.y + bh, top + kPortrait) + (out ? 18 : 8);
    return l;
}

// Recomputes the layout and sets every subview's hidden state before positioning anything, because
// a reused cell may still show the state of any earlier message.
void ChatViewsKitMessageCell::setMessage(ChatViewsKit& kit, std::shared_ptr<ZVMessage> message, bool showTime,
                                         bool showRead, double width)
{
    // The message is kept so that setUploadProgress can redraw the media view later without the
    // screen passing it again.
    message_ = std::move(message);
    const ZVMessage& m = *message_;
    const Layout l = layoutFor(kit, m, showTime, width);
    time_->setHidden(!showTime);
    if (showTime) {
        time_->setFrame(l.time);
        time_->setText(chatkit::timeText(m.sentTime, pf::Clock::shared().currentDateTime()));
    }
    notice_->setHidden(!l.notice_);
    name_->setHidden(!l.showsName);
    portrait_->setHidden(l.notice_);
    portraitImage_->setHidden(l.notice_);
    bubble_->setHidden(l.notice_);
    const bool out = m.messageDirection == ZVMessage::Send;
    // The spinner, the failure button and the read label each match one sentStatus, and appear
    // only on outgoing, non-notice rows. The read label also needs showRead, which the screen sets
    // only for private chats.
    spinner_->setHidden(l.notice_ || !out || m.sentStatus != ZVSentStatus::Sending);
    failed_->setHidden(l.notice_ || !out || m.sentStatus != ZVSentStatus::Failed);
    read_->setHidden(l.notice_ || !out || !showRead || m.sentStatus != ZVSentStatus::Read);
    media_->setHidden(!l.media);
    text_->setHidden(l.media);
    // The unplayed dot starts hidden; only the media branch below may show it again.
    unplayed_->setHidden(true);
    if (l.notice_) {
        notice_->setFrame(l.notice);
        notice_->setText(l.text_);
        return;
    }
    portrait_->setFrame(l.portrait);
    portraitImage_->setFrame(l.portrait);
    const QString sender = m.senderUserId.value_or(QString());
    // An empty sender id uses a blank user info instead of asking the kit.
    const auto senderInfo = sender.isEmpty() ? std::make_shared<ZVUserInfo>() : kit.userInfo(sender);
    const QString portrait = senderInfo->portraitUri().value_or(QString());
    if (l.showsName) {
        name_->setFrame(l.name);
        name_->setText(senderInfo->name().value_or(sender));
    }
    const ui::Image placeholder = ui::Image::named(ChatViewsKit::kPlaceholderImage);
    // Only portrait URIs starting with "http" are loaded from the network; any other value shows
    // the placeholder image.
    if (portrait.startsWith(QLatin1String("http")))
        portraitImage_->setImageWithURL(QUrl(portrait), placeholder);
    else
        portraitImage_->setImage(placeholder);
    bubble_->setFrame(l.bubble);
    bubble_->setOutgoing(out);
    text_->setFrame(l.text);
    // A text message comes with the layout made while measuring, so the label does not measure the
    // text again.
    if (l.textLayout)
        text_->setTextLayout(l.textLayout);
    else
        text_->setText(l.text_);
    text_->setTextColor(out ? ui::Color::whiteColor() : ui::Color::blackColor());
    // Images and locations draw without the bubble shape (see setPlain).
    const bool plain =
        dynamic_cast<const ZVImageMessage*>(m.content.get()) || dynamic_cast<const ZVLocationMessage*>(m.content.get());
    bubble_->setPlain(plain);
    if (l.media) {
        media_->setFrame(ui::Rect(0, 0, l.bubble.width, l.bubble.height));
        // Progress is passed as nullopt here; the screen calls setUploadProgress right after with
        // the percent it tracks.
        media_->setMessage(message_, std::nullopt);
        const bool voice = dynamic_cast<const ZVVoiceMessage*>(m.content.get());
        // The dot shows only for incoming voice messages not yet Listened. It sits 6 points right
        // of the bubble's top corner.
        unplayed_->setHidden(!voice || out || m.receivedStatus == ZVReceivedStatus::Listened);
        unplayed_->setFrame(ui::Rect(l.bubble.x + l.bubble.width + 6, l.bubble.y + 4, 8, 8));
    }
    spinner_->setFrame(l.status);
    failed_->setFrame(l.status);
    // The read label is right-aligned just under the bubble's right edge, inside the 18 points
    // layoutFor added below outgoing rows.
    read_->setFrame(ui::Rect(l.bubble.x + l.bubble.width - 60, l.bubble.y + l.bubble.height + 2, 54, 14));
}

void ChatViewsKitMessageCell::setUploadProgress(std::optional<int> percent)
{
    // Only rows showing media react to progress; text rows ignore it.
    if (message_ && !media_->isHidden())
        media_->setMessage(message_, percent);
}

// ---- screen -----------------------------------------------------------------------------------------

ChatViewsKitConversationScreen::ChatViewsKitConversationScreen(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit))
{
    // Both constructors hide the bottom bar while this screen is pushed.
    setHidesBottomBarWhenPushed(true);
}

ChatViewsKitConversationScreen::ChatViewsKitConversationScreen(std::shared_ptr<ChatViewsKit> kit, int conversationType,
                                                               const QString& targetId)
    : kit_(std::move(kit)), type_(conversationType), targetId_(targetId)
{
    setHidesBottomBarWhenPushed(true);
}

std::shared_ptr<ChatViewsKitConversationScreen>
ChatViewsKitConversationScreen::initWithConversationType(std::shared_ptr<ChatViewsKit> kit, int conversationType,
                                                         const QString& targetId)
{
    // The screen must be owned by a shared_ptr, because viewDidLoad hands shared_from_this() to
    // the table.
    return std::make_shared<ChatViewsKitConversationScreen>(std::move(kit), conversationType, targetId);
}

ChatViewsKitConversationScreen::~ChatViewsKitConversationScreen()
{
    // Removes every observer added in observe, so no notification reaches this screen after it is
    // gone.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChatViewsKitConversationScreen::setTitle(const QString& title)
{
    // title_ always keeps the real title. While the typing title is shown, only title_ changes,
    // and typingChanged(false) puts it on screen.
    title_ = title;
    if (!typingShown_)
        ui::ViewController::setTitle(title);
}

// Does nothing here; it is the hook that portrait taps in cellForRowAtIndexPath call with the
// sender id.
void ChatViewsKitConversationScreen::didTapCellPortrait(const QString&) { }

bool ChatViewsKitConversationScreen::titledByPeer() const
{
    // Private and system conversations are titled with the peer's name, not a title of their own.
    return type_ == ZVConversationType::Private || type_ == ZVConversationType::System;
}

// Called once from viewDidLoad. Each handler is wrapped by ui::guard with this screen. The mine
// filter matches a notification's type and targetId to this conversation. Message notifications
// are not filtered here, because received checks them itself.
void ChatViewsKitConversationScreen::observe()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // Adapts a one-argument handler to the (self, notification) form that ui::guard wraps.
    auto guarded = [this](std::function<void(const pf::Notification&)> fn) {
        return ui::guard(this, [fn](ChatViewsKitConversationScreen*, const pf::Notification& n) { fn(n); });
    };
    auto mine = [this](const pf::Notification& n) {
        return n.userInfo.value("type").toInt() == type_ && n.userInfo.value("targetId").toString() == targetId_;
    };
    center.addObserver(this, ChatViewsKit::kMessageNotification, guarded([this](const pf::Notification& n) {
                           received(qvariant_cast<std::shared_ptr<ZVMessage>>(n.object));
                       }));
    center.addObserver(this, ChatViewsKit::kTypingNotification, guarded([this, mine](const pf::Notification& n) {
                           if (mine(n))
                               typingChanged(n.userInfo.value("typing").toBool());
                       }));
    center.addObserver(this, ChatViewsKit::kReadReceiptNotification, guarded([this, mine](const pf::Notification& n) {
                           if (mine(n))
                               peerRead(n.userInfo.value("time").toLongLong());
                       }));
    center.addObserver(this, ChatViewsKit::kRecallNotification, guarded([this](const pf::Notification& n) {
                           // The whole list is reloaded from the store only when the recalled id
                           // is one this screen shows.
                           if (indexOf(n.userInfo.value("messageId").toLongLong()) >= 0)
                               reloadFromStore();
                       }));
    center.addObserver(this, ChatViewsKit::kUserInfoNotification, guarded([this](const pf::Notification& n) {
                           // Notices name people: their lines may wrap otherwise now.
                           measured_.clear();
                           if (table_)
                               table_->reloadData();
                           // A private chat is titled with its peer: a name come late (the kit had
                           // forgotten them) or changed replaces what was shown, the id included.
                           if (titledByPeer() && ChatViewsKit::userIdsOf(n).contains(targetId_) &&
                               kit_->knowsName(targetId_))
                               setTitle(kit_->userInfo(targetId_)->name().value_or(targetId_));
                       }));
    // An explicit new title for this conversation replaces the current one through setTitle, so a
    // shown typing title is left in place.
    center.addObserver(this, ChatViewsKit::kTitleNotification, guarded([this, mine](const pf::Notification& n) {
                           if (mine(n))
                               setTitle(n.userInfo.value("title").toString());
                       }));
}

void ChatViewsKitConversationScreen::viewDidLoad()
{
    // Order matters here: the table is built before the input bar loads, because layoutBars needs
    // both. observe runs before the first reload, so messages that arrive after the first page is
    // read are not missed.
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(235, 235, 235));
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->setBackgroundColor(ui::Color::clearColor());
    table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table_->setAllowsSelection(false);
    table_->registerClass<ChatViewsKitMessageCell>(kMessageCellId);
    // The table holds the screen as data source and delegate through a shared_ptr to it.
    auto self = std::static_pointer_cast<ChatViewsKitConversationScreen>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);
    // Pulling down on the table loads the previous page through loadOlderMessages.
    table_->setRefreshHeader(
        ui::RefreshHeader::headerWithAction(ui::guard(this, &ChatViewsKitConversationScreen::loadOlderMessages)));

    inputBar_->load(view(), self);
    kit_->screenLoaded(self);

    // Only private, discussion and group chats get a settings button.
    if (type_ == ZVConversationType::Private || type_ == ZVConversationType::Discussion ||
        type_ == ZVConversationType::Group)
        navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
            QStringLiteral("设置"), ui::guard(this, &ChatViewsKitConversationScreen::openSettings)));
    if (type_ == ZVConversationType::Discussion) {
        // Opened before the discussion's name was known, or since renamed.
        const QString known = kit_->discussionTitle(targetId_, title_);
        if (known != title_)
            setTitle(known);
    }
    if (type_ == ZVConversationType::Group) {
        // Opened with the id, or with nothing, before the group's name was known.
        const QString known = kit_->groupTitle(targetId_, title_ == targetId_ ? QString() : title_);
        if (known != title_ && (title_.isEmpty() || known != targetId_))
            setTitle(known);
    }
    if (titledByPeer()) {
        // Titled with the id before the name came, and the notice went before the screen
        // listened: the name known now replaces it (the first use asks for it).
        const QString name = kit_->userInfo(targetId_)->name().value_or(targetId_);
        if ((title_.isEmpty() || title_ == targetId_) && kit_->knowsName(targetId_))
            setTitle(name);
    }
    auto& engine = kit_->engine();
    loadDraft();
    // The engine returns newest first, and the reverse loop stores them oldest first, so the last
    // row is the newest message.
    const auto latest = engine.latestMessages(type_, targetId_, kPageSize);
    messages_.clear();
    for (auto it = latest.rbegin(); it != latest.rend(); ++it)
        messages_ << *it;
    // A full page means older messages may remain; a shorter page means the start was reached.
    hasMore_ = latest.size() >= kPageSize;
    observe();
    layoutBars();
    table_->reloadData();
    // The conversation opens at its newest message.
    scrollToBottom();
}

void ChatViewsKitConversationScreen::openSettings()
{
    // The settings screen is pushed only when this screen sits in a navigation controller.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<ChatViewsKitConversationSettings>(kit_, type_, targetId_), true);
}

void ChatViewsKitConversationScreen::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Another screen of this conversation, or words given back, may have saved the draft
    // since this one read or saved it (also while this one was being pushed over that one).
    if (kit_->engine().draft(type_, targetId_).value_or(QString()) != draftSeen_)
        loadDraft();
    // showing_ tells viewWillDisappear whether to save the input, and tells giveBackRefused which
    // screen can take words back.
    showing_ = true;
    // Unread status is cleared, and a receipt may be sent, each time the screen appears.
    markRead();
}

void ChatViewsKitConversationScreen::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Focuses the input once the screen is visible, if the input bar has a text view.
    if (auto* input = inputBar_->inputTextView())
        input->becomeFirstResponder();
}

void ChatViewsKitConversationScreen::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // From here on its input has been saved: words given back go to the draft. A screen
    // not showing saved it when it was covered; its input may be older than the draft now.
    if (auto* input = inputBar_->inputTextView(); input && showing_)
        keepDraft(pf::showsNothing(input->text()) ? QString() : input->text());
    showing_ = false;
    // A voice stops when its screen goes.
    ChatViewsKitMedia::stopPlaying();
}

// Bars and table are placed again after every layout pass of the view.
void ChatViewsKitConversationScreen::viewDidLayoutSubviews() { layoutBars(); }

void ChatViewsKitConversationScreen::layoutBars()
{
    // Does nothing until both the input bar and the table exist.
    if (!inputBar_->isLoaded() || !table_)
        return;
    // Measured before the resize. Being within 2 points of the end counts as at the bottom, so the
    // newest row stays in view when the bar or keyboard grows.
    const bool wasAtBottom = table_->contentOffset().y + table_->height() >= table_->contentSize().height - 2;
    // The input bar lays itself out and returns the y of its top edge; the table fills the space
    // above it.
    const double top = inputBar_->layout(view()->width(), view()->height());
    table_->setFrame(ui::Rect(0, 0, view()->width(), top));
    if (wasAtBottom)
        scrollToBottom();
}

void ChatViewsKitConversationScreen::inputBarNeedsLayout(bool toNewest)
{
    layoutBars();
    // toNewest asks for the newest row even when the list was scrolled up.
    if (toNewest)
        scrollToBottom();
}

void ChatViewsKitConversationScreen::scrollToBottom()
{
    if (!table_ || messages_.isEmpty())
        return;
    // Section 0, last row, shown at the bottom without animation.
    table_->scrollToRowAtIndexPath(ui::IndexPath(0, int(messages_.size()) - 1), ui::TableViewScrollPosition::Bottom,
                                   false);
}

// Looks for the id in messages_ first. If it is not found, keptIds_ maps an id the engine gave
// before storing (negative, see added) to the message object through a weak reference. That object
// is then found by pointer, even though its messageId has since changed.
int ChatViewsKitConversationScreen::indexOf(qint64 messageId) const
{
    for (int i = 0; i < messages_.size(); ++i)
        if (messages_[i]->messageId == messageId)
            return i;
    // A kept id a cell or menu still holds after its row was written.
    if (const auto kept = keptIds_.find(messageId); kept != keptIds_.end())
        if (const auto message = kept->second.lock())
            return int(messages_.indexOf(message));
    return -1;
}

// A time line shows on the first row and wherever the gap from the previous message is more than
// kTimeLineGapMs. This relies on messages_ being in sent order.
bool ChatViewsKitConversationScreen::showsTime(int row) const
{
    if (row == 0)
        return true;
    return messages_[row]->sentTime - messages_[row - 1]->sentTime > kTimeLineGapMs;
}

int ChatViewsKitConversationScreen::numberOfRowsInSection(ui::TableView*, int) { return int(messages_.size()); }

// Heights are cached by message id. An entry counts only when it is for the same object, the same
// table width and the same time-line flag, so a replaced message, a new width or a changed
// neighbour causes a new measurement.
double ChatViewsKitConversationScreen::heightForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= messages_.size())
        return 0;
    const ZVMessage& message = *messages_[ip.row];
    const bool time = showsTime(ip.row);
    const double width = tv->width();
    auto it = measured_.find(message.messageId);
    if (it != measured_.end() && it->message == &message && it->width == width && it->showsTime == time)
        return it->height;
    const double height = ChatViewsKitMessageCell::layoutFor(*kit_, message, time, width).height;
    // Messages with id 0 are not cached, since unstored messages could all share that key.
    if (message.messageId != 0)
        measured_.insert(message.messageId, MeasuredRow{&message, width, time, height});
    return height;
}

QString ChatViewsKitConversationScreen::keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Returns the message id as text, or an empty key for rows out of range or not yet stored.
    if (ip.row < 0 || ip.row >= messages_.size() || messages_[ip.row]->messageId == 0)
        return {};
    return QString::number(messages_[ip.row]->messageId);
}

ui::TableViewCell* ChatViewsKitConversationScreen::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ChatViewsKitMessageCell>(kMessageCellId, ip);
    // A row out of range is returned without being configured.
    if (!cell || ip.row < 0 || ip.row >= messages_.size())
        return cell;
    const auto message = messages_[ip.row];
    // Read labels are asked for only in private chats.
    cell->setMessage(*kit_, message, showsTime(ip.row), type_ == ZVConversationType::Private, tv->width());
    const qint64 id = message->messageId;
    const QString sender = message->senderUserId.value_or(QString());
    // The callbacks capture the message id or the sender, not the row, because rows shift when
    // pages are prepended or bubbles dropped. The long-press handler finds the row again with
    // indexOf at press time.
    cell->onPortraitTap =
        ui::guard(this, [sender](ChatViewsKitConversationScreen* self) { self->didTapCellPortrait(sender); });
    cell->onFailedTap = ui::guard(this, [id](ChatViewsKitConversationScreen* self) { self->resendMessage(id); });
    cell->onLongPress =
        ui::guard(this, [id](ChatViewsKitConversationScreen* self) { self->showMenuForRow(self->indexOf(id)); });
    cell->onTap = ui::guard(this, [id](ChatViewsKitConversationScreen* self) { self->tapMessage(id); });
    // A reused cell gets back the progress tracked for this message, or none.
    cell->setUploadProgress(uploadProgress(id));
    return cell;
}

void ChatViewsKitConversationScreen::loadOlderMessages()
{
    // The refresh header is ended on every path, so the pull indicator never stays spinning.
    auto* header = table_ ? table_->refreshHeader() : nullptr;
    if (!hasMore_ || messages_.isEmpty()) {
        if (header)
            header->endRefreshing();
        return;
    }
    // Asks for up to a page of messages older than the first one shown.
    const auto older = kit_->engine().historyMessages(type_, targetId_, messages_.first()->messageId, kPageSize);
    // What the user sees stays where it is: the row that was first keeps its place on screen.
    const double firstTop = table_->rectForRowAtIndexPath(ui::IndexPath(0, 0)).y - table_->contentOffset().y;
    for (const auto& m : older)  // newest first: each goes before the one after it
        messages_.prepend(m);
    // A short page means there is nothing older left.
    hasMore_ = older.size() >= kPageSize;
    if (header)
        header->endRefreshing();
    table_->reloadData();
    if (!older.isEmpty()) {
        // After the reload, the old first row is at index older.size(). The offset puts its top
        // back firstTop below the visible top. For example, with firstTop 30 and the row now at y
        // 1230, the offset becomes 1200, clamped to the table's scroll range.
        const double y = table_->rectForRowAtIndexPath(ui::IndexPath(0, int(older.size()))).y - firstTop;
        table_->setContentOffset(ui::Point(table_->contentOffset().x, std::clamp(y, table_->minimumContentOffset().y,
                                                                                 table_->maximumContentOffset().y)));
    }
}

void ChatViewsKitConversationScreen::inputBarDidType()
{
    // Each change to the input sends a typing status for text messages.
    kit_->engine().sendTypingStatus(type_, targetId_, ZVTextMessage::getObjectName());
}

void ChatViewsKitConversationScreen::inputBarSendText(const QString& text)
{
    // The input's text is being sent, so the draft keeps only what lay beyond the input (beyond_).
    keepDraft(QString());
    layoutBars();
    send(ZVTextMessage::messageWithContent(text));
}

namespace {

// `text` and the words kept beyond it (from their line break) as one draft.
QString joined(const QString& text, const QString& beyond)
{
    // The line break that began the overflow is dropped when nothing stands before it. For
    // example, ("", "\nabc") gives "abc", and ("hi", "\nabc") gives "hi\nabc".
    if (text.isEmpty() && beyond.startsWith(QChar(u'\n')))
        return beyond.mid(1);
    return text + beyond;
}

}  // namespace

void ChatViewsKitConversationScreen::keepDraft(const QString& text)
{
    auto& engine = kit_->engine();
    const QString whole = joined(text, beyond_);
    draftSeen_ = whole;
    if (whole.isEmpty() && !engine.draft(type_, targetId_))
        return;
    engine.saveDraft(type_, targetId_, whole);
}

void ChatViewsKitConversationScreen::loadDraft()
{
    // A missing draft reads as empty text.
    draftSeen_ = kit_->engine().draft(type_, targetId_).value_or(QString());
    showDraftText(draftSeen_);
}

void ChatViewsKitConversationScreen::showDraftText(const QString& whole)
{
    auto* input = inputBar_->inputTextView();
    if (!input)
        return;
    // What the input holds ends at a line break where one falls within it (given-back words
    // stay whole), else between characters.
    qsizetype cut = whole.size();
    if (cut > kMaxTextLength) {
        cut = whole.lastIndexOf(QChar(u'\n'), kMaxTextLength);
        if (cut <= 0)
            cut = ui::detail::wholeGraphemes({}, whole, kMaxTextLength);
    }
    // The input takes the head and beyond_ the tail. The bars are laid out again because the
    // input's height may have changed.
    input->setText(whole.left(cut));
    beyond_ = whole.mid(cut);
    layoutBars();
}

QString ChatViewsKitConversationScreen::inputWhole() const
{
    auto* input = inputBar_->inputTextView();
    // The full draft text: the input joined with what lies beyond it.
    return joined(input ? input->text() : QString(), beyond_);
}

void ChatViewsKitConversationScreen::send(std::shared_ptr<ZVMessageContent> content)
{
    // Not held here while the engine connects: the engine keeps what is written where it
    // outlasts the screen and the app, and sends it once connected.
    auto update = ui::guard(this, [](ChatViewsKitConversationScreen* self, const std::shared_ptr<ZVMessage>& m) {
        if (m)
            self->replace(m);
    });
    // Words the store could not keep (a full disk) are in no conversation: they go back to
    // where the person sees that conversation, whichever screen sent them.
    const auto* text = dynamic_cast<const ZVTextMessage*>(content.get());
    // A process-wide counter that numbers each send; the number goes with any refused words to the
    // kit's withGivenBack and holdRefused.
    static quint64 written = 0;
    // They are the words of the account signed in now: one signed in later never sees them.
    auto giveBack = [kit = std::weak_ptr<ChatViewsKit>(kit_), type = type_, target = targetId_,
                     words = text ? text->content.value_or(QString()) : QString(), order = ++written,
                     account = kit_->engine().currentUserId().value_or(QString()),
                     signIn = kit_->signInGeneration()](const std::shared_ptr<ZVMessage>& m) {
        auto k = kit.lock();
        if (words.isEmpty() || !k)
            return false;
        if (k->signInGeneration() != signIn)
            k->holdRefused(account, type, target, words, order);
        else
            giveBackRefused(*k, type, target, m, words, order);
        return true;
    };
    // A failed send comes back already marked failed by the engine; a text the store could
    // not take at once shows as sending and learns its row later.
    auto sent = kit_->engine().sendMessage(
        type_, targetId_, std::move(content), update,
        [update, giveBack](int code, const std::shared_ptr<ZVMessage>& m) mutable {
            // No row holds it (a sent one whose status could not be written yet has one).
            const bool nowhere = !m || (code == Zuvonet::kErrStoreOpenFailed && m->messageId <= 0);
            if (nowhere && giveBack(m))
                return;
            update(m);
        },
        update);
    // added shows the returned message, or an error when it is null.
    added(sent);
}

void ChatViewsKitConversationScreen::giveBackRefused(ChatViewsKit& kit, int type, const QString& target,
                                                     const std::shared_ptr<ZVMessage>& message, const QString& words,
                                                     quint64 order)
{
    // Drops the bubble from every screen of the conversation, and picks a showing screen that has
    // an input. If several show, the last one in the list takes the words.
    ChatViewsKitConversationScreen* shows = nullptr;
    const auto screens = kit.conversationScreens(type, target);
    for (const auto& screen : screens) {
        screen->dropBubble(message);
        if (screen->showing_ && screen->inputBar_->inputTextView())
            shows = screen.get();
    }
    if (shows) {
        // Its input is saved when it goes; what it cannot hold is saved now.
        shows->showDraftText(kit.withGivenBack(type, target, shows->inputWhole(), words, order));
        if (shows->beyond_.isEmpty()) {
            ui::ProgressHUD::showError(kRefusedToInputText);
            return;
        }
        // Otherwise the overflow is saved now: keepDraft joins the input's text with beyond_.
        shows->keepDraft(shows->inputBar_->inputTextView()->text());
        ui::ProgressHUD::showError(kRefusedBeyondInputText);
        return;
    }
    // None shows: the draft holds them; a screen not showing takes it when it shows again.
    auto& engine = kit.engine();
    // No screen shows, so the words merge into the stored draft. A hidden screen sees a draft
    // different from its draftSeen_ in viewWillAppear and loads it.
    const QString draft = kit.withGivenBack(type, target, engine.draft(type, target).value_or(QString()), words, order);
    engine.saveDraft(type, target, draft);
    ui::ProgressHUD::showError(kRefusedToDraftText);
}

void ChatViewsKitConversationScreen::dropBubble(const std::shared_ptr<ZVMessage>& message)
{
    // No bubble for what nothing holds.
    if (!message)
        return;
    // Found by pointer first. An id of 0 is never looked up, since unstored messages cannot be
    // told apart by it.
    int i = int(messages_.indexOf(message));
    if (i < 0 && message->messageId != 0)
        i = indexOf(message->messageId);
    if (i < 0)
        return;
    messages_.removeAt(i);
    // Removes any kept-id entry, so indexOf no longer reaches this message.
    keptIds_.erase(message->messageId);
    if (table_)
        table_->reloadData();
}

void ChatViewsKitConversationScreen::added(const std::shared_ptr<ZVMessage>& sent)
{
    // A null result is a send the engine refused at once.
    if (!sent) {
        ui::ProgressHUD::showError(QStringLiteral("发送失败"));
        return;
    }
    // Shown when stored, or to be (the engine's kept id until the store takes it).
    const bool stored = sent->messageId != 0 || (sent->content && (sent->content->flag() & ZVMessageContent::kStored));
    if (stored && !messages_.contains(sent) && (sent->messageId == 0 || indexOf(sent->messageId) < 0))
        messages_ << sent;
    // A negative id is the engine's kept id. A weak reference lets indexOf still find the message
    // once its row is written under a new id.
    if (sent->messageId < 0)
        keptIds_[sent->messageId] = sent;
    table_->reloadData();
    scrollToBottom();
}

void ChatViewsKitConversationScreen::replace(const std::shared_ptr<ZVMessage>& message)
{
    // The same object first: its id may have changed (its row written).
    int i = int(messages_.indexOf(message));
    if (i < 0)
        i = indexOf(message->messageId);
    if (i < 0)
        return;
    messages_[i] = message;
    // The cached height for this id is dropped, so the row is measured again with the new content.
    measured_.remove(message->messageId);
    table_->reloadData();
}

void ChatViewsKitConversationScreen::resendMessage(qint64 messageId)
{
    const int i = indexOf(messageId);
    // Only failed rows can be resent; any other status or unknown id does nothing.
    if (i < 0 || messages_[i]->sentStatus != ZVSentStatus::Failed)
        return;
    const auto old = messages_[i];
    // Sent again only once the failed one is gone: one the engine keeps may still go out.
    if (!kit_->engine().deleteMessages({old->messageId})) {
        ui::ProgressHUD::showError(kResendRefusedText);
        return;
    }
    // The same content object goes out again. Images and files go through sendMedia, so they show
    // upload progress; everything else goes through send.
    dropBubble(old);
    if (dynamic_cast<const ZVImageMessage*>(old->content.get()) ||
        dynamic_cast<const ZVFileMessage*>(old->content.get()))
        sendMedia(old->content);
    else
        send(old->content);
}

void ChatViewsKitConversationScreen::showMenuForRow(int row)
{
    // Does nothing for a row out of range or before the table exists.
    if (row < 0 || row >= messages_.size() || !table_)
        return;
    const auto message = messages_[row];
    const qint64 id = message->messageId;
    std::vector<ui::MenuItem> items;
    // Copy is offered only for text, delete always, and recall only for outgoing messages that are
    // Sent or Read.
    if (auto* text = dynamic_cast<const ZVTextMessage*>(message->content.get())) {
        const QString copy = text->content.value_or(QString());
        items.push_back({QStringLiteral("复制"), [copy] { ui::Pasteboard::generalPasteboard().setString(copy); }});
    }
    items.push_back({QStringLiteral("删除"),
                     ui::guard(this, [id](ChatViewsKitConversationScreen* self) { self->deleteMessage(id); })});
    if (message->messageDirection == ZVMessage::Send &&
        (message->sentStatus == ZVSentStatus::Sent || message->sentStatus == ZVSentStatus::Read))
        items.push_back({QStringLiteral("撤回"),
                         ui::guard(this, [id](ChatViewsKitConversationScreen* self) { self->recallMessage(id); })});
    auto& menu = ui::EditMenu::shared();
    menu.setMenuItems(items);
    // The menu points at the bubble when the row's cell is on screen, and otherwise at the row's
    // rectangle in the table.
    auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(table_->cellForRowAtIndexPath(ui::IndexPath(0, row)));
    if (cell)
        menu.setTargetRect(cell->bubbleView()->bounds(), cell->bubbleView());
    else
        menu.setTargetRect(table_->rectForRowAtIndexPath(ui::IndexPath(0, row)), table_);
    menu.setMenuVisible(true, true);
}

void ChatViewsKitConversationScreen::deleteMessage(qint64 messageId)
{
    const int i = indexOf(messageId);
    if (i < 0)
        return;
    const auto message = messages_[i];
    // The bubble goes only with what the engine deleted: one whose send was handed over
    // and not answered yet stays, as it is, and goes on to its end.
    if (!kit_->engine().deleteMessages({message->messageId})) {
        // The error text depends on whether the message was sent or received.
        ui::ProgressHUD::showError(message->messageDirection == ZVMessage::Send ? kDeleteRefusedText
                                                                                : kDeleteFailedText);
        return;
    }
    dropBubble(message);
}

void ChatViewsKitConversationScreen::recallMessage(qint64 messageId)
{
    const int i = indexOf(messageId);
    if (i < 0)
        return;
    const auto message = messages_[i];
    // Recall is refused locally once the message is older than kRecallLimitMs by the shared clock.
    if (nowMs() - message->sentTime > kRecallLimitMs) {
        ui::ProgressHUD::showInfo(QStringLiteral("只能撤回2分钟内发送的消息"));
        return;
    }
    // On success the whole list is reloaded from the store; on failure an error is shown.
    kit_->engine().recallMessage(message, ui::guard(this, &ChatViewsKitConversationScreen::reloadFromStore),
                                 [](int) { ui::ProgressHUD::showError(QStringLiteral("撤回失败，请检查网络")); });
}

void ChatViewsKitConversationScreen::reloadFromStore()
{
    // Reloads at least a page, or as many rows as are shown now, so pages loaded earlier stay
    // visible.
    const int count = std::max<int>(kPageSize, int(messages_.size()));
    const auto latest = kit_->engine().latestMessages(type_, targetId_, count);
    messages_.clear();
    // Every cached height is dropped, since the message objects are all new.
    measured_.clear();
    for (auto it = latest.rbegin(); it != latest.rend(); ++it)
        messages_ << *it;
    if (table_)
        table_->reloadData();
}

void ChatViewsKitConversationScreen::received(const std::shared_ptr<ZVMessage>& message)
{
    // Ignores other conversations and messages already shown by id.
    if (!message || message->conversationType != type_ || message->targetId.value_or(QString()) != targetId_)
        return;
    if (message->messageId != 0 && indexOf(message->messageId) >= 0)
        return;
    // Commands, receipts and status kinds are never stored: nothing to show for them.
    if (message->content && !(message->content->flag() & ZVMessageContent::kStored))
        return;
    messages_ << message;
    if (table_) {
        table_->reloadData();
        scrollToBottom();
    }
    // Marked read only while the screen is visible.
    if (isVisible())
        markRead();
}

void ChatViewsKitConversationScreen::markRead()
{
    auto& engine = kit_->engine();
    // Unread status is cleared for every conversation type; read receipts go only to private
    // chats.
    engine.clearMessagesUnreadStatus(type_, targetId_);
    if (type_ != ZVConversationType::Private)
        return;
    // Walks back from the newest message to the newest incoming one. A receipt goes out only when
    // that message is later than the last receipt sent. For example, with lastReceipt_ at 1000 and
    // the newest incoming at 1500, a receipt is sent; a second call sends nothing.
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        const auto& m = *it;
        if (m->messageDirection != ZVMessage::Receive)
            continue;
        if (m->sentTime > lastReceipt_) {
            lastReceipt_ = m->sentTime;
            engine.sendReadReceipt(type_, targetId_, m->sentTime);
        }
        return;
    }
}

void ChatViewsKitConversationScreen::peerRead(qint64 time)
{
    bool changed = false;
    // Every outgoing Sent message at or before the peer's read time becomes Read in memory;
    // nothing is written to the store here.
    for (auto& m : messages_)
        if (m->messageDirection == ZVMessage::Send && m->sentStatus == ZVSentStatus::Sent && m->sentTime <= time) {
            m->sentStatus = ZVSentStatus::Read;
            changed = true;
        }
    if (changed && table_)
        table_->reloadData();
}

void ChatViewsKitConversationScreen::typingChanged(bool typing)
{
    // Typing shows only in private chats. The shown title switches between kTypingTitle and
    // title_, and title_ itself is left unchanged.
    if (type_ != ZVConversationType::Private)
        return;
    typingShown_ = typing;
    ui::ViewController::setTitle(typing ? kTypingTitle : title_);
}

// ---- pictures, voice, places, files ------------------------------------------------------------

void ChatViewsKitConversationScreen::inputBarDidChoosePlugin(int index)
{
    // Plugin index 0 picks pictures, 1 uses the camera, 2 sends the current place, and any other
    // index picks a file.
    switch (index) {
    case 0:
        choosePictures();
        break;
    case 1:
        takePicture();
        break;
    case 2:
        sendCurrentLocation();
        break;
    default:
        chooseFile();
        break;
    }
}

void ChatViewsKitConversationScreen::inputBarSendVoice(const QByteArray& wave, qint64 seconds)
{
    sendVoice(wave, seconds);
}

std::optional<int> ChatViewsKitConversationScreen::uploadProgress(qint64 messageId) const
{
    // Gives nullopt for messages with no upload or download being tracked.
    const auto it = progress_.constFind(messageId);
    return it == progress_.constEnd() ? std::nullopt : std::optional<int>(*it);
}

void ChatViewsKitConversationScreen::sendMedia(std::shared_ptr<ZVMessageContent> content)
{
    // Written while the engine connects or cannot write it yet, it is the engine's at once
    // (kept, under its kept id) and shows as being sent.
    auto sentId = std::make_shared<qint64>(0);
    auto shown = std::make_shared<std::weak_ptr<ZVMessage>>();
    auto finished =
        ui::guard(this, [sentId](ChatViewsKitConversationScreen* self, const std::shared_ptr<ZVMessage>& m) {
            // The tracked progress ends. The row is replaced by the final message, or the table
            // simply reloads when there is none.
            self->progress_.remove(*sentId);
            if (m)
                self->replace(m);
            else if (self->table_)
                self->table_->reloadData();
        });
    auto sent = kit_->engine().sendMediaMessage(
        type_, targetId_, std::move(content),
        ui::guard(this,
                  [sentId, shown](ChatViewsKitConversationScreen* self, int percent) {
                      if (*sentId == 0)
                          return;
                      // Its row written since (it was kept): the cell follows the new id.
                      if (const auto m = shown->lock(); m && m->messageId != *sentId) {
                          self->progress_.remove(*sentId);
                          *sentId = m->messageId;
                          self->replace(m);
                      }
                      // The percent is kept within 0 to 100; for example, 130 is stored as 100.
                      self->progress_[*sentId] = std::clamp(percent, 0, 100);
                      const int row = self->indexOf(*sentId);
                      if (row >= 0 && self->table_)
                          if (auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                                  self->table_->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                              cell->setUploadProgress(self->progress_[*sentId]);
                  }),
        [finished](const std::shared_ptr<ZVMessage>& m) mutable {
            // Its bytes went with the message: a link the chooser made for them is done.
            if (auto* file = m ? dynamic_cast<ZVFileMessage*>(m->content.get()) : nullptr)
                ChatViewsKitFiles::releaseChosen(file->localPath().value_or(QString()));
            finished(m);
        },
        [finished, said = ui::guard(this, [](ChatViewsKitConversationScreen*, const QString& text) {
                       ui::ProgressHUD::showError(text);
                   })](int code, const std::shared_ptr<ZVMessage>& m) mutable {
            // Sent again it would be refused again: the person is told why it failed.
            if (const auto text = uploadFailureText(code))
                said(*text);
            finished(m);
        });
    if (sent) {
        *sentId = sent->messageId;
        *shown = sent;
        // Progress starts at 0, so the cell shows it at once.
        progress_[sent->messageId] = 0;
    }
    added(sent);
}

std::optional<QString> ChatViewsKitConversationScreen::uploadFailureText(int code)
{
    // Maps three upload error codes to texts for the person; any other code gives nullopt, and
    // nothing is said.
    switch (code) {
    case ZVUploadError::TooLarge:
        return kTooLargeToUploadText;
    case ZVUploadError::QuotaFull:
        return kUploadSpaceFullText;
    case ZVUploadError::FileChanged:
        return kFileChangedText;
    default:
        return std::nullopt;
    }
}

void ChatViewsKitConversationScreen::sendPictures(const std::vector<QImage>& pictures, bool full)
{
    // Each non-null picture is sent as its own message, and the full flag applies to all of them.
    for (const QImage& picture : pictures) {
        if (picture.isNull())
            continue;
        auto content = ZVImageMessage::messageWithImage(picture);
        content->full = full;
        sendMedia(content);
    }
}

void ChatViewsKitConversationScreen::sendFile(const QString& path)
{
    const QFileInfo info(path);
    // Paths that are not regular files, or files of zero size, are refused before anything is
    // sent.
    if (!info.isFile() || info.size() <= 0) {
        ui::ProgressHUD::showError(QStringLiteral("文件无法发送"));
        return;
    }
    sendMedia(ZVFileMessage::messageWithFile(path));
}

void ChatViewsKitConversationScreen::sendVoice(const QByteArray& wave, qint64 seconds)
{
    // Voice goes through send, not sendMedia, so it shows no upload progress.
    send(ZVVoiceMessage::messageWithAudio(wave, seconds));
}

void ChatViewsKitConversationScreen::sendPlace(double latitude, double longitude, const QString& name)
{
    QString kept = name;
    // A long name is cut to kMaxPlaceName - 1 characters plus an ellipsis (U+2026), so it is
    // kMaxPlaceName long in total. An empty name is sent as an empty ZVText.
    if (kept.size() > kMaxPlaceName)
        kept = pf::cutToCharacters(kept, kMaxPlaceName - 1) + QChar(0x2026);
    const QImage map = ChatViewsKitMapPicture::draw(latitude, longitude);
    send(ZVLocationMessage::messageWithLocationImage(map, ZVCoordinate{latitude, longitude},
                                                     kept.isEmpty() ? ZVText() : ZVText(kept)));
}

void ChatViewsKitConversationScreen::choosePictures()
{
    pf::PhotoPickerModel::Options options;
    // Selection is limited to ChatViewsKitMedia::kMaxPictures. The picker's original-photo choice
    // becomes the full flag.
    options.maxImagesCount = ChatViewsKitMedia::kMaxPictures;
    auto picker = std::make_shared<ui::PhotoPickerController>(options);
    picker->setDidFinishPicking(
        ui::guard(this, [](ChatViewsKitConversationScreen* self, const pf::PhotoPickerModel::Result& r) {
            self->sendPictures(r.photos, r.isSelectOriginalPhoto);
        }));
    presentViewController(std::make_shared<ui::NavigationController>(picker), true);
}

void ChatViewsKitConversationScreen::takePicture()
{
    // Availability is checked first, then permission. Only Denied or Restricted stop here; any
    // other status goes on to the camera screen.
    if (!pf::Camera::isSourceTypeAvailable()) {
        ui::ProgressHUD::showError(QStringLiteral("相机不可用"));
        return;
    }
    const auto allowed = pf::Camera::authorizationStatus();
    if (allowed == pf::CameraAuthorization::Denied || allowed == pf::CameraAuthorization::Restricted) {
        ui::ProgressHUD::showError(QStringLiteral("请在设置中允许使用相机"));
        return;
    }
    // The shot shows first; only the one the user keeps goes out.
    auto camera = std::make_shared<ChatViewsKitCameraScreen>(
        ui::guard(this, [](ChatViewsKitConversationScreen* self, const QImage& picture) {
            // A kept shot is saved to the photo library and then sent as a picture that is not
            // full.
            pf::PhotoLibrary::shared().saveImage(picture);
            self->sendPictures({picture}, false);
        }));
    if (auto* nav = navigationController())
        nav->pushViewController(camera, true);
}

namespace {

// One look-up of the current place: permission, one position, its name.
class PlaceFinder : public pf::LocationManagerDelegate, public std::enable_shared_from_this<PlaceFinder> {
public:
    using Found = std::function<void(double lat, double lon, const QString& name)>;
    explicit PlaceFinder(Found found) : found_(std::move(found)) { }
    void start()
    {
        // The manager holds the finder weakly, so the finder stays alive only while the screen
        // keeps it in locating_.
        manager_.setDelegate(weak_from_this());
        manager_.requestWhenInUseAuthorization();
    }
    void locationManagerDidChangeAuthorization(pf::LocationManager* m, pf::AuthorizationStatus s) override
    {
        using S = pf::AuthorizationStatus;
        // Granted access starts updates once. Denied or Restricted fails. Any other status waits
        // for the next change.
        if (s == S::AuthorizedAlways || s == S::AuthorizedWhenInUse) {
            if (!m->isUpdating() && !done_)
                m->startUpdatingLocation();
        } else if (s == S::Denied || s == S::Restricted) {
            fail(QStringLiteral("请在设置中允许使用位置"));
        }
    }
    void locationManagerDidUpdateLocations(pf::LocationManager* m, const std::vector<pf::Location>& l) override
    {
        // Updates stop at the first report. done_ keeps a later report or failure from acting
        // again.
        m->stopUpdatingLocation();
        if (l.empty() || done_)
            return;
        done_ = true;
        const pf::Location here = l.back();
        auto found = found_;
        geocoder_.reverseGeocodeLocation(here, [found, here](const std::vector<pf::Placemark>& p, const QString&) {
            QString name;
            if (!p.empty())
                name = p.front().administrativeArea + p.front().locality;
            if (found)
                found(here.latitude, here.longitude, name);
        });
    }
    void locationManagerDidFail(pf::LocationManager* m, const QString&) override
    {
        m->stopUpdatingLocation();
        fail(QStringLiteral("无法获取当前位置"));
    }

private:
    void fail(const QString& text)
    {
        // Only the first failure or result is reported.
        if (done_)
            return;
        done_ = true;
        ui::ProgressHUD::showError(text);
    }
    Found found_;
    pf::LocationManager manager_;
    pf::Geocoder geocoder_;
    bool done_ = false;
};

}  // namespace

void ChatViewsKitConversationScreen::sendCurrentLocation()
{
    auto finder = std::make_shared<PlaceFinder>(
        ui::guard(this, [](ChatViewsKitConversationScreen* self, double lat, double lon, const QString& name) {
            // locating_ kept the finder alive until now. After a failure it stays until the next
            // look-up replaces it.
            self->locating_.reset();
            // The place shows on its map first; it goes out on "发送".
            auto picker = std::make_shared<ChatViewsKitPlacePicker>(
                lat, lon, name, ui::guard(self, &ChatViewsKitConversationScreen::sendPlace));
            if (auto* nav = self->navigationController())
                nav->pushViewController(picker, true);
        }));
    locating_ = finder;
    finder->start();
}

void ChatViewsKitConversationScreen::chooseFile()
{
    auto chooser =
        std::make_shared<ChatViewsKitFileChooser>(ui::guard(this, &ChatViewsKitConversationScreen::sendFile));
    if (auto* nav = navigationController())
        nav->pushViewController(chooser, true);
}

void ChatViewsKitConversationScreen::tapMessage(qint64 messageId)
{
    // Acts by content type. Text and any other kind do nothing on tap.
    const int row = indexOf(messageId);
    if (row < 0)
        return;
    const auto message = messages_[row];
    const ZVMessageContent* c = message->content.get();
    auto* nav = navigationController();
    if (dynamic_cast<const ZVImageMessage*>(c)) {
        if (nav)
            nav->pushViewController(std::make_shared<ChatViewsKitPictureViewer>(kit_, message), true);
    } else if (dynamic_cast<const ZVVoiceMessage*>(c)) {
        playVoice(message);
    } else if (const auto* place = dynamic_cast<const ZVLocationMessage*>(c)) {
        if (nav)
            nav->pushViewController(std::make_shared<ChatViewsKitMapScreen>(place->location.latitude,
                                                                            place->location.longitude,
                                                                            place->locationName.value_or(QString())),
                                    true);
    } else if (dynamic_cast<const ZVFileMessage*>(c)) {
        openFile(message);
    }
}

void ChatViewsKitConversationScreen::playVoice(const std::shared_ptr<ZVMessage>& message)
{
    // Tapping the voice that is playing stops it.
    if (ChatViewsKitMedia::playingMessageId() == message->messageId) {
        ChatViewsKitMedia::stopPlaying();
        table_->reloadData();
        return;
    }
    const auto* voice = dynamic_cast<const ZVVoiceMessage*>(message->content.get());
    const auto wave = voice ? voice->wavAudioData() : std::nullopt;
    if (!wave || wave->isEmpty()) {
        ui::ProgressHUD::showError(QStringLiteral("语音无法播放"));
        return;
    }
    // An incoming voice is marked Listened in the store and in memory before it plays, so the
    // unplayed dot goes away on the next reload.
    if (message->messageDirection == ZVMessage::Receive && message->receivedStatus != ZVReceivedStatus::Listened) {
        kit_->engine().setMessageReceivedStatus(message->messageId, ZVReceivedStatus::Listened);
        message->receivedStatus = ZVReceivedStatus::Listened;
    }
    const qint64 id = message->messageId;
    // Of the two guarded callbacks, the first reloads the whole table and the second updates only
    // the visible cell's playing frame.
    ChatViewsKitMedia::play(id, *wave,
                            ui::guard(this,
                                      [](ChatViewsKitConversationScreen* self) {
                                          if (self->table_)
                                              self->table_->reloadData();
                                      }),
                            ui::guard(this, [id](ChatViewsKitConversationScreen* self) {
                                const int row = !self->table_ ? -1 : self->indexOf(id);
                                if (row >= 0)
                                    if (auto* cell = dynamic_cast<ChatViewsKitMessageCell*>(
                                            self->table_->cellForRowAtIndexPath(ui::IndexPath(0, row))))
                                        cell->mediaView()->setPlayingFrame(ChatViewsKitMedia::playingFrame());
                            }));
    table_->reloadData();
}

void ChatViewsKitConversationScreen::openFile(const std::shared_ptr<ZVMessage>& message)
{
    auto* file = dynamic_cast<ZVFileMessage*>(message->content.get());
    if (!file)
        return;
    const QString local = file->localPath().value_or(QString());
    // A file already on disk is not opened; its shown path is reported instead.
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        ui::ProgressHUD::showInfo(QStringLiteral("文件位于 %1").arg(ChatViewsKitFiles::shownPath(local)));
        return;
    }
    // An outgoing file with no local copy and no URL cannot be fetched.
    if (message->messageDirection == ZVMessage::Send && !file->fileUrl) {
        ui::ProgressHUD::showError(QStringLiteral("文件不存在"));
        return;
    }
    const qint64 id = message->messageId;
    // Progress starts at 0 under the message's id, and every reported percent reloads the table.
    progress_[id] = 0;
    table_->reloadData();
    kit_->engine().downloadMediaMessage(
        id,
        ui::guard(this,
                  [id](ChatViewsKitConversationScreen* self, int percent) {
                      self->progress_[id] = std::clamp(percent, 0, 100);
                      if (self->table_)
                          self->table_->reloadData();
                  }),
        ui::guard(this,
                  [id, message](ChatViewsKitConversationScreen* self, const QString& path) {
                      self->progress_.remove(id);
                      // On success the downloaded path is written into the message's content, so a
                      // later tap finds the local file.
                      if (auto* f = dynamic_cast<ZVFileMessage*>(message->content.get()))
                          f->setLocalPath(path);
                      ui::ProgressHUD::showSuccess(
                          QStringLiteral("已下载到 %1").arg(ChatViewsKitFiles::shownPath(path)));
                      if (self->table_)
                          self->table_->reloadData();
                  }),
        ui::guard(this, [id](ChatViewsKitConversationScreen* self, int) {
            self->progress_.remove(id);
            ui::ProgressHUD::showError(QStringLiteral("文件下载失败"));
            if (self->table_)
                self->table_->reloadData();
        }));
}
