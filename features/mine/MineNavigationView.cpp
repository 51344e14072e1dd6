/*
 * Draws the mine tab's header from a shared profile. setMineM stores the model, and build throws
 * every element away and creates it again, with frames taken from the current width. The name,
 * role, level and signature are placed one after another from measured text sizes, and
 * headerHeight_ lets the header grow when they need room. The count buttons live in scoreView_ in
 * the order the tap handlers read them, and layoutSubviews spreads them over quarters of the
 * width.
 */
#include "features/mine/MineNavigationView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

namespace {

// A label sized to its text; one wider than `maxW` wraps at it.
ui::Label* sizedLabel(ui::View* parent, const QString& text, const ui::Color& color, double points, double x, double y,
                      double maxW = ui::kUnbounded)
{
    // Unbounded labels stay on one line; a finite maxW sets zero lines so that the measured
    // wrapped height shows in full.
    auto* label = new ui::Label(parent);
    label->setText(text);
    label->setTextColor(color);
    label->setFont(ui::Font::systemFont(points));
    label->setNumberOfLines(maxW < ui::kUnbounded ? 0 : 1);
    const ui::Size size = StringExtension::sizeWithFont(text, ui::Font::systemFont(points), maxW);
    label->setFrame(ui::Rect(x, y, size.width, size.height));
    return label;
}

}  // namespace

MineNavigationView::MineNavigationView(QWidget* parent) : ui::View(parent)
{
    setBackgroundColor(AppColors::barOrange());
}

void MineNavigationView::setMineM(MineModelPtr m)
{
    mineM_ = std::move(m);
    build();
}

void MineNavigationView::clearElements()
{
    // A new model lays everything out anew; the old elements go once their events end.
    for (ui::View* v : subviews()) {
        v->removeFromSuperview();
        v->deleteLater();
    }
    // Both arrays hold raw pointers to elements just scheduled for deletion, so they are emptied
    // before build fills them again.
    buttonArr_.clear();
    dividersArr_.clear();
}

ui::Button* MineNavigationView::countButton(const QString& text, void (MineNavigationView::*action)())
{
    // The button is parented to scoreView_, so the strip must exist first; the order of calls sets
    // each button's index in buttonArr_, which the tap handlers read as 0 to 3.
    auto* b = new ui::Button(ui::Rect(), ui::ButtonType::Custom, scoreView_);
    b->setTitle(text);
    b->setTitleColor(ui::Color::whiteColor());
    b->titleLabel()->setFont(ui::Font::systemFont(13));
    b->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    b->titleLabel()->setNumberOfLines(0);
    b->addTarget(ui::guard(this, action));
    buttonArr_ << b;
    return b;
}

void MineNavigationView::build()
{
    clearElements();
    // All frames come from width() at this moment, so the view's width must be set before
    // setMineM.
    const double W = width();
    // The settings are there whatever the profile's load did: they lead out of the account.
    setBtn_ = new ui::Button(ui::Rect(W - 10 - 50, 24.5, 50, 35), ui::ButtonType::Custom, this);
    setBtn_->setTitle(QStringLiteral("设置"));
    setBtn_->setTitleColor(ui::Color::whiteColor());
    setBtn_->titleLabel()->setFont(ui::Font::systemFont(16));
    setBtn_->addTarget(ui::guard(this, &MineNavigationView::settingButton));
    if (!mineM_)
        return;
    const MineModel& m = *mineM_;
    // A long name makes the header taller below its own height.
    const double H = headerHeight_.base(this);

    // The avatar's side is 30 percent of the base height, for example 60 for H = 200; a corner
    // radius of half that makes it round.
    const double side = H * 0.3;
    iconImage_ = new ui::ImageView(ui::Rect(10, 64, side, side), this);
    iconImage_->setCornerRadius(side / 2);
    iconImage_->setClipsToBounds(true);
    iconImage_->setImageWithURL(PictureAddress::url(m.image), ui::Image::named(QStringLiteral("placehoderImage")));

    const double top = iconImage_->y() + 5;
    // A name too long for its line wraps, leaving the role, the level and the points pill
    // their room beside it.
    const ui::Font f15 = ui::Font::systemFont(15);
    const double badges = 10 + StringExtension::sizeWithFont(m.role, f15).width + 2 +
                          StringExtension::sizeWithFont(QStringLiteral("V"), f15).width +
                          StringExtension::sizeWithFont(m.vNum, ui::Font::systemFont(12)).width;
    const double nameX = iconImage_->frame().maxX() + 10;
    // The name gets what is left between the avatar and the points pill after the badges: with W =
    // 375, nameX = 80 and badges of 67, (375 - 90) - 10 - 80 - 67 = 128. The floor of one line
    // height keeps the width positive.
    const double nameRoom = std::max(f15.lineHeight(), (W - 10 - 80) - 10 - nameX - badges);
    nameLabel_ = sizedLabel(this, m.name, ui::Color::whiteColor(), 15, nameX, top, nameRoom);
    roleLabel_ = sizedLabel(this, m.role, ui::Color::blueColor(), 15, nameLabel_->frame().maxX() + 10, top);
    AppColors::setOnPill(roleLabel_, AppColors::rolePill());
    vLabel_ = sizedLabel(this, QStringLiteral("V"), ui::Color::yellowColor(), 15, roleLabel_->frame().maxX() + 2, top);
    AppColors::setOnPill(vLabel_, AppColors::levelPill());
    levelLabel_ = sizedLabel(this, m.vNum, ui::Color::yellowColor(), 12, vLabel_->frame().maxX(), 0);
    AppColors::setOnPill(levelLabel_, AppColors::levelPill());
    // The level uses a smaller font than the V, so its bottom is aligned with the V's bottom
    // instead of sharing its top.
    levelLabel_->setY(vLabel_->frame().maxY() - levelLabel_->height());

    const QString points = QStringLiteral("领积分 ");
    const double pointsHeight = StringExtension::sizeWithFont(points, ui::Font::systemFont(15)).height + 6;
    // Whole on the screen, its right end as far in as the settings button's.
    getPonitBtn_ =
        new ui::Button(ui::Rect(W - 10 - 80, vLabel_->y() - 5, 80, pointsHeight), ui::ButtonType::Custom, this);
    getPonitBtn_->setTitle(points);
    getPonitBtn_->setTitleColor(ui::Color::whiteColor());
    getPonitBtn_->titleLabel()->setFont(ui::Font::systemFont(15));
    getPonitBtn_->setBackgroundColor(AppColors::barShade());
    getPonitBtn_->setCornerRadius(pointsHeight / 2);
    getPonitBtn_->addTarget(ui::guard(this, &MineNavigationView::clickPointsButton));

    const QString sign = m.qianming.isEmpty() ? QString::fromUtf8(kNoSign) : m.qianming;
    const ui::Font signFont = ui::Font::systemFont(14);
    // The 40 points kept back give the edit button its 10-point gap and 20-point width, with 10 to
    // spare.
    const double maxW = W - nameLabel_->x() - 40;
    const ui::Size textSize = StringExtension::sizeWithFont(sign, signFont, maxW);
    const ui::Size cap = StringExtension::sizeWithFont(QString(25, QChar(0x53FD)), signFont, maxW);
    // The box takes the text's own size unless the text is at least as tall as a 25-character
    // filler at the same width; then the filler's size caps it.
    const ui::Size signSize = textSize.height < cap.height ? textSize : cap;
    signLabel_ =
        new ui::Label(ui::Rect(nameLabel_->x(), nameLabel_->frame().maxY() + 5, signSize.width, signSize.height), this);
    signLabel_->setText(sign);
    signLabel_->setTextColor(ui::Color::whiteColor());
    signLabel_->setFont(signFont);
    signLabel_->setNumberOfLines(2);

    editBtn_ = new ui::Button(ui::Rect(signLabel_->frame().maxX() + 10, signLabel_->y(), 20, 20),
                              ui::ButtonType::Custom, this);
    editBtn_->setBackgroundImage(ui::Image::named(QStringLiteral("bianji")));
    editBtn_->addTarget(ui::guard(this, &MineNavigationView::edtiSignLabelText));

    // The strip under the whole name and signature.
    const double shownH = headerHeight_.grow(this, signLabel_->frame().maxY() + 5 + H * 0.2);
    // The strip is a fifth of the base height and sits at the bottom of the height that grow
    // returns, so it moves down under a taller name or signature.
    scoreView_ = new ui::View(ui::Rect(0, shownH - H * 0.2, W, H * 0.2), this);
    scoreView_->setBackgroundColor(AppColors::barShade());
    countButton(QStringLiteral("%1\n订阅").arg(m.dingyue_count), &MineNavigationView::clickTopicButton);
    countButton(QStringLiteral("%1\n关注").arg(m.focus_count), &MineNavigationView::clickPeopleButton);
    countButton(QStringLiteral("%1\n粉丝").arg(m.fans_count), &MineNavigationView::clickFansButton);
    countButton(QStringLiteral("%1\n积分").arg(m.points), &MineNavigationView::clickCumulativeButton);
    for (int i = 0; i < 3; ++i)
        dividersArr_ << new ui::ImageView(ui::Image::named(QStringLiteral("bottom_line")), scoreView_.data());
    layoutSubviews();
}

void MineNavigationView::layoutSubviews()
{
    // Without a model, or before build has run, there is no strip to lay out.
    if (!scoreView_)
        return;
    const double W = width();
    const double h = scoreView_->height();
    for (int i = 0; i < buttonArr_.size(); ++i)
        buttonArr_[i]->setFrame(ui::Rect(W / 4 * i, 0, W / 4, h));
    for (int i = 0; i < dividersArr_.size(); ++i)
        dividersArr_[i]->setFrame(ui::Rect(W / 4 * (i + 1), 5, 1, h - 10));
}

void MineNavigationView::settingButton()
{
    // The delegate is held weakly; once it is gone, the tap does nothing.
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickSettingButton(this, setBtn_);
}

void MineNavigationView::edtiSignLabelText()
{
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickEditSignButton(this, editBtn_);
}

void MineNavigationView::clickPointsButton() { ui::ProgressHUD::showInfo(QStringLiteral("该功能尚未完善！")); }

void MineNavigationView::clickTopicButton()
{
    // QList::value gives a null button instead of failing when the strip was never built.
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickTopicButton(this, buttonArr_.value(0));
}

void MineNavigationView::clickPeopleButton()
{
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickPeopleButton(this, buttonArr_.value(1));
}

void MineNavigationView::clickFansButton()
{
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickFansButton(this, buttonArr_.value(2));
}

void MineNavigationView::clickCumulativeButton()
{
    if (auto d = delegate_.lock())
        d->mineNavgationViewClickCumulativeButton(this, buttonArr_.value(3));
}
