/*
 * Declares the pest cell: it holds its pest, builds its two subviews in the constructor and
 * exposes them through accessors.
 */
#pragma once
// A pest of the pest grid: its picture with its name below.

#include "features/tools/ChonHaiModel.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ChonHaiCollectionCell : public ui::CollectionViewCell {
public:
    // The pest chooser makes items 20 points taller than wide, so the picture above this strip
    // comes out square.
    static constexpr double kNameHeight = 20;

    explicit ChonHaiCollectionCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    const ChonHaiModelPtr& chonHaiM() const { return chonHaiM_; }
    void setChonHaiM(ChonHaiModelPtr pest);
    ui::ImageView* bgImageView() const { return bgImageView_; }
    ui::Label* nameLabel() const { return nameLabel_; }

    void layoutSubviews() override;

private:
    ChonHaiModelPtr chonHaiM_;
    // Both views are created by the constructor and added to the content view.
    ui::ImageView* bgImageView_;
    ui::Label* nameLabel_;
};
