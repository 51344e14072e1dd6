/*
 * Shows one question with its answers and a comment bar. viewDidLoad builds a grouped table, with
 * section 0 for the question and section 1 for the answers, and starts the refresh header, whose
 * action is loadNewData. A reply naming its question goes to showDetail, which rebuilds the frame
 * models and reloads. send posts a comment and reloads when the service says ok;
 * clickCollectButton sets the favourite flag from the service's reply. question_id_ must be set
 * before the view loads, and sending_ and collecting_ keep one request of each kind in flight.
 */
#include "features/questions/WenDaXiangQingViewController.h"

#include "common/NavTextButton.h"
#include "common/Paging.h"
#include "features/questions/JuBaoViewController.h"
#include "features/questions/PingLunViewController.h"
#include "platform/foundation/Config.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/Typed.h"

#include <QJsonArray>

namespace {

const QString kQuestion = QStringLiteral("Question");

bool saysOk(const QJsonValue& reply)
{
    // "OK" and "ok" both pass. A missing message gives an empty string and fails, and so does any
    // reply that is not an object.
    return reply.toObject()
               .value(QLatin1String("message"))
               .toString()
               .compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

// The detail names its question: a "meta" object with the question's id.
bool holdsQuestion(const QJsonValue& reply)
{
    const QJsonValue meta = reply.toObject().value(QLatin1String("meta"));
    // A reply whose meta lacks question_id, or holds it empty, counts as missing its question.
    return meta.isObject() && !pf::json::string(meta.toObject(), QStringLiteral("question_id")).isEmpty();
}

}  // namespace

WenDaXiangQingViewController::WenDaXiangQingViewController() = default;

WenDaXiangQingViewController::~WenDaXiangQingViewController()
{
    // Removes the keyboard observer added in viewDidLoad.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

void WenDaXiangQingViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupNav();

    // The table is a child of view(), sized to its bounds. Its data source and delegate are weak
    // references to this controller.
    tableView_ = new ui::TableView(view()->bounds(), ui::TableViewStyle::Grouped, view());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(weakSelf(this)));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(weakSelf(this)));
    tableView_->registerClass<QuestionTableCell>(QString::fromLatin1(QuestionTableCell::kReuseIdentifier));
    tableView_->registerClass<AnswerTableCell>(QString::fromLatin1(AnswerTableCell::kReuseIdentifier));
    tableView_->setEstimatedRowHeight(AnswerTableCell::kEstimatedHeight);  // rows measured as they come near

    auto* header = ui::RefreshHeader::headerWithAction(ui::guard(this, &WenDaXiangQingViewController::loadNewData));
    header->setAutomaticallyChangeAlpha(true);
    tableView_->setRefreshHeader(header);
    // Beginning the refresh here is what starts the first load, through the header's action.
    header->beginRefreshing();

    bar_ = std::make_unique<CommentBar>(view(), std::weak_ptr<ui::TextViewDelegate>(weakSelf(this)));
    bar_->sendBtn()->addTarget(ui::guard(this, &WenDaXiangQingViewController::send));
    // The last answer's lines scroll clear of the bar over the list's bottom.
    ui::EdgeInsets inset = tableView_->contentInset();
    inset.bottom = CommentBar::kLowHeight;
    tableView_->setContentInset(inset);
    tableView_->setScrollIndicatorInsets(inset);
    // The comment box offers pasting over a selection, and nothing else.
    QPointer<ui::TextView> box = bar_->putView();
    // box is a QPointer captured by value, so once the text view is gone the check fails and
    // nothing is offered.
    box->setCanPerformAction(
        [box](ui::EditAction action) { return action == ui::EditAction::Paste && box && box->hasSelectedText(); });

    pf::NotificationCenter::defaultCenter().addObserver(
        this, ui::Keyboard::WillChangeFrameNotification,
        ui::guard(this, [](WenDaXiangQingViewController* self, const pf::Notification& n) {
            // Only the keyboard's end frame is used.
            self->keyboardFrameChange(ui::Keyboard::info(n).endFrame);
        }));
}

void WenDaXiangQingViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Shown without animation each time the screen appears, so the bar is there even after a
    // screen that hid it.
    if (navigationController())
        navigationController()->setNavigationBarHidden(false, false);
}

void WenDaXiangQingViewController::setupNav()
{
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle(QStringLiteral("问题详情"));
    // Read before the first load because every request sends its uid; with no account the uid goes
    // out empty.
    account_ = AccountModel::storedAccount();

    auto* collect = new VerticalButton(ui::Rect(0, 0, 44, 44));
    collect->setImage(ui::Image::named(QStringLiteral("collectImage")), ui::ControlStateNormal);
    collect->setImage(ui::Image::named(QStringLiteral("collectImageSelected")), ui::ControlStateSelected);
    collect->setTitle(QStringLiteral("收藏"), ui::ControlStateNormal);
    collect->setTitle(QStringLiteral("已收藏"), ui::ControlStateSelected);
    collect->setTitleColor(ui::Color::yellowColor(), ui::ControlStateSelected);
    // The selected state shows the favourite flag; showCollected sets it after each load and each
    // collect reply.
    collect->addTarget(ui::guard(this, &WenDaXiangQingViewController::clickCollectButton));
    collectButton_ = collect;

    auto* share = new NavTextButton(ui::Rect(0, 0, 44, 44));
    share->setImage(ui::Image::named(QStringLiteral("shareImage")), ui::ControlStateNormal);
    share->setTitle(QStringLiteral("分享"), ui::ControlStateNormal);
    share->titleLabel()->setFont(ui::Font::systemFont(10));
    share->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
    share->addTarget(ui::guard(this, &WenDaXiangQingViewController::clickShareButton));
    navigationItem()->setRightBarButtonItems(
        {ui::BarButtonItem::withCustomView(share), ui::BarButtonItem::withCustomView(collect)});
}

// ---- loading -------------------------------------------------------------------------

void WenDaXiangQingViewController::loadNewData()
{
    // The uid and id go in the query; the POST body is an empty object.
    const QUrl url = pf::mainApiURL(
        kQuestion, QStringLiteral("questiondetailjk"),
        {{QStringLiteral("uid"), account_ ? account_->uid() : QString()}, {QStringLiteral("id"), question_id_}});
    // Shared by the success and failure paths. It checks that the table and header still exist
    // before ending the refresh.
    auto endRefreshing = [](WenDaXiangQingViewController* self) {
        if (self->tableView_ && self->tableView_->refreshHeader())
            self->tableView_->refreshHeader()->endRefreshing();
    };
    requests_->POST(url, QJsonObject(),
                    ui::guard(this,
                              [endRefreshing](WenDaXiangQingViewController* self, const QJsonValue& reply,
                                              const pf::ReplyInfo& info) {
                                  // A reply without its question is a failed load, not an empty page.
                                  if (!holdsQuestion(reply))
                                      ui::ProgressHUD::showError(QStringLiteral("加载失败！"));
                                  else
                                      self->showDetail(reply.toObject(), info);
                                  // The header stops on both branches, after showDetail has
                                  // reloaded.
                                  endRefreshing(self);
                              }),
                    ui::guard(this, [endRefreshing](WenDaXiangQingViewController* self, const pf::HTTPError&) {
                        endRefreshing(self);
                        ui::ProgressHUD::showError(QStringLiteral("加载失败！"));
                    }));
}

void WenDaXiangQingViewController::showDetail(const QJsonObject& reply, const pf::ReplyInfo& info)
{
    auto frame = std::make_shared<QuestionFrameModel>();
    // The question and the answer list are both built anew from each reply, so a reload after a
    // comment replaces every row.
    frame->setQuestionM(QuestionModel::fromJson(reply.value(QLatin1String("meta")).toObject()));
    questionFrameM_ = frame;
    std::vector<AnswerFrameModelPtr> answers;
    for (const AnswerModelPtr& a : AnswerModel::listFromJson(reply.value(QLatin1String("answer")).toArray())) {
        auto f = std::make_shared<AnswerFrameModel>();
        f->setAnswerM(a);
        answers.push_back(std::move(f));
    }
    answerArray_ = std::move(answers);
    // A reply cut at the bound holds only the first answers: the count is the question's.
    answerCount_ = countText(qsizetype(answerArray_.size()), info.cut, frame->questionM()->answer_count);
    showCollected(frame->questionM()->isfavorites);
    tableView_->reloadData();
    // The notice comes after the reload, over the rebuilt list.
    if (info.cut)
        showCutNotice();
}

void WenDaXiangQingViewController::showCollected(bool collected)
{
    if (collectButton_)
        collectButton_->setSelected(collected);
}

// ---- table ---------------------------------------------------------------------------

int WenDaXiangQingViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // Section 0 always has one row, even before the question loads; its height is 0 until then.
    return section == 0 ? 1 : int(answerArray_.size());
}

ui::TableViewCell* WenDaXiangQingViewController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    if (ip.section == 0) {
        auto* cell =
            tv->dequeueReusableCell<QuestionTableCell>(QString::fromLatin1(QuestionTableCell::kReuseIdentifier), ip);
        // Before the first load questionFrameM_ is null, and the cell is given that null.
        cell->setQuestionFrameM(questionFrameM_);
        cell->setDelegate(std::weak_ptr<QuestionTableCellDelegate>(weakSelf(this)));
        return cell;
    }
    auto* cell = tv->dequeueReusableCell<AnswerTableCell>(QString::fromLatin1(AnswerTableCell::kReuseIdentifier), ip);
    cell->setQuestion_id(question_id_);
    if (ip.row >= 0 && ip.row < int(answerArray_.size()))
        cell->setAnswerFrameM(answerArray_[ip.row]);
    return cell;
}

QString WenDaXiangQingViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    // There is no header over the answers while there are none. Otherwise an answerCount_ of "12"
    // reads 12个评论.
    if (section == 1 && !answerArray_.empty())
        return QStringLiteral("%1个评论").arg(answerCount_);
    return QString();
}

double WenDaXiangQingViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    if (ip.section == 0)
        return questionFrameM_ ? questionFrameM_->cellHeight : 0;
    return ip.row >= 0 && ip.row < int(answerArray_.size()) ? answerArray_[ip.row]->cellHeight() : 0;
}

void WenDaXiangQingViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip)
{
    // Only answer rows open anything; a tap on the question row does nothing.
    if (ip.section != 1 || ip.row < 0 || ip.row >= int(answerArray_.size()) || !navigationController())
        return;
    // The replies screen gets the question, answer and answerer ids of the tapped answer.
    const AnswerModelPtr& answer = answerArray_[ip.row]->answerM();
    auto replies = std::make_shared<PingLunViewController>();
    replies->setQuestion_id(question_id_);
    replies->setAnswer_id(answer->answer_id);
    replies->setAnswerer_id(answer->answerer_id);
    navigationController()->pushViewController(replies, true);
}

// ---- comment bar -----------------------------------------------------------------------

void WenDaXiangQingViewController::textViewDidChange(ui::TextView*)
{
    if (bar_)
        bar_->textDidChange();
}

void WenDaXiangQingViewController::keyboardFrameChange(const ui::Rect& endFrame)
{
    if (!bar_ || !tableView_)
        return;
    // keyboardWillChange returns how far the bar rises, and the table's y is set to minus that
    // amount so its content moves up with the bar.
    const double up = bar_->keyboardWillChange(endFrame.y, endFrame.height);
    tableView_->setY(-up);
}

void WenDaXiangQingViewController::send()
{
    // Returns when a send is in flight, when the bar is gone, or when nothingTyped finds the text
    // blank.
    if (sending_ || !bar_ || ui::nothingTyped(bar_->putView()->text()))
        return;  // one comment at a time
    // Set before the request goes out; the failure paths and the success path each clear it.
    sending_ = true;
    auto failed = [](WenDaXiangQingViewController* self) {
        self->sending_ = false;
        ui::ProgressHUD::showError(QStringLiteral("评论失败"));
    };
    requests_->POST(
        pf::mainApiURL(kQuestion, QStringLiteral("addCommentjk")),
        QJsonObject{{"uid", account_ ? account_->uid() : QString()},
                    {"question_id", question_id_},
                    {"content", bar_->putView()->text()}},
        ui::guard(this,
                  [failed](WenDaXiangQingViewController* self, const QJsonValue& reply) {
                      // Only a comment the service took counts; else the text stays.
                      if (!saysOk(reply))
                          return failed(self);
                      // On success the flag is cleared, the box emptied and the detail reloaded so
                      // the new comment shows; then the keyboard is dismissed.
                      self->sending_ = false;
                      self->bar_->clear();
                      self->loadNewData();
                      ui::ProgressHUD::showSuccess(QStringLiteral("评论成功"));
                      self->view()->endEditing(true);
                  }),
        ui::guard(this, [failed](WenDaXiangQingViewController* self, const pf::HTTPError&) { failed(self); }));
}

// ---- collect and share -----------------------------------------------------------------

void WenDaXiangQingViewController::clickCollectButton()
{
    // Nothing happens before the question has loaded, or while a collect request is in flight.
    if (collecting_ || !questionFrameM_ || !questionFrameM_->questionM())
        return;
    collecting_ = true;
    // The model is captured as a shared pointer, so the reply updates this model even if a reload
    // has since replaced questionFrameM_.
    const QuestionModelPtr question = questionFrameM_->questionM();
    requests_->POST(pf::mainApiURL(kQuestion, QStringLiteral("collectjk")),
                    QJsonObject{{"uid", account_ ? account_->uid() : QString()},
                                {"question_id", question->question_id},
                                {"isfavorites", question->isfavorites}},
                    ui::guard(this,
                              [question](WenDaXiangQingViewController* self, const QJsonValue& reply) {
                                  self->collecting_ = false;
                                  const QJsonValue flag = reply.toObject().value(QLatin1String("iscollect"));
                                  // A reply without iscollect, or with it null, leaves the flag
                                  // and the button as they were.
                                  if (flag.isUndefined() || flag.isNull()) {
                                      ui::ProgressHUD::showError(QStringLiteral("收藏失败!"));
                                      return;
                                  }
                                  // The question follows the service, so the next tap asks the other way.
                                  question->isfavorites = pf::json::toBool(flag);
                                  self->showCollected(question->isfavorites);
                                  if (question->isfavorites)
                                      ui::ProgressHUD::showSuccess(QStringLiteral("收藏成功!"));
                                  else
                                      ui::ProgressHUD::showInfo(QStringLiteral("取消收藏!"));
                              }),
                    ui::guard(this, [](WenDaXiangQingViewController* self, const pf::HTTPError&) {
                        self->collecting_ = false;
                        ui::ProgressHUD::showError(QStringLiteral("收藏失败!"));
                    }));
}

QUrl WenDaXiangQingViewController::shareURL() const
{
    // For example, with question_id_ "42" the link is
    // index.php?app=question&mod=Index&act=detail&id=42 on the main API host.
    return pf::hostURL(pf::Config::shared().mainApiHost(), QStringLiteral("index.php"),
                       {{QStringLiteral("app"), QStringLiteral("question")},
                        {QStringLiteral("mod"), QStringLiteral("Index")},
                        {QStringLiteral("act"), QStringLiteral("detail")},
                        {QStringLiteral("id"), question_id_}});
}

pf::ShareWebPage WenDaXiangQingViewController::shareObject() const
{
    pf::ShareWebPage page;
    // Without a loaded question the page still carries the thumbnail and link, with an empty title
    // and description.
    if (questionFrameM_ && questionFrameM_->questionM()) {
        page.title = questionFrameM_->questionM()->question_title;
        page.description = questionFrameM_->questionM()->question_content();
    }
    page.thumbnail = ui::Image::named(QStringLiteral("verdalo")).qimage();
    page.webpageURL = shareURL().toString();
    return page;
}

void WenDaXiangQingViewController::clickShareButton()
{
    pf::ShareService::shared().showShareMenu(
        this, ui::guard(this, [](WenDaXiangQingViewController* self, int platform) {
            // shareObject is read when the platform is chosen, so the share reflects whatever
            // question has loaded by then.
            pf::ShareService::shared().shareWebPage(platform, self->shareObject(), self);
        }));
}

void WenDaXiangQingViewController::questionTableCellClickShareButton(QuestionTableCell*, VLButton* button)
{
    // The platform is worked out from the tapped button's title; a null button gives an empty
    // title.
    const int platform = ShareView::platformForTitle(button ? button->currentTitle() : QString());
    pf::ShareService::shared().shareWebPage(platform, shareObject(), this);
}

void WenDaXiangQingViewController::questionTableCellClickReportButton(QuestionTableCell*, ui::Button*)
{
    if (!navigationController())
        return;
    auto report = std::make_shared<JuBaoViewController>();
    report->setQuestion_id(question_id_);
    navigationController()->pushViewController(report, true);
}
