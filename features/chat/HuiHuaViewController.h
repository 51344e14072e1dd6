#pragma once
// The conversation page of the chat tab: the company-service entry, and under it the
// conversation list once the messaging engine is connected. It connects with the
// signed-in account's messaging token when the signed-in shell asks (connect()) or its
// view loads, whichever comes first, and embeds the list as soon as the engine is
// connected, whenever that is (a later reconnect, or a connect made elsewhere with the
// same token).

#include "features/chat/ChatListViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <functional>

class HuiHuaView : public ui::View {
public:
    explicit HuiHuaView(const ui::Rect& frame, QWidget* parent = nullptr);
    ui::ImageView* comIcon() const { return comIcon_; }
    ui::Label* comlab() const { return comlab_; }
    void layoutSubviews() override;

private:
    QPointer<ui::ImageView> comIcon_;
    QPointer<ui::Label> comlab_;
};

class HuiHuaViewController : public ui::ViewController {
public:
    static constexpr int kAlreadyConnected = 34001;
    // The followed-companies list lives above this library: the app installs its maker.
    static void setFollowedCompaniesMaker(std::function<ui::ViewControllerPtr()> maker);
    // `kit`: the one it connects and whose conversations it lists.
    explicit HuiHuaViewController(std::shared_ptr<ChatViewsKit> kit);
    ~HuiHuaViewController() override;

    HuiHuaView* topView() const { return topView_; }
    // The embedded list (none until connected and the page's view loaded).
    std::shared_ptr<ChatListViewController> chatList() const { return embedded_ ? list_ : nullptr; }
    // Makes the list (the kit's user-info source and receive delegate from then on) and
    // connects, unless the engine is connected or this page's connect is under way. A
    // conversation opened before the chat tab then names its sender and keeps what is sent.
    void connect();
    ui::Label* emptyView();
    void clickCompanyServe();

protected:
    void viewDidLoad() override;

private:
    void setupTopView();
    void addChatListViewController();
    void embed();

    const std::shared_ptr<ChatViewsKit> kit_;
    QPointer<HuiHuaView> topView_;
    std::shared_ptr<ChatListViewController> list_;
    bool embedded_ = false;
    bool connecting_ = false;
};
