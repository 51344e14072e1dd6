/*
 * Builds another user's home page. On load it asks the service for the person's record. From the
 * first usable reply it lays out the header model, two count rows that push lists from the
 * installed makers, and the follow, chat and add-to-contacts buttons. The record in personalM_ is
 * read by every click handler, so those that need it do nothing until it has arrived. Following is
 * a service-side toggle: the follow button stays disabled while its request is out, its new title
 * is worked out from the title it had, and countFollow adjusts the header's fan count locally.
 */
#include "features/chat/GeRenZhuYeViewController.h"

#include "chatkit/ChatViewsKit.h"
#include "chatkit/ChatViewsKitConversationScreen.h"
#include "common/Paging.h"
#include "features/chat/FaSongMessageViewController.h"
#include "features/chat/UserInfoModel.h"
#include "platform/foundation/Clock.h"
#include "platform/net/APIURL.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

namespace {

// Passed as the conversation kind when 打招呼 opens a chat screen for this person.
constexpr int kPrivateConversation = 1;
const ui::Color kButtonColor = ui::Color::rgb(225, 77, 62);

// These are function-local statics, so each maker exists before any setter runs, whatever the
// static init order. An unset maker is an empty std::function, and the click handlers test for
// that before calling it.
GeRenZhuYeViewController::ListMaker& questionListMaker()
{
    static GeRenZhuYeViewController::ListMaker maker;
    return maker;
}
GeRenZhuYeViewController::ListMaker& answerListMaker()
{
    static GeRenZhuYeViewController::ListMaker maker;
    return maker;
}

// These are the two titles the follow button carries while the viewer follows. clickGuanZhu reads
// the button's current title through this to decide which way the toggle went.
bool isFollowingText(const QString& t) { return t == QStringLiteral("已互相关注") || t == QStringLiteral("已关注"); }

}  // namespace

// A maker is looked up at click time, so a page that is already open also uses the latest one
// installed.
void GeRenZhuYeViewController::setQuestionListMaker(ListMaker maker) { questionListMaker() = std::move(maker); }
void GeRenZhuYeViewController::setAnswerListMaker(ListMaker maker) { answerListMaker() = std::move(maker); }

GeRenZhuYeViewController::GeRenZhuYeViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

GeRenZhuYeViewController::~GeRenZhuYeViewController() = default;

void GeRenZhuYeViewController::viewDidLoad()
{
    // The header must exist before loadData, because the reply handler gives it the model and lays
    // the rows out below its frame.
    ui::ViewController::viewDidLoad();
    addTopView();
    loadData();
}

void GeRenZhuYeViewController::addTopView()
{
    navigationItem()->setTitle(QStringLiteral("个人主页"));
    view()->setBackgroundColor(ui::Color::whiteColor());
    // The header starts at y 64 and takes a fifth of the view's height. For example, a 640-point
    // view gives a 128-point header ending at 192, where the first row starts.
    auto* top = new PersonalView(ui::Rect(0, 64, view()->width(), view()->height() * 0.2));
    view()->addSubview(top);
    topView_ = top;
}

void GeRenZhuYeViewController::loadData()
{
    // Passed both to listReply and to POST, so a failure reported at either step shows the same
    // message. The guard drops the callback once the page is gone.
    const pf::HTTPSessionManager::Failure failed = ui::guard(this, [](GeRenZhuYeViewController*, const pf::HTTPError&) {
        // The empty page stays; the user must know it did not load.
        ui::ProgressHUD::showError(QStringLiteral("获取失败！"));
    });
    // The person is as new as the question: what the app learned of them after it stays.
    const long long askedAt = pf::Clock::shared().nowMs();
    requests_->POST(pf::mainApiURL(QStringLiteral("Profile"), QStringLiteral("homepagejk")),
                    QJsonObject{{"uid", uid_}, {"taid", taid_}},
                    listReply(ui::guard(this,
                                        [askedAt](GeRenZhuYeViewController* self, const QJsonValue& reply) {
                                            const QJsonValue info = reply.toObject().value(QStringLiteral("tainfo"));
                                            // Without the record there is nothing to follow or chat with.
                                            if (!info.isObject())
                                                return;
                                            // Each reply replaces the model wholesale, but the
                                            // rows and buttons are built only from the first one.
                                            self->personalM_ = PersonalModel::fromJson(info.toObject());
                                            // The person as the page shows them, in the chats too.
                                            if (self->kit_)
                                                chat::tellKit(*self->kit_, self->personalM_->ID, self->personalM_->name,
                                                              self->personalM_->image, askedAt);
                                            if (self->topView_)
                                                self->topView_->setPersonalM(self->personalM_);
                                            self->setupControllerView(self->personalM_);
                                        }),
                              failed),
                    failed);
}

ui::Label* GeRenZhuYeViewController::addRow(double y, const QString& text)
{
    const double w = view()->width();
    auto* row = new ui::Label(ui::Rect(10, y, w, 44));
    row->setText(text);
    view()->addSubview(row);
    // The arrow is a child of the row, 40 points in from its right edge: x 280 in a 320-wide row.
    auto* arrow = new ui::Label(ui::Rect(row->width() - 20 - 20, 0, 20, 44));
    arrow->setText(QStringLiteral(">"));
    arrow->setTextColor(ui::Color::lightGrayColor());
    row->addSubview(arrow);
    // A 1-point separator sits directly under the row. It is added to the page view from x 0, not
    // to the row.
    auto* line = new ui::View(ui::Rect(0, row->frame().maxY(), w, 1));
    line->setBackgroundColor(ui::Color::lightGrayColor());
    view()->addSubview(line);
    return row;
}

ui::Button* GeRenZhuYeViewController::addButton(double y, const QString& title)
{
    // Buttons are 60% of the view width and centred: in a 320-wide view, 192 wide starting at x
    // 64.
    const double w = view()->width() * 0.6;
    auto* b = new ui::Button(ui::Rect((view()->width() - w) / 2, y, w, 35));
    b->setBackgroundColor(kButtonColor);
    b->setTitle(title);
    b->setTitleColor(ui::Color::whiteColor());
    b->setCornerRadius(4);
    b->setClipsToBounds(true);
    view()->addSubview(b);
    return b;
}

void GeRenZhuYeViewController::setupControllerView(const PersonalModelPtr& m)
{
    // Built once per view load, from the first reply.
    if (!m || questionLabel_)
        return;
    // Rows start under the header, or at 64 once the header view is gone.
    const double top = topView_ ? topView_->frame().maxY() : 64;
    questionLabel_ = addRow(top, QStringLiteral("Ta的提问：%1").arg(m->ask_count));
    answerLabel_ = addRow(questionLabel_->frame().maxY(), QStringLiteral("Ta的回答：%1").arg(m->answer_count));

    // These buttons share the labels' frames and are added after them, so they lie on top and take
    // the taps for the whole row.
    auto* q = new ui::Button(questionLabel_->frame());
    q->addTarget(ui::guard(this, &GeRenZhuYeViewController::clickQuestionButton));
    view()->addSubview(q);
    questionButton_ = q;
    auto* a = new ui::Button(answerLabel_->frame());
    a->addTarget(ui::guard(this, &GeRenZhuYeViewController::clickRespondButton));
    view()->addSubview(a);
    answerButton_ = a;

    // A user who follows the viewer without being followed back still gets 关注Ta.
    const QString follow =
        m->isfocus ? (m->isfans ? QStringLiteral("已互相关注") : QStringLiteral("已关注")) : QStringLiteral("关注Ta");
    guanZhu_ = addButton(answerLabel_->frame().maxY() + 20, follow);
    guanZhu_->addTarget(ui::guard(this, &GeRenZhuYeViewController::clickGuanZhu));
    // A friend gets 聊天 and no add button, so tianJia_ stays null and clickTianJia has no button to
    // come from.
    zhaoHu_ = addButton(guanZhu_->frame().maxY() + 20, m->isfriend ? QStringLiteral("聊天") : QStringLiteral("打招呼"));
    zhaoHu_->addTarget(ui::guard(this, &GeRenZhuYeViewController::clickZhaoHu));
    if (!m->isfriend) {
        tianJia_ = addButton(zhaoHu_->frame().maxY() + 20, QStringLiteral("添加到通讯录"));
        tianJia_->addTarget(ui::guard(this, &GeRenZhuYeViewController::clickTianJia));
    }
}

void GeRenZhuYeViewController::push(ui::ViewControllerPtr vc)
{
    // A page outside a navigation stack, or a maker that returned null, pushes nothing.
    if (ui::NavigationController* nav = navigationController(); nav && vc)
        nav->pushViewController(vc, true);
}

void GeRenZhuYeViewController::clickQuestionButton()
{
    // Needs the loaded record for the listed ID. uid_ is passed on as the signed-in user.
    if (personalM_ && questionListMaker())
        push(questionListMaker()(personalM_->ID, uid_));
}

void GeRenZhuYeViewController::clickRespondButton()
{
    if (personalM_ && answerListMaker())
        push(answerListMaker()(personalM_->ID, uid_));
}

void GeRenZhuYeViewController::clickGuanZhu()
{
    // Compares the two ids the opener set. It runs before any request, even before the record has
    // loaded.
    if (uid_ == taid_) {
        ui::ProgressHUD::showError(QStringLiteral("不能关注自己！"));
        return;
    }
    if (!guanZhu_)
        return;
    // The service toggles: a second tap before the reply would undo the first.
    guanZhu_->setEnabled(false);
    requests_->POST(
        pf::mainApiURL(QStringLiteral("Public"), QStringLiteral("dofollowjk")),
        QJsonObject{{"myid", uid_}, {"taid", taid_}},
        ui::guard(this,
                  [](GeRenZhuYeViewController* self, const QJsonValue& reply) {
                      ui::Button* b = self->guanZhu_;
                      // Re-enabled on every reply, a refused one included, so the user can try
                      // again.
                      b->setEnabled(true);
                      if (reply.toObject().value(QStringLiteral("message")).toString() != QLatin1String("ok"))
                          return;
                      // The direction comes from the title held before the toggle. A following
                      // title means this toggle unfollowed. The title changes only here, after an
                      // ok, so it matches the service as long as each tap waits for its reply.
                      if (isFollowingText(b->title())) {
                          ui::ProgressHUD::showSuccess(QStringLiteral("取消关注！"));
                          b->setTitle(QStringLiteral("关注Ta"));
                          self->countFollow(-1);
                      } else {
                          // Back to following, shown as mutual if the record says this user
                          // already follows the viewer.
                          b->setTitle(self->personalM_ && self->personalM_->isfans ? QStringLiteral("已互相关注")
                                                                                   : QStringLiteral("已关注"));
                          ui::ProgressHUD::showSuccess(QStringLiteral("关注成功！"));
                          self->countFollow(1);
                      }
                  }),
        ui::guard(this, [](GeRenZhuYeViewController* self, const pf::HTTPError&) {
            self->guanZhu_->setEnabled(true);
            ui::ProgressHUD::showError(QStringLiteral("操作失败！"));
        }));
}

void GeRenZhuYeViewController::countFollow(int change)
{
    // The viewer is one of the user's fans now, or no longer: the header says so at once.
    if (!personalM_)
        return;
    bool numeric = false;
    const qlonglong fans = personalM_->fans_count.toLongLong(&numeric);
    // A count that is not a plain integer is left as the service sent it.
    if (!numeric)
        return;
    // A fresh copy goes to the header rather than an edited copy of the object it already holds.
    auto changed = std::make_shared<PersonalModel>(*personalM_);
    // Clamped at zero: unfollowing at "0" stays "0".
    changed->fans_count = QString::number(std::max<qlonglong>(0, fans + change));
    // isfocus takes the sign of change. isfans is untouched, so a later follow still picks the
    // mutual title.
    changed->isfocus = change > 0;
    personalM_ = changed;
    if (topView_)
        topView_->setPersonalM(changed);
}

void GeRenZhuYeViewController::clickZhaoHu()
{
    if (!personalM_)
        return;
    auto chat = std::make_shared<ChatViewsKitConversationScreen>(kit_, kPrivateConversation, personalM_->ID);
    chat->setTitle(personalM_->name);
    push(chat);
}

void GeRenZhuYeViewController::clickTianJia()
{
    if (uid_ == taid_) {
        ui::ProgressHUD::showError(QStringLiteral("不能添加自己到通讯录！"));
        return;
    }
    if (!personalM_)
        return;
    // The form sends the request. The callback runs when the form calls it back, and the guard
    // skips it if this page is gone.
    auto form = std::make_shared<FaSongMessageViewController>();
    form->setID(personalM_->ID);
    form->setUname(personalM_->name);
    // The request waits for the other side: the page offers no second one.
    form->setOnSent(ui::guard(this, [](GeRenZhuYeViewController* self) {
        if (!self->tianJia_)
            return;
        self->tianJia_->setTitle(QStringLiteral("已发送好友请求"));
        self->tianJia_->setEnabled(false);
    }));
    push(form);
}
