/*
 * Sizes and fills the picture grid. The static sizing functions are the ones StateFrameModel uses,
 * so the measured size and the placed tiles follow the same rules. setPhotoArr grows the tile pool
 * as needed, gives each shown tile its address, hides the spares and asks for layout.
 * layoutSubviews then places the shown tiles in 85-point steps.
 */
#include "features/questions/StatePotoListView.h"

#include <QUrl>

StatePhotoImage::StatePhotoImage(QWidget* parent) : StatePhotoImage(ui::Rect(), parent) { }

StatePhotoImage::StatePhotoImage(const ui::Rect& frame, QWidget* parent) : ui::ImageView(frame, parent)
{
    setContentMode(ui::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
}

void StatePhotoImage::setImageUrl(const QString& url)
{
    imageUrl_ = url;
    // Used as given; an address that does not parse keeps the placeholder.
    setImageWithURL(QUrl(url, QUrl::StrictMode), ui::Image::named(QStringLiteral("placehoderImage")));
}

StatePotoListView::StatePotoListView(QWidget* parent) : ui::View(parent) { }

ui::Size StatePotoListView::setPhotosListViewSize(long long count)
{
    // A count of zero or less gives a zero size, which is also what a row without pictures stores.
    if (count <= 0)
        return {0, 0};
    // For 4 pictures, 2 columns and 2 rows give 165x165. For 5, 3 columns and 2 rows give 250x165.
    // For 12, the count is cut to 9 tiles and gives 250x250.
    count = tilesFor(count);
    const long long c = columnsFor(count);
    const long long m = std::min(count, c);
    const long long r = (count + c - 1) / c;
    return {double(80 * m + 5 * (m - 1)), double(80 * r + 5 * (r - 1))};
}

void StatePotoListView::setPhotoArr(const QStringList& photos)
{
    photoArr_ = photos;
    const int n = tilesFor(photos.size());
    // Every subview must be a StatePhotoImage, because the static_cast below relies on it.
    while (subviews().size() < n)
        addSubview(new StatePhotoImage);
    const QList<ui::View*> tiles = subviews();
    for (int i = 0; i < tiles.size(); ++i) {
        auto* tile = static_cast<StatePhotoImage*>(tiles[i]);
        if (i < n) {
            tile->setImageUrl(photos[i]);
            tile->setHidden(false);
        } else {
            tile->setHidden(true);
        }
    }
    setNeedsLayout();
}

void StatePotoListView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Tiles go in row order, at column i % c and row i / c. For 4 tiles the last one sits at (85,
    // 85).
    const int n = tilesFor(photoArr_.size());
    const int c = columnsFor(n);
    const QList<ui::View*> tiles = subviews();
    for (int i = 0; i < n && i < tiles.size(); ++i)
        tiles[i]->setFrame({85.0 * (i % c), 85.0 * (i / c), 80, 80});
}
