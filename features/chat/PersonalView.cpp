/*
 * Turns a profile JSON object into a PersonalModel and lays it out in an orange header view.
 * fromJson copies each key into a text field, apart from the three relationship flags, so the
 * counts reach the screen exactly as the server wrote them. The constructor builds each subview
 * once. setPersonalM fills the texts and computes frames from top to bottom, because each label's
 * position depends on the frames above it. It then sizes the count strip and calls layoutSubviews,
 * which splits the strip into four equal columns.
 */
#include "features/chat/PersonalView.h"

#include "common/AppColors.h"
#include "common/Extensions.h"
#include "platform/foundation/Json.h"

#include <algorithm>

namespace {

// Creates a label with a system font of the given size and colour and adds it to `parent`, so
// callers only keep the returned pointer.
ui::Label* label(ui::View* parent, double size, const ui::Color& color)
{
    auto* l = new ui::Label();
    l->setFont(ui::Font::systemFont(size));
    l->setTextColor(color);
    parent->addSubview(l);
    return l;
}

// Places a measured text size at (x, y), so a string's size from sizeWithFont becomes its label's
// frame directly.
ui::Rect sized(double x, double y, const ui::Size& s) { return ui::Rect(x, y, s.width, s.height); }

}  // namespace

std::shared_ptr<PersonalModel> PersonalModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<PersonalModel>();
    m->ID = string(o, QStringLiteral("id"));
    m->name = string(o, QStringLiteral("name"));
    m->image = string(o, QStringLiteral("image"));
    m->role = string(o, QStringLiteral("role"));
    m->vNum = string(o, QStringLiteral("vNum"));
    m->qianming = string(o, QStringLiteral("qianming"));
    m->dingyue_count = string(o, QStringLiteral("dingyue_count"));
    m->focus_count = string(o, QStringLiteral("focus_count"));
    m->fans_count = string(o, QStringLiteral("fans_count"));
    m->points = string(o, QStringLiteral("points"));
    m->ask_count = string(o, QStringLiteral("ask_count"));
    m->answer_count = string(o, QStringLiteral("answer_count"));
    m->isfocus = pf::json::boolean(o, QStringLiteral("isfocus"));
    m->isfans = pf::json::boolean(o, QStringLiteral("isfans"));
    m->isfriend = pf::json::boolean(o, QStringLiteral("isfriend"));
    return m;
}

// The order matters here: scoreView_ must exist before setupLabel and addDividers run, because
// both add into it. The labels join labelArr_ in the order topic, follows, fans, points, and that
// order decides their columns.
PersonalView::PersonalView(const ui::Rect& frame, QWidget* parent) : ui::View(parent)
{
    setFrame(frame);
    setBackgroundColor(AppColors::barOrange());
    auto* icon = new ui::ImageView();
    icon->setContentMode(ui::ContentMode::ScaleAspectFill);
    addSubview(icon);
    iconImage_ = icon;
    nameLabel_ = label(this, 15, ui::Color::whiteColor());
    nameLabel_->setNumberOfLines(0);
    roleLabel_ = label(this, 15, ui::Color::blueColor());
    AppColors::setOnPill(roleLabel_, AppColors::rolePill());
    VLabel_ = label(this, 15, ui::Color::yellowColor());
    AppColors::setOnPill(VLabel_, AppColors::levelPill());
    levelLabel_ = label(this, 12, ui::Color::yellowColor());
    AppColors::setOnPill(levelLabel_, AppColors::levelPill());
    signLabel_ = label(this, 14, ui::Color::whiteColor());
    signLabel_->setNumberOfLines(0);
    auto* strip = new ui::View();
    strip->setBackgroundColor(AppColors::barShade());
    addSubview(strip);
    scoreView_ = strip;
    topic_ = setupLabel();
    people_ = setupLabel();
    fans_ = setupLabel();
    cumulative_ = setupLabel();
    // Three dividers, one for each boundary between the four columns.
    for (int i = 0; i < 3; ++i)
        addDividers();
}

// Centred and multi-line so that a "count\nname" text shows as two lines. Its position in
// labelArr_ is its column index in layoutSubviews.
ui::Label* PersonalView::setupLabel()
{
    ui::Label* l = label(scoreView_, 13, ui::Color::whiteColor());
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setNumberOfLines(0);
    labelArr_.append(l);
    return l;
}

void PersonalView::addDividers()
{
    auto* d = new ui::ImageView(ui::Image::named(QStringLiteral("bottom_line")));
    scoreView_->addSubview(d);
    dividersArr_.append(d);
}

void PersonalView::setPersonalM(PersonalModelPtr m)
{
    personalM_ = std::move(m);
    const PersonalModel empty;
    // A null model is laid out as a default one, so every label gets empty text and the signature
    // falls back to kNoSignature.
    const PersonalModel& p = personalM_ ? *personalM_ : empty;
    const double W = width();
    // A long signature makes the header taller below its own height.
    const double H = headerHeight_.base(this);

    // The avatar is a square of half the base height with a radius of half its side, which makes
    // it a circle. For H = 200 it is 100 x 100 at (10, 10) with radius 50.
    const double side = H * 0.5;
    iconImage_->setFrame(ui::Rect(10, 10, side, side));
    // An empty image path gives an empty URL, so only the placeholder shows.
    iconImage_->setImageWithURL(p.image.isEmpty() ? QUrl() : PictureAddress::url(p.image),
                                ui::Image::named(QStringLiteral("placehoderImage")));
    iconImage_->setCornerRadius(side / 2);
    iconImage_->setClipsToBounds(true);

    const ui::Font f15 = ui::Font::systemFont(15);
    const ui::Size role = StringExtension::sizeWithFont(p.role, f15);
    const ui::Size v = StringExtension::sizeWithFont(QStringLiteral("V"), f15);
    const ui::Size level = StringExtension::sizeWithFont(p.vNum, ui::Font::systemFont(12));
    // A name too long for the line wraps, leaving the role and level their room beside it.
    const double nameX = iconImage_->frame().maxX() + 10;
    // The name gets the width left after its x, a 10 margin and the row beside it (gap 10, role,
    // gap 2, "V", level). For W = 375, nameX = 120, role 40, V 10 and level 20, that is 375 − 120
    // − 10 − 82 = 163. It never drops below one line height.
    const double nameRoom = std::max(f15.lineHeight(), W - nameX - 10 - (10 + role.width + 2 + v.width + level.width));
    nameLabel_->setText(p.name);
    nameLabel_->setFrame(
        sized(nameX, iconImage_->frame().y + 10, StringExtension::sizeWithFont(p.name, f15, nameRoom)));
    roleLabel_->setText(p.role);
    // Role, "V" and level follow the name's measured width on its first line. The level is
    // bottom-aligned with "V" because its font is smaller (12 against 15).
    roleLabel_->setFrame(sized(nameLabel_->frame().maxX() + 10, nameLabel_->frame().y, role));
    VLabel_->setText(QStringLiteral("V"));
    VLabel_->setFrame(sized(roleLabel_->frame().maxX() + 2, roleLabel_->frame().y, v));
    levelLabel_->setText(p.vNum);
    levelLabel_->setFrame(sized(VLabel_->frame().maxX(), VLabel_->frame().maxY() - level.height, level));

    const QString sign = p.qianming.isEmpty() ? QString::fromUtf8(kNoSignature) : p.qianming;
    signLabel_->setText(sign);
    const double signX = nameLabel_->frame().x;
    // The signature starts 5 below the name, at the name's x, and wraps at 10 from the right edge.
    signLabel_->setFrame(sized(signX, nameLabel_->frame().maxY() + 5,
                               StringExtension::sizeWithFont(sign, ui::Font::systemFont(14), W - signX - 10)));

    // Each count is followed by a line break and its caption, giving the two lines that setupLabel
    // allows for.
    topic_->setText(QStringLiteral("%1\n话题").arg(p.dingyue_count));
    people_->setText(QStringLiteral("%1\n关注").arg(p.focus_count));
    fans_->setText(QStringLiteral("%1\n粉丝").arg(p.fans_count));
    cumulative_->setText(QStringLiteral("%1\n积分").arg(p.points));
    // Each count reads whole, its number over its name, also where a short screen's header
    // leaves the strip less.
    double stripH = H * 0.3;
    // The strip is at least 0.3 × H and grows to the tallest count label measured at a quarter of
    // the width with unbounded height. Null pointers are skipped.
    for (const QPointer<ui::Label>& l : labelArr_)
        if (l)
            stripH = std::max(stripH, l->sizeThatFits(ui::Size(W * 0.25, ui::kUnbounded)).height);
    // The whole signature shows, above the strip.
    const double shownH = headerHeight_.grow(this, signLabel_->frame().maxY() + 5 + stripH);
    // The strip sits at the bottom of the height that grow returned, under the signature.
    scoreView_->setFrame(ui::Rect(0, shownH - stripH, W, stripH));
    // The layout runs now rather than later, so the columns take the new strip height before this
    // call returns.
    setNeedsLayout();
    layoutSubviews();
}

// Column i spans x = W/4 × i with the full strip height. Divider i stands at the boundary (i +
// 1)/4, 1 wide and inset 5 top and bottom. For W = 320 and h = 60, the columns start at 0, 80, 160
// and 240, and the dividers stand at 80, 160 and 240 with height 50.
void PersonalView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const double W = width();
    const double h = scoreView_->height();
    for (int i = 0; i < labelArr_.size(); ++i)
        if (labelArr_[i])
            labelArr_[i]->setFrame(ui::Rect(W * 0.25 * i, 0, W * 0.25, h));
    for (int i = 0; i < dividersArr_.size(); ++i)
        if (dividersArr_[i])
            dividersArr_[i]->setFrame(ui::Rect(W * 0.25 * (i + 1), 5, 1, h - 10));
}
