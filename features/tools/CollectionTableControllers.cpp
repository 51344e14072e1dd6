#include "common/Extensions.h"
#include "features/tools/BingHaiCollectionTableController.h"
#include "features/tools/ChongHaiCollectionTableController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QJsonArray>

namespace {

const QString kDiseaseCell = QStringLiteral("BingHaiCollectionCell");
const QString kPestCell = QStringLiteral("UITableViewCell");

template <class Model> int take(std::vector<std::shared_ptr<Model>>& rows, const QJsonArray& list, bool firstPage)
{
    if (firstPage)
        rows.clear();
    for (auto& m : pf::json::modelsFromArray<Model>(list))
        rows.push_back(std::move(m));
    return int(rows.size());
}

ui::Image round(const ui::Image& image) { return ImageTool::imageWithImage(image, 0, ui::Color::redColor()); }

}  // namespace

BingHaiCollectionTableController::BingHaiCollectionTableController()
    : FavoriteListController({QStringLiteral("我的收藏的病害"), QStringLiteral("还未收藏病害！"),
                              QStringLiteral("favoriteBhjk"), 8, 8, 80, QStringLiteral("bh")})
{ }

void BingHaiCollectionTableController::viewDidLoad()
{
    tableView()->registerClass<BingHaiCollectionCell>(kDiseaseCell);
    FavoriteListController::viewDidLoad();
}

int BingHaiCollectionTableController::applyRows(const QJsonArray& list, bool firstPage)
{
    return take(listArray_, list, firstPage);
}

std::pair<QString, QString> BingHaiCollectionTableController::rowItem(int row) const
{
    if (row < 0 || row >= int(listArray_.size()))
        return {};
    return {listArray_[row]->name, listArray_[row]->ID};
}

ui::TableViewCell* BingHaiCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    auto* cell = tv->dequeueReusableCell<BingHaiCollectionCell>(kDiseaseCell, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setBingHaiCollectionM(ip.row < int(listArray_.size()) ? listArray_[ip.row] : nullptr);
    return cell;
}

ChongHaiCollectionTableController::ChongHaiCollectionTableController()
    : FavoriteListController({QStringLiteral("我的收藏的虫害"), QStringLiteral("还未收藏虫害！"),
                              QStringLiteral("favoriteChjk"), 10, 8, 70, QStringLiteral("ch")})
{ }

void ChongHaiCollectionTableController::viewDidLoad()
{
    tableView()->registerClass<ui::TableViewCell>(kPestCell);
    FavoriteListController::viewDidLoad();
}

int ChongHaiCollectionTableController::applyRows(const QJsonArray& list, bool firstPage)
{
    return take(listArray_, list, firstPage);
}

std::pair<QString, QString> ChongHaiCollectionTableController::rowItem(int row) const
{
    if (row < 0 || row >= int(listArray_.size()))
        return {};
    return {listArray_[row]->name, listArray_[row]->ID};
}

ui::TableViewCell* ChongHaiCollectionTableController::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(kPestCell, ip);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    const ChonHaiModelPtr pest = ip.row < int(listArray_.size()) ? listArray_[ip.row] : nullptr;
    cell->textLabel()->setText(pest ? pest->name : QString());
    const ui::Image placeholder = round(ui::Image::named(QStringLiteral("placehoderImage")));
    ui::ImageView* picture = cell->imageView();
    picture->setImageWithURL(PictureAddress::url(pest ? pest->image : QString()), placeholder,
                             [picture = QPointer<ui::ImageView>(picture),
                              placeholder](const ui::Image& image, const QString&, const QUrl& url) {
                                 // The cell may show another pest by now.
                                 if (!picture || picture->imageURL() != url)
                                     return;
                                 picture->setImage(image.isNull() ? placeholder : round(image));
                             });
    return cell;
}
