#include "features/chat/HuiHuaViewController.h"

#include "common/AccountModel.h"
#include "common/TokenRefused.h"
#include "messaging/client/records/ZVStatus.h"
#include "platform/ui/Button.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

namespace {

std::function<ui::ViewControllerPtr()>& followedCompaniesMaker()
{
    static std::function<ui::ViewControllerPtr()> maker;
    return maker;
}

}  // namespace

void HuiHuaViewController::setFollowedCompaniesMaker(std::function<ui::ViewControllerPtr()> maker)
{
    followedCompaniesMaker() = std::move(maker);
}

HuiHuaView::HuiHuaView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(ui::Color::whiteColor());
    comIcon_ = new ui::ImageView(ui::Image::named(QStringLiteral("qiye")));
    comlab_ = new ui::Label();
    comlab_->setText(QStringLiteral("企业服务窗口"));
    comlab_->setFont(ui::Font::systemFont(15));
    addSubview(comIcon_);
    addSubview(comlab_);
}

void HuiHuaView::layoutSubviews()
{
    const ui::Size s = comIcon_->image().size();
    comIcon_->setFrame(ui::Rect(10, 5, s.width > 0 ? s.width : 34, s.height > 0 ? s.height : 34));
    comlab_->setFrame(ui::Rect(comIcon_->frame().maxX() + 10, 0, 200, 44));
}

HuiHuaViewController::HuiHuaViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit)) { }

HuiHuaViewController::~HuiHuaViewController() { pf::NotificationCenter::defaultCenter().removeObserver(this); }

void HuiHuaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupTopView();
    addChatListViewController();
}

void HuiHuaViewController::setupTopView()
{
    view()->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    topView_ = new HuiHuaView(ui::Rect(0, 109, view()->width(), 44));
    auto* button = new ui::Button(ui::Rect(0, 0, view()->width(), 44));
    button->setBackgroundColor(ui::Color::clearColor());
    button->addTarget(ui::guard(this, &HuiHuaViewController::clickCompanyServe));
    topView_->addSubview(button);
    view()->addSubview(topView_);
}

ui::Label* HuiHuaViewController::emptyView()
{
    auto* label = new ui::Label(ui::Rect(0, 0, view()->width(), 44));
    label->setText(QStringLiteral("暂无聊天消息！"));
    label->setTextColor(ui::Color::darkGrayColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

void HuiHuaViewController::clickCompanyServe()
{
    auto* nav = navigationController();
    if (nav && followedCompaniesMaker())
        nav->pushViewController(followedCompaniesMaker()(), true);
}

void HuiHuaViewController::addChatListViewController()
{
    connect();
    // What the user has stored shows at once, whatever the network answers (or not).
    if (kit_->storeReady())
        embed();
}

void HuiHuaViewController::connect()
{
    auto& kit = *kit_;
    if (!list_) {
        list_ = ChatListViewController::create(kit_);
        // Whenever the engine becomes connected (now, after a drop, after signing in
        // again), the list shows.
        pf::NotificationCenter::defaultCenter().addObserver(
            this, ChatViewsKit::kConnectionNotification,
            ui::guard(this, [](HuiHuaViewController* self, const pf::Notification& n) {
                if (n.userInfo.value("status").toLongLong() != ZVConnectionStatus::Connected)
                    return;
                // Asked while the engine named no signed-in user, the own name may have gone
                // unanswered: asked again at its next use.
                self->kit_->forgetUnanswered();
                self->embed();
            }));
        // The store opens off the window's thread as the connect begins: the list shows once
        // it has, whatever the network answers (or not).
        pf::NotificationCenter::defaultCenter().addObserver(
            this, ChatViewsKit::kStoreReadyNotification,
            ui::guard(this, [](HuiHuaViewController* self, const pf::Notification&) {
                if (self->kit_->storeReady())
                    self->embed();
            }));
    }
    if (connecting_ || kit.connectionStatus() == ZVConnectionStatus::Connected)
        return;
    connecting_ = true;
    auto account = AccountModel::storedAccount();
    const QString token = account ? account->yun_token() : QString();
    // The kit answers on the main thread, after this call has returned.
    auto answered = ui::guard(this, [](HuiHuaViewController* self, bool connected) {
        self->connecting_ = false;
        if (connected)
            self->embed();
    });
    kit.connectWithToken(
        token, [answered](const QString&) mutable { answered(true); },
        // This token is connected already (signed in again in the same run).
        [answered](int code) mutable { answered(code == kAlreadyConnected); },
        // The messaging token refused: the person signs in again.
        [answered, token]() mutable {
            answered(false);
            account::tokenRefused(token);
        });
}

void HuiHuaViewController::embed()
{
    // Placed when the page's view loads.
    if (embedded_ || !isViewLoaded())
        return;
    embedded_ = true;
    const double y = topView_ ? topView_->frame().maxY() + 10 : 163;
    list_->view()->setFrame(ui::Rect(0, y, view()->width(), view()->height() - y - 49));
    list_->setEmptyConversationView(emptyView());
    addChildViewController(list_);
    view()->addSubview(list_->view());
    // Embedded into the page on show: the list appears now (and sets the tab's badge).
    if (isVisible()) {
        list_->beginAppearanceTransition(true, false);
        list_->endAppearanceTransition();
    }
}
