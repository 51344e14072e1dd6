/*
 * The company header is built in the constructor and filled later. The constructor creates every
 * label, the back and share buttons, and places the two buttons at once. setQiYeZhuYeM fills the
 * texts and lays them out top to bottom, each frame measured from the one above it. It then grows
 * the header to fit and re-places the buttons, because the share button's height depends on
 * whether a record is set. Back pops the company stack, and share goes to the weakly held
 * delegate.
 */
#include "features/companies/QiYeZhuYeNavigationView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"
#include "features/companies/CompanyStack.h"
#include "features/companies/HeaderTitle.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

// Side of both the back and share buttons; every frame placeButtons sets uses it.
constexpr double kHomeButtonSide = 44;

// Creates a label in the system font at `fontSize` with the given color, adds it as a subview of
// `parent`, and returns it for a QPointer field.
ui::Label* label(ui::View* parent, double fontSize, const ui::Color& color)
{
    auto* l = new ui::Label();
    l->setFont(ui::Font::systemFont(fontSize));
    l->setTextColor(color);
    parent->addSubview(l);
    return l;
}

// Size of `text` measured with no width limit; it gives each short label a frame that fits its
// text exactly.
ui::Size homeTextSize(const QString& text, double fontSize)
{
    return StringExtension::sizeWithFont(text, ui::Font::systemFont(fontSize));
}

}  // namespace

QiYeZhuYeNavigationView::QiYeZhuYeNavigationView(const ui::Rect& frame, QWidget* parent) : ui::View(frame, parent)
{
    setBackgroundColor(AppColors::barOrange());

    auto* back = new ui::Button();
    back->setImage(ui::Image::named(QStringLiteral("nav_back")));
    back->addTarget(ui::guard(this, &QiYeZhuYeNavigationView::clickBackButton));
    addSubview(back);
    backBtn_ = back;

    titleLabel_ = label(this, 15, ui::Color::whiteColor());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);

    // The placeholder shows until a record's picture is loaded over it.
    auto* icon = new ui::ImageView(
        ImageTool::imageWithImage(ui::Image::named(QStringLiteral("placehoderImage")), 0, ui::Color::clearColor()));
    addSubview(icon);
    iconImage_ = icon;

    roleLabel_ = label(this, 15, AppColors::roleRed());
    AppColors::setOnPill(roleLabel_, AppColors::rolePill());
    VLabel_ = label(this, 15, ui::Color::yellowColor());
    AppColors::setOnPill(VLabel_, AppColors::levelPill());
    levelLabel_ = label(this, 12, ui::Color::yellowColor());
    AppColors::setOnPill(levelLabel_, AppColors::levelPill());
    fansLabel_ = label(this, 14, ui::Color::whiteColor());
    pointsLabel_ = label(this, 14, ui::Color::whiteColor());

    auto* location = new ui::ImageView(ui::Image::named(QStringLiteral("location")));
    location->sizeToFit();
    addSubview(location);
    locationImage_ = location;

    locationLabel_ = label(this, 14, ui::Color::whiteColor());
    // Up to two lines; setQiYeZhuYeM caps its height to match.
    locationLabel_->setNumberOfLines(2);

    auto* share = new NavTextButton();
    share->titleLabel()->setFont(ui::Font::systemFont(10));
    share->setSize({kHomeButtonSide, kHomeButtonSide});
    // Moves the 分享 title 27 points down and 30 to the left, so it sits under the image inside the
    // 44-point square.
    share->setTitleEdgeInsets(ui::EdgeInsets(27, -30, 0, 0));
    share->setImage(ui::Image::named(QStringLiteral("shareImage")));
    share->setTitle(QStringLiteral("分享"));
    share->addTarget(ui::guard(this, &QiYeZhuYeNavigationView::clickShareButton));
    addSubview(share);
    // Its picture and title stand past its 44 points, as in a navigation bar.
    share->setShowsOverhang(true);
    shareBtn_ = share;

    // Back and share have their places before any record: a page whose request fails
    // can still be left.
    placeButtons();
}

void QiYeZhuYeNavigationView::placeButtons()
{
    // Fixed frame (15, 20, 44, 44), so the back button's bottom edge is at 64.
    backBtn_->setFrame(ui::Rect(15, 20, kHomeButtonSide, kHomeButtonSide));
    const double W = ui::Window::mainScreenBounds().width;
    // Beside the role line once there is one; level with the back button until then.
    const double shareY = model_ ? roleLabel_->y() : backBtn_->y();
    // 20 points in from the right edge: on a 375-wide screen, x = 375 - 44 - 20 = 311.
    shareBtn_->setFrame(ui::Rect(W - kHomeButtonSide - 20, shareY, kHomeButtonSide, kHomeButtonSide));
}

void QiYeZhuYeNavigationView::setQiYeZhuYeM(QiYeZhuYeModelPtr model)
{
    // Stored even when null, and a null record returns before any layout. All frames keep their
    // last values, but placeButtons will then put share level with back.
    model_ = std::move(model);
    if (!model_)
        return;
    const QiYeZhuYeModel& m = *model_;
    const double W = ui::Window::mainScreenBounds().width;

    // The header grows below its own height when its texts need the room.
    const double H = headerHeight_.base(this);
    backBtn_->setFrame(ui::Rect(15, 20, kHomeButtonSide, kHomeButtonSide));

    // Returns the title's bottom edge; the icon and every row below it start 10 points under that
    // edge.
    const double titleBottom = companies::placeHeaderTitle(titleLabel_, m.name, backBtn_, W);

    iconImage_->setImageWithURL(PictureAddress::url(m.image), ui::Image::named(QStringLiteral("placehoderImage")));
    // As large as the header's own height leaves it under the back button; under a long
    // title it moves down with the rest.
    const double iconSide = std::max(0.0, H - (backBtn_->frame().maxY() + 10) - 10);
    iconImage_->setFrame(ui::Rect(backBtn_->x(), titleBottom + 10, iconSide, iconSide));
    // A radius of half the side, together with clipping, cuts the picture to a circle.
    iconImage_->setCornerRadius(iconSide / 2);
    iconImage_->setClipsToBounds(true);

    roleLabel_->setText(m.role);
    const ui::Size role = homeTextSize(m.role, 15);
    // Starts 10 points right of the icon and 5 below its top.
    roleLabel_->setFrame(ui::Rect(iconImage_->frame().maxX() + 10, iconImage_->y() + 5, role.width, role.height));

    VLabel_->setText(QStringLiteral("V"));
    const ui::Size v = homeTextSize(QStringLiteral("V"), 15);
    VLabel_->setFrame(ui::Rect(roleLabel_->frame().maxX() + 5, roleLabel_->y(), v.width, v.height));

    levelLabel_->setText(m.level);
    const ui::Size level = homeTextSize(m.level, 12);
    levelLabel_->setFrame(
        ui::Rect(VLabel_->frame().maxX(), VLabel_->frame().maxY() - level.height, level.width, level.height));

    const QString fansText = QStringLiteral("粉丝 %1").arg(m.fans);
    fansLabel_->setText(fansText);
    const ui::Size fans = homeTextSize(fansText, 14);
    // Fans go under the role, 10 points lower, and line up with its left edge.
    fansLabel_->setFrame(ui::Rect(roleLabel_->x(), roleLabel_->frame().maxY() + 10, fans.width, fans.height));

    const QString pointsText = QStringLiteral("积分 %1").arg(m.points);
    pointsLabel_->setText(pointsText);
    const ui::Size points = homeTextSize(pointsText, 14);
    // Points share the fans row, starting 20 points after the fans text.
    pointsLabel_->setFrame(ui::Rect(fansLabel_->frame().maxX() + 20, fansLabel_->y(), points.width, points.height));

    // The pin keeps its sizeToFit size; only its origin moves, 5 points under the fans row.
    locationImage_->setOrigin({fansLabel_->x(), fansLabel_->frame().maxY() + 5});

    locationLabel_->setText(m.location);
    const double locationX = locationImage_->frame().maxX() + 3;
    // The width runs from just after the pin to 10 points before the view's own right edge.
    const double locationW = width() - locationX - 10;
    // The lines it needs, two at most.
    locationLabel_->setNumberOfLines(2);
    // Takes the smaller of the wrapped height and two single-line heights. For example, text that
    // wraps to three 17-point lines gives min(51, 34) = 34.
    const double locationH =
        std::min(StringExtension::sizeWithFont(m.location, locationLabel_->font(), locationW).height,
                 2 * homeTextSize(m.location, 14).height);
    locationLabel_->setFrame(ui::Rect(locationX, locationImage_->y(), locationW, locationH));

    // Every text shows above the page's tab strip, which starts at the header's bottom edge.
    headerHeight_.grow(this, std::max({iconImage_->frame().maxY() + 10, locationLabel_->frame().maxY() + 5,
                                       locationImage_->frame().maxY() + 5}));
    // model_ is now set, so share moves down level with the role line.
    placeButtons();
}

void QiYeZhuYeNavigationView::clickBackButton()
{
    // Pops the company stack from CompanyStack rather than asking a controller of its own; with no
    // stack the tap does nothing.
    if (ui::NavigationController* nav = companies::currentStack())
        nav->popViewControllerAnimated(true);
}

void QiYeZhuYeNavigationView::clickShareButton()
{
    // Does nothing once the delegate is gone; otherwise passes this view and the share button.
    if (auto d = delegate_.lock())
        d->qiYeZhuYeNavigationView(this, shareBtn_);
}
