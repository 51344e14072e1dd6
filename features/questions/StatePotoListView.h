#pragma once
// The picture grid of a question row: 80-point square tiles 5 points apart, three to a
// line (two for exactly four pictures), at most nine tiles however many pictures the
// question has (the detail screen shows them all). Tiles are made when a row needs more
// than it has and are otherwise reused; spare ones are hidden, never removed.

#include "platform/ui/ImageView.h"

#include <QStringList>

#include <algorithm>

// One tile: an aspect-filled picture loaded from its address, the placeholder picture
// until it arrives (or for good when the address does not load).
class StatePhotoImage : public ui::ImageView {
public:
    explicit StatePhotoImage(QWidget* parent = nullptr);
    explicit StatePhotoImage(const ui::Rect& frame, QWidget* parent = nullptr);

    const QString& imageUrl() const { return imageUrl_; }
    void setImageUrl(const QString& url);

private:
    QString imageUrl_;
};

class StatePotoListView : public ui::View {
public:
    explicit StatePotoListView(QWidget* parent = nullptr);

    static constexpr int kMaxTiles = 9;
    // Tiles drawn for `count` pictures.
    static int tilesFor(long long count) { return int(std::clamp<long long>(count, 0, kMaxTiles)); }

    // The size of the grid for `count` pictures (0 x 0 for none).
    static ui::Size setPhotosListViewSize(long long count);
    // Columns of a grid of `count` tiles.
    static int columnsFor(long long count) { return count == 4 ? 2 : 3; }

    const QStringList& photoArr() const { return photoArr_; }
    void setPhotoArr(const QStringList& photos);

    void layoutSubviews() override;

private:
    QStringList photoArr_;
};
