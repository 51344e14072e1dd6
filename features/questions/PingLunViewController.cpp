/*
 * Shows the replies of one answer in a table and posts new ones from a comment bar. The refresh
 * header's action loads the reply list, and each reply is wrapped in a frame model whose height
 * the table reads row by row. Tapping a row replaces the text with a prefix naming its author and
 * aims the reply at that author until the text is emptied. send posts the text to the current
 * target and, on success, puts the stored reply at the top of the list. Callbacks go through
 * ui::guard with this controller, and the destructor removes the keyboard observer.
 */
#include "features/questions/PingLunViewController.h"

#include "common/Paging.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Typed.h"

#include <QJsonArray>

PingLunViewController::PingLunViewController() = default;

PingLunViewController::~PingLunViewController() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void PingLunViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("评论"));

    const double W = view()->width();
    const double H = view()->height();
    // The table stops CommentBar::kLowHeight above the bottom, leaving room for the bar below it.
    tableView_ = new ui::TableView(ui::Rect(0, 0, W, H - CommentBar::kLowHeight), ui::TableViewStyle::Plain, view());
    tableView_->setTableFooterView(new ui::View);
    tableView_->registerClass<PingLunTableCell>(QString::fromLatin1(PingLunTableCell::kReuseIdentifier));
    tableView_->setEstimatedRowHeight(PingLunTableCell::kEstimatedHeight);  // rows measured as they come near
    // The table holds its data source and delegate through weak pointers to this controller.
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));

    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &PingLunViewController::loadNewData));
    header->setAutomaticallyChangeAlpha(true);
    tableView_->setRefreshHeader(header);
    // Starting the header's refresh runs loadNewData, which is the screen's first load.
    header->beginRefreshing();

    bar_ = std::make_unique<CommentBar>(view(), std::weak_ptr<ui::TextViewDelegate>(weakSelf(this)));
    bar_->sendBtn()->addTarget(ui::guard(this, &PingLunViewController::send));
    // The account is read once, when the view loads; its uid goes with each reply, or an empty
    // string if no account is stored.
    account_ = AccountModel::storedAccount();

    pf::NotificationCenter::defaultCenter().addObserver(
        this, ui::Keyboard::WillChangeFrameNotification,
        ui::guard(this, [](PingLunViewController* self, const pf::Notification& n) {
            // The keyboard's end frame tells the bar where to move; the bar may already be gone
            // when the notification arrives.
            const ui::Rect end = ui::Keyboard::info(n).endFrame;
            if (self->bar_)
                self->bar_->keyboardWillChange(end.y, end.height);
        }));
    // The bar takes the keyboard as the screen opens.
    bar_->putView()->becomeFirstResponder();
}

std::vector<PingLunFrameModelPtr> PingLunViewController::framesFor(const std::vector<PingLunModelPtr>& replies)
{
    // Each reply gets a fresh frame model whose layout is left for the table's first height
    // request.
    std::vector<PingLunFrameModelPtr> out;
    for (const PingLunModelPtr& r : replies) {
        auto f = std::make_shared<PingLunFrameModel>();
        f->setPingLunM(r);
        out.push_back(std::move(f));
    }
    return out;
}

void PingLunViewController::loadNewData()
{
    // Checks that the table and its header still exist before ending the refresh.
    auto endRefreshing = [](PingLunViewController* self) {
        if (self->tableView_ && self->tableView_->refreshHeader())
            self->tableView_->refreshHeader()->endRefreshing();
    };
    // One failure handler serves both a reply that listReply rejects and an HTTP error.
    auto failed = ui::guard(this, [endRefreshing](PingLunViewController* self, const pf::HTTPError&) {
        endRefreshing(self);
        ui::ProgressHUD::showError(QStringLiteral("加载失败！"));
    });
    // A reply with no replies in it is a failed load, never an empty list.
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("replyListjk")),
                    QJsonObject{{"answerid", answer_id_}},
                    listReply(ui::guard(this,
                                        [endRefreshing](PingLunViewController* self, const QJsonValue& reply) {
                                            // The whole list is replaced, including replies that
                                            // send put at the top.
                                            self->replayArray_ = framesFor(PingLunModel::listFromJson(
                                                reply.toObject().value(QLatin1String("replay")).toArray()));
                                            self->tableView_->reloadData();
                                            endRefreshing(self);
                                        }),
                              failed),
                    failed);
}

ui::TableViewCell* PingLunViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<PingLunTableCell>(QString::fromLatin1(PingLunTableCell::kReuseIdentifier), ip);
    // A row outside the list gets a cell that is not filled.
    if (ip.row >= 0 && ip.row < int(replayArray_.size()))
        cell->setPingLunFrameM(replayArray_[ip.row]);
    return cell;
}

double PingLunViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // The first height request for a row lays it out; a row out of range gets 0.
    return ip.row >= 0 && ip.row < int(replayArray_.size()) ? replayArray_[ip.row]->cellHeight() : 0;
}

void PingLunViewController::didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    tv->deselectRowAtIndexPath(ip, true);
    // Rows out of range, or a tap when there is no bar, are ignored.
    if (ip.row < 0 || ip.row >= int(replayArray_.size()) || !bar_)
        return;
    const PingLunModel& r = *replayArray_[ip.row]->pingLunM();
    // The prefix replaces any text already typed; it does not add to it.
    bar_->putView()->setText(QStringLiteral("回复%1的评论：").arg(r.username));
    bar_->putView()->becomeFirstResponder();
    // The bar is told of the new text directly, as it is when the user types.
    bar_->textDidChange();
    // From here, replyTarget gives this row's author until textViewDidChange sees empty text or a
    // reply is sent.
    isAnswer_ = true;
    userid_ = r.userid;
}

void PingLunViewController::textViewDidChange(ui::TextView*)
{
    if (!bar_)
        return;
    bar_->textDidChange();
    // Emptying the text ends the reply to the tapped author, so the next reply goes to the
    // answerer.
    if (bar_->putView()->text().isEmpty())
        isAnswer_ = false;
}

void PingLunViewController::send()
{
    // Blank text, a missing bar or a send still in progress sends nothing.
    if (sending_ || !bar_ || ui::nothingTyped(bar_->putView()->text()))
        return;  // one reply at a time
    // sending_ is cleared on every outcome: success, a reply without the stored object, and an
    // HTTP error.
    sending_ = true;
    auto failed = [](PingLunViewController* self) {
        self->sending_ = false;
        ui::ProgressHUD::showError(QStringLiteral("评论失败"));
    };
    requests_->POST(pf::mainApiURL(QStringLiteral("Question"), QStringLiteral("doReplyjk")),
                    QJsonObject{{"uid", account_ ? account_->uid() : QString()},
                                {"touid", replyTarget()},
                                {"questionid", question_id_},
                                {"answerid", answer_id_},
                                {"replay", bar_->putView()->text()}},
                    ui::guard(this,
                              [failed](PingLunViewController* self, const QJsonValue& reply) {
                                  // The stored reply comes back; anything else is no reply.
                                  const QJsonValue stored = reply.toObject().value(QLatin1String("replay"));
                                  // A reply whose "replay" is not an object goes through the same
                                  // failure path as a network error.
                                  if (!stored.isObject())
                                      return failed(self);
                                  self->sending_ = false;
                                  // The stored object is parsed the same way as list entries, then
                                  // wrapped in a frame model.
                                  auto frame = framesFor({PingLunModel::listFromJson(QJsonArray{stored}).front()});
                                  // The new reply goes to the top without another load from the
                                  // server.
                                  self->replayArray_.insert(self->replayArray_.begin(), frame.front());
                                  self->tableView_->reloadData();
                                  // The text is gone, and with it the reply's target.
                                  self->bar_->clear();
                                  self->isAnswer_ = false;
                                  ui::ProgressHUD::showSuccess(QStringLiteral("评论成功"));
                                  // Ending editing also puts the keyboard away once the reply is
                                  // in.
                                  self->view()->endEditing(true);
                              }),
                    ui::guard(this, [failed](PingLunViewController* self, const pf::HTTPError&) { failed(self); }));
}
