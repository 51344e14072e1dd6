/*
 * Holds the picture model, the grid cell that shows a thumbnail with its caption below, and the
 * grid page. In viewDidLoad the page builds a three-column collection view and a refresh-only
 * ListPager. Each refresh posts the product id_ to seedImagejk. The apply step replaces dataArray_
 * with the reply's "images" objects, reloads the grid and returns the count to the pager. Cells
 * and taps read dataArray_ by item index after a bounds check. A tap presents a
 * TuJiDetailViewController with that picture's full-size address and description.
 */
#include "features/companies/TuJiViewController.h"

#include "common/Extensions.h"
#include "common/Paging.h"
#include "features/companies/TuJiDetailViewController.h"
#include "platform/foundation/Json.h"
#include "platform/net/APIURL.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {
const QString kTuJiCollectionViewCellId = QStringLiteral("TuJiCollectionViewCell");
}

std::shared_ptr<ZhuYeTuJiModel> ZhuYeTuJiModel::fromJson(const QJsonObject& o)
{
    using pf::json::string;
    auto m = std::make_shared<ZhuYeTuJiModel>();
    m->title = string(o, QStringLiteral("title"));
    m->image = string(o, QStringLiteral("image"));
    m->imageraw = string(o, QStringLiteral("imageraw"));
    m->detail = string(o, QStringLiteral("detail"));
    return m;
}

TuJiCollectionViewCell::TuJiCollectionViewCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::CollectionViewCell(reuseIdentifier, parent)
{
    setBackgroundColor(ui::Color::whiteColor());
    auto* image = new ui::ImageView();
    // Fitted whole: a product picture often carries its name or a label in it, which a
    // cut to the cell's wide shape would go through.
    image->setContentMode(ui::ContentMode::ScaleAspectFit);
    image->setClipsToBounds(true);
    contentView()->addSubview(image);
    bgImage_ = image;
    auto* title = new ui::Label();
    title->setFont(ui::Font::systemFont(12));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setTextColor(ui::Color::darkGrayColor());
    contentView()->addSubview(title);
    titleLabel_ = title;
}

void TuJiCollectionViewCell::setTuJiM(ZhuYeTuJiModelPtr m)
{
    model_ = std::move(m);
    bgImage_->setImageWithURL(model_ ? PictureAddress::url(model_->image) : QUrl(),
                              ui::Image::named(QStringLiteral("placehoderImage")));
    titleLabel_->setText(model_ ? model_->title : QString());
}

void TuJiCollectionViewCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    constexpr double kCaption = 18;
    // The bottom 18 points hold the caption and the picture takes the rest; a 111 by 89 cell gets
    // a 111 by 71 picture.
    bgImage_->setFrame(ui::Rect(0, 0, width(), height() - kCaption));
    titleLabel_->setFrame(ui::Rect(0, height() - kCaption, width(), kCaption));
}

TuJiViewController::TuJiViewController() = default;

TuJiViewController::~TuJiViewController() = default;

ui::Label* TuJiViewController::promptLabel() const { return pager_ ? pager_->promptLabel() : nullptr; }

void TuJiViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const ui::Rect screen = ui::Window::mainScreenBounds();
    // The 40 points cover the 10-point left and right section insets and the gaps between three
    // items. On a 375-wide screen each item is 111.67 wide and 89.33 high.
    const double side = (screen.width - 40) / 3;
    auto* layout = new ui::CollectionViewFlowLayout();
    layout->setItemSize({side, side * 0.8});
    layout->setSectionInset(ui::EdgeInsets(0, 10, 10, 10));
    auto* grid = new ui::CollectionView(view()->bounds(), layout);
    grid->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(weakSelf(this)));
    grid->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(weakSelf(this)));
    grid->setBackgroundColor(ui::Color::rgb(239, 239, 244));
    // The top inset is 20% of the screen height plus 15; on a 667-high screen that is 148.4. The
    // bottom inset is 64.
    grid->setContentInset(ui::EdgeInsets(screen.height * 0.2 + 35 - 20, 0, 64, 0));
    // The status bar's inset, which that top inset counts on, as the phone adds it.
    grid->setSystemTopInset(ui::NavigationBar::kStatusBarHeight);
    grid->registerClass<TuJiCollectionViewCell>(kTuJiCollectionViewCellId);
    view()->addSubview(grid);
    collectionView_ = grid;

    ListPager::Options o;
    o.refreshOnly = true;
    o.prompt = ListPager::Prompt::NoRows;
    pager_ = std::make_unique<ListPager>(grid, o);
    // The whole list comes in one reply, so the request ignores the cursor and flag the pager
    // passes and always posts the same address.
    pager_->setRequest([this](const QString&, bool) {
        return PageRequest::post(
            pf::mainApiURL(QStringLiteral("Seeds"), QStringLiteral("seedImagejk"), {{QStringLiteral("cpid"), id_}}));
    });
    pager_->setApply([this](const QJsonObject& reply, bool) {
        std::vector<ZhuYeTuJiModelPtr> items;
        // Each refresh rebuilds the list from scratch; entries in "images" that are not objects
        // are skipped.
        for (const QJsonValue& v : reply.value(QStringLiteral("images")).toArray())
            if (v.isObject())
                items.push_back(ZhuYeTuJiModel::fromJson(v.toObject()));
        dataArray_ = std::move(items);
        collectionView_->reloadData();
        return int(dataArray_.size());
    });
    pager_->install();
    pager_->beginRefreshing();
}

ui::CollectionViewCell* TuJiViewController::cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    auto* cell = cv->dequeueReusableCell<TuJiCollectionViewCell>(kTuJiCollectionViewCellId, ip);
    if (cell && ip.item() >= 0 && ip.item() < int(dataArray_.size()))
        cell->setTuJiM(dataArray_[size_t(ip.item())]);
    return cell;
}

void TuJiViewController::didSelectItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip)
{
    // Cleared at once, so the next tap on the same picture opens it again.
    cv->deselectItemAtIndexPath(ip, false);
    if (ip.item() < 0 || ip.item() >= int(dataArray_.size()))
        return;
    const ZhuYeTuJiModel& m = *dataArray_[size_t(ip.item())];
    // The detail page gets the full-size address (imageraw), not the thumbnail shown in the grid.
    auto picture = std::make_shared<TuJiDetailViewController>();
    picture->setImageraw(m.imageraw);
    picture->setDetail(m.detail);
    presentViewController(picture, true);
}
