/*
 * Builds the orange headers of product pages. ProductNavigationView lays out a title, round icon,
 * role pill, fans count and share button from a ChanPinInfoModel, then grows its height to fit
 * them; share taps go to a weakly held delegate. NavigationView is a plainer variant with a fixed
 * title and an empty image view. Both back buttons pop whatever stack companies::currentStack
 * finds at tap time.
 */
#include "features/companies/ProductNavigationView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"
#include "features/companies/CompanyStack.h"
#include "features/companies/HeaderTitle.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

constexpr double kButtonSide = 44;
const ui::Color kOrange = AppColors::barOrange();

ui::Button* backButton(ui::View* parent)
{
    // A 44-point square at (15, 20); its bottom at 64 is what the title and icon are placed
    // against.
    auto* back = new ui::Button(ui::Rect(15, 20, kButtonSide, kButtonSide));
    back->setImage(ui::Image::named(QStringLiteral("nav_back")));
    // The lambda captures nothing, so it acts on the stack shown when tapped, and does nothing
    // when there is none.
    back->addTarget([] {
        if (ui::NavigationController* nav = companies::currentStack())
            nav->popViewControllerAnimated(true);
    });
    parent->addSubview(back);
    return back;
}

ui::Size textSize(const QString& text, double fontSize)
{
    // Measures with the same system font sizes the role (15) and fans (13) labels are given in the
    // constructor.
    return StringExtension::sizeWithFont(text, ui::Font::systemFont(fontSize));
}

}  // namespace

ProductNavigationView::ProductNavigationView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(kOrange);
    // Placed from the start: a page whose request fails can still be left.
    backBtn_ = backButton(this);

    auto* title = new ui::Label();
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(ui::Font::systemFont(15));
    title->setTextColor(ui::Color::whiteColor());
    addSubview(title);
    titleLabel_ = title;

    auto* icon = new ui::ImageView(
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::clearColor()));
    addSubview(icon);
    iconImage_ = icon;

    auto* role = new ui::Label();
    role->setFont(ui::Font::systemFont(15));
    role->setTextColor(AppColors::roleRed());
    AppColors::setOnPill(role, AppColors::rolePill());
    addSubview(role);
    roleLabel_ = role;

    auto* fans = new ui::Label();
    fans->setFont(ui::Font::systemFont(13));
    fans->setTextColor(ui::Color::whiteColor());
    addSubview(fans);
    fansLabel_ = fans;

    auto* share = new NavTextButton();
    share->titleLabel()->setFont(ui::Font::systemFont(10));
    share->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
    share->setImage(ui::Image::named(QStringLiteral("shareImage")));
    share->setTitle(QStringLiteral("分享"));
    share->addTarget(ui::guard(this, &ProductNavigationView::clickShareButton));
    const double W = ui::Window::mainScreenBounds().width;
    // Starts at the right edge, 20 points in, level with the back button; setChanPinInfoM moves it
    // down beside the role label.
    share->setFrame(ui::Rect(W - kButtonSide - 20, backBtn_->y(), kButtonSide, kButtonSide));
    addSubview(share);
    // Its picture and title stand past its 44 points, as in a navigation bar.
    share->setShowsOverhang(true);
    shareBtn_ = share;
}

void ProductNavigationView::setChanPinInfoM(ChanPinInfoModelPtr model)
{
    model_ = std::move(model);
    if (!model_)
        return;
    const ChanPinInfoModel& m = *model_;
    const double W = ui::Window::mainScreenBounds().width;
    // The header grows below its own height when its texts need the room.
    const double H = headerHeight_.base(this);

    // titleBottom is the lower of the back button's and the title's bottoms.
    const double titleBottom = companies::placeHeaderTitle(titleLabel_, m.product_titlebar_title, backBtn_, W);

    iconImage_->setImageWithURL(PictureAddress::url(m.product_headimg),
                                ui::Image::named(QStringLiteral("placehoderImage")));
    // As large as the header's own height leaves it under the back button; under a long
    // title it moves down with the rest.
    const double side = std::max(0.0, H - (backBtn_->frame().maxY() + 10) - 10);
    iconImage_->setFrame(ui::Rect(backBtn_->x(), titleBottom + 10, side, side));
    // A corner radius of half the side, together with clipping, makes the square icon a circle.
    iconImage_->setCornerRadius(side / 2);
    iconImage_->setClipsToBounds(true);

    roleLabel_->setText(m.product_role);
    const ui::Size role = textSize(m.product_role, 15);
    // Placed 10 right of the icon and 5 below its top, sized to its own text.
    roleLabel_->setFrame(ui::Rect(iconImage_->frame().maxX() + 10, iconImage_->y() + 5, role.width, role.height));

    const QString fansText = QStringLiteral("粉丝 %1").arg(m.product_fans);
    fansLabel_->setText(fansText);
    const ui::Size fans = textSize(fansText, 13);
    fansLabel_->setFrame(ui::Rect(roleLabel_->x(), roleLabel_->frame().maxY() + 5, fans.width, fans.height));

    // Moves level with the role label; the x uses the button's current width, while the size is
    // reset to 44.
    shareBtn_->setFrame(ui::Rect(W - shareBtn_->width() - 20, roleLabel_->y(), kButtonSide, kButtonSide));
    // Every text shows above the page's tab strip, which starts at the header's bottom edge.
    headerHeight_.grow(this, std::max(iconImage_->frame().maxY() + 10, fansLabel_->frame().maxY() + 5));
}

void ProductNavigationView::clickShareButton()
{
    // With its delegate gone, a tap does nothing.
    if (auto d = delegate_.lock())
        d->productNavigationView(this);
}

NavigationView::NavigationView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(kOrange);
    backBtn_ = backButton(this);
    auto* title = new ui::Label();
    title->setText(QStringLiteral("产品主页"));
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setBackgroundColor(ui::Color::redColor());
    const double W = ui::Window::mainScreenBounds().width;
    // A fixed 100-point title, centred on the screen and level with the back button.
    title->setFrame(ui::Rect((W - 100) / 2, 0, 100, kButtonSide));
    title->setCenterY(backBtn_->centerY());
    addSubview(title);
    titleLabel_ = title;
    // Added with no image or frame.
    auto* icon = new ui::ImageView();
    addSubview(icon);
    iconImage_ = icon;
}
