#include "chatkit/ChatViewsKitConversationList.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitText.h"
#include "messaging/client/content/ZVNotificationMessages.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPainter>

#include <algorithm>

namespace {

const QString kConversationCellId = QStringLiteral("ChatViewsKitConversationCell");

}  // namespace

// ---- model ---------------------------------------------------------------------------------

std::shared_ptr<ChatViewsKitConversationModel> ChatViewsKitConversationModel::fromConversation(const ZVConversation& c)
{
    auto m = std::make_shared<ChatViewsKitConversationModel>();
    m->conversationType = c.conversationType;
    m->targetId = c.targetId.value_or(QString());
    m->conversationTitle = c.conversationTitle.value_or(QString());
    m->unreadMessageCount = int(c.unreadMessageCount);
    m->isTop = c.isTop;
    m->sentTime = c.sentTime;
    m->receivedTime = c.receivedTime;
    m->objectName = c.objectName.value_or(QString());
    m->lastestMessage = c.lastestMessage;
    m->draft = c.draft.value_or(QString());
    m->senderUserId = c.senderUserId.value_or(QString());
    return m;
}

// ---- badge -------------------------------------------------------------------------------

ChatViewsKitBadgeView::ChatViewsKitBadgeView(QWidget* parent) : ui::View(parent)
{
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ChatViewsKitBadgeView::setCount(int count)
{
    text_ = chatkit::badgeText(count);
    setHidden(text_.isEmpty());
    const double w = text_.size() <= 1 ? 18 : 10 + 7 * text_.size();
    setFrame(ui::Rect(x(), y(), w, 18));
    update();
}

void ChatViewsKitBadgeView::draw(QPainter& p, const ui::Rect&)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 60, 50));
    const QRectF r(0, 0, width(), height());
    p.drawRoundedRect(r, height() / 2, height() / 2);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text_);
}

// ---- cell --------------------------------------------------------------------------------

ChatViewsKitConversationCell::ChatViewsKitConversationCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
    portrait_ = new ui::ImageView(ui::Rect(10, 12, 46, 46));
    portrait_->setCornerRadius(23);
    portrait_->setClipsToBounds(true);
    portrait_->setContentMode(ui::ContentMode::ScaleAspectFill);
    title_ = new ui::Label();
    title_->setFont(ui::Font::systemFont(16));
    digest_ = new ui::Label();
    digest_->setFont(ui::Font::systemFont(13));
    digest_->setTextColor(ui::Color::rgb(140, 140, 140));
    time_ = new ui::Label();
    time_->setFont(ui::Font::systemFont(12));
    time_->setTextColor(ui::Color::rgb(160, 160, 160));
    time_->setTextAlignment(ui::TextAlignment::Right);
    badge_ = new ChatViewsKitBadgeView();
    for (ui::View* v : {static_cast<ui::View*>(portrait_), static_cast<ui::View*>(title_),
                        static_cast<ui::View*>(digest_), static_cast<ui::View*>(time_), static_cast<ui::View*>(badge_)})
        contentView()->addSubview(v);
    setSeparatorInset(ui::EdgeInsets(0, 66, 0, 0));
}

void ChatViewsKitConversationCell::setModel(std::shared_ptr<ChatViewsKitConversationModel> model)
{
    model_ = std::move(model);
}

void ChatViewsKitConversationCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    title_->setFrame(ui::Rect(66, 12, w - 66 - 100, 22));
    time_->setFrame(ui::Rect(w - 110, 12, 100, 20));
    digest_->setFrame(ui::Rect(66, 38, w - 66 - 20, 20));
    const double bw = badge_->width() > 0 ? badge_->width() : 18;
    badge_->setFrame(ui::Rect(56 - bw / 2 - 2, 6, bw, 18));
}

// ---- list ---------------------------------------------------------------------------------

ChatViewsKitConversationList::ChatViewsKitConversationList(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit))
{
    // Made before any shared_ptr owns the list, so no guard: the destructor removes these
    // first, and a removed observer is never called again.
    auto& center = pf::NotificationCenter::defaultCenter();
    center.addObserver(this, ChatViewsKit::kMessageNotification,
                       [this](const pf::Notification& n) { didReceiveMessageNotification(n); });
    for (const QString& name : {ChatViewsKit::kReadReceiptNotification, ChatViewsKit::kRecallNotification})
        center.addObserver(this, name, [this](const pf::Notification&) { scheduleRefresh(); });
    // A name or title changes no row's place or height: the rows on screen are filled again.
    for (const QString& name : {ChatViewsKit::kUserInfoNotification, ChatViewsKit::kTitleNotification})
        center.addObserver(this, name, [this](const pf::Notification&) { refillShownRows(); });
}

ChatViewsKitConversationList::~ChatViewsKitConversationList()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChatViewsKitConversationList::setDisplayConversationTypes(const QList<int>& types)
{
    types_ = types;
    if (isViewLoaded())
        refreshConversationTableViewIfNeeded();
}

void ChatViewsKitConversationList::setEmptyConversationView(ui::View* view)
{
    if (empty_ && empty_ != view)
        empty_->deleteLater();
    empty_ = view;
    if (view)
        this->view()->addSubview(view);
    updateEmptyView();
}

ui::TableView* ChatViewsKitConversationList::conversationListTableView()
{
    view();
    return table_;
}

void ChatViewsKitConversationList::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->registerClass<ChatViewsKitConversationCell>(kConversationCellId);
    table_->setDataSource(std::static_pointer_cast<ChatViewsKitConversationList>(shared_from_this()));
    table_->setDelegate(std::static_pointer_cast<ChatViewsKitConversationList>(shared_from_this()));
    table_->setRowHeight(ChatViewsKitConversationCell::kHeight);
    view()->addSubview(table_);
    refreshConversationTableViewIfNeeded();
}

void ChatViewsKitConversationList::viewDidLayoutSubviews()
{
    if (table_)
        table_->setFrame(view()->bounds());
}

void ChatViewsKitConversationList::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    refreshConversationTableViewIfNeeded();
}

void ChatViewsKitConversationList::refreshConversationTableViewIfNeeded()
{
    refreshQueued_ = false;
    auto& kit = *kit_;
    QList<Model> rows;
    for (const auto& c : kit.engine().conversations(types_))
        if (c && types_.contains(c->conversationType))
            rows << ChatViewsKitConversationModel::fromConversation(*c);
    std::stable_sort(rows.begin(), rows.end(), [](const Model& a, const Model& b) {
        if (a->isTop != b->isTop)
            return a->isTop;
        return a->time() > b->time();
    });
    rows_ = rows;
    // Names the source never gave are asked again with this reload.
    kit.forgetUnanswered();
    if (table_)
        table_->reloadData();
    updateEmptyView();
}

void ChatViewsKitConversationList::scheduleRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    pf::mainQueue().async(ui::guard(this, [](ChatViewsKitConversationList* self) {
        auto refresh =
            ui::guard(self, [](ChatViewsKitConversationList* list) { list->refreshConversationTableViewIfNeeded(); });
        // The rows would move under a finger held on the list: they wait for it to lift, so
        // the row pressed is the one that opens.
        if (self->table_)
            self->table_->afterPressesLift(refresh);
        else
            refresh();
    }));
}

void ChatViewsKitConversationList::refillShownRows()
{
    if (!table_)
        return;
    for (auto* c : table_->visibleCells())
        if (auto* cell = dynamic_cast<ChatViewsKitConversationCell*>(c); cell && cell->model())
            fill(cell, cell->model());
}

void ChatViewsKitConversationList::updateEmptyView()
{
    if (empty_) {
        empty_->setHidden(!rows_.isEmpty());
        view()->bringSubviewToFront(empty_);
    }
}

void ChatViewsKitConversationList::didReceiveMessageNotification(const pf::Notification&) { scheduleRefresh(); }

void ChatViewsKitConversationList::onSelectedTableRow(int, const Model&, const ui::IndexPath&) { }

void ChatViewsKitConversationList::willDisplayConversationTableCell(ChatViewsKitConversationCell*, const ui::IndexPath&)
{ }

int ChatViewsKitConversationList::numberOfRowsInSection(ui::TableView*, int) { return int(rows_.size()); }

QString ChatViewsKitConversationList::keyForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.row < 0 || ip.row >= rows_.size())
        return {};
    return QString::number(rows_[ip.row]->conversationType) + QLatin1Char(':') + rows_[ip.row]->targetId;
}

double ChatViewsKitConversationList::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return ChatViewsKitConversationCell::kHeight;
}

ui::TableViewCell* ChatViewsKitConversationList::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<ChatViewsKitConversationCell>(kConversationCellId, ip);
    if (cell && ip.row >= 0 && ip.row < rows_.size())
        fill(cell, rows_[ip.row]);
    return cell;
}

void ChatViewsKitConversationList::fill(ChatViewsKitConversationCell* cell, const Model& model)
{
    auto& kit = *kit_;
    cell->setModel(model);
    QString title = model->conversationTitle;
    QString portrait = ChatViewsKit::kPlaceholderImage;
    if (model->conversationType == ZVConversationType::Private ||
        model->conversationType == ZVConversationType::System) {
        auto info = kit.userInfo(model->targetId);
        title = info->name().value_or(model->targetId);
        portrait = info->portraitUri().value_or(QString());
    }
    if (model->conversationType == ZVConversationType::Discussion)
        title = kit.discussionTitle(model->targetId, title);
    if (model->conversationType == ZVConversationType::Group)
        title = kit.groupTitle(model->targetId, title);
    if (title.isEmpty())
        title = model->targetId;
    cell->titleLabel()->setText(title);
    const ui::Image placeholder = ui::Image::named(ChatViewsKit::kPlaceholderImage);
    if (portrait.startsWith(QLatin1String("http")))
        cell->portraitView()->setImageWithURL(QUrl(portrait), placeholder);
    else
        cell->portraitView()->setImage(placeholder);
    QString digest = chatkit::digestOf(model->objectName, model->lastestMessage.get(), model->draft);
    if (digest.isEmpty() && model->lastestMessage) {
        // Notices have no digest of their own: the row tells the sentence the screen shows.
        bool notice = false;
        digest = chatkit::bubbleText(model->objectName, model->lastestMessage.get(), &notice,
                                     [&kit](const QString& id) { return kit.userInfo(id)->name().value_or(id); });
    }
    cell->digestLabel()->setText(digest);
    cell->timeLabel()->setText(chatkit::timeText(model->time(), pf::Clock::shared().currentDateTime()));
    cell->badgeView()->setCount(model->unreadMessageCount);
    cell->setBackgroundColor(model->isTop ? ui::Color::rgb(244, 244, 246) : ui::Color::whiteColor());
    cell->setNeedsLayout();
}

void ChatViewsKitConversationList::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& ip)
{
    if (auto* c = dynamic_cast<ChatViewsKitConversationCell*>(cell))
        willDisplayConversationTableCell(c, ip);
}

void ChatViewsKitConversationList::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= rows_.size())
        return;
    const Model model = rows_[ip.row];
    onSelectedTableRow(model->conversationType, model, ip);
}
