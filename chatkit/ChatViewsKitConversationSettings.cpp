#include "chatkit/ChatViewsKitConversationSettings.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "messaging/client/records/ZVMessage.h"
#include "messaging/client/records/ZVRecords.h"
#include "messaging/client/records/ZVStatus.h"
#include "messaging/core/api/ResultCodes.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Typed.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>
#include <utility>

namespace {

const ui::Color kRed = ui::Color::rgb(230, 60, 50);
const ui::Color kButtonBlue = ui::Color::rgb(39, 123, 248);
const ui::Color kMemberGrey = ui::Color::rgb(110, 110, 110);  // readable on white

// `first` leading `list` (once).
QStringList withFirst(const QString& first, QStringList list)
{
    list.removeAll(first);
    list.prepend(first);
    return list;
}

// A refused argument stays refused: only what may pass later asks for another try.
QString failure(int code)
{
    if (code == Zuvonet::kErrParameterInvalid)
        return QStringLiteral("操作失败（%1）").arg(code);
    return QStringLiteral("操作失败（%1），请稍后再试").arg(code);
}

// A discussion's name past the most it may have.
QString tooLongName()
{
    return QStringLiteral("名称不能超过%1个字").arg(ChatViewsKitConversationSettings::kMaxNameLength);
}

constexpr double kRowInset = 15;  // a list row's text starts here
constexpr double kRowHeight = 44;

// The list's check mark, drawn as a chosen table row draws it.
class CheckMark : public ui::View {
public:
    using ui::View::View;
    void draw(QPainter& p, const ui::Rect& rect) override
    {
        const double midY = rect.height / 2;
        QPainterPath check;
        check.moveTo(rect.width - 28, midY);
        check.lineTo(rect.width - 23, midY + 5);
        check.lineTo(rect.width - 14, midY - 6);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kButtonBlue.toQColor(), 2));
        p.drawPath(check);
    }
};

const QString kPickerCellId = QStringLiteral("ChatViewsKitMemberPickerCell");

// A candidate's row: name, check mark once chosen, "已加入" for a member.
class PickerCell : public ui::TableViewCell {
public:
    PickerCell(ui::TableViewCellStyle style, const QString& reuseIdentifier) : ui::TableViewCell(style, reuseIdentifier)
    {
        setBackgroundColor(ui::Color::whiteColor());
        name = new ui::Label();
        name->setFont(ui::Font::systemFont(16));
        name->setUserInteractionEnabled(false);
        check = new CheckMark();
        check->setUserInteractionEnabled(false);
        joined = new ui::Label();
        joined->setText(QStringLiteral("已加入"));
        joined->setFont(ui::Font::systemFont(14));
        joined->setTextColor(kMemberGrey);
        joined->setTextAlignment(ui::TextAlignment::Right);
        joined->setUserInteractionEnabled(false);
        for (ui::View* v : {static_cast<ui::View*>(name), check, static_cast<ui::View*>(joined)})
            contentView()->addSubview(v);
    }
    void layoutSubviews() override
    {
        ui::TableViewCell::layoutSubviews();
        const double w = contentView()->width();
        name->setFrame(ui::Rect(kRowInset, 0, w - kRowInset - kRowHeight, kRowHeight));
        check->setFrame(ui::Rect(w - kRowHeight, 0, kRowHeight, kRowHeight));
        joined->setFrame(ui::Rect(w - kRowInset - 60, 0, 60, kRowHeight));
    }

    QString userId;
    ui::Label* name;
    ui::View* check;
    ui::Label* joined;
};

}  // namespace

// ---- picker ---------------------------------------------------------------------------------

ChatViewsKitMemberPicker::ChatViewsKitMemberPicker(std::shared_ptr<ChatViewsKit> kit, Candidates candidates,
                                                   std::function<void(const QStringList&)> done, int fewest,
                                                   QStringList members, int unlisted)
    : kit_(std::move(kit)),
      source_(std::move(candidates)),
      members_(std::move(members)),
      done_(std::move(done)),
      fewest_(fewest),
      unlisted_(std::max(0, unlisted))
{
    setTitle(QStringLiteral("选择成员"));
    setHidesBottomBarWhenPushed(true);
    for (const QString& m : std::as_const(members_))
        memberSet_.insert(m);
    if (source_)
        candidates_ = source_().ids;
}

ChatViewsKitMemberPicker::ChatViewsKitMemberPicker(std::shared_ptr<ChatViewsKit> kit, QStringList candidates,
                                                   std::function<void(const QStringList&)> done, int fewest,
                                                   QStringList members, int unlisted)
    : ChatViewsKitMemberPicker(
          std::move(kit), [candidates] { return ChatViewsKit::Friends(candidates); }, std::move(done), fewest,
          std::move(members), unlisted)
{ }

ChatViewsKitMemberPicker::~ChatViewsKitMemberPicker() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void ChatViewsKitMemberPicker::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withTitle(QStringLiteral("确定"), ui::guard(this, &ChatViewsKitMemberPicker::confirm)));
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->setBackgroundColor(ui::Color::clearColor());
    table_->setRowHeight(kRowHeight);
    table_->registerClass<PickerCell>(kPickerCellId);
    table_->setTableHeaderView(new ui::View(ui::Rect(0, 0, view()->width(), 10)));
    auto self = std::static_pointer_cast<ChatViewsKitMemberPicker>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);
    // Names come late, one answer at a time: each redraws the rows it names.
    pf::NotificationCenter::defaultCenter().addObserver(
        this, ChatViewsKit::kUserInfoNotification,
        ui::guard(this, [](ChatViewsKitMemberPicker* self, const pf::Notification& n) {
            if (const QStringList ids = ChatViewsKit::userIdsOf(n); !ids.isEmpty())
                self->update(ids);
        }));
    // Nobody to offer while the app's friends have not come (or could not be had): the
    // picker asks for them itself, and again on a pull.
    if (!take() && kit_->friendsLoader()) {
        table_->setRefreshHeader(
            ui::RefreshHeader::headerWithAction(ui::guard(this, &ChatViewsKitMemberPicker::askForFriends)));
        table_->refreshHeader()->beginRefreshing();
    }
}

bool ChatViewsKitMemberPicker::take()
{
    const ChatViewsKit::Friends now = source_ ? source_() : ChatViewsKit::Friends();
    candidates_ = now.ids;
    rowOf_.clear();
    rowOf_.reserve(candidates_.size());
    bool anyToPick = false;
    for (int i = 0; i < candidates_.size(); ++i) {
        rowOf_.insert(candidates_[i], i);
        anyToPick = anyToPick || !memberSet_.contains(candidates_[i]);
    }
    chosen_.removeIf([this](const QString& id) { return !rowOf_.contains(id); });
    anyToPick_ = anyToPick;
    say(anyToPick ? QString() : kNobodyText);
    if (table_)
        table_->reloadData();
    if (anyToPick && !now.notice.isEmpty())
        ui::ProgressHUD::showInfo(now.notice);
    return anyToPick;
}

void ChatViewsKitMemberPicker::say(const QString& text)
{
    if (!table_)
        return;
    if (text.isEmpty()) {
        table_->setTableFooterView(new ui::View());
        return;
    }
    auto* word = new ui::Label(ui::Rect(0, 0, view()->width(), 44));
    word->setText(text);
    word->setTextAlignment(ui::TextAlignment::Center);
    word->setTextColor(kMemberGrey);
    table_->setTableFooterView(word);
}

void ChatViewsKitMemberPicker::askForFriends()
{
    const auto& load = kit_->friendsLoader();
    if (!load) {
        friendsAnswered(false);
        return;
    }
    load(ui::guard(this, &ChatViewsKitMemberPicker::friendsAnswered));
}

void ChatViewsKitMemberPicker::friendsAnswered(bool loaded)
{
    if (table_ && table_->refreshHeader())
        table_->refreshHeader()->endRefreshing();
    if (loaded) {
        take();
        return;
    }
    // Whom the picker offers stays; with nobody, it says why.
    if (!anyToPick_)
        say(kFailedText);
    ui::ProgressHUD::showError(kFailedText);
}

void ChatViewsKitMemberPicker::viewDidLayoutSubviews()
{
    if (table_)
        table_->setFrame(view()->bounds());
}

double ChatViewsKitMemberPicker::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) { return kRowHeight; }

ui::TableViewCell* ChatViewsKitMemberPicker::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<PickerCell>(kPickerCellId, ip);
    if (cell && ip.row >= 0 && ip.row < candidates_.size())
        fill(cell, candidates_[ip.row]);
    return cell;
}

void ChatViewsKitMemberPicker::fill(ui::TableViewCell* tableCell, const QString& id)
{
    auto* cell = static_cast<PickerCell*>(tableCell);
    const bool member = memberSet_.contains(id);
    cell->userId = id;
    cell->name->setText(kit_->userInfo(id)->name().value_or(id));
    cell->name->setTextColor(member ? kMemberGrey : ui::Color::blackColor());
    cell->joined->setHidden(!member);
    cell->check->setHidden(!chosen_.contains(id));
    cell->setSelectionStyle(member ? ui::TableViewCellSelectionStyle::None : ui::TableViewCellSelectionStyle::Default);
}

void ChatViewsKitMemberPicker::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    if (ip.row >= 0 && ip.row < candidates_.size())
        toggle(candidates_[ip.row]);
}

QList<ChatViewsKitMemberPicker::Row> ChatViewsKitMemberPicker::rows() const
{
    QList<Row> out;
    if (!table_)
        return out;
    std::map<int, PickerCell*> built;
    for (auto* c : table_->visibleCells())
        if (auto* cell = dynamic_cast<PickerCell*>(c); cell && rowOf_.contains(cell->userId))
            built[rowOf_.value(cell->userId)] = cell;
    for (const auto& [row, cell] : built)
        out << Row{cell->userId, cell, cell->name, cell->check, cell->joined};
    return out;
}

bool ChatViewsKitMemberPicker::full(int more) const { return taken() + int(chosen_.size()) + more > kMostMembers; }

void ChatViewsKitMemberPicker::offer(ui::NavigationController* nav,
                                     const std::shared_ptr<ChatViewsKitMemberPicker>& picker)
{
    if (!nav || !picker)
        return;
    // A picker where nobody can be picked is not offered.
    if (picker->full(1)) {
        ui::ProgressHUD::showInfo(kFullAlreadyText);
        return;
    }
    nav->pushViewController(picker, true);
}

void ChatViewsKitMemberPicker::toggle(const QString& userId)
{
    if (chosen_.contains(userId)) {
        chosen_.removeAll(userId);
    } else if (rowOf_.contains(userId) && !memberSet_.contains(userId)) {
        if (full(1)) {
            ui::ProgressHUD::showInfo(kFullText);
            return;
        }
        chosen_ << userId;
    }
    update({userId});
}

void ChatViewsKitMemberPicker::update(const QStringList& userIds)
{
    if (!table_)
        return;
    for (const QString& id : userIds) {
        const auto at = rowOf_.constFind(id);
        if (at == rowOf_.cend())
            continue;
        if (auto* cell = table_->cellForRowAtIndexPath(ui::IndexPath(0, *at)))
            fill(cell, id);
    }
}

void ChatViewsKitMemberPicker::confirm()
{
    if (chosen_.size() < fewest_) {
        ui::ProgressHUD::showInfo(QStringLiteral("请选择成员"));
        return;
    }
    if (full(0)) {
        ui::ProgressHUD::showInfo(kFullText);
        return;
    }
    auto done = done_;
    const QStringList chosen = chosen_;
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    if (done)
        done(chosen);
}

// ---- settings -------------------------------------------------------------------------------

namespace {

const QString kMemberCellId = QStringLiteral("ChatViewsKitDiscussionMemberCell");
constexpr double kMemberRowHeight = 45;  // a white row and a line of the ground below it
constexpr double kTopGap = 10;           // between the bar and the first row

// A discussion member's row: the name on white at the list's left inset.
class MemberCell : public ui::TableViewCell {
public:
    MemberCell(ui::TableViewCellStyle style, const QString& reuseIdentifier) : ui::TableViewCell(style, reuseIdentifier)
    {
        setBackgroundColor(ui::Color::clearColor());
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        ground = new ui::View();
        ground->setBackgroundColor(ui::Color::whiteColor());
        ground->setUserInteractionEnabled(false);
        name = new ui::Label();
        name->setFont(ui::Font::systemFont(16));
        name->setUserInteractionEnabled(false);
        contentView()->addSubview(ground);
        contentView()->addSubview(name);
    }
    void layoutSubviews() override
    {
        ui::TableViewCell::layoutSubviews();
        const double w = contentView()->width();
        ground->setFrame(ui::Rect(0, 0, w, kRowHeight));
        name->setFrame(ui::Rect(kRowInset, 0, w - 2 * kRowInset, kRowHeight));
    }

    QString userId;
    ui::View* ground;
    ui::Label* name;
};

}  // namespace

ChatViewsKitConversationSettings::ChatViewsKitConversationSettings(std::shared_ptr<ChatViewsKit> kit,
                                                                   int conversationType, const QString& targetId)
    : kit_(std::move(kit)), type_(conversationType), targetId_(targetId)
{
    setHidesBottomBarWhenPushed(true);
    setTitle(type_ == ZVConversationType::Discussion ? QStringLiteral("讨论组设置")
             : type_ == ZVConversationType::Group    ? QStringLiteral("群组设置")
                                                     : QStringLiteral("聊天设置"));
}

ChatViewsKitConversationSettings::~ChatViewsKitConversationSettings()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

QString ChatViewsKitConversationSettings::nameOf(const QString& userId) const
{
    return kit_->userInfo(userId)->name().value_or(userId);
}

void ChatViewsKitConversationSettings::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    // A new discussion is named after its people, the user first: names come late, so
    // the user's own is asked for now, well before a discussion can be started.
    if (const auto me = kit_->engine().currentUserId(); me && !me->isEmpty())
        nameOf(*me);
    // However many members a discussion has, every control is reached by scrolling:
    // the members are a table's rows, built as they come near the screen.
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->setBackgroundColor(ui::Color::clearColor());
    table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table_->setRowHeight(kMemberRowHeight);
    table_->registerClass<MemberCell>(kMemberCellId);
    auto self = std::static_pointer_cast<ChatViewsKitConversationSettings>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);
    auto& center = pf::NotificationCenter::defaultCenter();
    // A late name redraws the member rows it names.
    center.addObserver(this, ChatViewsKit::kUserInfoNotification,
                       ui::guard(this, [](ChatViewsKitConversationSettings* self, const pf::Notification& n) {
                           self->namesChanged(ChatViewsKit::userIdsOf(n));
                       }));
    // A group's name come late replaces its id.
    center.addObserver(this, ChatViewsKit::kTitleNotification,
                       ui::guard(this, [](ChatViewsKitConversationSettings* self, const pf::Notification& n) {
                           if (self->groupLabel_ && n.userInfo.value("type").toInt() == self->type_ &&
                               n.userInfo.value("targetId").toString() == self->targetId_)
                               self->groupLabel_->setText(QStringLiteral("    ") + self->groupText());
                       }));
    // The keyboard never covers the name being edited.
    center.addObserver(this, ui::Keyboard::WillChangeFrameNotification,
                       ui::guard(this, [](ChatViewsKitConversationSettings* self, const pf::Notification& n) {
                           self->keyboardWillChange(ui::Keyboard::info(n).endFrame);
                       }));
    build();
    if (type_ == ZVConversationType::Discussion)
        reload(Source::Stored, {}, [](int) { ui::ProgressHUD::showError(QStringLiteral("讨论组信息获取失败")); });
}

void ChatViewsKitConversationSettings::viewDidLayoutSubviews()
{
    if (table_)
        table_->setFrame(view()->bounds());
}

void ChatViewsKitConversationSettings::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // Left (not only covered by a screen pushed over it): a discussion still waiting for
    // names is not made for a person who went back.
    auto* nav = navigationController();
    const bool stacked = nav && std::ranges::any_of(nav->viewControllers(), [this](const ui::ViewControllerPtr& vc) {
                             return vc.get() == this;
                         });
    if (!stacked)
        nameWait_.reset();
}

ui::Label* ChatViewsKitConversationSettings::addLabel(ui::View* to, const QString& text, double& y, bool grey)
{
    auto* label = new ui::Label(ui::Rect(0, y, view()->width(), grey ? 36 : 44));
    label->setText(QStringLiteral("    ") + text);
    label->setBackgroundColor(grey ? ui::Color::clearColor() : ui::Color::whiteColor());
    label->setTextColor(grey ? ui::Color::grayColor() : ui::Color::blackColor());
    label->setFont(ui::Font::systemFont(grey ? 13 : 16));
    to->addSubview(label);
    y += grey ? 36 : 45;
    return label;
}

ui::Button* ChatViewsKitConversationSettings::addButton(ui::View* to, const QString& title, double& y,
                                                        std::function<void()> action, bool warning)
{
    auto* button = new ui::Button(ui::Rect(15, y, view()->width() - 30, 44));
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(warning ? kRed : kButtonBlue);
    button->setCornerRadius(5);
    button->addTarget(ui::guard(this, [action](ChatViewsKitConversationSettings*) { action(); }));
    to->addSubview(button);
    y += 56;
    return button;
}

void ChatViewsKitConversationSettings::build()
{
    const double w = view()->width();
    auto* header = new ui::View(ui::Rect(0, 0, w, 0));
    double y = kTopGap;
    if (type_ == ZVConversationType::Private) {
        peerLabel_ = addLabel(header, peerText(), y);
        y += 10;
        addButton(header, QStringLiteral("发起讨论组"), y, [this] {
            // The peer is a member already: a user with no other private chat can start one too.
            auto offer = [weak = weakSelf(), peer = targetId_] {
                auto self = weak.lock();
                ChatViewsKit::Friends friends = self ? self->offered() : ChatViewsKit::Friends();
                friends.ids = withFirst(peer, friends.ids);
                return friends;
            };
            // The server counts the creator among the members of what it makes: the user,
            // counted even while the engine cannot name them yet (a connect under way).
            QStringList members{targetId_};
            const QString me = kit_->engine().currentUserId().value_or(QString());
            if (!me.isEmpty())
                members.prepend(me);
            ChatViewsKitMemberPicker::offer(navigationController(),
                                            std::make_shared<ChatViewsKitMemberPicker>(
                                                kit_, ChatViewsKitMemberPicker::Candidates(offer),
                                                ui::guard(this, &ChatViewsKitConversationSettings::startDiscussion), 0,
                                                members, me.isEmpty() ? 1 : 0));
        });
        header->setFrame(ui::Rect(0, 0, w, y));
        table_->setTableHeaderView(header);
        table_->setTableFooterView(new ui::View());
        return;
    }
    if (type_ == ZVConversationType::Group) {
        groupLabel_ = addLabel(header, groupText(), y);
        y += 10;
        addButton(
            header, QStringLiteral("退出群组"), y, [this] { quit(); }, true);
        header->setFrame(ui::Rect(0, 0, w, y));
        table_->setTableHeaderView(header);
        table_->setTableFooterView(new ui::View());
        return;
    }
    // A discussion: its members as rows, between their count and the name and buttons.
    membersLabel_ = addLabel(header, QStringLiteral("成员（读取中…）"), y, true);
    header->setFrame(ui::Rect(0, 0, w, y));
    table_->setTableHeaderView(header);
    auto* footer = new ui::View(ui::Rect(0, 0, w, 0));
    y = 0;
    addLabel(footer, QStringLiteral("讨论组名称"), y, true);
    nameField_ = new ui::TextField(ui::Rect(0, y, w, 44));
    nameField_->setBackgroundColor(ui::Color::whiteColor());
    nameField_->setPlaceholder(QStringLiteral("未命名"));
    // The field holds what saving accepts (counted alike, in UTF-16 units), and says why
    // it keeps no more.
    nameField_->setMaximumLength(kMaxNameLength);
    nameField_->setCutNotice(tooLongName());
    nameField_->setLeftView(new ui::View(ui::Rect(0, 0, kRowInset, 44)));
    nameField_->setLeftViewMode(ui::TextFieldViewMode::Always);
    // A name the user started typing is theirs: a late answer no longer replaces it.
    // Typing into it brings it back above the keyboard when the members were scrolled to.
    nameField_->addTarget(ui::guard(this,
                                    [](ChatViewsKitConversationSettings* self) {
                                        self->nameTyped_ = true;
                                        self->keepEditedInSight();
                                    }),
                          ui::ControlEvent::EditingChanged);
    footer->addSubview(nameField_);
    y += 54;
    saveButton_ = addButton(footer, QStringLiteral("保存名称"), y, [this] { saveName(); });
    addButton(footer, QStringLiteral("添加成员"), y, [this] { pickMembers(); });
    addButton(
        footer, QStringLiteral("退出讨论组"), y, [this] { quit(); }, true);
    footer->setFrame(ui::Rect(0, 0, w, y));
    table_->setTableFooterView(footer);
    table_->reloadData();
}

void ChatViewsKitConversationSettings::showDiscussion()
{
    members_ = discussion_ ? discussion_->memberIdList : QStringList();
    if (membersLabel_)
        membersLabel_->setText(QStringLiteral("    成员（%1）").arg(members_.size()));
    // A name being typed stays; the field that only holds the keys takes the name.
    if (nameField_ && !nameTyped_)
        nameField_->setText(discussion_ ? discussion_->discussionName.value_or(QString()) : QString());
    if (table_)
        table_->reloadData();
}

ui::TableViewCell* ChatViewsKitConversationSettings::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<MemberCell>(kMemberCellId, ip);
    if (cell && ip.row >= 0 && ip.row < members_.size()) {
        cell->userId = members_[ip.row];
        cell->name->setText(nameOf(cell->userId));
    }
    return cell;
}

QList<ui::Label*> ChatViewsKitConversationSettings::memberLabels() const
{
    std::map<double, ui::Label*> byPlace;
    if (table_)
        for (auto* c : table_->visibleCells())
            if (auto* cell = dynamic_cast<MemberCell*>(c))
                byPlace[cell->y()] = cell->name;
    QList<ui::Label*> out;
    for (const auto& [y, label] : byPlace)
        out << label;
    return out;
}

QString ChatViewsKitConversationSettings::groupText() const
{
    return QStringLiteral("群组名称：%1").arg(kit_->groupTitle(targetId_, kit_->storedGroupTitle(targetId_)));
}

QString ChatViewsKitConversationSettings::peerText() const
{
    return QStringLiteral("与 %1 的聊天").arg(nameOf(targetId_));
}

void ChatViewsKitConversationSettings::namesChanged(const QStringList& userIds)
{
    // The peer the screen opened with may have had only the id (the kit had forgotten them).
    if (peerLabel_ && userIds.contains(targetId_))
        peerLabel_->setText(QStringLiteral("    ") + peerText());
    if (!table_ || members_.isEmpty())
        return;
    const QSet<QString> named(userIds.cbegin(), userIds.cend());
    for (auto* c : table_->visibleCells())
        if (auto* cell = dynamic_cast<MemberCell*>(c); cell && named.contains(cell->userId))
            cell->name->setText(nameOf(cell->userId));
}

void ChatViewsKitConversationSettings::keyboardWillChange(const ui::Rect& keyboard)
{
    if (!table_)
        return;
    const ui::Rect shown = table_->convertRect(table_->bounds(), nullptr);
    const double covered = std::max(0.0, shown.maxY() - std::max(keyboard.y, shown.y));
    ui::EdgeInsets inset = table_->contentInset();
    inset.bottom = covered;
    table_->setContentInset(inset);
    keepEditedInSight();
}

void ChatViewsKitConversationSettings::keepEditedInSight()
{
    if (!table_ || !nameField_ || !nameField_->isFirstResponder())
        return;
    // The name and its save button, when they fit above the keyboard; the name first.
    ui::Rect wanted = nameField_->convertRect(nameField_->bounds(), table_);
    const ui::EdgeInsets in = table_->adjustedContentInset();
    if (saveButton_) {
        const ui::Rect save = saveButton_->convertRect(saveButton_->bounds(), table_);
        if (save.maxY() - wanted.y <= table_->height() - in.top - in.bottom)
            wanted.height = save.maxY() - wanted.y;
    }
    ui::Point at = table_->contentOffset();
    const double bottom = at.y + table_->height() - in.bottom;
    if (wanted.maxY() > bottom)
        at.y += wanted.maxY() - bottom;
    if (wanted.y < at.y + in.top)
        at.y = wanted.y - in.top;
    at.y = std::clamp(at.y, table_->minimumContentOffset().y, table_->maximumContentOffset().y);
    table_->setContentOffset(at, true);
}

ChatViewsKit::Friends ChatViewsKitConversationSettings::offered() const
{
    const QString me = kit_->engine().currentUserId().value_or(QString());
    ChatViewsKit::Friends given;
    if (const auto& friends = kit_->friendsProvider()) {
        given = friends();
    } else {
        for (const auto& c : kit_->engine().conversations({ZVConversationType::Private}))
            if (c && c->conversationType == ZVConversationType::Private)
                given.ids << c->targetId.value_or(QString());
    }
    ChatViewsKit::Friends out({}, given.notice);
    QSet<QString> seen;
    for (const QString& id : std::as_const(given.ids))
        if (!id.isEmpty() && id != me && !seen.contains(id)) {
            seen.insert(id);
            out.ids << id;
        }
    return out;
}

void ChatViewsKitConversationSettings::startDiscussion(const QStringList& others)
{
    QStringList members{targetId_};
    for (const QString& o : others)
        if (!members.contains(o))
            members << o;
    QStringList people = QStringList{kit_->engine().currentUserId().value_or(QString())} + members;
    people.removeAll(QString());  // a user the engine cannot name yet is not named
    auto open = ui::guard(
        this, [](ChatViewsKitConversationSettings* self, const std::shared_ptr<ZVDiscussion>& d, const QString& name) {
            if (!d)
                return;
            auto screen = self->kit_->makeConversationScreen(2, d->discussionId.value_or(QString()));
            screen->setTitle(name);
            if (auto* nav = self->navigationController()) {
                nav->popToRootViewControllerAnimated(false);
                nav->pushViewController(screen, true);
            }
        });
    nameWait_.reset();  // an earlier wait ends before this one's word shows
    ui::ProgressHUD::show(kCreatingText);
    // Every member sees the name it is given: a person the kit forgot (a long picker
    // scrolled) is asked again and waited for, never named by the id meanwhile. A wait
    // ended otherwise (the screen left, a sign-out) makes nothing and takes its word away.
    auto ended = [] {
        if (ui::ProgressHUD::kind() == ui::HUDKind::Busy && ui::ProgressHUD::text() == kCreatingText)
            ui::ProgressHUD::dismiss();
    };
    nameWait_ = kit_->whenNamed(
        people, kNameWaitMs,
        [kit = kit_, people, members, open]() mutable {
            QStringList names;
            for (const QString& id : people)
                names << kit->userInfo(id)->name().value_or(id);
            const QString name = pf::cutToCharacters(names.join(QStringLiteral("、")), kMaxNameLength);
            kit->engine().createDiscussion(
                name, members,
                // The HUD goes even when the screen went first.
                [open, name](const std::shared_ptr<ZVDiscussion>& d) mutable {
                    ui::ProgressHUD::dismiss();
                    open(d, name);
                },
                [](int code) { ui::ProgressHUD::showError(failure(code)); });
        },
        ended);
}

void ChatViewsKitConversationSettings::addMembers(const QStringList& userIds)
{
    // Counted from now on: a picker opened before the discussion read holds them counts them.
    for (const QString& id : userIds)
        adding_.insert(id, -1);
    // A slow link keeps the person waiting on the add: it says it is under way.
    ui::ProgressHUD::show(kAddingMembersText);
    kit_->engine().addMembersToDiscussion(
        targetId_, userIds,
        ui::guard(this,
                  [userIds](ChatViewsKitConversationSettings* self, const std::shared_ptr<ZVDiscussion>&) {
                      for (const QString& id : userIds)
                          if (auto it = self->adding_.find(id); it != self->adding_.end())
                              *it = self->readings_;
                      ui::ProgressHUD::showSuccess(QStringLiteral("已添加"));
                      self->reload(Source::Server, {}, [](int) {});
                  }),
        [weak = weakSelf(), userIds](int code) {
            if (auto self = weak.lock())
                for (const QString& id : userIds)
                    self->adding_.remove(id);
            ui::ProgressHUD::showError(failure(code));
        });
}

QStringList ChatViewsKitConversationSettings::counted() const
{
    QStringList out = members_;
    for (auto it = adding_.cbegin(); it != adding_.cend(); ++it)
        if (!out.contains(it.key()))
            out << it.key();
    return out;
}

void ChatViewsKitConversationSettings::pickMembers()
{
    if (picking_)
        return;
    picking_ = true;
    // What the screen last read may be still coming or already old (the engine's stored copy,
    // which another device may have grown): the picker counts what the server answers now,
    // and opens only once it has.
    ui::ProgressHUD::show(kReadingMembersText);
    auto reading = [] {
        return ui::ProgressHUD::kind() == ui::HUDKind::Busy && ui::ProgressHUD::text() == kReadingMembersText;
    };
    reload(Source::Server,
           ui::guard(this,
                     [reading](ChatViewsKitConversationSettings* self) {
                         self->picking_ = false;
                         if (reading())
                             ui::ProgressHUD::dismiss();
                         // Only over the screen it was asked from, still on top.
                         auto* nav = self->navigationController();
                         if (!nav || nav->topViewController().get() != self)
                             return;
                         auto offer = [weak = self->weakSelf()] {
                             auto s = weak.lock();
                             return s ? s->offered() : ChatViewsKit::Friends();
                         };
                         ChatViewsKitMemberPicker::offer(
                             nav,
                             std::make_shared<ChatViewsKitMemberPicker>(
                                 self->kit_, ChatViewsKitMemberPicker::Candidates(offer),
                                 ui::guard(self, &ChatViewsKitConversationSettings::addMembers), 1, self->counted()));
                     }),
           ui::guard(this, [reading](ChatViewsKitConversationSettings* self, int) {
               self->picking_ = false;
               if (reading())
                   ui::ProgressHUD::dismiss();
               ui::ProgressHUD::showError(kMembersFailedText);
           }));
}

void ChatViewsKitConversationSettings::reload(Source source, std::function<void()> read,
                                              std::function<void(int code)> failed)
{
    const int reading = ++readings_;
    auto fail = std::make_shared<std::function<void(int)>>(std::move(failed));
    auto answered = [reading, read, fail](ChatViewsKitConversationSettings* self,
                                          const std::shared_ptr<ZVDiscussion>& d) {
        if (!d) {
            if (*fail)
                (*fail)(Zuvonet::kErrParameterInvalid);
            return;
        }
        // An older reading answering late (a stored copy after the server's answer) shows nothing.
        if (reading > self->shownReading_) {
            // Adds answered before this reading was asked are in it.
            for (auto it = self->adding_.begin(); it != self->adding_.end();)
                it = *it >= 0 && *it < reading ? self->adding_.erase(it) : std::next(it);
            self->shownReading_ = reading;
            self->discussion_ = d;
            self->showDiscussion();
        }
        if (read)
            read();
    };
    auto done = ui::guard(this, std::move(answered));
    auto refused = [fail](int code) {
        if (*fail)
            (*fail)(code);
    };
    if (source == Source::Server)
        kit_->engine().readDiscussion(targetId_, std::move(done), std::move(refused));
    else
        kit_->engine().getDiscussion(targetId_, std::move(done), std::move(refused));
}

void ChatViewsKitConversationSettings::saveName()
{
    const QString name = nameField_ ? nameField_->text().trimmed() : QString();
    if (ui::nothingTyped(name, QStringLiteral("请输入讨论组名称")))
        return;
    if (name.size() > kMaxNameLength) {
        ui::ProgressHUD::showInfo(QStringLiteral("名称不能超过%1个字").arg(kMaxNameLength));
        return;
    }
    // The name it holds already: nothing to save, and nothing to tell every member.
    if (discussion_ && name == discussion_->discussionName.value_or(QString()).trimmed()) {
        ui::ProgressHUD::showInfo(kNameUnchangedText);
        return;
    }
    const QString id = targetId_;
    kit_->engine().setDiscussionName(
        targetId_, name,
        // Weak: the engine this kit owns keeps the callback.
        [kit = std::weak_ptr<ChatViewsKit>(kit_), screen = weakSelf(), id, name] {
            ui::ProgressHUD::showSuccess(QStringLiteral("名称已保存"));
            // The name held now: saving it again changes nothing.
            if (auto self = screen.lock(); self && self->discussion_) {
                auto held = std::make_shared<ZVDiscussion>(*self->discussion_);
                held->discussionName = name;
                self->discussion_ = std::move(held);
            }
            // The open conversation and the list take the new name at once.
            if (auto k = kit.lock())
                k->discussionRenamed(id, name);
        },
        [](int code) { ui::ProgressHUD::showError(failure(code)); });
}

void ChatViewsKitConversationSettings::quit()
{
    // Leaving cannot be undone, and the button sits where a tap meant for another may land.
    const bool group = type_ == ZVConversationType::Group;
    auto* alert = new ui::AlertView(
        group ? QStringLiteral("退出群组") : QStringLiteral("退出讨论组"),
        group ? QStringLiteral("确定退出该群组吗？") : QStringLiteral("确定退出该讨论组吗？"), QStringLiteral("取消"),
        {QStringLiteral("确定")}, ui::guard(this, [](ChatViewsKitConversationSettings* self, int index) {
            if (index == 1)
                self->quitNow();
        }));
    alert->show();
}

void ChatViewsKitConversationSettings::quitNow()
{
    auto done = ui::guard(this, &ChatViewsKitConversationSettings::leave);
    auto failed = [](int code) { ui::ProgressHUD::showError(failure(code)); };
    if (type_ == ZVConversationType::Discussion)
        kit_->engine().quitDiscussion(targetId_, done, failed);
    else if (type_ == ZVConversationType::Group)
        kit_->engine().quitGroup(targetId_, done, failed);
}

void ChatViewsKitConversationSettings::leave()
{
    // Left either way; a conversation the store kept stays in the list, and the person is told.
    if (!kit_->engine().removeConversation(type_, targetId_))
        ui::ProgressHUD::showError(kConversationKeptText);
    if (auto* nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}
