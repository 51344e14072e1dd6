/*
 * Cells for a company's product groups. A ChanPinCell stacks a KindsView strip (group name, count
 * and "查看更多>>") over a horizontal paging collection of product items. setQiYeChanPinM sizes the
 * collection from the model's cellHeight at screen width, passes the model to the strip and
 * reloads. Each item is a ChanPinCollectionViewCell with the product picture above its title.
 * Tapping an item opens that product and the strip's button opens the group, both through the
 * companies routing.
 */
#include "features/companies/ChanPinCells.h"

#include "common/Extensions.h"
#include "features/companies/ProductRouting.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Window.h"

namespace {

const QString kItemId = QStringLiteral("ChanPinCollectionViewCell");

// The main screen's width is used, not the cell's, because the grid is built in the constructor,
// before the cell has a width.
double screenWidth() { return ui::Window::mainScreenBounds().width; }

}  // namespace

// ---- product ------------------------------------------------------------------------

ChanPinCollectionViewCell::ChanPinCollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::CollectionViewCell(reuseIdentifier, parent)
{
    auto* image = new ui::ImageView();
    // Fitted whole: a product picture often carries its name or a label in it, which a
    // cut to the cell's wide shape would go through.
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    image->setClipsToBounds(true);
    contentView()->addSubview(image);
    bgImage_ = image;
    auto* name = new ui::Label();
    name->setFont(ui::Font::systemFont(12));
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setTextColor(ui::Color::darkGrayColor());
    contentView()->addSubview(name);
    nameLabel_ = name;
}

void ChanPinCollectionViewCell::setListM(QiYeChanPinListModelPtr m)
{
    listM_ = std::move(m);
    // With a null model, an empty URL goes in along with the placeholder image, and the name is
    // cleared.
    bgImage_->setImageWithURL(listM_ ? PictureAddress::url(listM_->image) : QUrl(),
                              ui::Image::named(QStringLiteral("placehoderImage")));
    nameLabel_->setText(listM_ ? listM_->title : QString());
}

void ChanPinCollectionViewCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    constexpr double kNameHeight = 18;
    // The title takes the bottom 18 points and the picture the rest: an item 74.67 high leaves
    // 56.67 for the picture.
    bgImage_->setFrame(ui::Rect(0, 0, width(), height() - kNameHeight));
    nameLabel_->setFrame(ui::Rect(0, height() - kNameHeight, width(), kNameHeight));
}

// ---- strip --------------------------------------------------------------------------

KindsView::KindsView(QWidget* parent) : ui::View(parent)
{
    setBackgroundColor(ui::Color::rgb(239, 239, 244));
    auto* kind = new ui::Label();
    addSubview(kind);
    kindLab_ = kind;
    auto* count = new ui::Label();
    count->setTextAlignment(ui::TextAlignment::Center);
    addSubview(count);
    countLab_ = count;
    auto* more = new ui::Button();
    more->setTitle(QStringLiteral("查看更多>>"));
    more->setTitleColor(ui::Color::blackColor());
    more->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
    more->addTarget(ui::guard(this, &KindsView::clickMoreButton));
    addSubview(more);
    moreBtn_ = more;
}

void KindsView::setQiYeChanPinM(QiYeChanPinModelPtr m)
{
    model_ = std::move(m);
    // The two leading spaces indent the name; a null model shows just the spaces and "种".
    kindLab_->setText(QStringLiteral("  %1").arg(model_ ? model_->name : QString()));
    countLab_->setText(QStringLiteral("%1种").arg(model_ ? model_->num : QString()));
}

void KindsView::layoutSubviews()
{
    // Three equal columns: a width of 320 gives 106.67 each, in the order kind, count, more.
    const double w = width() / 3;
    const QList<ui::View*> columns{kindLab_, countLab_, moreBtn_};
    for (int i = 0; i < columns.size(); ++i)
        columns[i]->setFrame(ui::Rect(w * i, 0, w, kHeight));
}

void KindsView::clickMoreButton()
{
    // Without a model, the button does nothing.
    if (model_)
        companies::openGroup(model_->gid);
}

// ---- row ----------------------------------------------------------------------------

ChanPinCell::ChanPinCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier, parent)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto* top = new KindsView();
    addSubview(top);
    topView_ = top;

    const double W = screenWidth();
    // Three items across the screen width, less 40 points, 20 of which are the left and right
    // insets: 320 gives 93.33 wide by 74.67 high.
    const double side = (W - 40) / 3;
    auto* layout = new ui::CollectionViewFlowLayout();
    layout->setItemSize({side, side * 0.8});
    layout->setScrollDirection(ui::ScrollDirection::Horizontal);
    layout->setSectionInset(ui::EdgeInsets(10, 10, 10, 10));
    // Height starts at 0 and is set by setQiYeChanPinM; the top is just under the strip.
    auto* grid = new ui::CollectionView(ui::Rect(0, KindsView::kHeight, W, 0), layout);
    grid->setBackgroundColor(ui::Color::whiteColor());
    // Pages are the collection's own width, which is the screen width.
    grid->setPagingEnabled(true);
    grid->setShowsHorizontalScrollIndicator(false);
    // The casts select the pointer to each interface, since this cell implements both.
    grid->setDataSource(static_cast<ui::CollectionViewDataSource*>(this));
    grid->setDelegate(static_cast<ui::CollectionViewDelegate*>(this));
    grid->registerClass<ChanPinCollectionViewCell>(kItemId);
    contentView()->addSubview(grid);
    collection_ = grid;
}

void ChanPinCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Only the strip is laid out here; the grid's frame comes from the constructor and
    // setQiYeChanPinM.
    topView_->setFrame(ui::Rect(0, 0, width(), KindsView::kHeight));
}

void ChanPinCell::setQiYeChanPinM(QiYeChanPinModelPtr m)
{
    model_ = std::move(m);
    // A null model collapses the grid to zero height.
    collection_->setHeight(model_ ? model_->cellHeight(screenWidth()) : 0);
    topView_->setQiYeChanPinM(model_);
    collection_->reloadData();
}

int ChanPinCell::numberOfItemsInSection(ui::CollectionView*, int) { return model_ ? int(model_->list.size()) : 0; }

ui::CollectionViewCell* ChanPinCell::cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<ChanPinCollectionViewCell>(kItemId, ip);
    // An index outside the list leaves the reused item as it was.
    if (cell && model_ && ip.item() >= 0 && ip.item() < int(model_->list.size()))
        cell->setListM(model_->list[size_t(ip.item())]);
    return cell;
}

void ChanPinCell::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // Deselected without animation, then the product is opened only if the index is inside the
    // list.
    cv->deselectItemAtIndexPath(ip, false);
    if (model_ && ip.item() >= 0 && ip.item() < int(model_->list.size()))
        companies::openProduct(*model_->list[size_t(ip.item())]);
}
