/*
 * Builds the chat tab's first screen. The constructor makes the conversation page and the friends
 * list before any view exists, and both share the one kit. viewDidLoad sets up the navigation bar,
 * then hands both pages to a PagedTabsHome whose title strip sits at y 64. The bar's two right
 * buttons push the QR scanner or the add-friend screen, and each does so only when a navigation
 * controller is present.
 */
#include "features/chat/LiaoTianViewController.h"

#include "common/NavTextButton.h"
#include "common/SmallViews.h"
#include "features/chat/AddFriendViewController.h"
#include "features/chat/HaoYouTableController.h"
#include "features/chat/HuiHuaViewController.h"
#include "features/chat/QRScanViewController.h"
#include "platform/ui/Guard.h"
#include "platform/ui/NavigationController.h"

namespace {

const ui::Color kSelected = ui::Color::rgb(39, 123, 248);

// Makes a 44 by 44 bar button of type B with an image and a 10-point title. The title's edge
// insets move it 27 points down and 30 points left of its default place.
template <class B> B* barButton(const QString& image, const QString& title)
{
    auto* b = new B;
    b->setImage(ui::Image::named(image));
    b->setTitle(title);
    b->titleLabel()->setFont(ui::Font::systemFont(10));
    b->setFrame(ui::Rect(0, 0, 44, 44));
    b->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
    return b;
}

}  // namespace

LiaoTianViewController::LiaoTianViewController(std::shared_ptr<ChatViewsKit> kit) : kit_(std::move(kit))
{
    huihua_ = std::make_shared<HuiHuaViewController>(kit_);
    huihua_->setTitle(QStringLiteral("会话"));
    haoyou_ = std::make_shared<HaoYouTableController>(kit_);
    haoyou_->setTitle(QStringLiteral("好友"));
}

LiaoTianViewController::~LiaoTianViewController() = default;

void LiaoTianViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setupNav();
    setAutomaticallyAdjustsScrollViewInsets(false);
    PagedTabsHome::Options o;
    o.stripY = 64;
    o.indicator = PagedTabsHome::Indicator::ButtonWidth;
    o.placement = [this](int index) {
        PagePlacement p;
        if (index > 0) {
            p.fullWidth = false;
            p.tableInsets = ui::EdgeInsets(tabs_->stripBottom(), 0, 49, 0);
        }
        return p;
    };
    tabs_ = PagedTabsHome::make(this, {huihua_, haoyou_}, o);
    tabs_->build();
    tabs_->indicatorView()->setBackgroundColor(kSelected);
    // Each title button takes kSelected as its disabled-state title color, the same blue as the
    // indicator.
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->titleButton(i)->setTitleColor(kSelected, ui::ControlStateDisabled);
}

void LiaoTianViewController::setupNav()
{
    auto* title = new ui::Button(ui::Rect(0, 0, 44, 44));
    title->setTitle(QStringLiteral("聊天"));
    title->setTitleColor(ui::Color::whiteColor());
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(title));
    auto* add = barButton<NavTextButton>(QStringLiteral("tianjia"), QStringLiteral("添加"));
    add->addTarget(ui::guard(this, &LiaoTianViewController::clickAddButton));
    auto* scan = barButton<NavButton>(QStringLiteral("扫一扫"), QStringLiteral("扫一扫"));
    scan->addTarget(ui::guard(this, &LiaoTianViewController::clickSaoButton));
    // The right bar items come in this order: add, then scan.
    navigationItem()->setRightBarButtonItems(
        {ui::BarButtonItem::withCustomView(add), ui::BarButtonItem::withCustomView(scan)});
}

void LiaoTianViewController::clickSaoButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<QRScanViewController>(), true);
}

void LiaoTianViewController::clickAddButton()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AddFriendViewController>(kit_), true);
}
