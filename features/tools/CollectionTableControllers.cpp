/*
 * Builds the two lists of collected items, diseases and pests, each a FavoriteListOf set up by its
 * own Design: title, empty-list prompt, request action, first and later page limits, row height
 * and detail type ("bh" or "ch"). Disease rows use BingHaiCollectionCell. Pest rows use a plain
 * cell that shows the pest's name, a disclosure arrow and a picture loaded from its address. In
 * each viewDidLoad the cell class is registered first, and only then does the shared base start
 * paging.
 */
#include "common/Extensions.h"
#include "features/tools/BingHaiCollectionTableController.h"
#include "features/tools/ChongHaiCollectionTableController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

const QString kDiseaseCell = QStringLiteral("BingHaiCollectionCell");
const QString kPestCell = QStringLiteral("UITableViewCell");

// Both the placeholder and every loaded pest picture pass through ImageTool::imageWithImage, so
// they look alike in the row.
ui::Image round(const ui::Image& image) { return ImageTool::imageWithImage(image, 0, ui::Color::redColor()); }

}  // namespace

BingHaiCollectionTableController::BingHaiCollectionTableController()
    : FavoriteListOf({QStringLiteral("我的收藏的病害"), QStringLiteral("还未收藏病害！"),
                      QStringLiteral("favoriteBhjk"), 8, 8, 80, QStringLiteral("bh")})
{ }

void BingHaiCollectionTableController::viewDidLoad()
{
    tableView()->registerClass<BingHaiCollectionCell>(kDiseaseCell);
    // The base viewDidLoad begins refreshing, which reloads the table and dequeues cells, so the
    // identifier must already be registered here.
    FavoriteListController::viewDidLoad();
}

ui::TableViewCell* BingHaiCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<BingHaiCollectionCell>(kDiseaseCell, ip);
    cell->setBingHaiCollectionM(rowAt(ip.row));
    return cell;
}

ChongHaiCollectionTableController::ChongHaiCollectionTableController()
    : FavoriteListOf({QStringLiteral("我的收藏的虫害"), QStringLiteral("还未收藏虫害！"),
                      QStringLiteral("favoriteChjk"), 10, 8, 70, QStringLiteral("ch")})
{ }

void ChongHaiCollectionTableController::viewDidLoad()
{
    tableView()->registerClass<ui::TableViewCell>(kPestCell);
    FavoriteListController::viewDidLoad();
}

ui::TableViewCell* ChongHaiCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kPestCell, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // rowAt gives null for a row outside the held list; the name and picture address then fall
    // back to empty strings.
    const ChonHaiModelPtr pest = rowAt(ip.row);
    cell->textLabel()->setText(pest ? pest->name : QString());
    const ui::Image placeholder = round(ui::Image::named(QStringLiteral("placehoderImage")));
    ui::ImageView* picture = cell->imageView();
    // The placeholder shows at once, and the completion replaces it when the download ends.
    picture->setImageWithURL(PictureAddress::url(pest ? pest->image : QString()), placeholder,
                             [picture = QPointer<ui::ImageView>(picture),
                              placeholder](const ui::Image& image, const QString&, const QUrl& url) {
                                 // The cell may show another pest by now.
                                 if (!picture || picture->imageURL() != url)
                                     return;
                                 // A null image from a failed download keeps the placeholder; a
                                 // good one is processed like the placeholder.
                                 picture->setImage(image.isNull() ? placeholder : round(image));
                             });
    return cell;
}
