/*
 * Matches the phone's contacts against the service and shows the matches as a sectioned table. On
 * load the table is built first, then contact access is checked. If access is granted the address
 * book's entries are sent. If access has not been decided yet, the screen waits for the user's
 * answer on the main queue. If access is refused, an alert points to Settings. sendRequest resets
 * the run and sendBatch posts the entries a batch at a time; batchAnswered appends each answer to
 * matched_ until every entry is sent, then builds groups_ and reloads. A row's add button pushes
 * the message form, and a sent request marks that person as requested.
 */
#include "features/chat/TianJiaShouJiViewController.h"

#include "common/Paging.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/SearchViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/media/Contacts.h"
#include "platform/net/APIURL.h"
#include "platform/services/URLOpener.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace {

const QString kTianJiaShouJiCellId = QStringLiteral("MobilePeopleCell");

}  // namespace

// kit_ is only passed on, to the search screen that the magnifier opens.
TianJiaShouJiViewController::TianJiaShouJiViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

// Requests still out are cancelled as the screen goes away.
TianJiaShouJiViewController::~TianJiaShouJiViewController() { requests_.cancelAll(); }

void TianJiaShouJiViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The table comes first: batchAnswered reloads table_, so it must exist before any matching
    // starts.
    setupTableView();
    authorization();
}

void TianJiaShouJiViewController::setupTableView()
{
    setTitle(QStringLiteral("添加手机联系人"));
    // Sized to the bounds at load, and re-fitted in viewDidLayoutSubviews whenever the view's size
    // changes.
    table_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Plain);
    table_->setSectionHeaderHeight(20);
    table_->setSectionFooterHeight(0);
    table_->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    table_->setTableFooterView(new ui::View());
    table_->registerClass<MobilePeopleCell>(kTianJiaShouJiCellId);
    // shared_from_this requires this controller to be owned by a shared_ptr by the time its view
    // loads.
    auto self = std::static_pointer_cast<TianJiaShouJiViewController>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    view()->addSubview(table_);

    auto* search = new ui::Button(ui::Rect(0, 0, 44, 44), ui::ButtonType::Custom);
    search->setImage(ui::Image::named(QStringLiteral("sousuo_44x44")));
    search->addTarget([this] { clickSearch(); });
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withCustomView(search));

    // uid_ goes into every batch; it stays empty when there is no stored account.
    if (auto account = AccountModel::storedAccount())
        uid_ = account->uid();
}

void TianJiaShouJiViewController::viewDidLayoutSubviews()
{
    if (table_)
        table_->setFrame(view()->bounds());
}

void TianJiaShouJiViewController::clickSearch()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<SearchViewController>(kit_), true);
}

void TianJiaShouJiViewController::authorization()
{
    // The mask stays up until refused() dismisses it, a failure replaces it with an error, or the
    // last batch's answer dismisses it.
    ui::ProgressHUD::showWithMask();
    auto& book = pf::AddressBook::shared();
    switch (book.authorizationStatus()) {
    case pf::ContactsAuthorization::Authorized:
        sendRequest(contactEntries(book.people()));
        return;
    case pf::ContactsAuthorization::NotDetermined: {
        // Either answer leads to the same path as a status that was already known: matching, or
        // the refusal alert.
        auto answered = ui::guard(this, [](TianJiaShouJiViewController* self, bool granted) {
            if (granted)
                self->sendRequest(contactEntries(pf::AddressBook::shared().people()));
            else
                self->refused();
        });
        book.requestAccess([answered](bool granted) {
            // Answered on the address book's thread; requests and screens live on the main one.
            pf::mainQueue().async([answered, granted]() mutable { answered(granted); });
        });
        return;
    }
    // Both statuses end at the alert that offers Settings.
    case pf::ContactsAuthorization::Restricted:
    case pf::ContactsAuthorization::Denied:
        refused();
        return;
    }
}

void TianJiaShouJiViewController::refused()
{
    ui::ProgressHUD::dismiss();
    auto* alert =
        new ui::AlertView(QStringLiteral("无法访问通讯录"), QStringLiteral("请在设置-隐私-通讯录中允许访问通讯录"),
                          QStringLiteral("取消"), {QStringLiteral("设置")}, [](int index) {
                              // Index 1 is the single extra button, "设置"; the cancel button does
                              // nothing more.
                              if (index == 1)
                                  pf::URLOpener::shared().openURL(pf::URLOpener::settingsURL());
                          });
    alert->show();
}

void TianJiaShouJiViewController::sendRequest(const QJsonArray& list)
{
    // Cancelling first keeps a batch from an earlier run from appending its answers to this run's
    // matched_.
    requests_.cancelAll();
    // entries_ holds the whole list until the run ends or fails; sent_ is the index of the next
    // entry to send.
    entries_ = list;
    sent_ = 0;
    matched_.clear();
    cut_ = false;
    sendBatch();
}

void TianJiaShouJiViewController::sendBatch()
{
    // An empty phone book still asks once, as a whole one would.
    QJsonArray batch;
    // Takes at most kBatchNumbers entries, starting at sent_: 12000 entries go as 5000, 5000 and
    // 2000, and the third batch starts at 10000.
    for (qsizetype i = sent_; i < entries_.size() && batch.size() < kBatchNumbers; ++i)
        batch.append(entries_.at(i));
    // sent_ moves ahead before the reply arrives, so batchAnswered compares it with
    // entries_.size() to decide whether another batch is due.
    sent_ += batch.size();
    requests_->POST(pf::mainApiURL(QStringLiteral("Zhuanti"), QStringLiteral("getDirectoryjk")),
                    QJsonObject{{"uid", uid_}, {"list", batch}},
                    ui::guard(this, &TianJiaShouJiViewController::batchAnswered),
                    ui::guard(this, [](TianJiaShouJiViewController* self, const pf::HTTPError&) {
                        // A failure drops the entries; groups_ is untouched, so the table keeps
                        // what it showed before.
                        self->entries_ = QJsonArray();
                        ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
                    }));
}

void TianJiaShouJiViewController::batchAnswered(const QJsonValue& reply, const pf::ReplyInfo& info)
{
    // A reply that is not a list, or whose list cannot be read, ends the run the same way a
    // request error does.
    const auto people = isListReply(reply) ? MobilePeopleModel::listFromReply(reply.toObject()) : std::nullopt;
    if (!people) {
        entries_ = QJsonArray();
        ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
        return;
    }
    // Answers are appended in batch order, so matched_ follows the phone book's order until it is
    // sorted.
    matched_ << *people;
    // Once any batch reports a cut, cut_ stays set, so the notice still shows even if later
    // batches came back whole.
    cut_ = cut_ || info.cut;
    // With 12000 entries, sent_ is 5000 and then 10000 here, so a batch follows each time; after
    // the third reply it is 12000 and the run ends.
    if (sent_ < entries_.size()) {
        sendBatch();
        return;
    }
    entries_ = QJsonArray();
    // matched_ is emptied once groups_ holds the people.
    groups_ = sortPeople(matched_);
    matched_.clear();
    ui::ProgressHUD::dismiss();
    table_->reloadData();
    // The notice comes only after the rows are on screen.
    if (cut_)
        showCutNotice();
}

int TianJiaShouJiViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // A section outside groups_ gets zero rows instead of an out-of-range index.
    return section >= 0 && section < groups_.size() ? int(groups_[section]->peoples.size()) : 0;
}

QString TianJiaShouJiViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return section >= 0 && section < groups_.size() ? groups_[section]->groupName : QString();
}

ui::TableViewCell* TianJiaShouJiViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<MobilePeopleCell>(kTianJiaShouJiCellId, ip);
    // For a section outside groups_, the dequeued cell is returned without data.
    if (!cell || ip.section < 0 || ip.section >= groups_.size())
        return cell;
    const auto& list = groups_[ip.section]->peoples;
    // A row past the end of its group hands a null person to the cell.
    const auto person = ip.row >= 0 && ip.row < list.size() ? list[ip.row] : nullptr;
    cell->setMobilePeopleM(person);
    // The handler captures the row's shared model, not its index, so the form's completion marks
    // that same object.
    cell->setOnAdd(ui::guard(this, [person](TianJiaShouJiViewController* self, const MobilePeopleModel& m) {
        auto form = std::make_shared<FaSongMessageViewController>();
        form->setUname(m.vlname);
        form->setID(m.uid);
        // After the form is sent, the person is flagged as requested and the table reloads so the
        // row can show it; a null person is left alone.
        form->setOnSent(ui::guard(self, [person](TianJiaShouJiViewController* screen) {
            if (!person)
                return;
            person->requested = true;
            if (screen->tableView())
                screen->tableView()->reloadData();
        }));
        // Without a navigation controller, the form is never shown.
        if (auto* nav = self->navigationController())
            nav->pushViewController(form, true);
    }));
    return cell;
}
